#include "app/file_types.h"

namespace sonoquill {

namespace {
QList<FileType>& registry() {
    static QList<FileType> types;
    return types;
}
} // namespace

QStringList FileType::extensionList() const { return extensions.split(';', Qt::SkipEmptyParts); }

FileTypes1::FileTypes1() : AudioWav{"audio/wav", ".wav;.bwf", ".WAV", "TVOD", QString(), QString(), true} {}

void FileTypes1::registerTypes() const {
    // The type is imported (WAV belongs to the system), and on a Linux desktop
    // file associations are declared by the installed package's .desktop and
    // shared-mime-info files, never by the program at run time; claiming
    // audio/wav there would also offer Sonoquill as an opener for WAV files,
    // which it is not. So the set is registered with the running program only.
    for (const FileType& t : all()) {
        bool known = false;
        for (const FileType& r : registry()) known = known || r.name == t.name;
        if (!known) registry() << t;
    }
}

namespace filetypes {

const FileType* forExtension(const QString& extension) {
    QString ext = extension.toLower();
    if (!ext.startsWith('.')) ext.prepend('.');
    for (const FileType& t : registry())
        for (const QString& e : t.extensionList())
            if (e.toLower() == ext) return &t;
    return nullptr;
}

QList<FileType> registered() { return registry(); }

} // namespace filetypes

} // namespace sonoquill
