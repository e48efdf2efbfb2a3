// The main window's menu bar, its item accessors and the donation links.
#include "engine/main_window.h"

#include "platform/translated.h"
#include "ui/links.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace sonoquill {

// Builds the File and Hilfe menus; each item's object name here is how the accessors below find it
// again, so a renamed object breaks its accessor, which then returns nullptr.
void main::buildMenuBar() {
    MainMenuBar = menuBar();
    MainMenuBar->setObjectName("MainMenuBar");
    QMenu* file = MainMenuBar->addMenu("&File");
    file->setObjectName("FileMenu");
    QAction* quit = file->addAction("&Quit");
    quit->setObjectName("FileQuit");
    quit->setShortcut(QKeySequence("Ctrl+Q")); // Command on macOS, Control elsewhere
    // On macOS Qt moves items with QuitRole and AboutRole into the application menu; elsewhere
    // they stay in File.
    quit->setMenuRole(QAction::QuitRole);
    QAction* info = file->addAction("Info");
    info->setObjectName("FileInformation");
    info->setShortcut(QKeySequence("Ctrl+I"));
    info->setMenuRole(QAction::AboutRole);
    // Keeping the mix: after the items above, separated from them.
    buildMixCaptureItems(file);
    buildLibraryItems(file);

    // The title starts empty and is set through translated::set from the source text "Hilfe",
    // which QT_TRANSLATE_NOOP marks for translation in the "Sonoquill" context.
    QMenu* hilfe = MainMenuBar->addMenu(QString());
    translated::set(hilfe, "title", QT_TRANSLATE_NOOP("Sonoquill", "Hilfe"));
    hilfe->setObjectName("HilfeMenu");
    QAction* web = hilfe->addAction("Quendalor Software");
    web->setObjectName("WebItem");
    web->setShortcut(QKeySequence("Ctrl+P"));
    QAction* dev = hilfe->addAction("AudioDeviceList");
    dev->setObjectName("AudioDeviceList");
    dev->setShortcut(QKeySequence("Ctrl+A"));
    QAction* man = hilfe->addAction(QString());
    translated::set(man, "text", QT_TRANSLATE_NOOP("Sonoquill", "Anleitung"));
    man->setObjectName("Bedienungsanleitung");
    man->setShortcut(QKeySequence("Ctrl+M"));
    // Plain items stay where they are; without this, Qt on macOS guesses roles
    // from item texts and could move one into the application menu.
    for (QAction* a : {web, dev, man}) a->setMenuRole(QAction::NoRole);

    // Each time either menu is about to open, the enabled state of its items is set again.
    for (QMenu* m : {file, hilfe}) connect(m, &QMenu::aboutToShow, this, [this] { Event_EnableMenuItems(); });
}

// Each accessor returns nullptr before buildMenuBar has run; findChild searches recursively from
// the bar, so it also reaches actions inside the menus.
QMenu* main::HilfeMenu() { return MainMenuBar ? MainMenuBar->findChild<QMenu*>("HilfeMenu") : nullptr; }
QMenu* main::FileMenu() { return MainMenuBar ? MainMenuBar->findChild<QMenu*>("FileMenu") : nullptr; }
QAction* main::Bedienungsanleitung() {
    return MainMenuBar ? MainMenuBar->findChild<QAction*>("Bedienungsanleitung") : nullptr;
}
QAction* main::AudioDeviceList() { return MainMenuBar ? MainMenuBar->findChild<QAction*>("AudioDeviceList") : nullptr; }
QAction* main::WebItem() { return MainMenuBar ? MainMenuBar->findChild<QAction*>("WebItem") : nullptr; }
QAction* main::FileInformation() { return MainMenuBar ? MainMenuBar->findChild<QAction*>("FileInformation") : nullptr; }
QAction* main::FileQuit() { return MainMenuBar ? MainMenuBar->findChild<QAction*>("FileQuit") : nullptr; }

// Only the device-list item is touched, and it is always enabled; the other items keep their
// state.
void main::Event_EnableMenuItems() {
    if (QAction* a = AudioDeviceList()) a->setEnabled(true);
}

// The click position is ignored; both this and the group box handler open the same donation page.
bool main::cLogo_MouseDown(int, int) {
    platform_.urls.open(links::donationPage());
    return false;
}

bool main::GroupBoxSpenden_MouseDown(int, int) {
    platform_.urls.open(links::donationPage());
    return false;
}

} // namespace sonoquill
