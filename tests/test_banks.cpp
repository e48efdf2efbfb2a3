// The sample library on disk and the random draws of the six banks.
#include "audio/sound_player.h"
#include "support/harness.h"
#include "support/tones.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// One bank as the window names it; written out here so the tests do not
// borrow the program's own table.
struct BankNames {
    // Directory name under <base>/Sounds that writeFakeLibrary and bankPath build from, and the
    // name each Draws instance is given.
    const char* folder;
    // Text of row 0 of the bank's popup; a draw that lands on row 0 puts this text in the title
    // label.
    const char* header;
    // This field and the next four are pointers to members of main, so one loop over kBanks
    // reaches the same bank's popup, table, current sound, title label and draw method on
    // whichever window a harness opened, as w.*b.popup or (w.*b.draw)().
    QComboBox* main::*popup;
    Dictionary main::*table;
    SoundPtr main::*current;
    QLabel* main::*title;
    void (main::*draw)();
    // Whether a drawn sample starts looping rather than playing once; only the Atmo entry is true,
    // and Draws checks it against FakeSound::looping.
    bool loops;
};

// Order matters: Draws indexes this array with GetParam over 0 to 5, and tests test &bank()
// against &kBanks[0] for Atmo and &kBanks[5] for Music.
const BankNames kBanks[] = {
    {"BankAtmo", "Atmo", &main::SoundPopupAtmo, &main::BankAtmo, &main::CurrentSoundAtmo, &main::LabelTitelAtmo,
     &main::randomAtmo, true},
    {"BankRhytm", "Rhytmus", &main::SoundPopupRhytm, &main::BankRhytm, &main::CurrentSoundRhytm, &main::LabelTitelRhytm,
     &main::randomRhytm, false},
    {"BankVoice", "VoiceSamples", &main::SoundPopupVoice, &main::BankVoice, &main::CurrentSoundVoice,
     &main::LabelTitelVoice, &main::randomVoice, false},
    {"BankCounter", "Counter international", &main::SoundPopupCounter, &main::BankCounter, &main::CurrentSoundCounter,
     &main::LabelTitelCounter, &main::randomCounter, false},
    {"BankNumbers", "0 - 9 english", &main::SoundPopupNumbers, &main::BankNumbers, &main::CurrentSoundNumbers,
     &main::LabelTitelNumbers, &main::randomNumbers, false},
    {"BankMusic", "Music", &main::SoundPopupMusic, &main::BankMusic, &main::CurrentSoundMusic, &main::LabelTitelMusic,
     &main::randomMusic, false},
};

// Every item text of the popup, the header row at index 0 included, so one comparison checks both
// the header and the sample rows.
QStringList rows(QComboBox* popup) {
    QStringList out;
    for (int i = 0; i < popup->count(); ++i) out << popup->itemText(i);
    return out;
}

// The folder's visible entries in the order the file system hands them out,
// read with the plain directory API rather than Qt's.
QStringList readdirOrder(const QString& path) {
    QStringList out;
    // encodeName turns the path into the local 8-bit form that opendir expects, and decodeName
    // below turns each entry back.
    DIR* d = opendir(QFile::encodeName(path).constData());
    // A missing or unreadable folder yields an empty list rather than an error.
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        // Dropping every name that starts with a dot removes "." and ".." as well as hidden files
        // and folders.
        if (!name.startsWith('.')) out << name;
    }
    closedir(d);
    return out;
}

// With base "/tmp/x" and folder "BankMusic" this gives "/tmp/x/Sounds/BankMusic".
QString bankPath(const QString& base, const QString& folder) { return base + "/Sounds/" + folder; }

} // namespace

// ---- Library ----------------------------------------------------------------

