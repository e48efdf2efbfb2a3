// The application shell: menu bar, menu commands, one instance per window,
// the donation links, the quit item and the file type set.
#include "app/app.h"
#include "app/file_types.h"
#include "support/harness.h"
#include "ui/about_window.h"
#include "ui/device_window.h"
#include "ui/links.h"
#include "ui/manual_window.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <functional>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// One device report as the fake shell gives it: sinks, then sources.
const QString kSinks = "Sink #0\n"
                       "  State: RUNNING\n"
                       "  Name: BlackHole_2ch\n"
                       "  Description: Speakers\n"
                       "  Driver: module-null-sink.c\n"
                       "\n";
const QString kSources = "Source #1\n"
                         "  Name: alsa_input.usb-mic\n"
                         "  Description: USB Microphone\n"
                         "\tDriver: module-alsa-card.c\n";
// What a single system_profiler run returns; asking for sinks and sources as two commands gets
// each half instead.
const QString kFullReport = kSinks + kSources;
// Headers, the loop-back lines, the input line and the tab-indented line stay.
const QString kFilteredReport = "Sink #0\n"
                                "  Name: BlackHole_2ch\n"
                                "Source #1\n"
                                "  Name: alsa_input.usb-mic\n"
                                "\tDriver: module-alsa-card.c\n";

// Serves the fake shell: system_profiler gets the whole report, a command whose arguments include
// "sinks" or "sources" gets that half, and any other command fails with exit code 1 and no output.
ShellResult answerReport(const QString& program, const QStringList& args) {
    if (program == "system_profiler") return {0, kFullReport, false};
    if (args.contains("sinks")) return {0, kSinks, false};
    if (args.contains("sources")) return {0, kSources, false};
    return {1, QString(), false};
}

// How many device reports were asked for (one report may be several commands).
int reportsRun(const FakeShell& shell) {
    int n = 0;
    // Counts only system_profiler and the sinks listing, so one report fetched as a sinks command
    // plus a sources command counts once, as does one system_profiler call.
    for (const QString& c : shell.calls) n += c.startsWith("system_profiler") || c.startsWith("pactl list sinks");
    return n;
}

// Delivers a left-button press synchronously through sendEvent, with the global position mapped
// from the local point, so the widget's handler has run when press returns.
void press(QWidget* w, QPoint at = QPoint(3, 3)) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Widgets marked for deferred deletion are destroyed only when DeferredDelete events are
// delivered; this delivers them without an event loop, which the QPointer checks below depend on.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Counts top-level widgets of type W whose isClosed() is false, so a window closed but not yet
// deleted no longer counts.
template <class W> int openWindowsOf() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* x = qobject_cast<W*>(w); x && !x->isClosed()) ++n;
    return n;
}

// The shell built around a harness window, as the program builds App around its own.
struct AppFixture : ::testing::Test {
    // Declared in this order because members initialise in declaration order: h must exist before
    // w is taken from h.open(), and both before shell.
    Harness h;
    main& w = h.open();
    AppShell shell;
    void SetUp() override {
        // The canned answers are installed before the handlers are registered and the shell is
        // attached, so every command the shell runs from then on goes through answerReport.
        h.shell.answer = answerReport;
        shell.registerMenuHandlers();
        shell.attach(h.platform, w);
    }
    // Finds a menu action by object name anywhere under the menu bar; null when no action has that
    // name.
    QAction* item(const char* name) { return w.MainMenuBar->findChild<QAction*>(name); }
};

} // namespace

// ---- Menu bar ---------------------------------------------------------------

