// Changing the sample library while the program runs: the File menu's
// library items and a folder dropped on the window. The banks are listed
// again from the new folder at once; what the old library had loaded goes.
#include "banks/bank_table.h"
#include "platform/translated.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>

namespace sonoquill {

namespace {

// The first local folder among the dragged URLs, or empty.
QString droppedFolder(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& u : data->urls())
        if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isDir()) return u.toLocalFile();
    return {};
}

} // namespace

void main::buildLibraryItems(QMenu* file) {
    // After the described items, in a group of their own.
    file->addSeparator();
    QAction* choose = file->addAction(QString());
    translated::set(choose, "text", QT_TRANSLATE_NOOP("Sonoquill", "Bibliothek wählen…"));
    choose->setObjectName("BibliothekWaehlen");
    choose->setShortcut(QKeySequence("Ctrl+L"));
    QAction* example = file->addAction(QString());
    translated::set(example, "text", QT_TRANSLATE_NOOP("Sonoquill", "Beispielbibliothek"));
    example->setObjectName("Beispielbibliothek");
    QAction* check = file->addAction(QString());
    translated::set(check, "text", QT_TRANSLATE_NOOP("Sonoquill", "Bibliothek prüfen"));
    check->setObjectName("BibliothekPruefen");
    for (QAction* a : {choose, example, check}) a->setMenuRole(QAction::NoRole);
    // The library changes only while the composer is stopped; the check may run any time.
    connect(this, &main::composerChanged, this, [this, choose, example] {
        choose->setEnabled(!composerRunning());
        example->setEnabled(!composerRunning());
    });
    setAcceptDrops(true);
}

QAction* main::BibliothekWaehlen() {
    return MainMenuBar ? MainMenuBar->findChild<QAction*>("BibliothekWaehlen") : nullptr;
}
QAction* main::Beispielbibliothek() {
    return MainMenuBar ? MainMenuBar->findChild<QAction*>("Beispielbibliothek") : nullptr;
}
QAction* main::BibliothekPruefen() {
    return MainMenuBar ? MainMenuBar->findChild<QAction*>("BibliothekPruefen") : nullptr;
}

bool main::useLibrary(const QString& sounds) {
    if (composerRunning()) return false;
    platform_.paths.sounds = sounds;
    for (int b = 0; b < BankCount; ++b) {
        const BankRow& row = bankRow(b);
        QComboBox* popup = this->*row.popup;
        // Back to the header row alone, then the new folder's samples.
        while (popup->count() > 1) popup->removeItem(popup->count() - 1);
        popup->setCurrentIndex(0);
        SoundPtr& current = this->*row.current;
        if (current) current->stop();
        current.reset();
        fillBank(b);
    }
    return true;
}

void main::dragEnterEvent(QDragEnterEvent* e) {
    if (!droppedFolder(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void main::dropEvent(QDropEvent* e) {
    const QString folder = droppedFolder(e->mimeData());
    if (folder.isEmpty()) return;
    if (composerRunning()) {
        translated::set(
            LabelHinweis, "text",
            QT_TRANSLATE_NOOP("Sonoquill", "Die Bibliothek lässt sich nur wechseln, wenn der Composer steht."));
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    emit folderDropped(folder);
}

} // namespace sonoquill
