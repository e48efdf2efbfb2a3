// Which sample library plays, and changing it from the window: the order of
// the sources, the File menu's library items, a dropped folder, the About
// window's library line and the remembered choice.
#include "app/app.h"
#include "app/library_memory.h"
#include "app/start_library.h"
#include "platform/locations.h"
#include "support/harness.h"
#include "ui/about_window.h"
#include "ui/library_check_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// ASSERT_TRUE inside a void helper ends only the helper, not the calling test, but the failure is
// still recorded and its message carries the path that could not be made.
void mkdirs(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }

// Row 0 is skipped because it is the bank's header row (a later test expects item 0 to read
// "Atmo"). The rest is sorted so a check does not depend on the order the popup lists samples in.
// For example, a popup "Atmo, b.wav, a.wav" gives {"a.wav", "b.wav"}.
QStringList rows(QComboBox* popup) {
    QStringList out;
    for (int i = 1; i < popup->count(); ++i) out << popup->itemText(i);
    out.sort();
    return out;
}

// Keeps the remembered folder in memory. recalled returns what remember last stored, and forget
// empties it. forgets counts forget calls so a test can see the choice was forgotten exactly once.
// An empty folder is what the tests read as "nothing remembered".
class MemoryOfLibrary : public LibraryMemory {
public:
    QString folder;
    int forgets = 0;
    QString recalled() override { return folder; }
    void remember(const QString& sounds) override { folder = sounds; }
    void forget() override {
        folder.clear();
        ++forgets;
    }
};

// A window on fakes with the example library and the application shell around it.
struct Choosing : ::testing::Test {
    QTemporaryDir example; // holds Sounds/ with one sample per bank
    QTemporaryDir mine;    // the user's folders
    // Members are built in declaration order, so example already exists when its path is passed
    // here.
    Harness h{example.path()};
    // The window is opened while the fixture is built, before SetUp writes any sample files. SetUp
    // then points it at the written Sounds folder with useLibrary.
    main& w = h.open();
    AppShell shell;
    // Given to the shell by address in SetUp. Tests read folder and forgets from it to see what
    // the shell remembered or forgot.
    MemoryOfLibrary memory;

    void SetUp() override {
        // Two banks with one sample each. The expected popups {"ex-atmo.wav"} and {"ex-music.wav"}
        // in the tests come from here, and every other bank is left out.
        writeFakeLibrary(example.path(), {{"BankAtmo", {"ex-atmo.wav"}}, {"BankMusic", {"ex-music.wav"}}});
        w.useLibrary(example.path() + "/Sounds");
        shell.registerMenuHandlers();
        // The example Sounds folder given here is the library the tests expect back when the
        // example item is triggered.
        shell.setLibraryMemory(&memory, example.path() + "/Sounds");
        shell.attach(h.platform, w);
    }
    // Wraps the folder as a local-file URL in the drag's data, the form a file manager drag
    // carries. The same data object serves both events, so it must live until the drop has been
    // handled.
    void dropFolder(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // Qt delivers a drop to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        // A refused entry means no drop would follow, so the helper stops here and the test fails
        // with the reason.
        ASSERT_TRUE(enter.isAccepted()) << "a folder may be dragged onto the window";
        // Same point, action, data and buttons as the accepted entry, so the drop matches the drag
        // Qt let in.
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QCoreApplication::processEvents(); // the choice follows the drop
    }
};

} // namespace

