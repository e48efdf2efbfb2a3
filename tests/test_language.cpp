// The window in English: the catalogue is complete, every text the window,
// its menus, its other windows, its messages and its screen-reader names
// show is English once English is chosen, German stays exactly as it was,
// and a switch while the composer plays changes the texts and nothing else.
#include "app/app.h"
#include "app/language.h"
#include "app/start_library.h"
#include "audio/sound_player.h"
#include "engine/board.h"
#include "platform/translated.h"
#include "recording/mix_capture.h"
#include "remote/midi_control.h"
#include "remote/midi_dialog.h"
#include "remote/osc_dialog.h"
#include "stream/stream_settings.h"
#include "support/fake_recorder.h"
#include "support/harness.h"
#include "ui/about_window.h"
#include "ui/accessibility.h"
#include "ui/device_window.h"
#include "ui/library_check_window.h"
#include "ui/manual_window.h"
#include "ui/stream_controls.h"
#include "ui/stream_dialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// ---- The catalogue ----------------------------------------------------------

struct Message {
    QString context, source, translation, type;
    bool numerus = false;
    QStringList forms; // of a counted text: one and many (English)
};

// Streams through the .ts XML file. A context's name applies to every message after it until the
// next context, and each message is stored when its end tag is reached. If the file cannot be
// opened the list is empty, and the catalogue test then fails its minimum count.
QList<Message> readCatalogue(const QString& path) {
    QList<Message> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader xml(&f);
    Message m;
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
            // Resetting at each message start keeps the forms and type of the previous message
            // from carrying over.
            m = Message{};
            m.context = context;
            m.numerus = xml.attributes().value("numerus") == QLatin1String("yes");
        } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
            m.source = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("translation")) {
            // A non-empty type attribute marks the translation as unfinished or obsolete. The
            // catalogue test requires it to be empty.
            m.type = xml.attributes().value("type").toString();
            // For a counted text the translation is built from its forms below, not from the
            // element's text.
            if (!m.numerus) m.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
            m.forms << xml.readElementText();
            // The forms are also joined into the translation, so the checks that look at the
            // translation as a whole (non-empty, no German) cover every form.
            m.translation = m.forms.join(' ');
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            out << m;
        }
    }
    return out;
}

// SONOQUILL_SOURCE_DIR is a build-time macro, so the catalogue is read from the source tree, not
// from the build output.
QString englishCatalogue() { return QStringLiteral(SONOQUILL_SOURCE_DIR) + "/translations/sonoquill_en.ts"; }

// The placeholders of a text, sorted: "%1", "%2", "%n".
QStringList placeholders(const QString& s) {
    QStringList out;
    // Matches "%" followed by digits or "n". Sorting compares the set with repeats and ignores
    // order. For example, "%2 von %1" and "%1 of %2" both give ["%1", "%2"].
    static const QRegularExpression re("%(\\d+|n)");
    for (auto it = re.globalMatch(s); it.hasNext();) out << it.next().captured(0);
    out.sort();
    return out;
}

// The German pieces a shown text could carry: every source text cut at its
// placeholders, the pieces of at least four letters, trimmed.
QStringList germanPieces() {
    // Built once and kept in a static, since every check in the file calls it many times.
    static const QStringList pieces = [] {
        QStringList out;
        static const QRegularExpression at("%(\\d+|n)");
        for (const Message& m : readCatalogue(englishCatalogue()))
            // A text that is the same in both languages ("Name", "Server") is no sign of German.
            if (m.translation != m.source)
                for (QString piece : m.source.split(at)) {
                    // Worked example: "%1 Dateien" splits into "" and " Dateien". Trimming leaves
                    // "Dateien", 7 letters, which is kept; the empty piece is dropped.
                    piece = piece.trimmed();
                    while (!piece.isEmpty() && QString(";:,.„“").contains(piece.front())) piece.remove(0, 1);
                    piece = piece.trimmed();
                    // Pieces shorter than four characters are dropped, so short fragments do not
                    // count as German in an English text.
                    if (piece.size() >= 4) out << piece;
                }
        out.removeDuplicates();
        return out;
    }();
    return pieces;
}

// The first German piece in a text, or empty.
QString germanIn(const QString& text) {
    // A plain substring match. The first piece found is returned, so a failure message shows which
    // German words were found.
    for (const QString& piece : germanPieces())
        if (text.contains(piece)) return piece;
    return QString();
}

// ---- Every text an object tree shows -----------------------------------------

using Texts = QMap<QString, QString>;

// Builds a path from the topmost ancestor down to the object. An unnamed object is written as its
// class name and its index among its parent's children; a parentless unnamed one gets index −1.
// The same object thus gets the same key in two snapshots as long as names and child order stay
// the same, and the key-equality assertions check exactly that.
QString keyOf(QObject* o) {
    QStringList path;
    for (QObject* p = o; p; p = p->parent()) {
        QString part = p->objectName();
        if (part.isEmpty()) {
            const QObjectList siblings = p->parent() ? p->parent()->children() : QObjectList();
            part = QString("%1#%2").arg(p->metaObject()->className()).arg(siblings.indexOf(p));
        }
        path.prepend(part);
    }
    return path.join('/');
}