TEST(Library, ListsEachBankFolderInFileSystemOrder) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankMusic", {"Zeta.wav", "alpha.mp3", "Mid Song.aiff", "b.flac", "c.ogg"}},
                                    {"BankVoice", {"one.wav"}}});
    main& w = h.open();
    // The expected order comes from readdir and is not sorted, so the test pins the popup to the
    // file system's order rather than to an alphabetical one.
    const QStringList expected = readdirOrder(bankPath(h.tmp.path(), "BankMusic"));
    // Guards the comparisons below: a wrong count fails here, before any row-by-row mismatch.
    ASSERT_EQ(expected.size(), 5);
    // The header row comes first, then the five names in directory order.
    EXPECT_EQ(rows(w.SoundPopupMusic), QStringList{"Music"} + expected);
    EXPECT_EQ(w.SoundPopupMusic->currentIndex(), 0);
    EXPECT_EQ(w.BankMusic.size(), 5);
    for (const QString& name : expected) {
        ASSERT_TRUE(w.BankMusic.contains(name)) << name.toStdString();
        // Not opened yet: the table holds the file item until the first draw.
        const auto* file = std::get_if<QFileInfo>(&w.BankMusic[name]);
        ASSERT_TRUE(file) << name.toStdString();
        EXPECT_EQ(file->fileName(), name);
        // The parent folder of the item must be BankMusic, so the entry points into its own bank.
        EXPECT_EQ(QFileInfo(file->path()).fileName(), "BankMusic");
    }
    EXPECT_EQ(rows(w.SoundPopupVoice), (QStringList{"VoiceSamples", "one.wav"}));
    // Start-up only lists: nothing was opened but the built-in sounds.
    for (const QString& p : h.audio.opened) EXPECT_FALSE(p.contains("/Sounds/")) << p.toStdString();
}

TEST(Library, EmptyOrMissingFoldersLeaveOnlyTheHeaderRow) {
    struct Case {
        const char* what;
        // Each case builds a little more of the tree; the last one has every bank folder present
        // but empty.
        bool makeRoot;
        bool makeBankFolders;
    };
    const Case cases[] = {
        {"no library root", false, false},
        {"root without bank folders", true, false},
        {"empty bank folders", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        if (c.makeRoot) QDir().mkpath(h.tmp.path() + "/Sounds");
        if (c.makeBankFolders)
            for (const BankNames& b : kBanks) QDir().mkpath(bankPath(h.tmp.path(), b.folder));
        main& w = h.open();
        for (const BankNames& b : kBanks) {
            SCOPED_TRACE(b.folder);
            // With no samples the popup holds only its header row.
            EXPECT_EQ(rows(w.*b.popup), QStringList{b.header});
            EXPECT_TRUE((w.*b.table).isEmpty());
            // Every draw lands on the header row: silence for the bank.
            const size_t before = h.random.calls.size();
            (w.*b.draw)();
            // Exactly one random call per draw.
            ASSERT_EQ(h.random.calls.size(), before + 1);
            // The range {0, 0} means the header row is the only row the draw can pick.
            EXPECT_EQ(h.random.calls.back(), (std::pair<int64_t, int64_t>{0, 0}));
            EXPECT_EQ((w.*b.title)->text(), b.header);
            // No sound becomes current when nothing is listed.
            EXPECT_FALSE(w.*b.current);
        }
        // An empty or missing library logs nothing, unlike a failed load.
        EXPECT_TRUE(h.log.lines.isEmpty());
    }
}

TEST(Library, HiddenEntriesAreNeitherRowsNorTableEntries) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankRhytm", {".x.wav", "kick.wav", ".hidden"}}});
    // A hidden sub-folder is created too, to show that folders starting with a dot are dropped
    // like hidden files.
    QDir().mkpath(bankPath(h.tmp.path(), "BankRhytm") + "/.secret");
    main& w = h.open();
    // Both ".x.wav" and ".hidden" are left out; only kick.wav follows the header.
    EXPECT_EQ(rows(w.SoundPopupRhytm), (QStringList{"Rhytmus", "kick.wav"}));
    EXPECT_EQ(w.BankRhytm.keys(), QStringList{"kick.wav"});
}

