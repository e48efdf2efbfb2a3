// The whole window on small and scaled screens.
//
// Qt fixes a process's screens and scale factor when the application object
// is made, so each screen is probed in a child process of this same program:
// the child starts on an offscreen screen of the given size (and scale
// factor), shows the window as the program does, clicks and drags where
// things are shown, grabs the window and prints what it measured as one JSON
// line. The tests below start the children and judge what they report.
#include "support/harness.h"
#include "ui/fit_to_screen.h"

#include <QApplication>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

constexpr const char* kChildVar = "SONOQUILL_FIT_PROBE";

// ---- The child: one screen, measured ----------------------------------------

QJsonObject rectJson(const QRect& r) { return {{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}}; }

void mouse(main& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w.windowHandle(), &e);
    QCoreApplication::processEvents();
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The part of a grab that shows the surface (below the menu bar), in device pixels.
QImage surfacePart(main& w, const QImage& grab) {
    QWidget* shown = w.centralWidget();
    if (auto* v = qobject_cast<QGraphicsView*>(shown)) shown = v->viewport();
    const QRect r(shown->mapTo(&w, QPoint(0, 0)), shown->size());
    const qreal dpr = grab.devicePixelRatio();
    const QRect px(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr), qRound(r.height() * dpr));
    return grab.copy(px).convertToFormat(QImage::Format_RGB32);
}

// Mean absolute difference per channel (0..255) and the share of pixels off by more than 64 in some channel.
std::pair<double, double> difference(const QImage& a, const QImage& b) {
    const int wd = std::min(a.width(), b.width()), ht = std::min(a.height(), b.height());
    double sum = 0;
    int64_t off = 0;
    for (int y = 0; y < ht; ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < wd; ++x) {
            const int dr = std::abs(qRed(pa[x]) - qRed(pb[x]));
            const int dg = std::abs(qGreen(pa[x]) - qGreen(pb[x]));
            const int db = std::abs(qBlue(pa[x]) - qBlue(pb[x]));
            sum += dr + dg + db;
            if (std::max({dr, dg, db}) > 64) ++off;
        }
    }
    const double n = double(wd) * ht;
    return {sum / (3 * n), off / n};
}

QJsonObject state(main& w, ScreenFit& fit) {
    const QRect avail = w.screen()->availableGeometry();
    QJsonObject o{{"available", rectJson(avail)}, {"frame", rectJson(w.frameGeometry())},
                  {"factor", fit.factor()},       {"scaled", fit.scaled()},
                  {"surfaceHeight", w.Height()},  {"menuBar", w.MainMenuBar->height()},
                  {"dpr", w.devicePixelRatio()}};
    if (auto* v = fit.view())
        o["scrolls"] = v->verticalScrollBar()->isVisible() || v->horizontalScrollBar()->isVisible();
    return o;
}

