/*
 * Decides where the program reads its data and which folder of bank folders it plays, using only
 * file-system checks on paths it is given. The bank folder names come from bankName, so every
 * check here follows the enum order. chooseLibrary walks a fixed priority of option, remembered
 * folder, the Sounds folder beside the executable and the installed example, and stops at the
 * first that applies. dataDir and exampleLibrary prefer the build-tree layout over the installed
 * one.
 */
#include "platform/locations.h"

#include "platform/bank_names.h"

#include <QDir>
#include <QFileInfo>

namespace sonoquill::locations {

const QStringList& bankFolders() {
    // Built once, on the first call, from the folder column of bankName; later calls return the
    // same list.
    static const QStringList names = [] {
        QStringList out;
        for (int b = 0; b < BankCount; ++b) out << QString::fromLatin1(bankName(b).folder);
        return out;
    }();
    return names;
}

QString dataDir(const QString& appDir) {
    const QDir here(appDir);
    // The build tree wins whenever appDir holds resources/; when neither layout has one, appDir is
    // still returned, so a missing install is only noticed when files fail to load.
    if (QFileInfo(here.filePath("resources")).isDir()) return QDir::cleanPath(appDir);
    const QString installed = QDir::cleanPath(here.filePath("../share/sonoquill"));
    if (QFileInfo(installed + "/resources").isDir()) return installed;
    return QDir::cleanPath(appDir);
}

bool hasAnyBank(const QString& soundsFolder) {
    const QDir d(soundsFolder);
    for (const QString& b : bankFolders())
        if (QFileInfo(d.filePath(b)).isDir()) return true;
    return false;
}

QString soundsFolderFor(const QString& dir) {
    const QDir d(dir);
    const QString inner = d.filePath("Sounds");
    if (QFileInfo(inner).isDir()) return QDir::cleanPath(inner);
    // A folder literally named Sounds, or one holding any bank folder, is taken as it is:
    // "/x/Sounds" with no inner Sounds gives "/x/Sounds".
    if (hasAnyBank(dir) || QFileInfo(dir).fileName() == "Sounds") return QDir::cleanPath(dir);
    // This path may not exist; callers then see every bank empty rather than an error.
    return QDir::cleanPath(inner);
}

bool createBanks(const QString& folder) {
    QDir d(folder);
    for (const QString& b : bankFolders())
        if (!d.mkpath(b)) return false;
    return true;
}

QString exampleLibrary(const QString& appDir) {
    const QString beside = QDir(appDir).filePath("Sounds");
    if (QFileInfo(beside).isDir()) return QDir::cleanPath(beside);
    return QDir(dataDir(appDir)).filePath("Sounds");
}

LibraryChoice chooseLibrary(const QString& option, const QString& remembered, const QString& appDir) {
    // The option is used even when the folder does not exist, unlike the remembered folder below.
    if (!option.isEmpty()) return {soundsFolderFor(option), LibrarySource::Option};
    // A remembered folder that has gone (an unplugged disk, a deleted folder)
    // must not leave the program silent: the example plays instead.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return {QDir::cleanPath(remembered), LibrarySource::Remembered};
    const QString beside = QDir(appDir).filePath("Sounds");
    if (QFileInfo(beside).isDir()) return {QDir::cleanPath(beside), LibrarySource::Beside};
    return {QDir(dataDir(appDir)).filePath("Sounds"), LibrarySource::Installed};
}

const char* sourceName(LibrarySource s) {
    switch (s) {
    case LibrarySource::Option: return "--library";
    case LibrarySource::Remembered: return "remembered";
    case LibrarySource::Beside: return "beside the program";
    case LibrarySource::Installed: return "installed example";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

} // namespace sonoquill::locations