TEST(Library, SubFolderIsARowThatFailsToLoadAtEachDraw) {
    Harness h;
    // The bank folder is created with an empty file list, so the sub-folder made next is its only
    // entry.
    writeFakeLibrary(h.tmp.path(), {{"BankVoice", {}}});
    QDir().mkpath(bankPath(h.tmp.path(), "BankVoice") + "/Takes");
    // A file inside the sub-folder is never listed: there is no descent.
    QFile inner(bankPath(h.tmp.path(), "BankVoice") + "/Takes/inner.wav");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("RIFF-not-really");
    inner.close();
    main& w = h.open();
    ASSERT_EQ(rows(w.SoundPopupVoice), (QStringList{"VoiceSamples", "Takes"}));
    // Counts the fake sounds before any draw; a failed load must not add one.
    const auto soundsBefore = h.audio.sounds.size();

    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Scripts the next random result as row 1, the "Takes" row.
        h.random.push(1);
        w.randomVoice();
        // QStringList(attempt, line) holds attempt copies of the line, so the log grows by one
        // identical line per draw.
        EXPECT_EQ(h.log.lines, QStringList(attempt, "Failed to load Takes"));
        EXPECT_FALSE(w.CurrentSoundVoice);
        EXPECT_EQ(w.LabelTitelVoice->text(), "Takes");
        EXPECT_EQ(h.audio.sounds.size(), soundsBefore); // nothing opened, nothing plays
        // The table keeps the folder's file item, so the next draw tries again.
        EXPECT_TRUE(std::holds_alternative<QFileInfo>(w.BankVoice["Takes"]));
    }
    // Each of the two draws asked to open the folder's path once.
    EXPECT_EQ(h.audio.opened.filter("/BankVoice/").size(), 2);
}

TEST(Library, SecondLoadReturnsTheSameSoundWithoutTouchingTheFile) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankMusic", {"song.wav"}}});
    main& w = h.open();
    const QString path = bankPath(h.tmp.path(), "BankMusic") + "/song.wav";

    // The first load opens the file and swaps the table's QFileInfo for the opened SoundPtr.
    SoundPtr first = w.LoadSoundLate(w.BankMusic, "song.wav");
    ASSERT_TRUE(first);
    EXPECT_EQ(h.audio.opened.count(path), 1);
    ASSERT_TRUE(std::holds_alternative<SoundPtr>(w.BankMusic["song.wav"]));
    // Volume 23 marks this object, so the later reads can show it is the same sound and not a
    // fresh one.
    first->setVolume(23);

    // Even with the file gone, the table answers from the opened sound.
    ASSERT_TRUE(QFile::remove(path));
    SoundPtr second = w.LoadSoundLate(w.BankMusic, "song.wav");
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(second->volume(), 23);
    // Still one open of the path after the second load.
    EXPECT_EQ(h.audio.opened.count(path), 1);

    // A draw of the same row reuses it too, at the volume it carries.
    h.random.push(1);
    // The draw goes through the same table entry and so gets the marked sound.
    w.randomMusic();
    EXPECT_EQ(w.CurrentSoundMusic.get(), first.get());
    EXPECT_EQ(w.CurrentSoundMusic->volume(), 23);
    EXPECT_EQ(h.audio.opened.count(path), 1);
    // Reusing the sound logs no failure, even though the file is gone.
    EXPECT_TRUE(h.log.lines.isEmpty());
}

TEST(Library, SameNameInTwoBanksStaysApart) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankMusic", {"same.wav"}}, {"BankCounter", {"same.wav"}}});
    main& w = h.open();
    h.random.push(1);
    w.randomMusic();
    h.random.push(1);
    w.randomCounter();
    ASSERT_TRUE(w.CurrentSoundMusic);
    ASSERT_TRUE(w.CurrentSoundCounter);
    EXPECT_NE(w.CurrentSoundMusic.get(), w.CurrentSoundCounter.get());
    // Each bank opened its own path exactly once; same.wav in one bank is not taken from the
    // other.
    EXPECT_EQ(h.audio.opened.filter("/Sounds/BankMusic/same.wav").size(), 1);
    EXPECT_EQ(h.audio.opened.filter("/Sounds/BankCounter/same.wav").size(), 1);
    // Changing the Music copy's volume must leave the Counter copy alone, which would fail if the
    // two shared one object.
    w.CurrentSoundMusic->setVolume(7);
    EXPECT_NE(w.CurrentSoundCounter->volume(), 7);
    EXPECT_NE(std::get<SoundPtr>(w.BankMusic["same.wav"]).get(), std::get<SoundPtr>(w.BankCounter["same.wav"]).get());
}

