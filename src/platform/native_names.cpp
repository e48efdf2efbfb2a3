/*
 * Turns the raw bytes of directory entries into text that can be shown, and text paths back into
 * those bytes. listFolder reads a folder with opendir/readdir and keeps each name's own bytes
 * beside an escaped text made by escapedFileName. That function copies valid UTF-8 sequences as
 * they are and writes each other byte as "\xNN". rememberNativePath stores a text path with its
 * bytes in one process-wide table behind a single mutex. nativePath returns the stored bytes, else
 * QFile::encodeName of the path.
 */
#include "platform/native_names.h"

#include <QFile>
#include <QHash>
#include <dirent.h>

#include <mutex>

namespace sonoquill {

namespace {

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}
QHash<QString, QByteArray>& table() {
    static QHash<QString, QByteArray> t;
    return t;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0.
int validSequence(const QByteArray& s, int i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3,
    // 11110xxx gives 4; a continuation byte or anything else gives 0.
    const int len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    for (int k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    // Overlong forms and surrogates do not survive a round trip.
    const QByteArray seq = s.mid(i, len);
    return QString::fromUtf8(seq).toUtf8() == seq ? len : 0;
}

} // namespace

QString escapedFileName(const QByteArray& raw) {
    QString out;
    for (int i = 0; i < raw.size();) {
        if (const int len = validSequence(raw, i)) {
            out += QString::fromUtf8(raw.mid(i, len));
            i += len;
        } else {
            // A lone byte 0xE9 that no continuation byte follows becomes the four characters
            // "\xE9".
            out += QString::asprintf("\\x%02X", unsigned(static_cast<unsigned char>(raw[i])));
            ++i;
        }
    }
    return out;
}

QByteArray nativePath(const QString& path) {
    {
        std::lock_guard lock(tableMutex());
        const auto it = table().constFind(path);
        if (it != table().constEnd()) return *it;
    }
    // The lock is released before encoding, so only the table lookup is serialised.
    return QFile::encodeName(path);
}

void rememberNativePath(const QString& path, const QByteArray& native) {
    std::lock_guard lock(tableMutex());
    table().insert(path, native);
}

std::vector<DirEntryName> listFolder(const QString& folder) {
    std::vector<DirEntryName> out;
    DIR* d = opendir(QFile::encodeName(folder).constData());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..") continue;
        out.push_back(DirEntryName{escapedFileName(raw), raw});
    }
    closedir(d);
    return out;
}

} // namespace sonoquill