// Every text is recorded, empty ones too. A text that is empty in both languages still has a key,
// so the two snapshots can be compared key by key.
void collect(QObject* root, Texts& out) {
    QList<QObject*> all{root};
    all += root->findChildren<QObject*>();
    for (QObject* o : all) {
        const QString k = keyOf(o);
        if (auto* w = qobject_cast<QWidget*>(o)) {
            if (w->isWindow()) out[k + ".windowTitle"] = w->windowTitle();
            out[k + ".toolTip"] = w->toolTip();
            out[k + ".accessibleName"] = w->accessibleName();
            out[k + ".accessibleDescription"] = w->accessibleDescription();
        }
        if (auto* l = qobject_cast<QLabel*>(o)) out[k + ".text"] = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(o)) out[k + ".text"] = b->text();
        // Separators carry no text and are left out.
        if (auto* a = qobject_cast<QAction*>(o); a && !a->isSeparator()) out[k + ".text"] = a->text();
        if (auto* m = qobject_cast<QMenu*>(o)) out[k + ".title"] = m->title();
        if (auto* c = qobject_cast<QComboBox*>(o))
            for (int i = 0; i < c->count(); ++i) out[k + ".item" + QString::number(i)] = c->itemText(i);
        if (auto* t = qobject_cast<QTabWidget*>(o))
            for (int i = 0; i < t->count(); ++i) out[k + ".tab" + QString::number(i)] = t->tabText(i);
        // The German manual is German in every language; the English one is beside it.
        if (auto* e = qobject_cast<QPlainTextEdit*>(o); e && e->objectName() != "TextArea_de")
            out[k + ".plainText"] = e->toPlainText();
    }
}

// What a screen reader hears: name and description of every element below `root`.
void collectAccessible(QAccessibleInterface* root, const QString& key, Texts& out, int depth = 0) {
    // A missing child is skipped. The depth limit of 12 ends the recursion even if a tree loops
    // back on itself.
    if (!root || depth > 12) return;
    out[key + ".name"] = root->text(QAccessible::Name);
    out[key + ".description"] = root->text(QAccessible::Description);
    for (int i = 0; i < root->childCount(); ++i)
        collectAccessible(root->child(i), key + "/" + QString::number(i), out, depth + 1);
}

// ---- A window with everything open ------------------------------------------

struct Rig {
    QTemporaryDir example, mine;
    std::unique_ptr<SoundPlayer> player;
    std::unique_ptr<Harness> h;
    std::unique_ptr<MixCapture> mix;
    std::shared_ptr<RecorderScript> script = std::make_shared<RecorderScript>();
    std::unique_ptr<AppShell> shell = std::make_unique<AppShell>();
    std::unique_ptr<Language> language;
    SoundPtr tone;