TEST_F(AppFixture, MenuBarHasItsItemsInOrderWithTextsShortcutsAndRoles) {
    // One row per menu item: the menu's object name and title, then the item's name, text,
    // shortcut, menu role and the main window's accessor for it.
    const struct {
        const char* menu;
        const char* menuText;
        const char* name;
        const char* text;
        const char* shortcut;
        QAction::MenuRole role;
        QAction* (main::*accessor)();
    } cases[] = {
        {"FileMenu", "&File", "FileQuit", "&Quit", "Ctrl+Q", QAction::QuitRole, &main::FileQuit},
        {"FileMenu", "&File", "FileInformation", "Info", "Ctrl+I", QAction::AboutRole, &main::FileInformation},
        {"HilfeMenu", "Hilfe", "WebItem", "Quendalor Software", "Ctrl+P", QAction::NoRole, &main::WebItem},
        {"HilfeMenu", "Hilfe", "AudioDeviceList", "AudioDeviceList", "Ctrl+A", QAction::NoRole, &main::AudioDeviceList},
        {"HilfeMenu", "Hilfe", "Bedienungsanleitung", "Anleitung", "Ctrl+M", QAction::NoRole,
         &main::Bedienungsanleitung},
    };
    ASSERT_EQ(w.MainMenuBar->objectName(), "MainMenuBar");
    const QList<QAction*> top = w.MainMenuBar->actions();
    // Exactly two top-level menus, File first and Hilfe second.
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->menu(), w.FileMenu());
    EXPECT_EQ(top[1]->menu(), w.HilfeMenu());

    QHash<QString, int> position;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMenu* menu = w.MainMenuBar->findChild<QMenu*>(c.menu);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), c.menuText);
        // The menu's own title action carries no shortcut; only its items do.
        EXPECT_TRUE(menu->menuAction()->shortcut().isEmpty());
        // Called through std::invoke rather than (w.*c.accessor)(): GCC 12 with
        // -fsanitize=alignment/vptr checks that spelling against a register it
        // never loaded (under gdb it held the address of a string literal from
        // GoogleTest's caller), so UBSan reported a misaligned/bad `this` for
        // AppFixture that the program never had. The member call is the same.
        QAction* a = std::invoke(c.accessor, w);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->objectName(), c.name);
        EXPECT_EQ(a->text(), c.text);
        EXPECT_EQ(a->shortcut(), QKeySequence(c.shortcut));
        EXPECT_EQ(a->menuRole(), c.role);
        EXPECT_TRUE(a->isVisible());
        EXPECT_TRUE(a->isEnabled());
        // Items appear in the order of the table within their menu.
        const int at = menu->actions().indexOf(a);
        EXPECT_EQ(at, position.value(c.menu, 0));
        position[c.menu] = at + 1;
    }
    // The described File items come first; what was added since follows
    // after a separator.
    const QList<QAction*> file = w.FileMenu()->actions();
    // Checked first so reading index 2 is in range; that index is the separator after Quit and
    // Info.
    ASSERT_GE(file.size(), 3);
    EXPECT_TRUE(file[2]->isSeparator());
    // Hilfe holds only the three rows of the table, with nothing else.
    EXPECT_EQ(w.HilfeMenu()->actions().size(), 3);
}

TEST_F(AppFixture, OpeningAMenuEnablesTheDeviceItem) {
    // Disabled first so the check can only pass if opening the menu enables it again; aboutToShow
    // is emitted directly to stand for the menu opening.
    w.AudioDeviceList()->setEnabled(false);
    emit w.HilfeMenu()->aboutToShow();
    EXPECT_TRUE(w.AudioDeviceList()->isEnabled());
}

TEST_F(AppFixture, MenuHandlersAreBoundByItemName) {
    // Hash keys come in no fixed order, so they are sorted before the list comparison.
    QStringList names = shell.menuHandlers().keys();
    names.sort();
    EXPECT_EQ(names, QStringList({"AudioDeviceList", "Bedienungsanleitung", "FileInformation", "WebItem"}));
    // Each handler must report its command as handled by returning true.
    for (const QString& n : names) EXPECT_TRUE(shell.menuHandlers().value(n)()) << n.toStdString(); // handled
}

