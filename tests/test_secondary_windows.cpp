// The About, audio device and manual windows on their own.
#include "app/look.h"
#include "support/harness.h"
#include "ui/about_window.h"
#include "ui/device_window.h"
#include "ui/manual_texts.h"
#include "ui/manual_window.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// Written with escapes on purpose, so a wrong dash, bullet, arrow or quotation
// mark in the program's own table cannot slip through as "looks the same".
const char* const kGermanManual[] = {
    "SONOQUILL \u2013 KURZANLEITUNG",
    "",
    "1) Benutzung (User)",
    "\u2022 Der Sonoquill arbeitet mit einer festen Ordnerstruktur f\u00FCr Sounds.",
    "\u2022 In den Ordnern liegen Beispiel-Sounds.",
    "\u2022 Du kannst diese durch eigene kurze Samples ersetzen:",
    "  .mp3, .wav, .aiff usw.",
    "\u2022 So baust du dir dein eigenes Sample-Instrument.",
    "\u2022 W\u00E4hrend einer Session kannst du die Kl\u00E4nge mit Vol-Reglern abmischen.",
    "\u2022 Alles andere macht das Programm selbst (Abspielablauf, Kombination, Variation).",
    "",
    "2) Session aufnehmen (Recording)",
    "F\u00FCr sauberes Recording wird \u201EBlackHole 2ch\u201C ben\u00F6tigt (virtueller Audiotreiber).",
    "",
    "Installation / Setup:",
    "1. BlackHole 2ch installieren.",
    "2. Systemeinstellungen \u2192 Ton \u2192 Eingabe \u2192 \u201EBlackHole 2ch\u201C w\u00E4hlen.",
    "3. F\u00FCr Recording zus\u00E4tzlich:",
    "   Systemeinstellungen \u2192 Ton \u2192 Ausgabe \u2192 \u201EBlackHole 2ch\u201C w\u00E4hlen.",
    "4. Sonoquill starten \u2192 START \u2192 REC dr\u00FCcken.",
    "",
    "Hinweis:",
    "Wenn BlackHole als Ausgabe aktiv ist, h\u00F6rst du evtl. nichts \u00FCber die Lautsprecher.",
    "(Sp\u00E4ter kann man daf\u00FCr ein Multi-Output-Device in \u201EAudio-MIDI-Setup\u201C nutzen.)",
};

// The English table has one line fewer than the German one (23 against 24), so the two stop lining
// up by index from the eighth entry on. That is why the same indented "System Settings" line is
// index 17 here but index 18 in German.
const char* const kEnglishManual[] = {
    "SONOQUILL \u2013 QUICK GUIDE",
    "",
    "1) User workflow",
    "\u2022 Sonoquill uses a fixed folder structure for sound files.",
    "\u2022 The folders contain example sounds.",
    "\u2022 Replace them with your own short samples:",
    "  .mp3, .wav, .aiff, etc.",
    "\u2022 This turns the program into your own sample instrument.",
    "\u2022 Everything else is handled automatically (playback flow, combinations, variation).",
    "",
    "2) Recording your session",
    "For clean recording you need \u201CBlackHole 2ch\u201D (virtual audio driver).",
    "",
    "Install / Setup:",
    "1. Install BlackHole 2ch.",
    "2. System Settings \u2192 Sound \u2192 Input \u2192 select \u201CBlackHole 2ch\u201D.",
    "3. For recording also:",
    "   System Settings \u2192 Sound \u2192 Output \u2192 select \u201CBlackHole 2ch\u201D.",
    "4. Start Sonoquill \u2192 START \u2192 press REC.",
    "",
    "Note:",
    "If BlackHole is set as Output, you may not hear audio on your speakers.",
    "(You can use a Multi-Output Device later in \u201CAudio MIDI Setup\u201D.)",
};

template <size_t N> QStringList lines(const char* const (&table)[N]) {
    QStringList out;
    for (const char* l : table) out << QString::fromUtf8(l);
    return out;
}

