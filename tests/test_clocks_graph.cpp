// The date label, the running time of the piece, the stopwatch reset, and
// the signal graph below the window.
#include "support/harness.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLocale>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// Restores the default locale a test changed.
struct LocaleGuard {
    // A default-constructed QLocale takes the default in effect when the guard is built, and the
    // destructor puts it back, so a locale set after the guard lasts only until the guard's scope
    // ends.
    QLocale saved;
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

} // namespace

// ---- Running time ---------------------------------------------------------

TEST(Clocks, RunningTimeCarriesSecondsIntoMinutesIntoUnboundedHours) {
    // One tick of the running-time counters, given as the hour, minute and second texts before the
    // tick and after it.
    struct Case {
        const char *h, *m, *s;    // before the tick
        const char *h2, *m2, *s2; // after it
    };
    const Case cases[] = {
        {"00", "00", "00", "00", "00", "01"},  {"00", "00", "09", "00", "00", "10"},
        {"00", "00", "59", "00", "01", "00"},  {"00", "09", "59", "00", "10", "00"},
        {"00", "59", "59", "01", "00", "00"},  {"09", "59", "59", "10", "00", "00"},
        {"99", "59", "59", "100", "00", "00"}, {"123", "04", "05", "123", "04", "06"},
        {"7", "5", "3", "07", "05", "04"}, // leading zeros are optional when read
    };
    Harness h;
    main& w = h.open();
    // The cases share one window, and each sets all three fields first, so no case depends on what
    // the one before left behind.
    for (const Case& c : cases) {
        w.stu1->setText(c.h);
        w.min1->setText(c.m);
        w.sec1->setText(c.s);
        // One call adds one second and carries upwards: "00","59","59" becomes "01","00","00".
        // Hours have no upper bound ("99" becomes "100"), and every output field is at least two
        // digits wide ("7","5","3" becomes "07","05","04").
        w.laufzeit();
        EXPECT_EQ(w.stu1->text(), c.h2) << c.h << ":" << c.m << ":" << c.s;
        EXPECT_EQ(w.min1->text(), c.m2) << c.h << ":" << c.m << ":" << c.s;
        EXPECT_EQ(w.sec1->text(), c.s2) << c.h << ":" << c.m << ":" << c.s;
    }
}

// The label shows the counters as they stood before each increment, so after the first 1000 ms
// tick it reads 00:00:00 while sec1 already reads 01.
TEST(Clocks, RunningTimeTrailsByOneSecondAndSurvivesARestartUntilTheFirstTick) {
    Harness h;
    main& w = h.open();
    EXPECT_EQ(w.timeString->text(), "00:00:00");
    w.pbStart->click();
    const char* shown[] = {"00:00:00", "00:00:01", "00:00:02"};
    for (const char* s : shown) {
        h.advance(1000);
        EXPECT_EQ(w.timeString->text(), s);
    }
    // Three ticks have run, so the counters read 03 while the label, one tick behind, reads
    // 00:00:02.
    w.pbStart->click(); // stop after exactly three ticks
    EXPECT_EQ(w.timeString->text(), "00:00:02");
    EXPECT_EQ(w.stu1->text(), "00");
    EXPECT_EQ(w.min1->text(), "00");
    EXPECT_EQ(w.sec1->text(), "03");
    h.advance(5000); // frozen while stopped
    EXPECT_EQ(w.timeString->text(), "00:00:02");
    EXPECT_EQ(w.sec1->text(), "03");

    // Restarting zeroes the counters at once, but the label keeps its old text until the next
    // tick: 999 ms is not enough, and the 1000th ms shows 00:00:00.
    w.pbStart->click(); // the counters restart, the label waits for the first tick
    EXPECT_EQ(w.sec1->text(), "00");
    h.advance(999);
    EXPECT_EQ(w.timeString->text(), "00:00:02");
    h.advance(1);
    EXPECT_EQ(w.timeString->text(), "00:00:00");
    EXPECT_EQ(w.sec1->text(), "01");
}

// Stopping puts the editable stopwatch digits back to "00" whatever they held, and turns TimerZeit
// off.
TEST(Clocks, StopResetsTheStopwatchDigits) {
    Harness h;
    main& w = h.open();
    w.pbStart->click();
    w.stu->setText("12");
    w.min->setText("34");
    w.sec->setText("56");
    w.pbStart->click();
    EXPECT_EQ(w.stu->text(), "00");
    EXPECT_EQ(w.min->text(), "00");
    EXPECT_EQ(w.sec->text(), "00");
    EXPECT_FALSE(w.TimerZeit.isOn());
}

// ---- Date and time --------------------------------------------------------