    // Builds the window on an offline player with synchronous decoding. The mix capture is
    // attached to the player's master tap and writes to the given documents folder, or else to the
    // harness's temp folder. Recorders come from the shared script, so a driver can steer them
    // later. The window is opened before the shell attaches to it, and the language menu is added
    // after the window exists.
    explicit Rig(QString documents = QString()) {
        writeFakeLibrary(example.path(), {{"BankAtmo", {"ex-atmo.wav"}}, {"BankMusic", {"ex-music.wav"}}});
        PlayerOptions po;
        po.synchronousDecode = true;
        po.keepSeconds = 60;
        player = SoundPlayer::createOffline(po);
        h = std::make_unique<Harness>(example.path(), player.get());
        mix = std::make_unique<MixCapture>(player->masterTap(), h->log, h->clock,
                                           documents.isEmpty() ? h->tmp.path() : documents);
        h->platform.mixCapture = mix.get();
        h->platform.makeOsRecorder = FakeOsRecorder::factory(script);
        // The harness clock starts at 5 s instead of zero.
        h->clock.us = 5'000'000;
        h->open();
        shell->registerMenuHandlers();
        shell->setLibraryMemory(nullptr, example.path() + "/Sounds");
        shell->attach(h->platform, w());
        // Settings of the test's own, never the user's.
        language = std::make_unique<Language>(QDir(h->tmp.path()).filePath("settings.ini"));
        language->addMenu(w().HilfeMenu());
        tone = player->open(QStringLiteral(SONOQUILL_BUILD_DIR) + "/resources/sounds/beep01.wav");
    }
    ~Rig() {
        // The window first (it uses the capture), then the capture (it logs to
        // the harness's log), then the rest of the harness.
        language.reset();
        tone.reset();
        shell.reset();
        h->window.reset();
        mix.reset();
        h.reset();
    }
    main& w() { return h->w(); }
    QString target(const QString& name) const { return QDir(h->tmp.path()).filePath(name); }
    void play(int64_t ms) {
        // Renders 441 frames into a two-channel buffer for each 10 ms step of the harness. For
        // example, play(1200) runs 120 steps of rendering and timers.
        std::vector<float> buf(441 * 2);
        for (int64_t t = 0; t < ms; t += 10) {
            player->render(buf.data(), 441);
            h->advance(10);
        }
    }
    bool startRecording(const QString& name = "take.wav") {
        // The queued answer is the file the record button's save dialog returns. The result is
        // whatever the fake recorder's script reports.
        h->dialogs.answer = target(name);
        w().cRecordTaste_MouseDown(10, 10);
        return script->recording;
    }
    void openEveryWindow() {
        // The three menu windows open first. The library check is then started from its menu item
        // and fetched from the shell.
        for (QAction* a : {w().FileInformation(), w().AudioDeviceList(), w().Bedienungsanleitung()}) a->trigger();
        w().BibliothekPruefen()->trigger();
        LibraryCheckWindow* check = shell->openLibraryCheckWindow();
        QElapsedTimer waited;
        waited.start();
        // Waits until the check has finished, up to 30 s, polling every 5 ms and turning the event
        // loop so its results reach the window. A null window skips the wait.
        while (check && check->running() && waited.elapsed() < 30000) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
        }
    }
    // Every text of the main window (its surface and menus too), the open
    // windows and the screen reader's tree of the main window.
    Texts texts() {
        Texts t;
        collect(&w(), t);
        // In the scaled case the surface lives in a separate window, so it is collected as well.
        if (w().surface()->window() != &w()) collect(w().surface(), t);
        for (QWidget* win :
             {static_cast<QWidget*>(shell->openAboutWindow()), static_cast<QWidget*>(shell->openAudioDevicesWindow()),
              static_cast<QWidget*>(shell->openAnleitungWindow()),
              static_cast<QWidget*>(shell->openLibraryCheckWindow())})
            if (win) collect(win, t);
        // The reader's tree is keyed from "reader", by child indices.
        collectAccessible(QAccessible::queryAccessibleInterface(&w()), "reader", t);
        return t;
    }
};

void expectEnglish(const Texts& german, const Texts& english) {
    // Both snapshots must cover the same objects and texts. Otherwise a text left out in one
    // language would go unnoticed.
    ASSERT_EQ(german.keys(), english.keys());
    int translatedCount = 0;
    for (auto it = english.begin(); it != english.end(); ++it) {
        EXPECT_EQ(germanIn(it.value()), QString()) << it.key().toStdString() << ": " << it.value().toStdString();
        // A text that was empty in German may stay empty, but one that had words must still have
        // words in English.
        if (!german.value(it.key()).isEmpty()) {
            EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString() << " is empty in English";
        }
        if (german.value(it.key()) != it.value()) ++translatedCount;
    }
    // At least 20 texts must differ, so a switch that changed nothing cannot pass on texts that
    // happen to contain no German.
    EXPECT_GE(translatedCount, 20) << "the texts did change";
}

// The File menu's items after a switch: none German, none empty, some changed.
void expectEnglishMenu(const Texts& german, const Texts& english) {
    ASSERT_EQ(german.keys(), english.keys());
    for (auto it = english.begin(); it != english.end(); ++it) {
        EXPECT_EQ(germanIn(it.value()), QString()) << it.key().toStdString() << ": " << it.value().toStdString();
        if (!german.value(it.key()).isEmpty()) { EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString(); }
    }
    // "Start Broadcast" must be one of the menu texts.
    EXPECT_TRUE(std::any_of(english.begin(), english.end(), [](const QString& t) { return t == "Start Broadcast"; }));
}

} // namespace

// ---- Choices -------------------------------------------------------------------

TEST(LanguageChoice, KeysAndTheDesktopsLanguage) {
    // Parsing ignores surrounding spaces and letter case (" EN " is English). "fr", "" and
    // "deutsch" give no choice. Each valid key must survive a round trip through
    // languageChoiceKey.
    const struct {
        const char* key;
        std::optional<LanguageChoice> choice;
    } keys[] = {{"de", LanguageChoice::German},
                {"en", LanguageChoice::English},
                {"system", LanguageChoice::System},
                {" EN ", LanguageChoice::English},
                {"fr", std::nullopt},
                {"", std::nullopt},
                {"deutsch", std::nullopt}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(parseLanguageChoice(k.key), k.choice);
        if (k.choice) { EXPECT_EQ(parseLanguageChoice(languageChoiceKey(*k.choice)), k.choice); }
    }
    // For System, the first desktop language decides. German with any region, written with "-" or
    // "_", gives "de". "dev", French and an empty list give "en". "en-GB" before "de-DE" gives
    // "en". German and English ignore the desktop entirely.
    const struct {
        QStringList desktop;
        const char* shown;
    } desktops[] = {{{"de-DE", "en-US"}, "de"}, {{"de"}, "de"}, {{"de-AT"}, "de"}, {{"en-GB", "de-DE"}, "en"},
                    {{"fr-FR"}, "en"},          {{}, "en"},     {{"dev"}, "en"},   {{"de_CH"}, "de"}};
    for (const auto& d : desktops) {
        SCOPED_TRACE(d.desktop.join(',').toStdString());
        EXPECT_EQ(resolveLanguage(LanguageChoice::System, d.desktop), d.shown);
        EXPECT_EQ(resolveLanguage(LanguageChoice::German, d.desktop), "de");
        EXPECT_EQ(resolveLanguage(LanguageChoice::English, d.desktop), "en");
    }
}

