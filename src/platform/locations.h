#pragma once
// Where the program finds its own data and which sample library it plays.
//
// The same binary runs from its build folder and from any install prefix: its
// data sits beside it (build tree) or in ../share/sonoquill relative to its
// own path (installed). A sample library is a folder holding the six bank
// folders; the user may name either that folder or the one that holds it as
// "Sounds".
#include <QString>
#include <QStringList>

namespace sonoquill::locations {

// The six bank folders, in the order of the banks.
const QStringList& bankFolders();

// The folder holding resources/ (and the example library's Sounds/):
// appDir itself in a build tree, appDir/../share/sonoquill when installed.
QString dataDir(const QString& appDir);

// The folder that holds the bank folders for what the user named:
// DIR/Sounds when it exists, else DIR itself when it holds a bank folder or is
// named "Sounds", else DIR/Sounds (which may not exist: every bank is empty).
QString soundsFolderFor(const QString& dir);

// True when the folder holds at least one of the six bank folders.
bool hasAnyBank(const QString& soundsFolder);

// Makes the six bank folders in `folder`; false when one could not be made.
bool createBanks(const QString& folder);

enum class LibrarySource { Option, Remembered, Beside, Installed };

struct LibraryChoice {
    QString sounds; // the folder holding the bank folders
    LibrarySource source = LibrarySource::Installed;
};

// The library the program plays, in this order: the --library option; the
// folder remembered from the window (when it still exists); Sounds beside the
// executable; the installed example library.
LibraryChoice chooseLibrary(const QString& option, const QString& remembered, const QString& appDir);

// The example library that ships with the program (beside it, or installed).
QString exampleLibrary(const QString& appDir);

const char* sourceName(LibrarySource s);

} // namespace sonoquill::locations