TEST(Clocks, DateLabelShowsTheLocalesShortDateAndMediumTimeEverySecond) {
    struct Case {
        QLocale locale;
        QDateTime when;
        QString text;
    };
    // Medium time = with seconds; short date = the locale's compact form.
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)),
         "07.03.24 14:05:09"},
        {QLocale(QLocale::German, QLocale::Germany), QDateTime(QDate(2031, 12, 24), QTime(8, 0, 0)),
         "24.12.31 08:00:00"},
        {QLocale(QLocale::English, QLocale::UnitedStates), QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)),
         "3/7/24 2:05:09 PM"},
        // The seconds take the locale's own separator.
        {QLocale(QLocale::Finnish, QLocale::Finland), QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)),
         "7.3.2024 14.05.09"},
        {QLocale(QLocale::Danish, QLocale::Denmark), QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0)),
         "07.03.2024 09.05.00"},
    };
    // The guard is built inside the loop and the default locale is set before the Harness exists
    // and the window opens, so each case gets a fresh window under its own locale.
    for (const Case& c : cases) {
        LocaleGuard guard;
        QLocale::setDefault(c.locale);
        Harness h;
        h.clock.local = c.when;
        main& w = h.open();
        EXPECT_TRUE(w.TimerDate.isOn());
        EXPECT_EQ(w.TimerDate.period(), 1000);
        // The date timer first fires at 1000 ms, so at 999 ms the label still has its placeholder
        // text.
        h.advance(999);
        EXPECT_EQ(w.timeDate->text(), "Datum/Uhrzeit");
        h.advance(1);
        EXPECT_EQ(w.timeDate->text().toStdString(), c.text.toStdString()) << c.locale.name().toStdString();
        // It follows the clock every second, running or not.
        h.clock.local = c.when.addSecs(61);
        // The clock was moved 61 s ahead (14:05:09 becomes 14:06:10), so the minute differs from
        // the first text and the next fire must change the label.
        h.advance(1000);
        EXPECT_NE(w.timeDate->text(), c.text);
        // The minutes are formatted with the case's own locale: "06" in the first case.
        EXPECT_TRUE(w.timeDate->text().contains(c.locale.toString(c.when.addSecs(61).time(), "mm")));
    }
}

// The filter counts Paint events on the date label and returns false, so each paint still takes
// place.
TEST(Clocks, ANewDateIsPaintedOnceAndTheFrameTickPaintsNoUnchangedOne) {
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } count;
    Harness h;
    h.clock.local = QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9));
    main& w = h.open();
    w.timeDate->installEventFilter(&count);
    w.show();
    // The loop pumps events for at most 200 rounds of 10 ms until the first paint, so the window
    // is on screen before counting begins.
    for (int i = 0; i < 200 && count.paints == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GT(count.paints, 0) << "the window never painted";
    count.paints = 0;

    h.advance(1000); // the date timer sets a new text; ten frame ticks follow it
    QCoreApplication::processEvents();
    EXPECT_EQ(count.paints, 1);
    // These are the nine further 100 ms frame ticks up to 1900 ms. The clock has not moved, so the
    // label's text does not change.
    for (int i = 0; i < 9; ++i) {
        h.advance(100);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(count.paints, 1) << "the frame tick repainted a text already on screen";
    h.clock.local = h.clock.local.addSecs(1);
    // This brings virtual time to 2000 ms. The date timer fires with the clock one second later,
    // gives the label a new text, and that text is painted once.
    h.advance(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(count.paints, 2);
}

// ---- Signal graph ---------------------------------------------------------

TEST(Graph, HorizontalOffsetScrollsAndWrapsAfter288) {
    struct Case {
        int before, after;
    };
    // The offset goes up by one per tick. It wraps to 0 once it is already 288, and any larger
    // value also wraps to 0.
    const Case cases[] = {{0, 1}, {1, 2}, {287, 288}, {288, 0}, {300, 0}};
    Harness h;
    main& w = h.open();
    for (const Case& c : cases) {
        w.HorizontalSlider->setValue(c.before);
        // The slot is called directly, with no virtual time passing.
        w.TimerHorizont_Action(w.TimerHorizont);
        EXPECT_EQ(w.HorizontalSlider->value(), c.after) << c.before;
    }
    // On the timer: 289 ticks bring it back to where it started.
    w.HorizontalSlider->setValue(0);
    w.StartComposer();
    // With 10 ms ticks, 288 ticks take the offset from 0 up to 288, and the 289th wraps it back to
    // 0. One more tick gives 1.
    h.advance(289 * 10);
    EXPECT_EQ(w.HorizontalSlider->value(), 0);
    h.advance(10);
    EXPECT_EQ(w.HorizontalSlider->value(), 1);
}

TEST(Graph, AmplitudeDrawsStayWithinTheSliderAndTheMasterVolume) {
    struct Case {
        int master; // master volume before the draw (50 = untouched)
        int64_t draw;
        int amplitude;
    };
    const Case cases[] = {
        {50, 0, 1}, {50, 1, 1}, {50, 50, 50}, {50, 100, 100}, {30, 12, 12}, {30, 30, 30}, {30, 31, 30}, {30, 100, 30},
    };
    for (const Case& c : cases) {
        Harness h;
        main& w = h.open();
        w.SliderVolume->setValue(c.master);
        // The amplitude slider's maximum is 100 while the master stands at 50 (untouched). After a
        // change it follows the master, for example 30.
        EXPECT_EQ(w.AmplitudeSlider->maximum(), c.master == 50 ? 100 : c.master);
        h.random.push(c.draw);
        w.graphRandom();
        // Each draw asks the random source for the range 0 to 100.
        EXPECT_EQ(h.random.calls.back(), (std::pair<int64_t, int64_t>{0, 100}));
        // The value ends between 1 and the slider's maximum: a draw of 0 gives 1, and a draw of 31
        // with the master at 30 gives 30.
        EXPECT_EQ(w.AmplitudeSlider->value(), c.amplitude) << "master " << c.master << " draw " << c.draw;
    }
}

TEST(Graph, AmplitudeTimerDrawsEvery100MsWhileRunning) {
    Harness h;
    main& w = h.open();
    w.StartComposer();
    // Starting puts the amplitude at 50. The first draw comes at the 100 ms tick, here 80.
    EXPECT_EQ(w.AmplitudeSlider->value(), 50);
    h.random.push(80);
    h.advance(100);
    EXPECT_EQ(w.AmplitudeSlider->value(), 80);
    w.StopComposer();
    // Stopping sets the amplitude to 1. After that, a further second of virtual time requests no
    // more draws.
    EXPECT_EQ(w.AmplitudeSlider->value(), 1);
    const auto draws = h.random.calls.size();
    h.advance(1000);
    EXPECT_EQ(h.random.calls.size(), draws);
}

namespace {

struct Pixels {
    QImage img;
    // Colours are compared on their RGB bits only (mask 0xFFFFFF), so alpha is ignored.
    int count(QRgb c, QRect area) const {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) ++n;
        return n;
    }
    // Rows on which colour c appears.
    std::pair<int, int> rowSpan(QRgb c, QRect area) const {
        // If the colour never appears, the pair stays {INT_MAX, INT_MIN}.
        int lo = INT_MAX, hi = INT_MIN;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) {
                    lo = std::min(lo, y);
                    hi = std::max(hi, y);
                }
        return {lo, hi};
    }
};

// The grab is converted to RGB32 so that pixel() returns values comparable with qRgb.
Pixels grabGraph(main& w) { return Pixels{w.GraphCanvas->grab().toImage().convertToFormat(QImage::Format_RGB32)}; }

} // namespace