TEST(LanguageChoice, TheChoiceIsKeptInTheSettingsAndGermanIsTheDefault) {
    QTemporaryDir tmp;
    const QString ini = QDir(tmp.path()).filePath("settings.ini");
    {
        // With nothing stored, German is the default.
        Language l(ini);
        EXPECT_EQ(l.remembered(), LanguageChoice::German) << "nothing kept: German";
        l.apply(LanguageChoice::English);
        EXPECT_EQ(l.code(), "en");
        // apply switches the language but does not store it; a fresh object on the same file still
        // reads German.
        EXPECT_EQ(Language(ini).remembered(), LanguageChoice::German) << "apply alone keeps nothing";
        // choose stores the choice under the key "language" as "en", which the raw read below
        // checks.
        l.choose(LanguageChoice::English);
    }
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("language").toString(), "en");
    {
        Language again(ini);
        EXPECT_EQ(again.remembered(), LanguageChoice::English);
        again.choose(LanguageChoice::System);
        EXPECT_EQ(Language(ini).remembered(), LanguageChoice::System);
    }
    // Once the Language objects are gone, translation must come back German, so later tests start
    // from German.
    EXPECT_EQ(QCoreApplication::translate("Sonoquill", "Hilfe"), "Hilfe") << "the test leaves German behind";
}

// ---- The catalogue ---------------------------------------------------------------

TEST(LanguageCatalogue, EveryGermanTextHasAFinishedEnglishOneWithTheSamePlaceholders) {
    const QList<Message> messages = readCatalogue(englishCatalogue());
    // At least 50 messages must be read, so a missing or empty catalogue cannot pass by giving
    // nothing to check.
    ASSERT_GE(messages.size(), 50);
    QTranslator compiled;
    // The English catalogue is loaded from the embedded resource. Its compiled translations must
    // match the .ts source message by message.
    ASSERT_TRUE(compiled.load(":/i18n/sonoquill_en.qm")) << "the build embeds the English catalogue";
    for (const Message& m : messages) {
        SCOPED_TRACE(m.source.toStdString());
        EXPECT_TRUE(m.type.isEmpty()) << "unfinished or obsolete: " << m.type.toStdString();
        EXPECT_FALSE(m.translation.trimmed().isEmpty());
        // Words that are the same in both languages may stay as they are.
        static const QStringList kSameInBoth{"Server", "Port", "Format", "Name", "Genre"};
        // Only these few words may keep their German form. Every other translation must differ
        // from its source.
        if (!kSameInBoth.contains(m.source)) { EXPECT_NE(m.translation, m.source); }
        EXPECT_EQ(germanIn(m.translation), QString());
        if (!m.numerus) {
            EXPECT_EQ(placeholders(m.translation), placeholders(m.source));
            EXPECT_EQ(compiled.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData()), m.translation);
        } else {
            // English counts one and many; each form shows the count.
            ASSERT_EQ(m.forms.size(), 2);
            for (const QString& form : m.forms)
                EXPECT_EQ(placeholders(form), placeholders(m.source)) << form.toStdString();
            const QByteArray context = m.context.toUtf8(), source = m.source.toUtf8();
            // Counts 1 and 3 must give the first form and the second form.
            EXPECT_EQ(compiled.translate(context.constData(), source.constData(), nullptr, 1), m.forms[0]);
            EXPECT_EQ(compiled.translate(context.constData(), source.constData(), nullptr, 3), m.forms[1]);
        }
    }
    QTranslator german;
    // The German catalogue is checked as well. It must load from the embedded resource.
    EXPECT_TRUE(german.load(":/i18n/sonoquill_de.qm")) << "the German plural catalogue is built too";
}

// ---- The windows ---------------------------------------------------------------------

