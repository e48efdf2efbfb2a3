/*
 * Reads and writes the stream settings in the "Stream" group of a QSettings, checks them before
 * use, and keeps passwords apart from them. load() fills every field from its key or a default,
 * and save() writes the same keys back, so saving and then loading gives the same values. valid()
 * reports the first problem it finds as a message. The file password store keeps one
 * "key<TAB>password" line per key and rewrites the whole file on each save through a temporary
 * file and a rename. makePasswordStore prefers the Secret Service store whenever one is made.
 */
#include "stream/stream_settings.h"

#include "stream/secret_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonoquill {

StreamSettings StreamSettings::load(QSettings& s) {
    StreamSettings r;
    s.beginGroup("Stream");
    r.target.host = s.value("host").toString();
    r.target.port = s.value("port", 8000).toInt();
    r.target.mount = s.value("mount", "/sonoquill.ogg").toString();
    r.target.user = s.value("user", "source").toString();
    r.target.tls = s.value("tls", false).toBool();
    // An unknown or misspelt format word falls back to Opus instead of failing, so "flac" loads as
    // Opus.
    r.encoding.format = parseFormat(s.value("format", "opus").toString()).value_or(StreamFormat::Opus);
    // The bit rate default depends on the format just read: with no "bitrate" key, MP3 loads 128
    // and Opus 96. The value is not checked here; valid() catches a stored rate the format does
    // not offer.
    r.encoding.bitrateKbps = s.value("bitrate", StreamEncoding::defaultBitrate(r.encoding.format)).toInt();
    r.encoding.vorbisQuality = s.value("quality", 4).toInt();
    r.info.name = s.value("name", "Sonoquill").toString();
    r.info.description = s.value("description").toString();
    r.info.genre = s.value("genre").toString();
    s.endGroup();
    return r;
}

void StreamSettings::save(QSettings& s) const {
    s.beginGroup("Stream");
    s.setValue("host", target.host);
    s.setValue("port", target.port);
    s.setValue("mount", target.mount);
    s.setValue("user", target.user);
    s.setValue("tls", target.tls);
    s.setValue("format", formatName(encoding.format));
    s.setValue("bitrate", encoding.bitrateKbps);
    s.setValue("quality", encoding.vorbisQuality);
    s.setValue("name", info.name);
    s.setValue("description", info.description);
    s.setValue("genre", info.genre);
    s.endGroup();
}

// The checks run in a fixed order and stop at the first failure, so only one reason is ever given:
// server, then port, mount point, user and encoding.
bool StreamSettings::valid(QString* why) const {
    if (target.host.trimmed().isEmpty()) {
        *why = QStringLiteral("Kein Server angegeben.");
        return false;
    }
    if (target.port < 1 || target.port > 65535) {
        *why = QStringLiteral("Der Port muss zwischen 1 und 65535 liegen.");
        return false;
    }
    QString mountWhy;
    // The message is chosen here from whether the mount begins with a slash: "/a b" gets the
    // characters message, "radio" gets the slash message.
    if (!validMount(target.mount, &mountWhy)) {
        *why = target.mount.startsWith('/')
                   ? QCoreApplication::translate(
                         "Sonoquill", "Der Einhängepunkt darf nur Buchstaben, Ziffern und . _ ~ / - enthalten.")
                   : QCoreApplication::translate(
                         "Sonoquill", "Der Einhängepunkt muss mit einem Schrägstrich beginnen, etwa /sonoquill.ogg.");
        return false;
    }
    if (target.user.trimmed().isEmpty()) {
        *why = QStringLiteral("Kein Benutzer angegeben.");
        return false;
    }
    QString encWhy;
    if (!encoding.valid(&encWhy)) {
        *why = QCoreApplication::translate("Sonoquill", "Bitrate oder Qualität passen nicht zum Format.");
        return false;
    }
    return true;
}

// Reads the file line by line and returns the text after the first line that begins with the key
// and a tab. A missing file or a missing line gives nullopt. The tab in the prefix keeps one key
// from matching another key that only begins with it.
std::optional<std::string> FilePasswordStore::load(const QString& key) {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray k = key.toUtf8() + '\t';
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        while (line.endsWith('\n')) line.chop(1);
        if (line.startsWith(k)) return line.mid(k.size()).toStdString();
    }
    return std::nullopt;
}

bool FilePasswordStore::save(const QString& key, const std::string& password, QString* why) {
    // A newline would split the entry over two lines, and load() would then return only its first
    // part.
    if (password.find('\n') != std::string::npos) {
        *why = QStringLiteral("Das Passwort darf keinen Zeilenumbruch enthalten.");
        return false;
    }
    QByteArray content;
    {
        QFile f(path_);
        const QByteArray k = key.toUtf8() + '\t';
        // The lines of other keys are kept as read, newlines included. The line of this key is
        // dropped, so the entry appended below replaces it instead of adding a duplicate. A
        // missing file just starts empty.
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd()) {
                const QByteArray line = f.readLine();
                if (!line.startsWith(k)) content += line;
            }
    }
    content += key.toUtf8() + '\t' + QByteArray::fromStdString(password) + '\n';
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Made with mode 0600 from its first byte, then moved over the old one:
    // no moment in which another user could read it.
    const QByteArray tmp = QFile::encodeName(path_ + ".new");
    ::unlink(tmp.constData());
    // With O_EXCL and the unlink just before, the open creates a new file that has mode 0600. It
    // cannot reuse an existing file with that file's permissions.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *why = QStringLiteral("Die Passwortdatei kann nicht geschrieben werden.");
        return false;
    }
    // Each step runs even after an earlier one failed, so the descriptor is always closed. ok
    // stays false from the first failure on, and the rename happens only when write, fsync and
    // close all succeeded.
    bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // rename replaces the old file in one step, so a reader sees either the old content or the new
    // content, never a partly written file.
    ok = ok && ::rename(tmp.constData(), QFile::encodeName(path_).constData()) == 0;
    if (!ok) {
        ::unlink(tmp.constData());
        *why = QStringLiteral("Die Passwortdatei kann nicht geschrieben werden.");
    }
    return ok;
}

std::unique_ptr<PasswordStore> makePasswordStore(const QString& fallbackFile) {
    // When no Secret Service store is returned, the file at fallbackFile is used.
    if (auto secret = makeSecretServiceStore()) return secret;
    return std::make_unique<FilePasswordStore>(fallbackFile);
}

} // namespace sonoquill