// Walks the document from its first block until next() gives an invalid block. Each block is one
// paragraph, so the result is the area's text line by line without separators. A QTextDocument
// always has at least one block, so an empty area gives one empty string, not an empty list.
QStringList blocks(const QPlainTextEdit* area) {
    QStringList out;
    for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next()) out << b.text();
    return out;
}

// The global position is mapped from the widget-local point. sendEvent delivers the press
// synchronously, so the widget's handler has already run when this returns. No release event
// follows.
void press(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Delivers pending DeferredDelete events for every object. Widgets that called deleteLater() are
// really destroyed here, and a QPointer to them reads null afterwards.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// SONOQUILL_GRAB_DIR=/some/dir saves a picture of each window for a look by eye.
void grabForALook(QWidget* w, const char* name) {
    // Grabbing is opt-in. With the variable unset or empty, nothing is saved and the program's
    // look is not applied.
    const QByteArray dir = qgetenv("SONOQUILL_GRAB_DIR");
    if (dir.isEmpty()) return;
    applyLook(*qApp); // as the program looks, not as a bare test application does
    // The picture goes to the directory plus "/" plus the name with ".png"; the name "about" gives
    // "<dir>/about.png".
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Reads the widget's own palette, the one the colour checks compare against.
QColor colourOf(const QWidget* w, QPalette::ColorRole role) { return w->palette().color(role); }

} // namespace

// ---- Manual texts -----------------------------------------------------------

struct ManualCase {
    const char* language;
    // Plain function pointers: the captureless lambdas in the cases convert to them, and the
    // joined-text functions are passed directly.
    QStringList (*program)();
    QString (*joined)();
    QStringList expected;
    // Checked against both the test table and the program's lines. A table edit without a matching
    // count fails before any per-line comparison.
    int lineCount;
};

TEST(ManualTexts, AreTheTablesLineByLineJoinedByCarriageReturns) {
    const ManualCase cases[] = {
        {"de", [] { return manual::germanLines(); }, manual::germanText, lines(kGermanManual), 24},
        {"en", [] { return manual::englishLines(); }, manual::englishText, lines(kEnglishManual), 23},
    };
    for (const ManualCase& c : cases) {
        SCOPED_TRACE(c.language);
        const QStringList got = c.program();
        // The test's own table is checked first, so a wrong count is blamed on the table here
        // rather than on the program.
        ASSERT_EQ(c.expected.size(), c.lineCount);
        ASSERT_EQ(got.size(), c.lineCount);
        for (int i = 0; i < c.lineCount; ++i) EXPECT_EQ(got[i], c.expected[i]) << "line " << i + 1;

        const QString text = c.joined();
        // The single-string form separates lines with carriage returns (QChar(13)). Twenty-four
        // lines give 23 separators and none at the end.
        EXPECT_EQ(text, c.expected.join(QChar(13)));
        EXPECT_EQ(text.count(QChar(13)), c.lineCount - 1);
        // No '\n' anywhere, which rules out CRLF pairs as well as plain newlines.
        EXPECT_FALSE(text.contains('\n'));
        EXPECT_FALSE(text.endsWith(QChar(13)));
    }
}

TEST(ManualTexts, KeepLeadingSpacesAndTypographicQuotes) {
    const QStringList de = manual::germanLines();
    const QStringList en = manual::englishLines();
    // Index 6 is the file-type line in both languages. The pair of checks pins exactly two leading
    // spaces, not merely at least two.
    EXPECT_TRUE(de[6].startsWith("  .mp3") && !de[6].startsWith("   "));
    EXPECT_TRUE(de[18].startsWith("   Systemeinstellungen") && !de[18].startsWith("    "));
    EXPECT_TRUE(en[6].startsWith("  .mp3") && !en[6].startsWith("   "));
    EXPECT_TRUE(en[17].startsWith("   System Settings") && !en[17].startsWith("    "));
    // German opens low („ U+201E) and closes high (“ U+201C); English opens “ and closes ”.
    const QString deAll = manual::germanText(), enAll = manual::englishText();
    EXPECT_EQ(deAll.count(QChar(0x201E)), 4);
    EXPECT_EQ(deAll.count(QChar(0x201C)), 4);
    EXPECT_EQ(deAll.count(QChar(0x201D)), 0);
    EXPECT_EQ(enAll.count(QChar(0x201C)), 4);
    EXPECT_EQ(enAll.count(QChar(0x201D)), 4);
    EXPECT_EQ(enAll.count(QChar(0x201E)), 0);
    // No straight double quote anywhere, so none of the typographic marks was replaced by one.
    EXPECT_FALSE(deAll.contains('"') || enAll.contains('"'));
}

// ---- Manual window ----------------------------------------------------------

TEST(ManualWindow, OpeningRenamesTheSecondTabAndSelectsTheFirst) {
    winAnleitung w;
    EXPECT_EQ(w.TabAnleitung->tabText(0), "Deutsch");
    EXPECT_EQ(w.TabAnleitung->tabText(1), "Englisch"); // as designed, until the opening runs
    // Tab 1 is selected first so that the switch back to tab 0 done by Event_Open can be seen.
    w.TabAnleitung->setCurrentIndex(1);

    w.Event_Open();
    EXPECT_EQ(w.TabAnleitung->tabText(0), "Deutsch");
    EXPECT_EQ(w.TabAnleitung->tabText(1), "English");
    EXPECT_EQ(w.TabAnleitung->currentIndex(), 0);
    // findChild searches each tab's page, so this ties each language's text area to its own tab.
    EXPECT_EQ(w.TabAnleitung->widget(0)->findChild<QPlainTextEdit*>(), w.TextArea_de);
    EXPECT_EQ(w.TabAnleitung->widget(1)->findChild<QPlainTextEdit*>(), w.TextArea_en);

    EXPECT_EQ(w.windowTitle(), "Anleitung");
    // Equal minimum and maximum sizes make the window fixed-size.
    EXPECT_EQ(w.minimumSize(), QSize(786, 436));
    EXPECT_EQ(w.maximumSize(), QSize(786, 436));
    const Qt::WindowFlags f = w.windowFlags();
    // WindowType_Mask keeps only the window-type bits, so Tool is compared without the hint flags
    // that share the same value.
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(colourOf(&w, QPalette::Window), QColor("#FFFFFF"));
    w.show();
    grabForALook(&w, "manual");
}

TEST(ManualWindow, TextAreasHoldTheManualsLineByLineReadOnlyButCopyable) {
    winAnleitung w;
    w.Event_Open();
    const struct {
        QPlainTextEdit* area;
        QStringList expected;
    } cases[] = {{w.TextArea_de, lines(kGermanManual)}, {w.TextArea_en, lines(kEnglishManual)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area->objectName().toStdString());
        EXPECT_EQ(blocks(c.area), c.expected);
        EXPECT_TRUE(c.area->isReadOnly());
        // Selectable by mouse and keyboard but not editable. Combined with read-only, the text can
        // be copied but not changed.
        EXPECT_TRUE(c.area->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(c.area->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        EXPECT_FALSE(c.area->textInteractionFlags() & Qt::TextEditable);
        EXPECT_EQ(colourOf(c.area, QPalette::Base), QColor("#FFFFFF"));
        EXPECT_EQ(colourOf(c.area, QPalette::Text), QColor("#000000"));
        EXPECT_EQ(c.area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Select everything and copy: the clipboard gets the manual, one line per line.
        QApplication::clipboard()->clear();
        c.area->selectAll();
        c.area->copy();
        // A copy from the text area separates lines with '\n', unlike the carriage-return string
        // the manual functions return.
        EXPECT_EQ(QApplication::clipboard()->text(), c.expected.join('\n'));
    }
}

// ---- About window -----------------------------------------------------------

struct AboutFixture : ::testing::Test {
    Harness h;
    // w is initialised from h, which works because h is declared, and therefore constructed,
    // before it.
    main& w = h.create();
    // Records the URLs it is asked to open, so the link test can check them without opening a
    // browser.
    FakeUrlOpener urls;
};

TEST_F(AboutFixture, ShowFillsTheLabelsEveryTime) {
    AboutWindow a(urls, w.resources());
    a.Show();
    EXPECT_TRUE(a.isVisible());
    EXPECT_EQ(a.StatAppName->text(), "Sonoquill");
    EXPECT_EQ(a.StatAppVersion->text(), "Version 2.1.0");
    EXPECT_EQ(a.LabelWeb->text(), "Quendalor Software");
    // Exactly one line break means a notice of two lines.
    EXPECT_EQ(a.LabelNotice->text().count('\n'), 1); // a two-line notice
    EXPECT_FALSE(a.LabelNotice->text().trimmed().isEmpty());

    // Showing again refills what someone changed in between.
    a.StatAppName->setText("x");
    a.StatAppVersion->setText("y");
    a.Show();
    EXPECT_EQ(a.StatAppName->text(), "Sonoquill");
    EXPECT_EQ(a.StatAppVersion->text(), "Version 2.1.0");
    grabForALook(&a, "about");
}

TEST_F(AboutFixture, LooksAsLaidOut) {
    AboutWindow a(urls, w.resources());
    EXPECT_EQ(a.windowTitle(), " ");
    EXPECT_EQ(a.minimumSize(), QSize(253, 238));
    EXPECT_EQ(a.maximumSize(), QSize(253, 238));
    EXPECT_EQ(a.windowModality(), Qt::ApplicationModal);
    const Qt::WindowFlags f = a.windowFlags();
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    // Neither the minimize nor the maximize hint bit is set.
    EXPECT_FALSE(f & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(colourOf(&a, QPalette::Window), QColor("#0F1D33"));
    EXPECT_TRUE(a.cLogo->shows(w.resources().LogoLarge()));

    const struct {
        QWidget* control;
        QRect geometry;
        QColor colour;
    } cases[] = {
        {a.StatAppName, {1, 17, 252, 16}, QColor("#A4C9ED")},
        {a.StatAppVersion, {1, 43, 252, 12}, QColor("#A4C9ED")},
        {a.cLogo, {95, 67, 63, 61}, QColor()},
        {a.LabelWeb, {50, 150, 153, 35}, QColor("#C9C8CA")},
        {a.LabelNotice, {0, 184, 252, 34}, QColor("#A4C9ED")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(c.control->geometry(), c.geometry);
        if (c.colour.isValid()) { EXPECT_EQ(colourOf(c.control, QPalette::WindowText), c.colour); }
        // qobject_cast yields null for anything that is not a QLabel, so only labels get the
        // centring check.
        if (auto* l = qobject_cast<QLabel*>(c.control)) { EXPECT_TRUE(l->alignment() & Qt::AlignHCenter); }
    }
    EXPECT_TRUE(a.StatAppName->font().bold());
    EXPECT_FALSE(a.StatAppVersion->font().bold());
}

TEST_F(AboutFixture, PointerOverTheLinkShowsTheOpenHand) {
    AboutWindow a(urls, w.resources());
    a.Show();
    EXPECT_NE(a.LabelWeb->cursor().shape(), Qt::OpenHandCursor);
    // Sent synchronously with local, window and global positions. The cursor change is visible as
    // soon as sendEvent returns.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(a.LabelWeb->mapToGlobal(QPoint(5, 5))));
    QApplication::sendEvent(a.LabelWeb, &enter);
    EXPECT_EQ(a.LabelWeb->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(AboutFixture, ClickOnTheLinkOpensTheMakersPageAndKeepsTheWindow) {
    // Created with new because a closing click destroys the window through deleteLater. The
    // QPointer reads null once that has happened.
    auto* a = new AboutWindow(urls, w.resources());
    QPointer<AboutWindow> alive(a);
    a->Show();
    press(a->LabelWeb, QPoint(10, 10));
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened[0], QUrl("https://quendalor.example/sonoquill"));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->isClosed());
    // After pending deletions are delivered, a live pointer shows the link click queued none. The
    // window is then freed by hand.
    flushDeletes();
    ASSERT_TRUE(alive);
    delete a;
}

TEST_F(AboutFixture, ClickElsewhereClosesAndDestroysTheWindow) {
    // The window's own surface, a label that is no link, and the logo all close it.
    const std::function<QWidget*(AboutWindow&)> targets[] = {
        [](AboutWindow& a) -> QWidget* { return &a; },
        [](AboutWindow& a) -> QWidget* { return a.StatAppName; },
        [](AboutWindow& a) -> QWidget* { return a.cLogo; },
    };
    for (const auto& target : targets) {
        // A fresh window per target, since each click is expected to destroy the one it hits.
        auto* a = new AboutWindow(urls, w.resources());
        QPointer<AboutWindow> alive(a);
        a->Show();
        press(target(*a), QPoint(3, 3));
        EXPECT_TRUE(a->isClosed());
        EXPECT_FALSE(a->isVisible());
        flushDeletes();
        EXPECT_FALSE(alive);
        // After a destruction data() is null and deleting null does nothing. If a check failed and
        // the window survived, this frees it.
        delete alive.data();
    }
    // None of the closing clicks reached the URL opener.
    EXPECT_TRUE(urls.opened.isEmpty());
}

// ---- Audio device window ----------------------------------------------------

TEST(DeviceWindow, OpeningShowsTheFullReport) {
    // Counts calls to the report function, to show when the window asks for the report.
    int asked = 0;
    winAudioDevices d([&asked] {
        ++asked;
        return QString("Speakers:\n  Output Channels: 2\n  Manufacturer: X\n");
    });
    // Construction neither calls the report function nor fills the area. Only Event_Open does, and
    // only once.
    EXPECT_TRUE(d.TextAreaDevices->toPlainText().isEmpty());
    EXPECT_EQ(asked, 0);
    d.Event_Open();
    EXPECT_EQ(asked, 1);
    // The report is shown verbatim, with its indentation and final newline.
    EXPECT_EQ(d.TextAreaDevices->toPlainText(), "Speakers:\n  Output Channels: 2\n  Manufacturer: X\n");
    d.show();
    grabForALook(&d, "devices");
}

TEST(DeviceWindow, FloatsAboveEverythingAtAFixedSize) {
    // An empty report is enough, since only the frame and colours are checked.
    winAudioDevices d([] { return QString(); });
    EXPECT_EQ(d.windowTitle(), "Audio Devices");
    EXPECT_EQ(d.minimumSize(), QSize(390, 400));
    EXPECT_EQ(d.maximumSize(), QSize(390, 400));
    const Qt::WindowFlags f = d.windowFlags();
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(colourOf(&d, QPalette::Window), QColor("#2E4254"));

    // Shown first so the layout has given the text area its final geometry.
    d.show();
    QPlainTextEdit* t = d.TextAreaDevices;
    EXPECT_EQ(t->geometry(), QRect(0, 0, 390, 400)); // fills the window
    EXPECT_TRUE(t->isReadOnly());
    EXPECT_EQ(t->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The vertical bar is not switched off, so a report longer than the window can scroll.
    EXPECT_NE(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(colourOf(t, QPalette::Base), QColor(36, 52, 65));
    EXPECT_EQ(colourOf(t, QPalette::Text), QColor("#CED9E0"));
}

TEST(DeviceWindow, MouseDownOnTheWindowClosesIt) {
    // Same ownership pattern as the About window: new, a QPointer to watch for deferred deletion,
    // then delete of whatever is left.
    auto* d = new winAudioDevices([] { return QString("report"); });
    QPointer<winAudioDevices> alive(d);
    d->Event_Open();
    d->show();
    press(d, QPoint(2, 2));
    EXPECT_TRUE(d->isClosed());
    flushDeletes();
    EXPECT_FALSE(alive);
    delete alive.data();
}