TEST(LanguageWindows, InEnglishNoGermanTextRemainsAndNoneIsEmptyAndGermanComesBackExactly) {
    Rig r;
    // The window in as many states as a walk can show: composer running, a
    // recording on (clock, meter, file line), a capture running, every
    // window of the Help and File menus open.
    r.w().pbStart->click();
    r.play(1200);
    ASSERT_TRUE(r.startRecording());
    r.w().MixCaptureItem()->trigger();
    r.play(1200);
    r.openEveryWindow();
    r.w().BibliothekPruefen()->trigger(); // "Prüfe …" while it runs
    // The screen reader's descriptions of the board and the clocks as of now
    // (they are refreshed on a timer, and again when the names change).
    boardDescription(r.w())->refresh();
    const Texts today = r.texts();
    // Over 100 texts show the snapshot covers the window, its menus, the other windows and the
    // reader's tree.
    ASSERT_GT(today.size(), 100);

    // choose, unlike apply, also stores the choice in the rig's own settings file.
    r.language->choose(LanguageChoice::English);
    const Texts english = r.texts();
    expectEnglish(today, english);
    // Spot checks of what a reader of English finds.
    EXPECT_EQ(r.w().HilfeMenu()->title(), "Help");
    EXPECT_EQ(r.w().pbBeenden->text(), "Quit");
    EXPECT_EQ(r.w().labelLaufzeit->text(), "Running: ");
    EXPECT_EQ(r.w().SliderRhytm->accessibleName(), "Rhythm");
    EXPECT_EQ(r.w().MixCaptureItem()->text(), "Stop Capture");
    EXPECT_EQ(r.shell->openLibraryCheckWindow()->windowTitle(), "Check Library");
    // Texts that are English already stay as they are.
    EXPECT_EQ(r.w().Label19->text(), "Period:");
    // Texts that were English already must stay as they are after the switch.
    EXPECT_EQ(r.w().FileMenu()->title(), "&File");

    r.language->choose(LanguageChoice::German);
    const Texts german = r.texts();
    // Only the keys of the first snapshot are checked. Each must return exactly, character for
    // character.
    for (auto it = today.begin(); it != today.end(); ++it)
        EXPECT_EQ(german.value(it.key()), it.value()) << it.key().toStdString();
}

// The windows of the live stream and of outside control, opened in English,
// and the stream's menu items, which follow a switch.
TEST(LanguageWindows, TheSendAndOscWindowsAndTheStreamItemsAreEnglishInEnglish) {
    Rig r;
    QTemporaryDir dir;
    // The OSC dialog's settings live in their own temp folder, apart from the rig's.
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    StreamControls controls(r.w(), r.player->masterTap(), r.h->log, r.h->dialogs, nullptr,
                            std::make_unique<QSettings>(dir.filePath("stream.ini"), QSettings::IniFormat));
    // The File menu is collected before the switch, to serve as the German side of the menu
    // comparison.
    Texts german;
    collect(r.w().FileMenu(), german);
    r.language->choose(LanguageChoice::English);
    // Both dialogs are built after the switch, so this checks they come up English when opened in
    // English. It does not check that they switch while open.
    StreamDialog send(StreamSettings{}, QString());
    remote::OscDialog osc(r.w(), r.h->log, settings, nullptr);
    Texts english;
    collect(&send, english);
    collect(&osc, english);
    Texts menu;
    collect(r.w().FileMenu(), menu);
    ASSERT_GT(english.size(), 20);
    for (auto it = english.begin(); it != english.end(); ++it)
        EXPECT_EQ(germanIn(it.value()), QString()) << it.key().toStdString() << ": " << it.value().toStdString();
    expectEnglishMenu(german, menu);
    // German is chosen again, so the stored choice and the installed language are German once
    // more.
    r.language->choose(LanguageChoice::German);
}

namespace {
// The MIDI window's side without ports: a picked input that is there, one
// that is not, learning under way, and a mapping of every kind.
class ShownMidi : public remote::MidiControl {
public:
    // "pad:out" is among the chosen inputs but not among the inputs, which makes the window show a
    // missing input. Only "ctl:fader" is connected.
    QString api() const override { return "Jack"; }
    QStringList inputs() const override { return {"ctl:fader", "keys:out 20:0"}; }
    QStringList chosenInputs() const override { return {"ctl:fader", "pad:out"}; }
    void setInputChosen(const QString&, bool) override {}
    bool connected(const QString& port) const override { return port == "ctl:fader"; }
    void learn(remote::MidiTarget) override {}
    void cancelLearning() override {}
    // Reporting a target being learned puts the window into its learning state. That is why the
    // Learn button reads "Cancel".
    std::optional<remote::MidiTarget> learning() const override { return remote::MidiTarget::Capture; }
    std::vector<remote::MidiMapping> mappings() const override {
        using K = remote::MidiSource::Kind;
        // Each mapping lists its kind, port, channel and number. The channel is shown one higher:
        // channel 3 as "Channel 4" and channel 0 as "Channel 1".
        return {{{K::Controller, "ctl:fader", 3, 7}, remote::MidiTarget::Capture},
                {{K::Note, "ctl:fader", 0, 36}, remote::MidiTarget::Keep},
                {{K::PitchBend, "pad:out", 1, 0}, remote::MidiTarget::Tempo}};
    }
    void removeMapping(size_t) override {}
    void clearMappings() override {}
    void setFeedback(const QString&, bool) override {}
    // Feedback is on for every port except "pad:out".
    bool feedback(const QString& port) const override { return port != "pad:out"; }
};

// The rows of the lists too (collect() reads widgets' own texts only).
void collectRows(QObject* root, Texts& out) {
    for (QListWidget* list : root->findChildren<QListWidget*>())
        for (int i = 0; i < list->count(); ++i) out[keyOf(list) + ".row" + QString::number(i)] = list->item(i)->text();
}
} // namespace

