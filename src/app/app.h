#pragma once
// The application object. Its own operations (the menu commands, the audio
// device reports, the secondary windows) live in AppShell, which needs no
// QApplication of its own: the program's App is a QApplication that is also
// an AppShell, and tests build an AppShell around a window on fakes.
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <functional>

namespace sonoquill {

class main;
struct Platform;
class AboutWindow;
class winAudioDevices;
class winAnleitung;
class LibraryCheckWindow;
class LibraryMemory;

class AppShell {
public:
    using MenuHandler = std::function<bool()>;

    AppShell() = default;
    virtual ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // Start-up: the four menu commands, each under the name of its menu item.
    void registerMenuHandlers();
    // Gives the shell its outside world and the main window; every registered
    // handler is bound to the item of its name in the window's menu bar.
    void attach(Platform& platform, main& window);

    // The application's own operations, in the order the class declares them.
    virtual void Event_MenuBarSelected() {}
    virtual bool _FileInformation_Action();
    virtual bool _WebItem_Action();
    virtual bool _AudioDeviceList_Action();
    virtual bool _Bedienungsanleitung_Action();
    virtual QString GetAudioDeviceList();
    virtual void Constructor() {}
    QString GetAudioDeviceListFiltered();

    // Each secondary window exists at most once: these return the open one
    // or make a new one (which runs its opening).
    AboutWindow* AboutWindowInstance();
    winAudioDevices* winAudioDevicesInstance();
    winAnleitung* winAnleitungInstance();
    // The open one, or null; never creates.
    AboutWindow* openAboutWindow() const;
    winAudioDevices* openAudioDevicesWindow() const;
    winAnleitung* openAnleitungWindow() const;

    const QHash<QString, MenuHandler>& menuHandlers() const { return handlers_; }

    // ---- The sample library (app/library_menu.cpp) -------------------------
    // Where the choice is kept and which folder "Beispielbibliothek" returns to.
    void setLibraryMemory(LibraryMemory* memory, const QString& exampleSounds);
    // File menu "Bibliothek wählen…": asks for a folder, then as setLibraryFolder.
    bool chooseLibrary();
    // Plays the library in `picked` (the folder holding "Sounds", "Sounds"
    // itself, or any folder of bank folders) and remembers it; a folder with
    // none of the six bank folders gets them after a yes, or is left alone.
    bool setLibraryFolder(const QString& picked);
    // File menu "Beispielbibliothek": forgets the choice, plays the example.
    bool useExampleLibrary();
    // File menu "Bibliothek prüfen": the check window on the library in use.
    bool checkLibrary();
    LibraryCheckWindow* openLibraryCheckWindow() const;

private:
    void bindLibraryItems();
    bool isOpenCheck() const;
    // Not the application's state, only the way it reaches what the desktop
    // library gives every application for free: its platform, its default
    // window and the single instances of its window classes.
    Platform* platform_ = nullptr;
    main* window_ = nullptr;
    QHash<QString, MenuHandler> handlers_;
    QPointer<AboutWindow> about_;
    QPointer<winAudioDevices> devices_;
    QPointer<winAnleitung> manual_;
    QPointer<LibraryCheckWindow> check_;
    LibraryMemory* memory_ = nullptr;
    QString exampleSounds_;
};

class App : public QApplication, public AppShell {
    Q_OBJECT
public:
    App(int& argc, char** argv);
};

} // namespace sonoquill