TEST(Graph, DrawsAGreenWaveAndBlueCentreLineWhileRunningAndAllBlackWhenStopped) {
    Harness h;
    main& w = h.open();
    w.show();
    // The area leaves out the one-pixel border around the canvas.
    const QRect inside(1, 1, w.GraphCanvas->width() - 2, w.GraphCanvas->height() - 2);
    const QRgb wave = qRgb(0x00, 0xFF, 0x5A), line = qRgb(0x00, 0xC8, 0xFF), black = qRgb(0, 0, 0);

    // Stopped from creation: nothing but black inside the frame.
    Pixels before = grabGraph(w);
    // The canvas is 70 px high, which puts the centre line on row 35.
    ASSERT_EQ(before.img.size(), QSize(1100, 70));
    EXPECT_EQ(before.count(black, inside), inside.width() * inside.height());

    w.StartComposer(); // amplitude 50 (20 px), frequency 55, offset 0
    Pixels run = grabGraph(w);
    EXPECT_GT(run.count(wave, inside), 1000);
    EXPECT_GT(run.count(line, inside), 0);
    const auto [top, bottom] = run.rowSpan(wave, inside);
    // Crests at 35 - 20; the troughs come to 54.99.. and truncate to row 54.
    EXPECT_EQ(top, 35 - 20);
    EXPECT_EQ(bottom, 35 + 20 - 1);
    // Other than wave, centre line and panel, nothing is drawn inside.
    EXPECT_EQ(run.count(wave, inside) + run.count(line, inside) + run.count(black, inside),
              inside.width() * inside.height());

    // Frequency 0: a flat wave on the centre line.
    w.FrequencySlider->setValue(0);
    Pixels flat = grabGraph(w);
    EXPECT_EQ(flat.rowSpan(wave, inside), (std::pair<int, int>{35, 35}));

    // Amplitude 100 (40 px) reaches past the edges and is clipped there.
    w.FrequencySlider->setValue(55);
    w.AmplitudeSlider->setValue(100);
    Pixels tall = grabGraph(w);
    // An amplitude of 40 px would reach rows -5 to 75, so the wave fills the inside from row 1 to
    // row 68.
    EXPECT_EQ(tall.rowSpan(wave, inside), (std::pair<int, int>{1, 68}));

    w.StopComposer();
    Pixels after = grabGraph(w);
    EXPECT_EQ(after.count(black, inside), inside.width() * inside.height());
    // After stopping, no wave pixel remains anywhere, the border included.
    EXPECT_EQ(after.count(wave, QRect(QPoint(0, 0), after.img.size())), 0);
}