// The "MIDI…" window opened in English: labels, buttons, the controls to
// learn, the hint while learning, every kind of mapping and a missing input.
TEST(LanguageWindows, TheMidiWindowIsEnglishInEnglish) {
    Rig r;
    ShownMidi midi;
    Texts german;
    {
        // The German dialog lives only inside this block and is gone before the language changes.
        remote::MidiDialog dialog(midi, nullptr);
        collect(&dialog, german);
        collectRows(&dialog, german);
    }
    r.language->choose(LanguageChoice::English);
    remote::MidiDialog dialog(midi, nullptr);
    Texts english;
    collect(&dialog, english);
    collectRows(&dialog, english);
    // Both dialogs must have the same widgets and rows, or a text present in only one language
    // would escape the check.
    ASSERT_EQ(english.keys(), german.keys());
    ASSERT_GT(english.size(), 30);
    int changed = 0;
    for (auto it = english.begin(); it != english.end(); ++it) {
        EXPECT_EQ(germanIn(it.value()), QString()) << it.key().toStdString() << ": " << it.value().toStdString();
        changed += german.value(it.key()) != it.value();
    }
    // At least 10 texts must differ between the two languages.
    EXPECT_GE(changed, 10) << "the texts did change";
    const auto* mappings = dialog.findChild<QListWidget*>("MidiMappings");
    ASSERT_TRUE(mappings && mappings->count() == 3);
    EXPECT_EQ(mappings->item(0)->text(), QString::fromUtf8("ctl:fader · Channel 4 · CC 7 → Start/Stop Capture"));
    EXPECT_EQ(mappings->item(1)->text(), QString::fromUtf8("ctl:fader · Channel 1 · Note 36 → Save Last Minutes"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("MidiLearn")->text(), "Cancel");
    r.language->choose(LanguageChoice::German);
}

TEST(LanguageWindows, TheLanguageMenuOffersTheThreeChoicesAndKeepsTheOneTaken) {
    Rig r;
    QMenu* menu = r.w().HilfeMenu()->findChild<QMenu*>("LanguageMenu");
    ASSERT_NE(menu, nullptr);
    // The menu's title is given in both languages, so a person can find the way back from either
    // one.
    EXPECT_EQ(menu->title(), "Sprache / Language");
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Deutsch", "English", "Wie das System / Like the system"}));
    // The items are Deutsch, English and System, in that order. Triggering the second switches to
    // English at once.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(r.w().HilfeMenu()->title(), "Help");
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    EXPECT_FALSE(menu->actions().at(0)->isChecked());
    EXPECT_EQ(menu->title(), "Sprache / Language") << "the way back reads in both languages";
    // The choice taken from the menu is stored; a fresh Language on the rig's settings file reads
    // English.
    EXPECT_EQ(Language(QDir(r.h->tmp.path()).filePath("settings.ini")).remembered(), LanguageChoice::English);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(r.w().HilfeMenu()->title(), "Hilfe");
}

// ---- Messages -------------------------------------------------------------------------

namespace {

QStringList everythingShown(Rig& r) {
    // The lists are joined in a fixed order, with the hint label last. The German and English runs
    // of a path can therefore be compared entry by entry.
    const FakeDialogs& d = r.h->dialogs;
    return d.messages + d.saveTitles + d.folderTitles + d.questions + d.askButtons +
           QStringList{r.w().LabelHinweis->text()};
}

struct Path {
    const char* name;
    // A non-empty documents value only marks that the recordings folder should be a plain file.
    // The test turns any such value into the path of a file it created.
    const char* german; // a piece of what the German window says on this path
    std::function<void(Rig&)> drive;
    QString documents = QString(); // where the recordings folder is made
};

const QString kPlainFile = QStringLiteral("plain-file");

std::vector<Path> paths() {
    return {
        {"the record button's save dialog", "Aufnahme speichern als",
         [](Rig& r) {
             // With the queued answer cleared, the save dialog gives no file. This path is
             // expected to show only the dialog's title.
             r.h->dialogs.answer.reset();
             r.w().cRecordTaste_MouseDown(1, 1);
         }},
        {"a recording that cannot start", "Aufnahme konnte nicht gestartet werden",
         [](Rig& r) {
             // The fake recorder's initialisation fails, so the start is refused.
             r.script->initResult = false;
             r.startRecording();
         }},
        {"a recording that started", "Aufnahme ist gestartet", [](Rig& r) { r.startRecording(); }},
        {"an empty recording", "Aufnahme ist leer/stumm",
         [](Rig& r) {
             r.startRecording("r.wav");
             QFile f(r.target("r.wav"));
             // 44 bytes is the size of a WAV header alone. The second press on the record button
             // then ends the recording and finds the file empty.
             if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(44, 'x'));
             f.close();
             r.w().cRecordTaste_MouseDown(3, 3);
         }},
        {"a recording whose input went away", "Aufnahmegerät ist nicht mehr verfügbar",
         [](Rig& r) {
             // The composer starts and recording runs for a second. Then the fake recorder stops
             // with a cause, and the clock and the timers move on another second so the end is
             // observed.
             r.w().pbStart_Action();
             r.startRecording();
             r.h->advance(1000);
             r.script->recording = false;
             r.script->endCause = RecordingEnd::InputLost;
             r.h->clock.us += 1e6;
             r.h->advance(1000);
         }},
        {"a recording on a full disk", "Datenträger voll",
         [](Rig& r) {
             r.w().pbStart_Action();
             r.startRecording();
             r.h->advance(1000);
             r.script->recording = false;
             r.script->endCause = RecordingEnd::WriteFailed;
             r.h->clock.us += 1e6;
             r.h->advance(1000);
         }},
        {"a recording stopped on quitting", "Die Aufnahme wurde sicher beendet",
         [](Rig& r) {
             r.startRecording();
             r.w().StopRecord();
         }},
        {"the loop-back driver found", "ist installiert",
         [](Rig& r) {
             // The fake shell answers the device query with a listing that names the loop-back
             // driver.
             r.h->shell.answer = [](const QString&, const QStringList&) {
                 return ShellResult{0, "Sink #0\n\tName: BlackHole_2ch\n\tDescription: BlackHole 2ch\n", false};
             };
             r.w().UpdateRecordingUIAfterStart();
         }},
        {"the loop-back driver missing", "Für Aufnahmen bitte", [](Rig& r) { r.w().UpdateRecordingUIAfterStart(); }},
        {"choosing a library, cancelled", "Bibliothek wählen",
         [](Rig& r) {
             r.h->dialogs.folderAnswer.reset();
             r.w().BibliothekWaehlen()->trigger();
         }},
        {"a folder without banks", "gibt es keinen der sechs Bank-Ordner",
         [](Rig& r) {
             // The chosen folder exists but is empty, so none of the bank folders are found.
             r.h->dialogs.folderAnswer = r.mine.path();
             r.w().BibliothekWaehlen()->trigger();
         }},
        {"bank folders that cannot be made", "nicht angelegt werden",
         [](Rig& r) {
             QFile f(r.mine.filePath("file"));
             if (f.open(QIODevice::WriteOnly)) f.write("x");
             f.close();
             // The request to create the banks is accepted, but the chosen folder lies below a
             // plain file, so nothing can be created there.
             r.h->dialogs.askAnswer = true;
             r.h->dialogs.folderAnswer = r.mine.filePath("file/below");
             r.w().BibliothekWaehlen()->trigger();
         }},
        {"a library named at the start that is missing", "existiert nicht",
         [](Rig& r) {
             StartLibrary s;
             s.missing = true;
             s.named = r.mine.filePath("gone");
             tellMissingLibrary(s, &r.w(), r.h->dialogs, r.h->log);
             // The event loop turns once, so a message shown through the event loop is recorded.
             QCoreApplication::processEvents();
         }},
        {"a folder dropped while the composer plays", "nur wechseln",
         [](Rig& r) {
             r.w().pbStart->click();
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(r.mine.path())});
             // The drag must be entered before the drop; the drop carries a folder while the
             // composer is running.
             QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&r.w(), &enter);
             QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&r.w(), &drop);
         }},
        {"a capture whose folder cannot be made", "lässt sich nicht anlegen",
         [](Rig& r) {
             r.w().MixCaptureItem()->trigger();
             r.w().OpenRecordingsFolderItem()->trigger();
         },
         kPlainFile},
        {"a capture that runs", "Mitschnitt läuft",
         [](Rig& r) {
             r.w().MixCaptureItem()->trigger();
             r.play(2000);
         }},
        {"a capture that was saved", "Mitschnitt gespeichert",
         [](Rig& r) {
             r.w().MixCaptureItem()->trigger();
             r.play(500);
             r.w().MixCaptureItem()->trigger();
         }},
        {"a capture asked for twice", "Ein Mitschnitt läuft bereits",
         [](Rig& r) {
             QString why;
             // The second start fails. Its reason does not reach the fake dialogs on its own, so
             // it is added by hand to be compared like a shown message.
             r.mix->start(&why);
             r.mix->start(&why);
             r.h->dialogs.messages << why;
             r.mix->stop();
         }},
        {"last minutes with nothing played", "Es wurde noch nichts gespielt",
         [](Rig& r) {
             QString why;
             // Saving with nothing rendered fails. Its reason is added by hand, the same way.
             r.mix->saveLastMinutes([](const MixCapture::SaveResult&) {}, &why);
             r.h->dialogs.messages << why;
         }},
        {"last minutes being saved", "Die letzten Minuten werden gesichert",
         [](Rig& r) {
             r.tone->play();
             // One second of the tone is rendered first, so there is something to save.
             r.play(1000);
             r.w().SaveLastMinutesItem()->trigger();
             r.mix->waitForSave();
         }},
        {"last minutes saved", "Gesichert",
         [](Rig& r) {
             r.tone->play();
             r.play(1000);
             r.w().SaveLastMinutesItem()->trigger();
             r.mix->waitForSave();
             // The extra event-loop turn delivers what the finished save posts, so the "saved"
             // message is recorded.
             QCoreApplication::processEvents();
         }},
    };
}

} // namespace

