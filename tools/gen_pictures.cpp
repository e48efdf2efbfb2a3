// Draws every picture Sonoquill shows: the board points, arrows, bulbs,
// status LEDs, the record button, the two circuit-board backdrops and the
// logo. Run from the repository root:
//
//     gen_pictures [output-folder]        (default: resources/pictures)
//
// Everything is drawn with QPainter from fixed numbers and one fixed-seed
// random source, so a rerun writes byte-identical PNG files.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// A tiny deterministic generator (xorshift64*): std:: distributions are not
// guaranteed to give the same numbers on every standard library.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    int below(int n) { return int(next() % uint64_t(n)); }

private:
    uint64_t s_;
};

QString g_outDir = "resources/pictures";
int g_written = 0;

void save(const QImage& img, QString name) {
    if (!name.endsWith(".png")) name += ".png";
    const QString path = g_outDir + "/" + name;
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    ++g_written;
    std::printf("%-22s %4dx%-4d\n", qPrintable(name), img.width(), img.height());
}

QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

// Separable box blur, three passes approximate a gaussian. Works on
// premultiplied ARGB so glows fade to transparent without dark fringes.
void blur(QImage& img, int radius, int passes = 3) {
    if (radius < 1) return;
    const int w = img.width(), h = img.height();
    std::vector<float> buf(size_t(w) * h * 4), tmp(buf.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            float* p = &buf[(size_t(y) * w + x) * 4];
            p[0] = qAlpha(line[x]);
            p[1] = qRed(line[x]);
            p[2] = qGreen(line[x]);
            p[3] = qBlue(line[x]);
        }
    }
    auto pass = [&](std::vector<float>& src, std::vector<float>& dst, bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        const float norm = 1.0f / float(2 * radius + 1);
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> size_t {
                i = std::clamp(i, 0, n - 1);
                return horizontal ? (size_t(l) * w + i) * 4 : (size_t(i) * w + l) * 4;
            };
            float acc[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i)
                for (int c = 0; c < 4; ++c) acc[c] += src[at(i) + c];
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < 4; ++c) dst[at(i) + c] = acc[c] * norm;
                for (int c = 0; c < 4; ++c) acc[c] += src[at(i + radius + 1) + c] - src[at(i - radius) + c];
            }
        }
    };
    for (int p = 0; p < passes; ++p) {
        pass(buf, tmp, true);
        pass(tmp, buf, false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float* p = &buf[(size_t(y) * w + x) * 4];
            auto c = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int a = c(p[0]);
            line[x] = qRgba(std::min(c(p[1]), a), std::min(c(p[2]), a), std::min(c(p[3]), a), a);
        }
    }
}

// ---------------------------------------------------------------- points

// A glossy dome: dark rim, a body lit from the upper left, a soft specular
// highlight and a faint bounce light at the bottom. Used for the board
// points (24 px) and, squeezed, the small status LEDs.
void drawDome(QPainter& p, const QRectF& r, const QColor& base, double glow) {
    const QPointF c = r.center();
    const double rx = r.width() / 2, ry = r.height() / 2;

    // Thin dark outline so light points still separate from light traces.
    p.setPen(Qt::NoPen);
    p.setBrush(mix(base, QColor(0, 0, 0), 0.62));
    p.drawEllipse(r);

    // Body.
    const QRectF body = r.adjusted(0.9, 0.9, -0.9, -0.9);
    QRadialGradient g(QPointF(c.x() - rx * 0.28, c.y() - ry * 0.32), std::max(rx, ry) * 1.15,
                      QPointF(c.x() - rx * 0.3, c.y() - ry * 0.38));
    g.setColorAt(0.0, mix(base, QColor(255, 255, 255), 0.55 + 0.2 * glow));
    g.setColorAt(0.35, mix(base, QColor(255, 255, 255), 0.08 * (1 + glow)));
    g.setColorAt(0.75, base);
    g.setColorAt(1.0, mix(base, QColor(0, 0, 0), 0.45 - 0.15 * glow));
    p.setBrush(g);
    p.drawEllipse(body);

    // Bounce light along the lower edge.
    QRadialGradient b(QPointF(c.x(), c.y() + ry * 0.75), rx * 0.75);
    b.setColorAt(0.0, withAlpha(mix(base, QColor(255, 255, 255), 0.5), 0.45));
    b.setColorAt(1.0, withAlpha(base, 0.0));
    p.setBrush(b);
    p.drawEllipse(body);

    // Specular highlight: a soft white ellipse in the upper left.
    const QRectF hl(c.x() - rx * 0.62, c.y() - ry * 0.74, rx * 0.9, ry * 0.62);
    QRadialGradient s(hl.center(), hl.width() / 2);
    s.setColorAt(0.0, QColor(255, 255, 255, 235));
    s.setColorAt(0.55, QColor(255, 255, 255, 90));
    s.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(s);
    p.drawEllipse(hl);
}