TEST_F(AppFixture, EachMenuItemRunsItsCommand) {
    // Each row pairs an item with a check of its visible effect, run once before triggering, where
    // it must be false, and once after, where it must be true; the web row compares the whole URL
    // list, so exactly one URL must open.
    const struct {
        const char* item;
        std::function<bool(AppFixture&)> happened;
    } cases[] = {
        {"FileInformation",
         [](AppFixture& f) {
             AboutWindow* a = f.shell.openAboutWindow();
             // Before the command there is no About window or it is not showing, so the check is
             // false.
             return a && a->isVisible() && a->StatAppName->text() == "Sonoquill";
         }},
        {"WebItem", [](AppFixture& f) { return f.h.urls.opened == QList<QUrl>{links::makerPage()}; }},
        {"AudioDeviceList",
         [](AppFixture& f) {
             winAudioDevices* d = f.shell.openAudioDevicesWindow();
             // The window shown by the command ends up holding the filtered report, not the full
             // one.
             return d && d->isVisible() && d->TextAreaDevices->toPlainText() == kFilteredReport;
         }},
        {"Bedienungsanleitung",
         [](AppFixture& f) {
             winAnleitung* m = f.shell.openAnleitungWindow();
             // The manual's second tab is the English one.
             return m && m->isVisible() && m->TabAnleitung->tabText(1) == "English";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // All rows share one fixture, so windows opened by earlier rows stay open; each check
        // looks only at its own window or the URL list.
        EXPECT_FALSE(c.happened(*this));
        item(c.item)->trigger();
        EXPECT_TRUE(c.happened(*this));
    }
    // None of them touches the composer.
    EXPECT_EQ(w.pbStart->text(), "Start");
    EXPECT_FALSE(w.TimerAuto.isOn());
}

TEST_F(AppFixture, MakersPageIsNotTheDonationPage) {
    // The maker's page and the donation page are two different addresses, and the donation page is
    // served over https.
    EXPECT_NE(links::makerPage(), links::donationPage());
    EXPECT_TRUE(links::makerPage().isValid());
    EXPECT_EQ(links::donationPage().scheme(), "https");
    EXPECT_TRUE(links::donationPage().host().contains("paypal"));
}

// ---- Device window command --------------------------------------------------

// Remembers what the device window's text area said when the window first appeared.
class ShownText : public QObject {
public:
    QStringList texts;
    // Installed on the application, so it sees the Show event of every object and records text
    // only from device windows.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* d = qobject_cast<winAudioDevices*>(o)) texts << d->TextAreaDevices->toPlainText();
        // Returning false lets every event go on to its receiver unchanged.
        return false;
    }
};

TEST_F(AppFixture, DeviceCommandShowsTheFilteredReportAfterTheOpeningShowedTheFullOne) {
    ShownText shown;
    // Installed only around the one trigger, so it records what the text area held at the moment
    // the window first appeared.
    qApp->installEventFilter(&shown);
    w.AudioDeviceList()->trigger();
    qApp->removeEventFilter(&shown);

    // Exactly one Show was seen, and at that moment the text area held the full, unfiltered
    // report.
    EXPECT_EQ(shown.texts, QStringList{kFullReport});
    winAudioDevices* d = shell.openAudioDevicesWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->TextAreaDevices->toPlainText(), kFilteredReport);
    EXPECT_EQ(reportsRun(h.shell), 2); // once for the opening, once for the filtered text
}

TEST_F(AppFixture, DeviceCommandAgainReusesTheWindowAndFetchesOnlyTheFilteredReport) {
    w.AudioDeviceList()->trigger();
    QPointer<winAudioDevices> first = shell.openAudioDevicesWindow();
    // Overwritten so the second trigger must visibly rewrite the text rather than leave the first
    // result standing.
    first->TextAreaDevices->setPlainText("stale");
    w.AudioDeviceList()->trigger();
    EXPECT_EQ(shell.openAudioDevicesWindow(), first.data());
    EXPECT_EQ(openWindowsOf<winAudioDevices>(), 1);
    EXPECT_EQ(first->TextAreaDevices->toPlainText(), kFilteredReport);
    // Two reports for the first trigger, one for the second: the reused window is not opened
    // again, only refilled with the filtered report.
    EXPECT_EQ(reportsRun(h.shell), 3);
}

TEST_F(AppFixture, FailingReportShowsThatDevicesCouldNotBeQueried) {
    // Every command now fails with exit code 1, even though it printed partial output.
    h.shell.answer = [](const QString&, const QStringList&) { return ShellResult{1, "partial", false}; };
    EXPECT_EQ(shell.GetAudioDeviceList(), "Audio devices could not be queried.");
    // The filtered form of the failure message ends in a newline.
    EXPECT_EQ(shell.GetAudioDeviceListFiltered(), "Audio devices could not be queried.\n");
    w.AudioDeviceList()->trigger();
    ASSERT_NE(shell.openAudioDevicesWindow(), nullptr);
    // The failure text reaches the window in its filtered form.
    EXPECT_EQ(shell.openAudioDevicesWindow()->TextAreaDevices->toPlainText(), "Audio devices could not be queried.\n");
}

// ---- One instance per window ------------------------------------------------

