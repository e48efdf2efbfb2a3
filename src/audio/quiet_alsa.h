#pragma once
// On a machine with no sound card, every try to open the default output lets
// the system's ALSA library print its own error lines to standard error
// (dozens per try), which would fill a service's journal. This turns them
// off for the whole process; the player still says once in its own words
// that it plays on the silent clock.
//
// Threads: call once, early, before the device is first opened.
namespace sonoquill {

// True when ALSA is present and now quiet; false when there is no ALSA
// library to quieten (nothing would print then either).
bool quietAlsaErrors();

} // namespace sonoquill