QImage point(const QColor& base, double glow) {
    QImage img = blank(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (glow > 0) {
        // A lit point throws a faint halo into the last pixel of its square.
        QRadialGradient h(QPointF(12, 12), 12);
        h.setColorAt(0.80, withAlpha(base, 0.55 * glow));
        h.setColorAt(1.0, withAlpha(base, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(h);
        p.drawEllipse(QRectF(0, 0, 24, 24));
        drawDome(p, QRectF(1.2, 1.2, 21.6, 21.6), base, glow);
    } else {
        drawDome(p, QRectF(0.6, 0.6, 22.8, 22.8), base, glow);
    }
    return img;
}

// The dark pad: nearly black, but with a light rim and a dim reflection so it
// still reads as a point on the navy board.
QImage blackPoint() {
    QImage img = blank(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient rim(0, 0, 24, 24);
    rim.setColorAt(0.0, QColor(190, 206, 222));
    rim.setColorAt(1.0, QColor(92, 110, 132));
    p.setBrush(rim);
    p.drawEllipse(QRectF(0.6, 0.6, 22.8, 22.8));
    QRadialGradient g(QPointF(9, 8.5), 14);
    g.setColorAt(0.0, QColor(58, 66, 78));
    g.setColorAt(0.6, QColor(22, 26, 33));
    g.setColorAt(1.0, QColor(8, 10, 14));
    p.setBrush(g);
    p.drawEllipse(QRectF(2.0, 2.0, 20.0, 20.0));
    QRadialGradient s(QPointF(8.6, 7.6), 5);
    s.setColorAt(0.0, QColor(255, 255, 255, 120));
    s.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(s);
    p.drawEllipse(QRectF(3.6, 3.2, 10, 8));
    return img;
}

// ---------------------------------------------------------------- arrows

// A rounded block arrow pointing right in a 24x24 box; rotated for the others.
QPainterPath arrowPath() {
    QPainterPath a;
    a.moveTo(3.0, 9.2);
    a.lineTo(11.5, 9.2);
    a.lineTo(11.5, 4.0);
    a.lineTo(21.2, 12.0);
    a.lineTo(11.5, 20.0);
    a.lineTo(11.5, 14.8);
    a.lineTo(3.0, 14.8);
    a.closeSubpath();
    return a;
}

QImage arrow(double degrees, const QColor& light, const QColor& dark) {
    QImage img = blank(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(12, 12);
    p.rotate(degrees);
    p.translate(-12, -12);
    const QPainterPath a = arrowPath();
    // Soft dark shadow keeps the arrow visible on light and dark ground.
    p.setPen(QPen(withAlpha(QColor(0, 0, 0), 0.55), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(a);
    // Shading is in the arrow's own frame, so every direction is lit the
    // same way relative to its tip: bright spine, darker flanks.
    QLinearGradient g(0, 4, 0, 20);
    g.setColorAt(0.0, mix(light, QColor(255, 255, 255), 0.45));
    g.setColorAt(0.45, light);
    g.setColorAt(1.0, dark);
    p.setPen(QPen(mix(dark, QColor(0, 0, 0), 0.35), 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(a);
    return img;
}

// ---------------------------------------------------------------- bulb

QImage bulb(bool on) {
    QImage img = blank(80, 84);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(40, 32); // centre of the glass sphere
    const double r = 22;

    if (on) {
        QImage glow = blank(80, 84);
        {
            QPainter gp(&glow);
            gp.setRenderHint(QPainter::Antialiasing);
            QRadialGradient g(c, 40);
            g.setColorAt(0.0, QColor(255, 226, 120, 230));
            g.setColorAt(0.45, QColor(255, 190, 70, 120));
            g.setColorAt(1.0, QColor(255, 160, 40, 0));
            gp.setPen(Qt::NoPen);
            gp.setBrush(g);
            gp.drawEllipse(c, 40, 40);
        }
        p.drawImage(0, 0, glow);
    }

    // Glass: sphere plus a neck narrowing towards the screw base.
    QPainterPath glass;
    glass.addEllipse(c, r, r);
    QPainterPath neck;
    neck.moveTo(c.x() - 17, c.y() + 14);
    neck.cubicTo(c.x() - 12, c.y() + 24, c.x() - 10, c.y() + 26, c.x() - 10, c.y() + 33);
    neck.lineTo(c.x() + 10, c.y() + 33);
    neck.cubicTo(c.x() + 10, c.y() + 26, c.x() + 12, c.y() + 24, c.x() + 17, c.y() + 14);
    neck.closeSubpath();
    glass = glass.united(neck);

    QRadialGradient gg(QPointF(c.x() - 7, c.y() - 8), 34);
    if (on) {
        gg.setColorAt(0.0, QColor(255, 255, 235));
        gg.setColorAt(0.35, QColor(255, 236, 140));
        gg.setColorAt(0.8, QColor(255, 196, 60));
        gg.setColorAt(1.0, QColor(230, 150, 30));
    } else {
        gg.setColorAt(0.0, QColor(236, 240, 244, 235));
        gg.setColorAt(0.4, QColor(176, 186, 196, 215));
        gg.setColorAt(0.85, QColor(112, 122, 134, 220));
        gg.setColorAt(1.0, QColor(84, 92, 104, 230));
    }
    p.setPen(QPen(on ? QColor(200, 130, 30) : QColor(60, 68, 80), 1.2));
    p.setBrush(gg);
    p.drawPath(glass);

    // Filament: two support wires and a little zigzag coil.
    const QColor wire = on ? QColor(255, 250, 220) : QColor(70, 74, 82);
    p.setPen(QPen(on ? QColor(200, 140, 60) : QColor(90, 96, 106), 1.1));
    p.drawLine(QPointF(c.x() - 5, c.y() + 31), QPointF(c.x() - 6, c.y() + 2));
    p.drawLine(QPointF(c.x() + 5, c.y() + 31), QPointF(c.x() + 6, c.y() + 2));
    QPainterPath coil;
    coil.moveTo(c.x() - 6, c.y() + 2);
    for (int i = 1; i <= 8; ++i) coil.lineTo(c.x() - 6 + i * 1.5, c.y() + 2 + ((i % 2) ? -3.0 : 0.0));
    if (on) {
        p.setPen(QPen(QColor(255, 255, 255, 150), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(coil);
    }
    p.setPen(QPen(wire, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(coil);

    // Reflection on the glass.
    p.setPen(Qt::NoPen);
    QPainterPath refl;
    refl.moveTo(c.x() - 15, c.y() - 3);
    refl.cubicTo(c.x() - 16, c.y() - 14, c.x() - 8, c.y() - 19, c.x() - 2, c.y() - 19);
    refl.cubicTo(c.x() - 9, c.y() - 15, c.x() - 12, c.y() - 10, c.x() - 15, c.y() - 3);
    p.setBrush(QColor(255, 255, 255, on ? 190 : 160));
    p.drawPath(refl);

    // Screw base: metal bands and a dark contact at the bottom.
    const double top = c.y() + 33;
    for (int i = 0; i < 4; ++i) {
        const QRectF band(c.x() - 11 + i * 0.4, top + i * 4.0, 22 - i * 0.8, 4.6);
        QLinearGradient m(band.left(), 0, band.right(), 0);
        m.setColorAt(0.0, QColor(96, 100, 108));
        m.setColorAt(0.35, QColor(222, 226, 232));
        m.setColorAt(0.6, QColor(168, 174, 182));
        m.setColorAt(1.0, QColor(84, 88, 96));
        p.setPen(QPen(QColor(58, 62, 70), 0.8));
        p.setBrush(m);
        p.drawRoundedRect(band, 2.2, 2.2);
    }
    QPainterPath tip;
    tip.moveTo(c.x() - 8, top + 16);
    tip.lineTo(c.x() + 8, top + 16);
    tip.cubicTo(c.x() + 6, top + 19.5, c.x() - 6, top + 19.5, c.x() - 8, top + 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 42, 48));
    p.drawPath(tip);
    return img;
}

// ---------------------------------------------------------------- LEDs, record

QImage statusLed(const QColor& base) {
    QImage img = blank(15, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Small dark bezel, then the lens dome inside it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 24, 30, 230));
    p.drawRoundedRect(QRectF(0.5, 0.5, 14, 17), 6.5, 7.5);
    drawDome(p, QRectF(2.0, 2.0, 11.0, 14.0), base, 0.6);
    return img;
}

QImage recordButton(bool on) {
    QImage img = blank(62, 59);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(31, 29.5);

    if (on) {
        QImage glow = blank(62, 59);
        {
            QPainter gp(&glow);
            gp.setRenderHint(QPainter::Antialiasing);
            QRadialGradient g(c, 29.5);
            g.setColorAt(0.55, QColor(255, 40, 30, 200));
            g.setColorAt(1.0, QColor(255, 40, 30, 0));
            gp.setPen(Qt::NoPen);
            gp.setBrush(g);
            gp.drawEllipse(c, 29.5, 29.5);
        }
        p.drawImage(0, 0, glow);
    }

    // Brushed-metal bezel.
    QLinearGradient bz(0, 3, 0, 56);
    bz.setColorAt(0.0, QColor(150, 158, 170));
    bz.setColorAt(0.5, QColor(70, 76, 86));
    bz.setColorAt(1.0, QColor(34, 38, 46));
    p.setPen(QPen(QColor(14, 16, 20), 1.0));
    p.setBrush(bz);
    p.drawEllipse(c, 25.5, 25.5);
    QLinearGradient in(0, 8, 0, 52);
    in.setColorAt(0.0, QColor(24, 26, 32));
    in.setColorAt(1.0, QColor(96, 102, 112));
    p.setPen(Qt::NoPen);
    p.setBrush(in);
    p.drawEllipse(c, 21.5, 21.5);

    // The red cap.
    const QColor base = on ? QColor(255, 36, 28) : QColor(112, 18, 16);
    QRadialGradient g(QPointF(c.x() - 5, c.y() - 6), 24);
    g.setColorAt(0.0, on ? QColor(255, 190, 170) : QColor(176, 64, 58));
    g.setColorAt(0.4, base);
    g.setColorAt(1.0, mix(base, QColor(0, 0, 0), on ? 0.35 : 0.55));
    p.setPen(QPen(mix(base, QColor(0, 0, 0), 0.6), 1.0));
    p.setBrush(g);
    p.drawEllipse(c, 19.0, 19.0);

    QRadialGradient s(QPointF(c.x() - 6, c.y() - 9), 11);
    s.setColorAt(0.0, QColor(255, 255, 255, on ? 200 : 110));
    s.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(s);
    p.drawEllipse(QRectF(c.x() - 16, c.y() - 17, 20, 14));
    return img;
}

// ---------------------------------------------------------------- backdrops

constexpr int kBoardW = 1100, kBoardH = 900;
constexpr int kCols = 7, kRows = 6;
QPointF cellCentre(int i, int j) { return QPointF(87 + 100 * i + 12, 38 + 100 * j + 12); }

// All copper is drawn into its own layer so the lit variant can glow it.
struct Copper {
    QPainterPath traces;     // 2.4 px lines on the board
    QPainterPath thinTraces; // 1.4 px lines in the calm areas
    std::vector<QPointF> vias;
    std::vector<QPointF> smallVias;
};

Copper layoutCopper() {
    Copper c;
    Rng rng(0x50C0A11);

    // Grid traces: every pair of neighbouring points is joined, leaving the
    // pad ring free. Some links take a 45-degree jog instead of a straight
    // run so the board looks routed rather than ruled.
    const double padR = 17;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            const QPointF a = cellCentre(i, j);
            if (i + 1 < kCols) {
                const QPointF b = cellCentre(i + 1, j);
                const double off = (rng.below(3) == 0) ? (rng.below(2) ? 10.0 : -10.0) : 0.0;
                c.traces.moveTo(a.x() + padR, a.y());
                if (off != 0) {
                    c.traces.lineTo(a.x() + 30, a.y());
                    c.traces.lineTo(a.x() + 40, a.y() + off);
                    c.traces.lineTo(b.x() - 40, b.y() + off);
                    c.traces.lineTo(b.x() - 30, b.y());
                }
                c.traces.lineTo(b.x() - padR, b.y());
            }
            if (j + 1 < kRows) {
                const QPointF b = cellCentre(i, j + 1);
                const double off = (rng.below(3) == 0) ? (rng.below(2) ? 10.0 : -10.0) : 0.0;
                c.traces.moveTo(a.x(), a.y() + padR);
                if (off != 0) {
                    c.traces.lineTo(a.x(), a.y() + 30);
                    c.traces.lineTo(a.x() + off, a.y() + 40);
                    c.traces.lineTo(b.x() + off, b.y() - 40);
                    c.traces.lineTo(b.x(), b.y() - 30);
                }
                c.traces.lineTo(b.x(), b.y() - padR);
            }
        }

    // Inside each cell: a short branch from a pad corner to a via, like a
    // component lead; alternating corners keep it from looking tiled.
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            if (i + 1 >= kCols || j + 1 >= kRows) continue;
            if (rng.below(5) < 2) continue;
            const QPointF a = cellCentre(i, j);
            const int corner = rng.below(4);
            const double sx = (corner & 1) ? 1 : -1, sy = (corner & 2) ? 1 : -1;
            QPointF start(a.x() + 12 * sx, a.y() + 12 * sy);
            QPointF mid(a.x() + 26 * sx, a.y() + 26 * sy);
            const bool horiz = rng.below(2);
            QPointF end = horiz ? QPointF(mid.x() + 18 * sx, mid.y()) : QPointF(mid.x(), mid.y() + 18 * sy);
            // Keep branches inside the board area.
            if (end.x() < 70 || end.y() < 16 || end.x() > 730 || end.y() > 585) continue;
            c.traces.moveTo(start);
            c.traces.lineTo(mid);
            c.traces.lineTo(end);
            c.vias.push_back(end);
        }

    // Bus lines leaving the board towards the mixer panel, and a few lines
    // to the bottom edge: fewer and thinner, these areas carry labels.
    for (int j = 0; j < kRows; ++j) {
        const QPointF a = cellCentre(kCols - 1, j);
        const double y = a.y() + ((j % 2) ? 8 : -8);
        c.thinTraces.moveTo(a.x() + padR, a.y());
        c.thinTraces.lineTo(a.x() + 40, a.y());
        c.thinTraces.lineTo(a.x() + 48, y);
        c.thinTraces.lineTo(780 - 4 * j, y);
        c.smallVias.push_back(QPointF(780 - 4 * j, y));
    }
    for (int i = 0; i < kCols; ++i) {
        const QPointF a = cellCentre(i, kRows - 1);
        const double x = a.x() + ((i % 2) ? 8 : -8);
        c.thinTraces.moveTo(a.x(), a.y() + padR);
        c.thinTraces.lineTo(a.x(), a.y() + 36);
        c.thinTraces.lineTo(x, a.y() + 44);
        c.thinTraces.lineTo(x, 596);
        c.smallVias.push_back(QPointF(x, 596));
    }

    // Loose vias in the board's empty spaces.
    for (int k = 0; k < 26; ++k) {
        const int i = rng.below(kCols - 1), j = rng.below(kRows - 1);
        const QPointF a = cellCentre(i, j);
        const QPointF v(a.x() + 50 + rng.range(-14, 14), a.y() + 50 + rng.range(-14, 14));
        c.smallVias.push_back(QPointF(std::round(v.x()), std::round(v.y())));
    }
    return c;
}

struct BoardLook {
    QColor trace, traceThin, pad, padInner, via;
    double glowStrength; // 0 = unpowered
};

void paintCopper(QPainter& p, const Copper& c, const BoardLook& look) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(look.trace, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(c.traces);
    p.setPen(QPen(look.traceThin, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(c.thinTraces);

    // Pad rings round every point position.
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            const QPointF a = cellCentre(i, j);
            p.setPen(QPen(look.pad, 3.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(a, 16.2, 16.2);
            p.setPen(QPen(look.padInner, 1.0));
            p.drawEllipse(a, 13.4, 13.4);
        }
    for (const QPointF& v : c.vias) {
        p.setPen(QPen(look.via, 2.2));
        p.setBrush(QColor(10, 20, 32));
        p.drawEllipse(v, 4.0, 4.0);
    }
    for (const QPointF& v : c.smallVias) {
        p.setPen(QPen(look.traceThin, 1.6));
        p.setBrush(QColor(10, 20, 32));
        p.drawEllipse(v, 2.6, 2.6);
    }
}

QImage backdrop(bool lit) {
    const QColor bg(0x12, 0x25, 0x39);
    QImage img(kBoardW, kBoardH, QImage::Format_ARGB32_Premultiplied);
    img.fill(bg);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // A soft light pool over the board and a darker rim: the eye goes to the
    // points first. The vignette is gentle so the window colour stays #122539
    // where the labels sit.
    {
        QRadialGradient g(QPointF(400, 290), 520);
        g.setColorAt(0.0, lit ? QColor(60, 70, 60, 46) : QColor(40, 80, 110, 38));
        g.setColorAt(1.0, QColor(40, 80, 110, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(0, 0, kBoardW, kBoardH);
        QLinearGradient v(0, 620, 0, 900);
        v.setColorAt(0.0, QColor(0, 0, 0, 0));
        v.setColorAt(1.0, QColor(0, 0, 0, 40));
        p.setBrush(v);
        p.drawRect(0, 600, kBoardW, 300);
    }

    // Faint fibreglass weave: a diagonal hatch at very low contrast.
    p.setPen(QPen(QColor(255, 255, 255, 5), 1.0));
    for (int k = -kBoardH; k < kBoardW; k += 6) p.drawLine(k, 0, k + kBoardH, kBoardH);

    // Mixer panel: a slightly recessed plate with a hairline border.
    {
        const QRectF panel(806, 10, 284, 580);
        p.setPen(QPen(QColor(120, 170, 200, 34), 1.0));
        p.setBrush(QColor(6, 14, 24, 46));
        p.drawRoundedRect(panel, 8, 8);
        for (const QPointF s : {QPointF(816, 20), QPointF(1080, 20), QPointF(816, 580), QPointF(1080, 580)}) {
            p.setPen(QPen(QColor(150, 180, 200, 40), 1.0));
            p.setBrush(QColor(30, 50, 70, 60));
            p.drawEllipse(s, 3.2, 3.2);
        }
    }

    const Copper copper = layoutCopper();
    const BoardLook look =
        lit ? BoardLook{QColor(232, 172, 84, 200),  QColor(220, 160, 80, 120),  QColor(246, 196, 110, 230),
                        QColor(255, 226, 160, 120), QColor(240, 186, 100, 210), 1.0}
            : BoardLook{QColor(54, 112, 128, 150), QColor(54, 112, 128, 80),  QColor(150, 118, 78, 150),
                        QColor(90, 140, 150, 70),  QColor(120, 110, 84, 150), 0.0};

    QImage layer = blank(kBoardW, kBoardH);
    {
        QPainter lp(&layer);
        paintCopper(lp, copper, look);
    }
    if (lit) {
        // Powered copper bleeds light: a wide blurred copy added under the
        // sharp traces, plus a tight one for the hot core.
        QImage wide = layer;
        blur(wide, 7);
        QImage tight = layer;
        blur(tight, 2);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.setOpacity(0.9);
        p.drawImage(0, 0, wide);
        p.setOpacity(0.6);
        p.drawImage(0, 0, tight);
        p.setOpacity(1.0);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        QImage soft = layer;
        blur(soft, 2);
        p.setOpacity(0.5);
        p.drawImage(0, 0, soft);
        p.setOpacity(1.0);
    }
    p.drawImage(0, 0, layer);

    // Silkscreen ticks beside each pad, very faint.
    p.setPen(QPen(QColor(200, 220, 230, lit ? 40 : 26), 1.0));
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            const QPointF a = cellCentre(i, j);
            p.drawLine(QPointF(a.x() - 24, a.y() - 24), QPointF(a.x() - 19, a.y() - 24));
            p.drawLine(QPointF(a.x() - 24, a.y() - 24), QPointF(a.x() - 24, a.y() - 19));
        }
    p.end();

    // Grain: a monochrome speckle in 2x2 cells (finer grain would only add
    // file size, not look), weaker outside the board where labels sit.
    Rng rng(lit ? 0xB0A2D5 : 0xB0A2D3);
    std::vector<int> cell(kBoardW / 2 + 1);
    for (int y = 0; y < kBoardH; ++y) {
        if (y % 2 == 0)
            for (int& n : cell) n = rng.below(5) - 2;
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kBoardW; ++x) {
            const bool calm = x >= 800 || y >= 600;
            const int n = calm ? cell[x / 2] / 2 : cell[x / 2];
            auto ch = [n](int v) { return std::clamp(v + n, 0, 255); };
            line[x] = qRgb(ch(qRed(line[x])), ch(qGreen(line[x])), ch(qBlue(line[x])));
        }
    }
    return img;
}

// ---------------------------------------------------------------- logo

// The logo in a 96-unit square: a navy tile with a small grid of points, a
// sound wave crossing it and a gold quill nib writing the wave.
void drawLogo(QPainter& p, const QRectF& box, bool detailed) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 96.0, box.height() / 96.0);
    p.setRenderHint(QPainter::Antialiasing);

    // Tile.
    QLinearGradient tg(0, 0, 0, 96);
    tg.setColorAt(0.0, QColor(0x1E, 0x3A, 0x58));
    tg.setColorAt(1.0, QColor(0x0C, 0x19, 0x28));
    p.setPen(QPen(QColor(90, 150, 180), 2.0));
    p.setBrush(tg);
    p.drawRoundedRect(QRectF(3, 3, 90, 90), 18, 18);

    // Grid of points: 4x4, one lit green and the red cursor.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const QPointF c(21 + i * 18, 21 + j * 18);
            QColor col(200, 212, 222);
            double r = 3.2;
            if (i == 0 && j == 1) {
                col = QColor(0x3D, 0xFF, 0x16);
                r = 4.4;
            }
            if (i == 3 && j == 0) {
                col = QColor(255, 48, 36);
                r = 4.4;
            }
            QRadialGradient g(QPointF(c.x() - r * 0.35, c.y() - r * 0.4), r * 1.3);
            g.setColorAt(0.0, mix(col, QColor(255, 255, 255), 0.6));
            g.setColorAt(1.0, mix(col, QColor(0, 0, 0), 0.3));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(c, r, r);
        }

    // The sound wave: a damped sine from left to where the nib touches it.
    QPainterPath wave;
    const double y0 = 58;
    for (int k = 0; k <= 60; ++k) {
        const double x = 10 + k;
        const double env = std::sin(M_PI * k / 60.0);
        const double y = y0 - 13 * env * std::sin(k * 0.42);
        if (k == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 200, 220, 90), detailed ? 6.0 : 7.0, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
    p.setPen(QPen(QColor(110, 230, 240), detailed ? 2.6 : 3.4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);

    // Quill nib, tip on the wave's end, body up to the right.
    p.translate(70, 58);
    p.rotate(-45);
    QPainterPath nib;
    nib.moveTo(0, 0);
    nib.cubicTo(5, -6, 11, -11, 12, -22);
    nib.lineTo(12, -34);
    nib.lineTo(-12, -34);
    nib.lineTo(-12, -22);
    nib.cubicTo(-11, -11, -5, -6, 0, 0);
    nib.closeSubpath();
    QLinearGradient ng(-12, 0, 12, 0);
    ng.setColorAt(0.0, QColor(150, 100, 30));
    ng.setColorAt(0.45, QColor(255, 222, 130));
    ng.setColorAt(0.6, QColor(240, 190, 80));
    ng.setColorAt(1.0, QColor(140, 92, 26));
    p.setPen(QPen(QColor(70, 44, 10), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ng);
    p.drawPath(nib);
    // Holder band.
    p.setBrush(QColor(40, 60, 84));
    p.setPen(QPen(QColor(130, 180, 210), 1.2));
    p.drawRoundedRect(QRectF(-13, -44, 26, 11), 3, 3);
    // Slit and breather hole.
    p.setPen(QPen(QColor(70, 44, 10), detailed ? 1.4 : 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -2), QPointF(0, -17));
    p.setBrush(QColor(70, 44, 10));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0, -20), 2.4, 2.4);
    p.restore();
}

QImage logo(int w, int h) {
    // Draw at four times the size and scale down: thin strokes stay crisp.
    const int s = std::min(w, h);
    QImage big = blank(s * 4, s * 4);
    {
        QPainter p(&big);
        drawLogo(p, QRectF(0, 0, s * 4, s * 4), s >= 90);
    }
    const QImage small = big.scaled(s, s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage img = blank(w, h);
    QPainter p(&img);
    p.drawImage((w - s) / 2, (h - s) / 2, small);
    return img;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The desktop's application icons: the same logo at the hicolor theme's
    // sizes, as <dir>/<N>x<N>/apps/<app-id>.png.
    if (argc > 3 && QString::fromLocal8Bit(argv[1]) == "--icons") {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        const QString id = QString::fromLocal8Bit(argv[3]);
        for (int n : {48, 128, 256}) {
            g_outDir = QString("%1/%2x%2/apps").arg(dir).arg(n);
            QDir().mkpath(g_outDir);
            save(logo(n, n), id + ".png");
        }
        std::printf("%d icons written to %s\n", g_written, qPrintable(dir));
        return 0;
    }
    if (argc > 1) g_outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_outDir);

    save(point(QColor(0xE6, 0xEA, 0xEE), 0.0), "white.png");
    save(point(QColor(0x3D, 0xFF, 0x16), 0.8), "green.png");
    save(point(QColor(0xF0, 0x22, 0x18), 0.5), "red.png");
    save(point(QColor(0x24, 0x7C, 0xFF), 0.4), "blue.png");
    save(blackPoint(), "black.png");

    const QColor steel(214, 228, 240), steelDark(110, 134, 156);
    save(arrow(180, steel, steelDark), "pfeil_links.png");
    save(arrow(0, steel, steelDark), "pfeil_rechts.png");
    save(arrow(90, steel, steelDark), "pfeil_runter.png");
    save(arrow(90, QColor(0x3D, 0xFF, 0x16), QColor(0x17, 0x8A, 0x08)), "pfeil_gruen.png");

    save(bulb(false), "birne_aus.png");
    save(bulb(true), "birne_an.png");

    save(backdrop(false), "leiterplatte3");
    save(backdrop(true), "leiterplatte5");

    save(statusLed(QColor(0xF0, 0x22, 0x18)), "red13");
    save(statusLed(QColor(0x3D, 0xFF, 0x16)), "green13");

    save(recordButton(false), "record_off");
    save(recordButton(true), "record_on");

    save(logo(96, 96), "icon96");
    save(logo(63, 61), "LogoLarge");
    save(logo(48, 50), "LogoSmall");

    std::printf("%d pictures written to %s\n", g_written, qPrintable(g_outDir));
    return 0;
}