TEST_F(AppFixture, EachWindowExistsOnceAndComesBackFreshAfterClosing) {
    // Each row names an item, how to fetch its window and count the open ones, what to change that
    // its opening sets, how to see whether that was set again, and whether a repeated command
    // should refill it.
    const struct {
        const char* item;
        std::function<QWidget*(AppShell&)> open;
        std::function<int()> count;
        std::function<void(QWidget*)> disturb;       // change something its opening sets
        std::function<bool(QWidget*)> freshlyOpened; // did the opening (or Show) run on it?
        bool refreshedWhileOpen;                     // does asking again refill the open one?
        // Device reports a newly made window costs: 0 for About and the manual, 2 for the device
        // window, the full report for its opening plus the filtered one the command writes.
        int reportsPerNewWindow;
    } cases[] = {
        {"FileInformation", [](AppShell& s) -> QWidget* { return s.openAboutWindow(); }, openWindowsOf<AboutWindow>,
         [](QWidget* x) { static_cast<AboutWindow*>(x)->StatAppVersion->setText("?"); },
         [](QWidget* x) { return static_cast<AboutWindow*>(x)->StatAppVersion->text() == "Version 2.1.0"; }, true, 0},
        {"AudioDeviceList", [](AppShell& s) -> QWidget* { return s.openAudioDevicesWindow(); },
         openWindowsOf<winAudioDevices>,
         [](QWidget* x) { static_cast<winAudioDevices*>(x)->TextAreaDevices->setPlainText("?"); },
         [](QWidget* x) { return static_cast<winAudioDevices*>(x)->TextAreaDevices->toPlainText() != "?"; }, true, 2},
        {"Bedienungsanleitung", [](AppShell& s) -> QWidget* { return s.openAnleitungWindow(); },
         openWindowsOf<winAnleitung>,
         [](QWidget* x) { static_cast<winAnleitung*>(x)->TabAnleitung->setCurrentIndex(1); },
         [](QWidget* x) { return static_cast<winAnleitung*>(x)->TabAnleitung->currentIndex() == 0; }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Cleared per row so reportsRun counts only this row's commands.
        h.shell.calls.clear();
        item(c.item)->trigger();
        QPointer<QWidget> first = c.open(shell);
        ASSERT_TRUE(first);
        // Changed before the repeated command, so freshlyOpened tells whether that command
        // refilled the window.
        c.disturb(first);

        // Asking again gives the same window.
        item(c.item)->trigger();
        EXPECT_EQ(c.open(shell), first.data());
        EXPECT_EQ(c.count(), 1);
        // The About window refills on every Show, the device command sets its
        // report again; the manual keeps the tab the user chose.
        EXPECT_EQ(c.freshlyOpened(first), c.refreshedWhileOpen);

        // Closing destroys it.
        first->close();
        // The shell lets go of the window as soon as it is closed, before the deferred delete
        // runs; the QPointer still points at the widget until flushDeletes.
        EXPECT_EQ(c.open(shell), nullptr);
        flushDeletes();
        // Only once the deferred deletes are delivered is the widget gone, which nulls the
        // QPointer.
        EXPECT_FALSE(first);
        EXPECT_EQ(c.count(), 0);

        // The next request makes a new one that runs its opening again.
        const int before = reportsRun(h.shell);
        item(c.item)->trigger();
        QWidget* second = c.open(shell);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(second->isVisible());
        // The new window shows what its opening sets, e.g. the manual is back on tab 0 although
        // the old one had been moved to tab 1.
        EXPECT_TRUE(c.freshlyOpened(second));
        EXPECT_EQ(c.count(), 1);
        EXPECT_EQ(reportsRun(h.shell) - before, c.reportsPerNewWindow);
    }
}

TEST_F(AppFixture, SecondaryWindowsFloatOverTheMainWindow) {
    // Each window is made by its command first, then fetched through its getter.
    for (const char* name : {"FileInformation", "AudioDeviceList", "Bedienungsanleitung"}) item(name)->trigger();
    for (QWidget* x : std::initializer_list<QWidget*>{shell.openAboutWindow(), shell.openAudioDevicesWindow(),
                                                      shell.openAnleitungWindow()}) {
        ASSERT_NE(x, nullptr);
        EXPECT_TRUE(x->isWindow());
        // Each is a window of its own whose parent is the main window, not a widget embedded in
        // it.
        EXPECT_EQ(x->parentWidget(), &w);
    }
}

// ---- Donation links ---------------------------------------------------------

struct ComposerSnapshot {
    QString start;
    std::vector<std::pair<bool, int>> timers;
    QPoint cursor;
    // The defaulted comparison compares all three fields, the timers in order.
    bool operator==(const ComposerSnapshot&) const = default;
};

// Takes the Start text, each timer's on-state and period in the order timers() gives them, and the
// cRed widget's position.
static ComposerSnapshot snapshot(main& w) {
    ComposerSnapshot s{w.pbStart->text(), {}, w.cRed->pos()};
    for (Timer* t : w.timers()) s.timers.push_back({t->isOn(), t->period()});
    return s;
}

TEST_F(AppFixture, LogoAndDonationBoxOpenTheDonationPageAndLeaveTheComposerAlone) {
    const struct {
        const char* what;
        bool running;
        std::function<QWidget*(main&)> target;
    } cases[] = {
        {"logo, stopped", false, [](main& m) -> QWidget* { return m.cLogo; }},
        {"logo, running", true, [](main& m) -> QWidget* { return m.cLogo; }},
        {"donation box, after a stop", false, [](main& m) -> QWidget* { return m.GroupBoxSpenden; }},
    };
    w.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Start and Stop are one button whose text shows the state; it is clicked only when that
        // differs from the row's, so the second row starts the composer and the third stops it.
        if (c.running && w.pbStart->text() == "Start") w.pbStart->click();
        if (!c.running && w.pbStart->text() == "Stop") w.pbStart->click();
        // One second of fake time lets the composer's timers run before the snapshot is taken.
        h.advance(1000);
        // For the donation row the box must be visible after the stop before it is pressed.
        if (std::string(c.what).find("donation") != std::string::npos) { EXPECT_TRUE(w.GroupBoxSpenden->isVisible()); }
        // Cleared so the check below sees only the URL this press opens.
        h.urls.opened.clear();
        const ComposerSnapshot before = snapshot(w);
        press(c.target(w));
        EXPECT_EQ(h.urls.opened, QList<QUrl>{links::donationPage()});
        // The press leaves the Start text, every timer and the cursor exactly as they were.
        EXPECT_TRUE(snapshot(w) == before);
    }
}

