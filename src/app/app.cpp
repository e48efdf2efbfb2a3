#include "app/app.h"

#include "engine/main_window.h"
#include "platform/platform.h"
#include "recording/devices.h"
#include "ui/about_window.h"
#include "ui/device_window.h"
#include "ui/library_check_window.h"
#include "ui/links.h"
#include "ui/manual_window.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace sonoquill {

namespace {
template <class W> bool isOpen(const QPointer<W>& w) { return w && !w->isClosed(); }
} // namespace

AppShell::~AppShell() {
    // The windows belong to the main window and go with it; any still open
    // when the shell ends (tests) are closed here.
    for (QWidget* w : {static_cast<QWidget*>(about_.data()), static_cast<QWidget*>(devices_.data()),
                       static_cast<QWidget*>(manual_.data()), static_cast<QWidget*>(check_.data())})
        delete w;
}

void AppShell::registerMenuHandlers() {
    handlers_.insert("FileInformation", [this] { return _FileInformation_Action(); });
    handlers_.insert("WebItem", [this] { return _WebItem_Action(); });
    handlers_.insert("AudioDeviceList", [this] { return _AudioDeviceList_Action(); });
    handlers_.insert("Bedienungsanleitung", [this] { return _Bedienungsanleitung_Action(); });
}

void AppShell::attach(Platform& platform, main& window) {
    platform_ = &platform;
    window_ = &window;
    QMenuBar* bar = window.MainMenuBar;
    if (!bar) return;
    for (QAction* item : bar->findChildren<QAction*>()) {
        const auto h = handlers_.constFind(item->objectName());
        if (h == handlers_.constEnd()) continue;
        const MenuHandler handler = h.value();
        QObject::connect(item, &QAction::triggered, &window, [handler] { handler(); });
    }
    bindLibraryItems();
    for (QMenu* menu : bar->findChildren<QMenu*>())
        QObject::connect(menu, &QMenu::aboutToShow, &window, [this] { Event_MenuBarSelected(); });
    // Where the desktop does not quit on its own quit item, do what it would:
    // close the window first (its close query stops a running recording),
    // then end the event loop.
    if (QAction* quit = window.FileQuit())
        QObject::connect(quit, &QAction::triggered, &window, [&window] {
            if (window.close()) QCoreApplication::exit(0);
        });
}

bool AppShell::_FileInformation_Action() {
    AboutWindow* about = AboutWindowInstance();
    about->setLibraryPath(window_->platform().paths.soundsFolder());
    about->Show();
    return true;
}

bool AppShell::_WebItem_Action() {
    platform_->urls.open(links::makerPage());
    return true;
}

bool AppShell::_AudioDeviceList_Action() {
    // A new window has just shown the full report in its opening; the
    // command always ends with the shorter, filtered one.
    winAudioDevicesInstance()->TextAreaDevices->setPlainText(GetAudioDeviceListFiltered());
    return true;
}

bool AppShell::_Bedienungsanleitung_Action() {
    winAnleitung* w = winAnleitungInstance();
    w->raise();
    w->activateWindow();
    return true;
}

QString AppShell::GetAudioDeviceList() { return devices::fullReport(platform_->shell); }

QString AppShell::GetAudioDeviceListFiltered() { return devices::filterReport(GetAudioDeviceList()); }

AboutWindow* AppShell::AboutWindowInstance() {
    if (!isOpen(about_)) about_ = new AboutWindow(platform_->urls, window_->resources(), window_);
    return about_;
}

winAudioDevices* AppShell::winAudioDevicesInstance() {
    if (!isOpen(devices_)) {
        devices_ = new winAudioDevices([this] { return GetAudioDeviceList(); }, window_);
        devices_->Event_Open();
        devices_->show();
    }
    return devices_;
}

winAnleitung* AppShell::winAnleitungInstance() {
    if (!isOpen(manual_)) {
        manual_ = new winAnleitung(window_);
        manual_->Event_Open();
        manual_->show();
    }
    return manual_;
}

AboutWindow* AppShell::openAboutWindow() const { return isOpen(about_) ? about_.data() : nullptr; }
winAudioDevices* AppShell::openAudioDevicesWindow() const { return isOpen(devices_) ? devices_.data() : nullptr; }
winAnleitung* AppShell::openAnleitungWindow() const { return isOpen(manual_) ? manual_.data() : nullptr; }

App::App(int& argc, char** argv) : QApplication(argc, argv) {}

} // namespace sonoquill
