#pragma once
// File names as the file system has them, bytes that need not be UTF-8.
//
// Qt turns file names into text by decoding them as UTF-8 and drops
// directory entries that do not decode (a sample copied from an old Latin-1
// system, "caf\xE9.wav"), so such a sample would vanish from its bank without
// a word. The library lists its folders itself instead: a name that is not
// valid UTF-8 is shown with its odd bytes escaped ("caf\xE9.wav"), and the
// path made from that text is remembered here with the real bytes, so the
// sound player still opens the very file.
//
// Threads (legend: docs/architecture.md): any (one lock around the table of remembered paths).
#include <QByteArray>
#include <QString>
#include <vector>

namespace sonoquill {

// UTF-8 where the bytes are valid UTF-8; every other byte as "\xNN".
QString escapedFileName(const QByteArray& raw);

// The bytes to hand to the operating system for `path`: the ones remembered
// for it, else its ordinary encoding.
QByteArray nativePath(const QString& path);

// Remembers the real bytes of a path whose text is an escaped name.
void rememberNativePath(const QString& path, const QByteArray& native);

struct DirEntryName {
    QString name;      // as shown (escaped when not valid UTF-8)
    QByteArray native; // the file name's own bytes
};
// The entries of a folder in the order the file system lists them, without
// "." and ".."; empty when it cannot be read.
std::vector<DirEntryName> listFolder(const QString& folder);

} // namespace sonoquill