int runProbe(const QString& out) {
    const double zoom = ScreenFit::takeDownScaleFromEnvironment();
    int argc = 1;
    char arg0[] = "test_fit";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    QJsonObject report;

    // The same state, drawn straight at full size: the picture the scaled window must show.
    Harness refHarness;
    main& ref = refHarness.open();
    ref.pbStart->clearFocus();
    const QImage reference = ref.surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    Harness h;
    main& w = h.open();
    auto* fit = new ScreenFit(w, zoom);
    fit->centre();
    w.show();
    fit->refit();
    w.activateWindow();
    settle();
    report["stopped"] = state(w, *fit);

    // The picture: the shown surface against the full-size one brought to the same size.
    w.pbStart->clearFocus();
    settle();
    const QImage shown = surfacePart(w, w.grab().toImage());
    // Where the rest scrolls, the view may stand scrolled (to the focused Start).
    QPointF origin(0, 0);
    if (QGraphicsView* v = fit->view()) origin = v->mapToScene(QPoint(0, 0));
    const double px = fit->factor() * w.devicePixelRatio();
    const QImage expected =
        reference
            .scaled(qRound(reference.width() * fit->factor()), qRound(reference.height() * fit->factor()),
                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .copy(qRound(origin.x() * px), qRound(origin.y() * px), shown.width(), shown.height());
    const auto [mean, off] = difference(shown, expected);
    // The same comparison moved by a grid step's worth of pixels: what a wrong picture scores.
    const QImage moved = expected.copy(12, 12, shown.width(), shown.height());
    const auto [movedMean, movedOff] = difference(shown, moved);
    report["picture"] = QJsonObject{{"mean", mean},           {"off", off},
                                    {"movedMean", movedMean}, {"movedOff", movedOff},
                                    {"width", shown.width()}, {"height", shown.height()}};
    if (!out.isEmpty()) shown.save(out);

    // A click on the shown centre of Start (scrolled into view first where the rest scrolls).
    if (QGraphicsView* v = fit->view()) v->ensureVisible(QRectF(w.pbStart->geometry()), 4, 4);
    settle();
    const QPointF start = fit->shownInWindow(w.pbStart, QPointF(w.pbStart->rect().center()) + QPointF(0.5, 0.5));
    mouse(w, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, start, Qt::NoButton);
    report["startedByClick"] = w.pbStart->text() == "Stop" && w.TimerAuto.isOn();
    report["startAt"] = QJsonObject{{"x", start.x()}, {"y", start.y()}};

    // A drag of the Atmo slider's handle to the shown right end of its track.
    QStyleOptionSlider opt;
    opt.initFrom(w.SliderAtmo);
    opt.orientation = Qt::Horizontal;
    opt.minimum = w.SliderAtmo->minimum();
    opt.maximum = w.SliderAtmo->maximum();
    opt.sliderPosition = opt.sliderValue = w.SliderAtmo->value();
    opt.tickPosition = w.SliderAtmo->tickPosition();
    const QRect handle =
        w.SliderAtmo->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, w.SliderAtmo);
    const QPointF grabAt = fit->shownInWindow(w.SliderAtmo, QPointF(handle.center()) + QPointF(0.5, 0.5));
    const QPointF endAt = fit->shownInWindow(w.SliderAtmo, QPointF(w.SliderAtmo->width() + 20, handle.center().y()));
    mouse(w, QEvent::MouseButtonPress, grabAt, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, (grabAt + endAt) / 2, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, endAt, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, endAt, Qt::NoButton);
    report["atmoAfterDrag"] = w.SliderAtmo->value();

    // The cursor's own coordinates do not change with the picture's scale.
    const QPoint cursor = w.cRed->mapTo(w.surface(), QPoint(0, 0));
    report["cursor"] = QJsonObject{{"x", cursor.x()}, {"y", cursor.y()}};

    // Recording makes the window 900 high; stopping returns it to 800.
    w.setHeight(900);
    settle();
    report["recording"] = state(w, *fit);
    w.setHeight(800);
    settle();
    report["afterRecording"] = state(w, *fit);

    std::printf("PROBE %s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return 0;
}

// ---- The tests: start a child per screen -------------------------------------

struct Screen {
    const char* name;
    int width, height;
    const char* scaleFactor; // QT_SCALE_FACTOR, "" for none
};

QJsonObject probe(const Screen& s, QTemporaryDir& dir) {
    const QString config = dir.filePath(QString("%1.json").arg(s.name));
    QFile f(config);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{QJsonObject{{"name", "probe"},
                                                                         {"x", 0},
                                                                         {"y", 0},
                                                                         {"width", s.width},
                                                                         {"height", s.height},
                                                                         {"logicalDpi", 96},
                                                                         {"logicalBaseDpi", 96},
                                                                         {"dpr", 1}}}}})
                .toJson());
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert(kChildVar, dir.filePath(QString("%1.png").arg(s.name)));
    env.remove("QT_SCALE_FACTOR");
    if (*s.scaleFactor) env.insert("QT_SCALE_FACTOR", s.scaleFactor);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "probe did not finish";
        return {};
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("PROBE ")) return QJsonDocument::fromJson(line.mid(6)).object();
    ADD_FAILURE() << "no report from the probe: " << p.readAllStandardError().toStdString();
    return {};
}

QRect rectOf(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
}

// The window lies inside the available area and shows its whole surface at a
// factor of at least 0.6: scaled only as far as it must, or at 0.6 with the rest scrolling.
void expectFits(const QJsonObject& st, double zoom) {
    const QRect avail = rectOf(st["available"]);
    const QRect frame = rectOf(st["frame"]);
    const double f = st["factor"].toDouble();
    EXPECT_TRUE(avail.contains(frame)) << "window " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                       << frame.height() << " in " << avail.width() << "x" << avail.height();
    EXPECT_GE(frame.x(), 0);
    EXPECT_GE(frame.y(), 0);
    EXPECT_GE(f, ScreenFit::kMinimumFactor);
    EXPECT_LE(f, std::min(1.0, zoom) + 1e-9);
    const int bar = st["menuBar"].toInt();
    const int needW = int(std::ceil(1100 * f)), needH = int(std::ceil(st["surfaceHeight"].toInt() * f)) + bar;
    if (f > ScreenFit::kMinimumFactor) {
        // Everything is shown: the window is the scaled surface plus the menu bar.
        EXPECT_EQ(frame.size(), QSize(needW, needH));
        EXPECT_FALSE(st["scrolls"].toBool());
        // Not smaller than it must be: one side fills the room (or no scaling was needed).
        if (f < std::min(1.0, zoom) - 1e-9) {
            EXPECT_TRUE(std::abs(frame.width() - avail.width()) <= 1 || std::abs(frame.height() - avail.height()) <= 1);
        }
    } else {
        EXPECT_TRUE(st["scrolls"].toBool() || (frame.width() >= needW && frame.height() >= needH));
    }
    EXPECT_EQ(st["scaled"].toBool(), f < 1.0);
}

class FitOnScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(FitOnScreen, WholeWindowInsideScaledSharplyAndClicksLandWhereShown) {
    const Screen& s = GetParam();
    QTemporaryDir dir;
    const QJsonObject r = probe(s, dir);
    ASSERT_FALSE(r.isEmpty());
    const double zoom =
        *s.scaleFactor && QByteArray(s.scaleFactor).toDouble() < 1 ? QByteArray(s.scaleFactor).toDouble() : 1.0;
    {
        SCOPED_TRACE("stopped, 800 high");
        expectFits(r["stopped"].toObject(), zoom);
    }
    {
        SCOPED_TRACE("recording, 900 high");
        expectFits(r["recording"].toObject(), zoom);
        EXPECT_LE(r["recording"]["factor"].toDouble(), r["stopped"]["factor"].toDouble());
    }
    {
        SCOPED_TRACE("after the recording");
        expectFits(r["afterRecording"].toObject(), zoom);
        EXPECT_DOUBLE_EQ(r["afterRecording"]["factor"].toDouble(), r["stopped"]["factor"].toDouble());
    }

    // The shown picture is the full-size one at the shown size: close to it,
    // and far closer than the same picture moved by a few pixels.
    const QJsonObject pic = r["picture"].toObject();
    EXPECT_GT(pic["width"].toInt(), 600);
    EXPECT_LT(pic["mean"].toDouble(), 6.0) << "mean difference per channel";
    EXPECT_LT(pic["off"].toDouble(), 0.03) << "share of clearly different pixels";
    EXPECT_GT(pic["movedMean"].toDouble(), 2 * pic["mean"].toDouble());

    // Input lands where it is shown; the window's own coordinates are untouched.
    EXPECT_TRUE(r["startedByClick"].toBool());
    EXPECT_EQ(r["atmoAfterDrag"].toInt(), 100);
    EXPECT_EQ(r["cursor"]["x"].toInt(), 587);
    EXPECT_EQ(r["cursor"]["y"].toInt(), 38);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FitOnScreen,
    ::testing::Values(Screen{"Laptop1366x768", 1366, 768, ""}, Screen{"Panel1280x720", 1280, 720, ""},
                      Screen{"Netbook1024x600", 1024, 600, ""}, Screen{"Tiny800x480", 800, 480, ""},
                      Screen{"Full1920x1080At125", 1920, 1080, "1.25"}, Screen{"Wide2732x1536At200", 2732, 1536, "2"},
                      Screen{"Uhd3840x2160At200", 3840, 2160, "2"}, Screen{"Full1920x1080At085", 1920, 1080, "0.85"}),
    [](const auto& screen) { return std::string(screen.param.name); });

TEST(FitFactor, ScalesOnlyAsFarAsTheRoomNeedsAndNeverBelowTheMinimum) {
    struct Case {
        QSize room;
        int height;
        double zoom;
        double factor;
    };
    const Case cases[] = {
        {{1920, 1059}, 800, 1.0, 1.0},         // fits: unscaled
        {{1100, 800}, 800, 1.0, 1.0},          // exactly fits
        {{1366, 747}, 800, 1.0, 747.0 / 800},  // height decides
        {{1366, 747}, 900, 1.0, 747.0 / 900},  // taller while recording
        {{880, 1000}, 800, 1.0, 0.8},          // width decides
        {{1920, 1059}, 800, 0.85, 0.85},       // the user's own factor below 1
        {{1024, 579}, 800, 0.85, 579.0 / 800}, // room is smaller still
        {{800, 459}, 800, 1.0, 0.6},           // below the minimum: keep 0.6
        {{1536, 843}, 900, 1.0, 843.0 / 900},  // 125 % on a 1920 x 1080 panel, recording
        {{1100, 799}, 800, 1.0, 799.0 / 800},  // one row short is a real scale
        {{1100, 1000}, 800, 0.9995, 1.0},      // a factor within rounding of 1 is none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1x%2 for %3").arg(c.room.width()).arg(c.room.height()).arg(c.height).toStdString());
        EXPECT_NEAR(ScreenFit::factorFor(QSize(1100, c.height), c.room, c.zoom), c.factor, 1e-9);
    }
}

TEST(FitFactor, OnlyAScaleFactorBelowOneIsTakenFromTheEnvironment) {
    struct Case {
        const char* value;
        double zoom;
        bool removed;
    };
    const Case cases[] = {{"0.85", 0.85, true}, {"0.6", 0.6, true},  {"1.25", 1.0, false},
                          {"2", 1.0, false},    {"abc", 1.0, false}, {"-1", 1.0, false}};
    const QByteArray saved = qgetenv("QT_SCALE_FACTOR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        qputenv("QT_SCALE_FACTOR", c.value);
        EXPECT_DOUBLE_EQ(ScreenFit::takeDownScaleFromEnvironment(), c.zoom);
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_SCALE_FACTOR"), !c.removed);
    }
    qunsetenv("QT_SCALE_FACTOR");
    EXPECT_DOUBLE_EQ(ScreenFit::takeDownScaleFromEnvironment(), 1.0);
    if (!saved.isEmpty()) qputenv("QT_SCALE_FACTOR", saved);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVar)) return runProbe(qEnvironmentVariable(kChildVar));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