// ---- Quit -------------------------------------------------------------------

TEST_F(AppFixture, QuitItemClosesTheMainWindow) {
    w.show();
    ASSERT_TRUE(w.isVisible());
    // Triggered directly, with no menu shown.
    w.FileQuit()->trigger();
    EXPECT_FALSE(w.isVisible());
}

// ---- File type set ----------------------------------------------------------

TEST(FileTypes, AudioWavIsDeclaredAndKnownByItsExtensionsAfterRegistration) {
    FileTypes1 types;
    const FileType& t = types.AudioWav;
    EXPECT_EQ(t.name, "audio/wav");
    // The extensions are one semicolon-separated string, and extensionList splits it into ".wav"
    // and ".bwf".
    EXPECT_EQ(t.extensions, ".wav;.bwf");
    EXPECT_EQ(t.extensionList(), QStringList({".wav", ".bwf"}));
    EXPECT_EQ(t.typeCode, ".WAV");
    EXPECT_EQ(t.creatorCode, "TVOD");
    EXPECT_TRUE(t.mimeType.isEmpty());
    EXPECT_TRUE(t.conformsTo.isEmpty());
    EXPECT_TRUE(t.imported);
    EXPECT_EQ(types.all().size(), 1);

    types.registerTypes();
    types.registerTypes(); // a second registration adds nothing
    // Registering twice leaves exactly one registered type.
    EXPECT_EQ(filetypes::registered().size(), 1);
    const struct {
        const char* ext;
        bool known;
    } cases[] = {{".wav", true},  {".bwf", true},   {".WAV", true}, {"wav", true},
                 {".mp3", false}, {".wave", false}, {"", false}};
    // Lookup ignores case and a missing leading dot, so ".WAV" and "wav" are found, but only whole
    // extensions match: ".wave" and the empty string find nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const FileType* found = filetypes::forExtension(c.ext);
        EXPECT_EQ(found != nullptr, c.known);
        // A found entry is the wav type itself.
        if (found) { EXPECT_EQ(found->name, "audio/wav"); }
    }
}
