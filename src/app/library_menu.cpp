// The File menu's library items of the application: choosing a library,
// returning to the example, checking the library in use.
#include "app/app.h"
#include "app/library_memory.h"
#include "engine/main_window.h"
#include "platform/locations.h"
#include "platform/translated.h"
#include "ui/library_check_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

namespace sonoquill {

// A null memory means a chosen library is used but not kept between runs.
void AppShell::setLibraryMemory(LibraryMemory* memory, const QString& exampleSounds) {
    memory_ = memory;
    exampleSounds_ = exampleSounds;
}

// Each File menu action is connected only when the window has it; a missing one is skipped.
void AppShell::bindLibraryItems() {
    main& w = *window_;
    if (QAction* a = w.BibliothekWaehlen()) QObject::connect(a, &QAction::triggered, &w, [this] { chooseLibrary(); });
    if (QAction* a = w.Beispielbibliothek())
        QObject::connect(a, &QAction::triggered, &w, [this] { useExampleLibrary(); });
    if (QAction* a = w.BibliothekPruefen()) QObject::connect(a, &QAction::triggered, &w, [this] { checkLibrary(); });
    // After the drop has finished: the question a bare folder gets is a modal
    // dialog, which must not run inside the drag and drop's own handling.
    QObject::connect(
        &w, &main::folderDropped, &w, [this](const QString& path) { setLibraryFolder(path); }, Qt::QueuedConnection);
}

bool AppShell::chooseLibrary() {
    // While the composer runs, the library cannot change; true is returned whether or not a folder
    // was picked.
    if (window_->composerRunning()) return true;
    const auto picked =
        platform_->dialogs.chooseFolder(translated::text(QT_TRANSLATE_NOOP("Sonoquill", "Bibliothek wählen")));
    if (picked) setLibraryFolder(*picked);
    return true;
}

// Turns a picked folder into its sounds folder. A folder with no bank is offered six empty bank
// folders, and the picked folder itself then becomes the sounds folder. Returns false on refusal,
// a failed creation or a folder the window will not use.
bool AppShell::setLibraryFolder(const QString& picked) {
    if (window_->composerRunning()) return false;
    QString sounds = locations::soundsFolderFor(picked);
    if (!locations::hasAnyBank(sounds)) {
        const QString question =
            QCoreApplication::translate(
                "Sonoquill", "In „%1“ gibt es keinen der sechs Bank-Ordner (%2). Die sechs leeren Bank-Ordner dort "
                             "anlegen?")
                .arg(QDir::toNativeSeparators(picked), locations::bankFolders().join(", "));
        if (!platform_->dialogs.ask(question, QCoreApplication::translate("Sonoquill", "Anlegen"),
                                    QCoreApplication::translate("Sonoquill", "Abbrechen")))
            return false;
        if (!locations::createBanks(picked)) {
            platform_->dialogs.message(
                QCoreApplication::translate("Sonoquill", "Die Bank-Ordner konnten in „%1“ nicht angelegt werden.")
                    .arg(QDir::toNativeSeparators(picked)));
            return false;
        }
        sounds = QDir::cleanPath(picked);
    }
    // Stored as an absolute path, so the kept folder does not depend on a later run's working
    // directory.
    sounds = QFileInfo(sounds).absoluteFilePath();
    if (!window_->useLibrary(sounds)) return false;
    // Kept only after the window accepted the library, so a folder that failed is not recalled
    // next time.
    if (memory_) memory_->remember(sounds);
    platform_->log.line("Library: " + QDir::toNativeSeparators(sounds));
    return true;
}

bool AppShell::useExampleLibrary() {
    if (window_->composerRunning()) return false;
    if (!window_->useLibrary(exampleSounds_)) return false;
    // The example is not stored: the kept folder is removed instead.
    if (memory_) memory_->forget();
    return true;
}

bool AppShell::checkLibrary() {
    // One check window is reused while open; a closed or gone one is replaced, and each call
    // restarts the check on the current sounds folder.
    if (!isOpenCheck()) {
        check_ = new LibraryCheckWindow(window_);
        check_->show();
    }
    check_->raise();
    check_->start(window_->platform().paths.soundsFolder());
    return true;
}

LibraryCheckWindow* AppShell::openLibraryCheckWindow() const { return isOpenCheck() ? check_.data() : nullptr; }

bool AppShell::isOpenCheck() const { return check_ && !check_->isClosed(); }

} // namespace sonoquill
