#pragma once
// The stream password in the desktop's Secret Service (libsecret): GNOME
// Keyring, KWallet's bridge, KeePassXC. Lookups go over the session bus on
// the calling thread (the UI thread), and only when the user opens the
// dialog or starts the stream.
#include <memory>

namespace sonoquill {

class PasswordStore;

// Null when no session bus or no Secret Service answers.
std::unique_ptr<PasswordStore> makeSecretServiceStore();

} // namespace sonoquill
