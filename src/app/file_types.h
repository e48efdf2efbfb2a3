#pragma once
// The program's file type set. It declares the one audio type it knows
// about (16-bit WAV and Broadcast WAV); nothing in the program filters by it,
// but it is registered at start-up so the type is known by its extensions.
#include <QList>
#include <QString>

namespace sonoquill {

struct FileType {
    QString name;        // "audio/wav"
    QString extensions;  // ";"-separated, with dots: ".wav;.bwf"
    QString typeCode;    // classic four-character type code
    QString creatorCode; // classic four-character creator code
    QString mimeType;    // left empty: the name already is the MIME-style identifier
    QString conformsTo;
    bool imported = false; // a type defined by the system, not by this program

    QStringList extensionList() const;
};

class FileTypes1 {
public:
    FileTypes1();
    const FileType AudioWav;
    QList<FileType> all() const { return {AudioWav}; }
    // Makes the set known to the running program (see file_types.cpp for why
    // nothing is written to the desktop's databases).
    void registerTypes() const;
};

// The types registered in this run.
namespace filetypes {
const FileType* forExtension(const QString& extension); // ".WAV" and "wav" both match
QList<FileType> registered();
} // namespace filetypes

} // namespace sonoquill