TEST(LanguageMessages, EveryMessageAndHintThePathsShowIsEnglishInEnglishAndUnchangedInGerman) {
    QTemporaryDir docs;
    // One plain file is shared by every path that needs a documents folder that cannot hold a
    // folder.
    const QString plainFile = QDir(docs.path()).filePath(kPlainFile);
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const Path& p : paths()) {
        SCOPED_TRACE(p.name);
        const QString documents = p.documents.isEmpty() ? QString() : plainFile;
        QStringList german;
        {
            // The German run has its own rig, destroyed before the English run starts, so the two
            // runs share no window, capture or settings.
            Rig r(documents);
            p.drive(r);
            german = everythingShown(r);
        }
        // The German run must show its expected piece. This proves the path reached the message it
        // is named after.
        EXPECT_TRUE(german.join('\n').contains(QString::fromUtf8(p.german)))
            << "the path shows what it should: " << german.join(" | ").toStdString();
        Rig r(documents);
        // apply switches without storing the choice, and the driver then runs in English from the
        // start.
        r.language->apply(LanguageChoice::English);
        p.drive(r);
        const QStringList english = everythingShown(r);
        // Entries are compared by position, so the English run must show exactly as many texts as
        // the German one.
        ASSERT_EQ(english.size(), german.size()) << english.join(" | ").toStdString();
        for (int i = 0; i < english.size(); ++i) {
            EXPECT_EQ(germanIn(english[i]), QString()) << english[i].toStdString();
            if (!german[i].isEmpty()) { EXPECT_FALSE(english[i].isEmpty()) << german[i].toStdString(); }
        }
        // The lists must differ, so an English run that showed German texts with no known German
        // piece still fails.
        EXPECT_NE(english, german);
    }
}

