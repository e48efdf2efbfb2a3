#pragma once
// What the window's "Senden…" dialog remembers (QSettings, organisation and
// application "Sonoquill", group "Stream"), and where the password is kept:
// never in the settings, but in the desktop's Secret Service where one runs,
// else in a file only the user may read.
//
// Threads: the UI thread.
#include "stream/stream_target.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace sonoquill {

struct StreamSettings {
    StreamTarget target; // host empty: never set up
    StreamEncoding encoding;
    StreamInfo info;

    static StreamSettings load(QSettings& s);
    void save(QSettings& s) const;
    // The key its password is kept under: the address without a password.
    QString key() const { return target.url(); }
    // False with a reason a message box can show.
    bool valid(QString* why) const;
};

class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    virtual std::optional<std::string> load(const QString& key) = 0;
    virtual bool save(const QString& key, const std::string& password, QString* why) = 0;
    // "Secret Service" or "file …": for the dialog's hint (never the password).
    virtual QString where() const = 0;
};

// One line per key in a file created with mode 0600 (replaced atomically).
class FilePasswordStore : public PasswordStore {
public:
    explicit FilePasswordStore(QString path) : path_(std::move(path)) {}
    std::optional<std::string> load(const QString& key) override;
    bool save(const QString& key, const std::string& password, QString* why) override;
    QString where() const override { return QStringLiteral("file ") + path_; }
    const QString& path() const { return path_; }

private:
    QString path_;
};

// The desktop's Secret Service when it answers, else the file.
std::unique_ptr<PasswordStore> makePasswordStore(const QString& fallbackFile);

} // namespace sonoquill