TEST(Library, OtherEntriesOfTheRootAreNeverRead) {
    Harness h;
    const QString base = h.tmp.path();
    // Besides the real bank folder, names that differ only in case or by a suffix are created,
    // with a folder unknown to kBanks.
    writeFakeLibrary(base, {{"BankMusic", {"m.wav"}},
                            {"Extra", {"extra.wav"}},
                            {"bankmusic", {"lower.wav"}},
                            {"BankMusic2", {"near.wav"}}});
    QFile loose(base + "/Sounds/loose.wav");
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.write("x");
    loose.close();
    // A root entry we cannot even list does no harm.
    QDir().mkpath(base + "/Sounds/Locked");
    // Empty permissions leave Locked unreadable, so any attempt to list it would fail.
    QFile::setPermissions(base + "/Sounds/Locked", QFileDevice::Permissions());

    main& w = h.open();
    QStringList all;
    for (const BankNames& b : kBanks) {
        all += rows(w.*b.popup);
        // Draws every sample row of every bank once; only BankMusic has one.
        for (int row = 1; row < (w.*b.popup)->count(); ++row) {
            h.random.push(row);
            (w.*b.draw)();
        }
    }
    // All six headers in kBanks order, and m.wav as the single sample row.
    EXPECT_EQ(all, (QStringList{"Atmo", "Rhytmus", "VoiceSamples", "Counter international", "0 - 9 english", "Music",
                                "m.wav"}));
    // Only one library path was opened at all, and the next line checks it is the BankMusic one.
    EXPECT_EQ(h.audio.opened.filter("/Sounds/").size(), 1);
    EXPECT_TRUE(h.audio.opened.filter("/Sounds/").first().endsWith("/Sounds/BankMusic/m.wav"));
    // Gives the owner back read, write and search rights on Locked, so the temporary tree can be
    // listed when it is removed.
    QFile::setPermissions(base + "/Sounds/Locked",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(Library, RowTextIsTheFullFileNameAndTheLabelShowsIt) {
    // Several dots, no extension, non-ASCII letters and an upper-case extension: the row text must
    // be the whole file name each time.
    const QStringList names = {"Kick 01.final.wav", "no_extension", "Grüße.aiff", "UPPER.MP3"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        Harness h;
        writeFakeLibrary(h.tmp.path(), {{"BankNumbers", {name}}});
        main& w = h.open();
        ASSERT_EQ(rows(w.SoundPopupNumbers), (QStringList{"0 - 9 english", name}));
        EXPECT_TRUE(w.BankNumbers.contains(name));
        h.random.push(1);
        w.randomNumbers();
        EXPECT_EQ(w.LabelTitelNumbers->text(), name);
        ASSERT_TRUE(w.CurrentSoundNumbers);
        // The opened sound carries the same name as the row text.
        EXPECT_EQ(w.CurrentSoundNumbers->name(), name);
    }
}

TEST(Library, KeysCompareCaseSensitively) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankRhytm", {"Kick.wav", "kick.wav"}}});
    main& w = h.open();
    // Two keys for names that differ only in case, so the table does not fold case.
    EXPECT_EQ(w.BankRhytm.size(), 2);
    SoundPtr a = w.LoadSoundLate(w.BankRhytm, "Kick.wav");
    SoundPtr b = w.LoadSoundLate(w.BankRhytm, "kick.wav");
    ASSERT_TRUE(a && b);
    // Each key opens its own sound.
    EXPECT_NE(a.get(), b.get());
}

// Files the real sound loader refuses: each draw writes its one log line,
// plays nothing and leaves the file item for the next try.
TEST(Library, BadFilesWithTheRealLoader) {
    PlayerOptions options;
    options.synchronousDecode = true;
    // An offline player that produces output only when render is called, so the test can read
    // exactly what would be heard.
    auto player = SoundPlayer::createOffline(options);
    QTemporaryDir dir;
    const QString bank = bankPath(dir.path(), "BankMusic");
    ASSERT_TRUE(QDir().mkpath(bank));
    {
        // These three files are closed when the block ends, so their contents are on disk before
        // the window lists the folder.
        QFile zero(bank + "/zero.wav");
        ASSERT_TRUE(zero.open(QIODevice::WriteOnly));
        QFile text(bank + "/notes.wav");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("These are my notes, not a sound.\nSecond line.\n");
        QFile truncated(bank + "/cut.wav");
        ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
        // Only 16 bytes: the start of a RIFF/WAVE header, cut off right after the fmt chunk id.
        truncated.write("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    }
    // A directory named like a sample is the fourth bad entry.
    ASSERT_TRUE(QDir().mkpath(bank + "/folder.wav"));
    // The one real sample, used to have something playing before each failed draw.
    ASSERT_TRUE(writeTone(bank + "/good.wav", 1000, 0.2));

    Harness h(dir.path(), player.get());
    main& w = h.open();
    // Six rows: the header, the four bad entries and good.wav.
    ASSERT_EQ(w.SoundPopupMusic->count(), 6);
    const QStringList bad = {"zero.wav", "notes.wav", "cut.wav", "folder.wav"};
    // findText returns -1 when the text is missing; greater than 0 also rules out the header row.
    const int good = w.SoundPopupMusic->findText("good.wav");
    ASSERT_GT(good, 0);

    QStringList expectedLog;
    // Two rounds show that a failed load is retried and fails again at each draw.
    for (int round = 0; round < 2; ++round) {
        for (const QString& name : bad) {
            SCOPED_TRACE(name.toStdString());
            // A good sample playing first shows that the failed draw stops it and plays nothing.
            h.random.push(good);
            w.randomMusic();
            SoundPtr goodSound = w.CurrentSoundMusic;
            ASSERT_TRUE(goodSound);
            EXPECT_TRUE(goodSound->isPlaying());

            const int row = w.SoundPopupMusic->findText(name);
            ASSERT_GT(row, 0);
            h.random.push(row);
            w.randomMusic();
            expectedLog << "Failed to load " + name;
            // The log accumulates one line per failed draw, so it ends with eight lines after both
            // rounds.
            EXPECT_EQ(h.log.lines, expectedLog);
            EXPECT_FALSE(w.CurrentSoundMusic);
            EXPECT_EQ(w.LabelTitelMusic->text(), name);
            EXPECT_FALSE(goodSound->isPlaying());
            // The failed entry keeps its file item, which is why the second round opens it again.
            EXPECT_TRUE(std::holds_alternative<QFileInfo>(w.BankMusic[name]));
            // Past the stopped sample's fade the output is silent.
            std::vector<float> fade(2 * size_t(player->fadeFrames()));
            player->render(fade.data(), player->fadeFrames());
            std::vector<float> out(2 * 2048);
            player->render(out.data(), 2048);
            // Every rendered value must be exactly zero, not just quiet.
            for (float s : out) ASSERT_EQ(s, 0.0f);
        }
    }
}

// ---- Draws -------------------------------------------------------------------

class Draws : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        std::vector<std::pair<QString, QStringList>> lib;
        // Each bank gets three samples named after its folder, such as BankAtmo-1.wav, giving rows
        // 0 to 3 with the header.
        for (const BankNames& b : kBanks)
            lib.push_back(
                {b.folder, {QString(b.folder) + "-1.wav", QString(b.folder) + "-2.wav", QString(b.folder) + "-3.wav"}});
        writeFakeLibrary(h.tmp.path(), lib);
        h.open();
    }
    // The bank under test, picked by the parameter from 0 to 5.
    const BankNames& bank() const { return kBanks[GetParam()]; }
    QComboBox* popup() { return h.w().*bank().popup; }
    // The fake sound the harness holds for that row's name; callers check it is not null before
    // use.
    std::shared_ptr<FakeSound> soundAt(int row) { return h.sound(popup()->itemText(row)); }
    void draw(int row) {
        // Scripts the random result, then calls the bank's draw method through its member pointer.
        h.random.push(row);
        (h.w().*bank().draw)();
    }
    // Everything of the other banks that a draw must not touch.
    QStringList othersSnapshot() {
        // For each other bank the snapshot records current row, title text, row count, table size
        // and the current sound's address, so a before/after comparison shows that a draw touched
        // nothing outside its own bank.
        QStringList s;
        for (const BankNames& b : kBanks) {
            if (&b == &bank()) continue;
            // The address catches a replaced sound even when the title stays the same.
            s << QString::number((h.w().*b.popup)->currentIndex()) << (h.w().*b.title)->text()
              << QString::number((h.w().*b.popup)->count()) << QString::number((h.w().*b.table).size())
              << QString::number(quintptr((h.w().*b.current).get()));
        }
        return s;
    }
    Harness h;
};

TEST_P(Draws, SampleRowPlaysAndShowsItsName) {
    main& w = h.w();
    const QStringList others = othersSnapshot();
    // Rows 2, 1 then 3, so each draw after the first replaces a different sample.
    for (int row : {2, 1, 3}) {
        SCOPED_TRACE(row);
        SoundPtr previous = w.*bank().current;
        draw(row);
        // The draw spans every row, the header row included.
        EXPECT_EQ(h.random.calls.back(), (std::pair<int64_t, int64_t>{0, 3}));
        EXPECT_EQ(popup()->currentIndex(), row);
        auto s = soundAt(row);
        ASSERT_TRUE(s);
        EXPECT_EQ((w.*bank().current).get(), s.get());
        EXPECT_TRUE(s->playing);
        EXPECT_EQ(s->looping, bank().loops);
        // The sample was started exactly once, either played or looped.
        EXPECT_EQ(s->plays + s->loops, 1);
        EXPECT_TRUE(s->volumes.empty()); // a draw sets no volume
        EXPECT_EQ((w.*bank().title)->text(), popup()->itemText(row));
        // The sample drawn before must have been stopped by this draw.
        if (previous) { EXPECT_FALSE(previous->isPlaying()); }
        // For Atmo the drawn row is also kept in w.n.
        if (&bank() == &kBanks[0]) { EXPECT_EQ(w.n, row); }
    }
    EXPECT_EQ(othersSnapshot(), others);
}

TEST_P(Draws, SameRowAgainRestartsTheSample) {
    draw(2);
    // Drawing the same row again must restart the same sound object rather than open a new one.
    draw(2);
    auto s = soundAt(2);
    const char* start = bank().loops ? "loop" : "play";
    // Events of the one object: started, stopped, started again, with loop or play by bank.
    EXPECT_EQ(s->events, (std::vector<QString>{start, "stop", start}));
}

TEST_P(Draws, HeaderRowSilencesTheBank) {
    main& w = h.w();
    // The Music bank plays too, to see whom the header row silences.
    h.random.push(1);
    w.randomMusic();
    auto music = h.sound(w.SoundPopupMusic->itemText(1));
    // Row 3 of the bank under test plays before the header-row draw.
    draw(3);
    auto own = soundAt(3);
    const QStringList others = othersSnapshot();
    draw(0);
    EXPECT_EQ(popup()->currentIndex(), 0);
    EXPECT_EQ((w.*bank().title)->text(), bank().header);
    // The property keeps the stopped (or, for Atmo, still looping) sound.
    EXPECT_EQ((w.*bank().current).get(), own.get());
    // Atmo's header row leaves its own loop running and stops Music instead.
    if (&bank() == &kBanks[0]) {
        EXPECT_EQ(w.n, 0);
        EXPECT_TRUE(own->playing);
        EXPECT_EQ(own->stops, 0);
        EXPECT_FALSE(music->playing);
        EXPECT_EQ(music->stops, 1);
    } else {
        EXPECT_FALSE(own->playing);
        EXPECT_EQ(own->stops, 1);
        // For the Music bank itself, music was already stopped by the row-3 draw, so only the
        // other banks check that Music plays on and nothing else changed.
        if (&bank() != &kBanks[5]) {
            EXPECT_TRUE(music->playing);
            EXPECT_EQ(othersSnapshot(), others);
        }
    }
}

TEST_P(Draws, FailedLoadLeavesNoCurrentSoundButShowsTheRow) {
    main& w = h.w();
    // Make the third sample unreadable as a sound (FakeAudio refuses empty files).
    const QString name = popup()->itemText(3);
    QFile f(bankPath(h.tmp.path(), bank().folder) + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.close();
    draw(1);
    auto first = soundAt(1);
    draw(3);
    // Exactly one log line, naming the row that failed.
    EXPECT_EQ(h.log.lines, QStringList{"Failed to load " + name});
    // The current sound is cleared rather than left at the sample from row 1.
    EXPECT_FALSE(w.*bank().current);
    EXPECT_EQ((w.*bank().title)->text(), name);
    EXPECT_EQ(popup()->currentIndex(), 3);
    // The failed draw still stops the sample that was playing.
    EXPECT_FALSE(first->playing);
    // The next draw goes on as usual.
    draw(2);
    ASSERT_TRUE(soundAt(2));
    EXPECT_TRUE(soundAt(2)->playing);
}

// The name generator labels each instance with its bank folder, for example
// SixBanks/Draws.SampleRowPlaysAndShowsItsName/BankAtmo.
INSTANTIATE_TEST_SUITE_P(SixBanks, Draws, ::testing::Range(0, 6),
                         [](const auto& tp) { return std::string(kBanks[tp.param].folder); });

TEST(DrawsOneSample, TwoRowsSilenceOrTheSample) {
    for (const BankNames& b : kBanks) {
        SCOPED_TRACE(b.folder);
        Harness h;
        writeFakeLibrary(h.tmp.path(), {{b.folder, {"only.wav"}}});
        main& w = h.open();
        // One sample gives two rows: header and only.wav.
        EXPECT_EQ((w.*b.popup)->count(), 2);
        int seen[2] = {0, 0};
        for (int k = 0; k < 200; ++k) {
            (w.*b.draw)(); // unscripted: the seeded source decides
            // The range is {0, 1} at each draw with a single sample.
            ASSERT_EQ(h.random.calls.back(), (std::pair<int64_t, int64_t>{0, 1}));
            const int row = (w.*b.popup)->currentIndex();
            ASSERT_TRUE(row == 0 || row == 1);
            ++seen[row];
            // Row 0 shows the header and row 1 the file name, whichever comes up.
            EXPECT_EQ((w.*b.title)->text(), row == 0 ? QString(b.header) : QString("only.wav"));
        }
        // Both outcomes come up.
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
    }
}

TEST(DrawsAtmo, HeaderRowStopsMusicWhileTheLoopPlaysOn) {
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankAtmo", {"air.wav"}}, {"BankMusic", {"tune.wav"}}});
    main& w = h.open();
    h.random.push(1);
    // Atmo row 1 starts air.wav looping, then Music row 1 plays tune.wav.
    w.randomAtmo();
    h.random.push(1);
    w.randomMusic();
    auto air = h.sound("air.wav");
    auto tune = h.sound("tune.wav");
    ASSERT_TRUE(air && tune);
    EXPECT_TRUE(air->looping);
    h.random.push(0);
    // Row 0 of Atmo: the header-row draw.
    w.randomAtmo();
    EXPECT_EQ(w.n, 0);
    EXPECT_EQ(w.SoundPopupAtmo->currentIndex(), 0);
    EXPECT_EQ(w.LabelTitelAtmo->text(), "Atmo");
    EXPECT_TRUE(air->playing);
    // Only the first loop event: the header-row draw neither stopped nor restarted the Atmo loop.
    EXPECT_EQ(air->events, std::vector<QString>{"loop"});
    EXPECT_FALSE(tune->playing);
    // Music keeps its stopped sound and its label keeps the file name.
    EXPECT_EQ(w.CurrentSoundMusic.get(), tune.get());
    EXPECT_EQ(w.LabelTitelMusic->text(), "tune.wav");
    // A header-row Atmo draw with no Music sound at all is harmless.
    Harness h2;
    writeFakeLibrary(h2.tmp.path(), {{"BankAtmo", {"air.wav"}}});
    main& w2 = h2.open();
    h2.random.push(0);
    w2.randomAtmo();
    EXPECT_FALSE(w2.CurrentSoundMusic);
    EXPECT_EQ(w2.LabelTitelAtmo->text(), "Atmo");
}

TEST(DrawsAtmo, LabelsShowTitelUntilTheFirstDraw) {
    Harness h;
    main& w = h.open();
    // Without a library or a draw, each title label still shows its starting text "Titel".
    for (const BankNames& b : kBanks) EXPECT_EQ((w.*b.title)->text(), "Titel") << b.folder;
}

// The formats the manual and the README promise, written here with
// libsndfile, each drawn from a bank and heard at its frequency.
TEST(Library, PromisedFormatsOpenAndSound) {
    struct Format {
        const char* file;
        int format;
        int rate;
        int channels;
    };
    // Formats vary container, encoding, sample rate and channel count, so each path of the decoder
    // is reached.
    const Format formats[] = {
        {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1},
        {"tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 2},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
        {"tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.file);
        QTemporaryDir dir;
        const QString bank = bankPath(dir.path(), "BankMusic");
        ASSERT_TRUE(QDir().mkpath(bank));
        {
            SF_INFO info{};
            info.samplerate = f.rate;
            info.channels = f.channels;
            info.format = f.format;
            // encodeName gives the local 8-bit path that libsndfile opens.
            SNDFILE* out = sf_open(QFile::encodeName(bank + "/" + f.file).constData(), SFM_WRITE, &info);
            // sf_strerror(nullptr) reports why the last open failed, for example a format
            // libsndfile was built without.
            ASSERT_TRUE(out) << sf_strerror(nullptr);
            // rate times channels interleaved floats hold one second at any channel count.
            std::vector<float> pcm(size_t(f.rate) * f.channels); // one second of 1 kHz at 0.5
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i / f.channels) / f.rate));
            // Writes f.rate frames, one second of sound.
            sf_writef_float(out, pcm.data(), f.rate);
            sf_close(out);
        }
        PlayerOptions options;
        options.synchronousDecode = true;
        auto player = SoundPlayer::createOffline(options);
        Harness h(dir.path(), player.get());
        main& w = h.open();
        h.random.push(1);
        w.randomMusic();
        EXPECT_TRUE(h.log.lines.isEmpty()) << h.log.lines.join('\n').toStdString();
        ASSERT_TRUE(w.CurrentSoundMusic);
        // The amplitude check against 0.5 below relies on this volume setting.
        w.CurrentSoundMusic->setVolume(100);
        // 8820 stereo frames, two interleaved floats each.
        std::vector<float> out(2 * 8820);
        player->render(out.data(), 8820);
        std::vector<float> mono(4410);
        // Takes the left channel, the even indices, of frames 4410 to 8819.
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = out[2 * (4410 + i)]; // the second 100 ms
        // The 1 kHz part of the decoded sound must be within 0.05 of the 0.5 that was written,
        // whatever the file format.
        EXPECT_NEAR(toneAmplitude(mono.data(), mono.size(), 1000.0), 0.5, 0.05);
    }
}