// Builds one installed prefix and one build tree in a temporary folder, then checks which folder
// and source chooseLibrary picks for each mix of option, remembered folder and program folder. It
// also checks the data and example folders derived from each layout.
TEST(LibraryOrder, OptionThenRememberedThenBesideThenInstalled) {
    // An installed layout: <prefix>/bin and <prefix>/share/sonoquill/{resources,Sounds}.
    QTemporaryDir t;
    const QString prefix = t.filePath("prefix"), bin = prefix + "/bin";
    const QString installed = prefix + "/share/sonoquill/Sounds";
    mkdirs(bin);
    mkdirs(prefix + "/share/sonoquill/resources");
    mkdirs(installed + "/BankAtmo");
    // A build tree: the program with resources/ and Sounds/ beside it.
    const QString build = t.filePath("build");
    mkdirs(build + "/resources");
    mkdirs(build + "/Sounds/BankAtmo");
    // The chosen library holds one bank folder so that it counts as a library.
    const QString chosen = t.filePath("chosen/Sounds");
    mkdirs(chosen + "/BankRhytm");
    // Never created: it stands for a remembered folder that is no longer there.
    const QString gone = t.filePath("unplugged/Sounds");

    using S = locations::LibrarySource;
    // An empty QString means that input is not given. For example, "a remembered folder that has
    // gone" passes gone with no option from the build tree. gone does not exist, so the choice
    // falls through to build/Sounds with source Beside.
    const struct {
        const char* name;
        QString option, remembered, appDir;
        QString sounds;
        S source;
    } cases[] = {
        {"the option wins over everything", t.filePath("chosen"), chosen, build, chosen, S::Option},
        {"the option may name Sounds itself", chosen, QString(), bin, chosen, S::Option},
        {"remembered before beside", QString(), chosen, build, chosen, S::Remembered},
        {"remembered before installed", QString(), chosen, bin, chosen, S::Remembered},
        {"a remembered folder that has gone is passed over", QString(), gone, build, build + "/Sounds", S::Beside},
        {"beside the program in the build tree", QString(), QString(), build, build + "/Sounds", S::Beside},
        {"the installed example last", QString(), QString(), bin, installed, S::Installed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = locations::chooseLibrary(c.option, c.remembered, c.appDir);
        // Both sides are cleaned so that the same folder spelled with a trailing slash or a ".."
        // still compares equal.
        EXPECT_EQ(QDir::cleanPath(got.sounds), QDir::cleanPath(c.sounds));
        EXPECT_EQ(got.source, c.source);
    }
    // In a build tree the data folder is the program's own folder. From a bin folder it is
    // prefix/share/sonoquill, which is where the installed example library lives.
    EXPECT_EQ(locations::dataDir(build), QDir::cleanPath(build));
    EXPECT_EQ(locations::dataDir(bin), QDir::cleanPath(prefix + "/share/sonoquill"));
    EXPECT_EQ(locations::exampleLibrary(bin), installed);
}

// --library naming a folder that does not exist is a typing error: the
// window opens with the example library and says why in a message box.
TEST(LibraryAtStart, AFolderThatIsNotThereGivesTheExampleLibraryAndAMessage) {
    QTemporaryDir t;
    // A build tree: the example library beside the program.
    const QString app = t.filePath("build");
    // A build tree, so locations::exampleLibrary(app) finds this library beside the program.
    writeFakeLibrary(app, {{"BankAtmo", {"ex-atmo.wav"}}, {"BankMusic", {"ex-music.wav"}}});
    writeFakeLibrary(t.filePath("mine"), {{"BankAtmo", {"my-atmo.wav"}}});
    const QString example = locations::exampleLibrary(app);
    // Never created: the name given with --library in the "not there" cases.
    const QString typo = t.filePath("mnie");

    // The option is optional so that "not given" (nullopt) differs from "given but empty"
    // (QString("")). The table expects the empty name to count as missing.
    const struct {
        const char* name;
        std::optional<QString> option;
        QString remembered;
        bool missing;
        QString sounds;
    } cases[] = {
        {"not given: the usual order", std::nullopt, QString(), false, example},
        {"not given, a remembered folder", std::nullopt, t.filePath("mine/Sounds"), false, t.filePath("mine/Sounds")},
        {"a folder that is there", t.filePath("mine"), QString(), false, t.filePath("mine/Sounds")},
        {"a folder that is not there", typo, QString(), true, example},
        {"not there, and a remembered folder", typo, t.filePath("mine/Sounds"), true, example},
        {"a file is not a folder", t.filePath("mine/Sounds/BankAtmo/my-atmo.wav"), QString(), true, example},
        {"an empty name", QString(""), QString(), true, example},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // named is compared only when the choice fell back. It must hold the option exactly as
        // given, so the message can repeat what the user typed.
        const StartLibrary start = startLibrary(c.option, c.remembered, app);
        EXPECT_EQ(start.missing, c.missing);
        EXPECT_EQ(QDir::cleanPath(start.choice.sounds), QDir::cleanPath(c.sounds));
        if (c.missing) { EXPECT_EQ(start.named, *c.option); }

        // The window as the program opens it on that choice.
        Harness h(QFileInfo(start.choice.sounds).absolutePath());
        h.platform.paths.sounds = start.choice.sounds;
        main& w = h.open();
        tellMissingLibrary(start, &w, h.dialogs, h.log);
        EXPECT_TRUE(h.dialogs.messages.isEmpty()) << "the box waits until the window is up";
        // Only after this pump may the message box appear.
        QCoreApplication::processEvents();
        if (c.missing) {
            // The German text with the missing name put in for %1, between typographic quotes. The
            // log line below is the English counterpart.
            EXPECT_EQ(h.dialogs.messages, QStringList{QString::fromUtf8("Der Bibliotheksordner „%1“ existiert nicht. "
                                                                        "Die Beispielbibliothek wird verwendet.")
                                                          .arg(*c.option)});
            EXPECT_TRUE(
                h.log.lines.contains("Library folder " + *c.option + " does not exist; playing the example library"))
                << h.log.lines.join('\n').toStdString();
        } else {
            EXPECT_TRUE(h.dialogs.messages.isEmpty());
        }
        // A case that fell back plays the example's two samples. Every other case plays the one
        // sample written to mine.
        if (QDir::cleanPath(c.sounds) == QDir::cleanPath(example)) {
            EXPECT_EQ(rows(w.SoundPopupAtmo), QStringList{"ex-atmo.wav"});
            EXPECT_EQ(rows(w.SoundPopupMusic), QStringList{"ex-music.wav"});
        } else {
            EXPECT_EQ(rows(w.SoundPopupAtmo), QStringList{"my-atmo.wav"});
        }
    }
}

// Traces soundsFolderFor over each layout. holder holds Sounds/BankAtmo, so it maps to
// holder/Sounds. banks holds BankVoice directly, so it stays banks. An empty Sounds stays itself.
// An empty folder maps to empty/Sounds, which does not exist, so it has no banks.
TEST(LibraryOrder, WhatTheUserNamesIsNormalisedToTheFolderOfBanks) {
    QTemporaryDir t;
    mkdirs(t.filePath("holder/Sounds/BankAtmo"));
    mkdirs(t.filePath("banks/BankVoice"));
    mkdirs(t.filePath("Sounds"));
    mkdirs(t.filePath("empty"));
    const struct {
        const char* name;
        QString picked, sounds;
        bool banks;
    } cases[] = {
        {"the folder that holds Sounds", t.filePath("holder"), t.filePath("holder/Sounds"), true},
        {"Sounds itself", t.filePath("holder/Sounds"), t.filePath("holder/Sounds"), true},
        {"any folder of bank folders", t.filePath("banks"), t.filePath("banks"), true},
        {"an empty folder named Sounds", t.filePath("Sounds"), t.filePath("Sounds"), false},
        {"an empty folder", t.filePath("empty"), t.filePath("empty/Sounds"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(locations::soundsFolderFor(c.picked), c.sounds);
        // hasAnyBank is asked about the normalised folder, not about the folder the user picked.
        EXPECT_EQ(locations::hasAnyBank(locations::soundsFolderFor(c.picked)), c.banks);
    }
}

// The first object is destroyed at the end of its block, before again is built. So the remembered
// path must have reached the file, not just the object. The last check reads through a third new
// object for the same reason.
TEST(LibraryMemoryFile, RemembersForgetsAndSurvivesANewObject) {
    QTemporaryDir t;
    const QString ini = t.filePath("Sonoquill.conf");
    {
        SettingsLibraryMemory m(ini);
        // A file that does not exist yet recalls an empty path.
        EXPECT_EQ(m.recalled(), "");
        m.remember("/music/My Samples/Sounds");
    }
    SettingsLibraryMemory again(ini);
    EXPECT_EQ(again.recalled(), "/music/My Samples/Sounds");
    again.forget();
    EXPECT_EQ(SettingsLibraryMemory(ini).recalled(), "");
}

// Finds the library item by position, then checks its neighbours: a separator before it, then the
// example item, then the check item. items.value returns null past the end, so a menu that is too
// short fails the comparison instead of crashing.
TEST_F(Choosing, TheLibraryItemsFollowTheDescribedOnesAfterASeparator) {
    const QList<QAction*> items = w.FileMenu()->actions();
    ASSERT_GE(items.size(), 6);
    const int at = items.indexOf(w.BibliothekWaehlen());
    // At least three entries must come before the library item: the separator and the menu's other
    // items.
    ASSERT_GE(at, 3);
    EXPECT_TRUE(items[at - 1]->isSeparator());
    EXPECT_EQ(w.BibliothekWaehlen()->text(), QString::fromUtf8("Bibliothek wählen…"));
    EXPECT_EQ(w.BibliothekWaehlen()->shortcut(), QKeySequence("Ctrl+L"));
    EXPECT_EQ(items.value(at + 1), w.Beispielbibliothek());
    EXPECT_EQ(w.Beispielbibliothek()->text(), "Beispielbibliothek");
    EXPECT_EQ(items.value(at + 2), w.BibliothekPruefen());
    EXPECT_EQ(w.BibliothekPruefen()->text(), QString::fromUtf8("Bibliothek prüfen"));
}

TEST_F(Choosing, PickingAFolderListsItsBanksLetsTheOldSamplesGoAndRemembersIt) {
    // A sample of the example library is loaded and playing.
    h.random.push(1);
    w.randomAtmo();
    // A weak pointer lets the test watch the sample's lifetime without keeping it alive itself.
    std::weak_ptr<FakeSound> old = h.sound("ex-atmo.wav");
    ASSERT_FALSE(old.expired());
    ASSERT_TRUE(old.lock()->playing);

    const struct {
        const char* name;
        QString picked;
    } cases[] = {
        {"the folder that holds Sounds", mine.filePath("a")},
        {"Sounds itself", mine.filePath("b/Sounds")},
    };
    // Library a has Atmo and Voice banks, library b only Atmo, so the second pick must drop the
    // Voice bank listed by the first.
    writeFakeLibrary(mine.filePath("a"), {{"BankAtmo", {"a1.wav", "a2.wav"}}, {"BankVoice", {"hallo.aiff"}}});
    writeFakeLibrary(mine.filePath("b"), {{"BankAtmo", {"b1.wav"}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path the folder dialog returns for this pick.
        h.dialogs.folderAnswer = c.picked;
        w.BibliothekWaehlen()->trigger();
        // mine/a normalises to mine/a/Sounds, while mine/b/Sounds is kept as picked. Both the
        // platform path and the memory must hold the normalised form.
        const QString sounds = locations::soundsFolderFor(c.picked);
        EXPECT_EQ(h.platform.paths.soundsFolder(), sounds);
        EXPECT_EQ(memory.folder, sounds);
        // Both picks have banks, so no create-the-banks question is asked.
        EXPECT_TRUE(h.dialogs.questions.isEmpty());
    }
    // One folder dialog per pick.
    EXPECT_EQ(h.dialogs.folderTitles.size(), 2);
    EXPECT_EQ(rows(w.SoundPopupAtmo), QStringList{"b1.wav"});
    EXPECT_EQ(w.SoundPopupAtmo->itemText(0), "Atmo") << "the header row stays";
    EXPECT_EQ(w.SoundPopupMusic->count(), 1) << "only the header row: the new library has no Music";
    EXPECT_TRUE(w.BankMusic.isEmpty());
    EXPECT_EQ(w.CurrentSoundAtmo, nullptr);
    // Any reference the window or its popups kept would raise this count above the fake player's
    // one.
    EXPECT_EQ(old.use_count(), 1) << "only the fake player's own list still holds the old sample";
    EXPECT_FALSE(old.lock()->playing);

    // The first pick's Voice bank was listed, and the second pick replaced it.
    EXPECT_TRUE(w.BankVoice.isEmpty());
}

// A folder with no banks raises one question per pick. Cancelling creates nothing and keeps the
// old library. Accepting creates every folder in locations::bankFolders() directly inside bare and
// remembers bare itself, not bare/Sounds.
TEST_F(Choosing, AFolderWithoutBanksIsOfferedTheSixBankFolders) {
    const QString bare = mine.filePath("bare");
    mkdirs(bare);
    h.dialogs.folderAnswer = bare;

    h.dialogs.askAnswer = false; // cancel
    w.BibliothekWaehlen()->trigger();
    ASSERT_EQ(h.dialogs.questions.size(), 1);
    // The question names the folder with the platform's own separators.
    EXPECT_TRUE(h.dialogs.questions[0].contains(QDir::toNativeSeparators(bare)));
    EXPECT_TRUE(QDir(bare).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << "nothing made";
    EXPECT_EQ(memory.folder, "");
    EXPECT_EQ(rows(w.SoundPopupAtmo), QStringList{"ex-atmo.wav"}) << "the library in use stays";

    h.dialogs.askAnswer = true; // create
    w.BibliothekWaehlen()->trigger();
    ASSERT_EQ(h.dialogs.questions.size(), 2);
    for (const QString& b : locations::bankFolders()) EXPECT_TRUE(QFileInfo(bare + "/" + b).isDir()) << b.toStdString();
    EXPECT_EQ(memory.folder, QDir::cleanPath(bare));
    // Only the header row: the banks just made are empty.
    EXPECT_EQ(w.SoundPopupAtmo->count(), 1);
}

TEST_F(Choosing, ACancelledFolderDialogChangesNothing) {
    // An empty optional stands for a cancelled folder dialog.
    h.dialogs.folderAnswer.reset();
    w.BibliothekWaehlen()->trigger();
    // The dialog was shown once even though nothing changed.
    EXPECT_EQ(h.dialogs.folderTitles.size(), 1);
    EXPECT_EQ(rows(w.SoundPopupAtmo), QStringList{"ex-atmo.wav"});
    EXPECT_EQ(memory.folder, "");
}

TEST_F(Choosing, WhileTheComposerRunsTheLibraryStays) {
    writeFakeLibrary(mine.path(), {{"BankAtmo", {"new.wav"}}});
    // The first click starts the composer; the second click further down stops it.
    w.pbStart->click();
    ASSERT_TRUE(w.composerRunning());
    EXPECT_FALSE(w.BibliothekWaehlen()->isEnabled());
    EXPECT_FALSE(w.Beispielbibliothek()->isEnabled());
    EXPECT_TRUE(w.BibliothekPruefen()->isEnabled()) << "checking does not change what plays";

    const QString hintBefore = w.LabelHinweis->text();
    dropFolder(mine.path());
    // The refusal is shown as a changed hint rather than a dialog.
    EXPECT_NE(w.LabelHinweis->text(), hintBefore) << "the drop is refused with a hint";
    EXPECT_EQ(rows(w.SoundPopupAtmo), QStringList{"ex-atmo.wav"});
    // The refusal also holds when the window is asked directly, not only through the menu.
    EXPECT_FALSE(w.useLibrary(mine.path() + "/Sounds"));
    h.dialogs.folderAnswer = mine.path();
    shell.chooseLibrary(); // the shortcut while the item is disabled
    // No dialog opens at all while the composer runs.
    EXPECT_TRUE(h.dialogs.folderTitles.isEmpty());
    EXPECT_EQ(memory.folder, "");

    w.pbStart->click();
    EXPECT_TRUE(w.BibliothekWaehlen()->isEnabled());
    EXPECT_TRUE(w.Beispielbibliothek()->isEnabled());
    dropFolder(mine.path());
    EXPECT_EQ(rows(w.SoundPopupAtmo), QStringList{"new.wav"}) << "a drop while stopped is a choice";
    // The dropped folder is remembered in its normalised form, mine/Sounds.
    EXPECT_EQ(memory.folder, mine.path() + "/Sounds");
}

TEST_F(Choosing, TheExampleLibraryComesBackAndTheChoiceIsForgotten) {
    writeFakeLibrary(mine.path(), {{"BankAtmo", {"new.wav"}}});
    // setLibraryFolder returns true when the folder was taken as the new library.
    ASSERT_TRUE(shell.setLibraryFolder(mine.path()));
    ASSERT_EQ(rows(w.SoundPopupAtmo), QStringList{"new.wav"});
    w.Beispielbibliothek()->trigger();
    EXPECT_EQ(rows(w.SoundPopupAtmo), QStringList{"ex-atmo.wav"});
    EXPECT_EQ(memory.folder, "");
    // forget ran exactly once, so the choice is cleared in memory rather than only replaced.
    EXPECT_EQ(memory.forgets, 1);
}

// The library sits two levels down so the label's full path and its shown text can differ. The
// label's text must only be non-empty and end in Sounds, while the tooltip must hold the whole
// native path.
TEST_F(Choosing, TheAboutWindowShowsTheLibraryInUse) {
    writeFakeLibrary(mine.filePath("deep/name"), {{"BankAtmo", {"x.wav"}}});
    ASSERT_TRUE(shell.setLibraryFolder(mine.filePath("deep/name")));
    w.FileInformation()->trigger();
    // Returns the About window the trigger just opened, or null if none is open.
    AboutWindow* about = shell.openAboutWindow();
    ASSERT_NE(about, nullptr);
    const QString path = QDir::toNativeSeparators(mine.filePath("deep/name/Sounds"));
    EXPECT_EQ(about->LabelLibrary->toolTip(), path);
    EXPECT_FALSE(about->LabelLibrary->text().isEmpty());
    EXPECT_TRUE(about->LabelLibrary->text().endsWith("Sounds"));
    // The described labels keep their texts.
    EXPECT_EQ(about->StatAppName->text(), "Sonoquill");
    EXPECT_EQ(about->StatAppVersion->text(), "Version 2.1.0");
}

TEST_F(Choosing, TheCheckItemChecksTheLibraryInUseOnAWorker) {
    w.BibliothekPruefen()->trigger();
    LibraryCheckWindow* check = shell.openLibraryCheckWindow();
    ASSERT_NE(check, nullptr);
    // The menu command returned at once: the work is on a worker, and its
    // result can only come back through the event loop.
    EXPECT_TRUE(check->running());
    // The check runs on the library in use, the example Sounds folder from SetUp, shown in native
    // form.
    EXPECT_EQ(check->LabelLibrary->text(), QDir::toNativeSeparators(example.path() + "/Sounds"));
    // The worker's report arrives through the event loop.
    // processEvents() returns as soon as nothing is pending, so the wait is
    // counted in real time, not in calls (a loaded machine needs seconds).
    QElapsedTimer waited;
    waited.start();
    // Waits at most 30 s of wall time, sleeping 5 ms between pumps so the worker is not starved.
    while (check->running() && waited.elapsed() < 30000) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    // Still running after 30 s fails here rather than reading a half-built report.
    ASSERT_FALSE(check->running());
    const auto& r = check->report();
    EXPECT_FALSE(r.ok()) << "fake samples are not audio, and four banks are missing";
    // The report lists banks in a fixed order. Index 0 holds the one fake sample, flagged with a
    // problem; index 1 is a bank that is missing.
    EXPECT_TRUE(r.banks[0].files.size() == 1 && !r.banks[0].files[0].problem.isEmpty());
    EXPECT_TRUE(r.banks[1].missing);
    EXPECT_EQ(check->TextAreaReport->toPlainText(), r.text());
    // A finished check shows the progress bar full.
    EXPECT_EQ(check->ProgressCheck->value(), check->ProgressCheck->maximum());
}