// ---- Switching while the composer plays ------------------------------------------------

TEST(LanguageSwitch, WhileTheComposerPlaysTheTextsChangeAndTheSoundAndTheWalkGoOn) {
    Rig r;
    r.w().pbStart->click();
    ASSERT_TRUE(r.w().composerRunning());
    // A looping tone keeps the output non-silent past the switch.
    r.tone->playLooping();
    r.play(2000);
    const QPoint cursorBefore = r.w().cRed->pos();
    // The number of random draws so far is recorded, to show later that drawing carries on.
    const size_t drawsBefore = r.h->random.calls.size();
    const QString hintBefore = r.w().LabelHinweis->text();

    // No event-loop turn follows the switch, so the checks below prove each text changed during
    // the call itself.
    r.language->choose(LanguageChoice::English);

    // Every text at once, without an event loop turn in between.
    EXPECT_EQ(r.w().pbBeenden->text(), "Quit");
    EXPECT_EQ(r.w().HilfeMenu()->title(), "Help");
    EXPECT_EQ(r.w().SliderRhytm->accessibleName(), "Rhythm");
    EXPECT_NE(r.w().LabelHinweis->text(), hintBefore);
    // The composer still runs and the sound still sounds.
    EXPECT_TRUE(r.w().composerRunning());
    EXPECT_EQ(r.w().pbStart->text(), "Stop");
    EXPECT_TRUE(r.tone->isPlaying());
    std::vector<float> after(441 * 2);
    // One block is rendered straight after the switch. Any sample above zero shows the output kept
    // sounding.
    r.player->render(after.data(), 441);
    float loudest = 0;
    for (float s : after) loudest = std::max(loudest, std::abs(s));
    EXPECT_GT(loudest, 0.0f) << "the output did not fall silent";
    // The walk goes on: the cursor moves and samples are drawn.
    r.play(3000);
    EXPECT_NE(r.w().cRed->pos(), cursorBefore);
    EXPECT_GT(r.h->random.calls.size(), drawsBefore);
    EXPECT_TRUE(r.w().composerRunning());
}
