// The level meter strip: five peak samples a second while recording.
#include "engine/main_window.h"

#include "recording/mac_system_recorder.h"

#include <QPainter>

namespace sonoquill {

// The platform's default text form for a double: shortest round-trip digits.
static QString doubleText(double v) { return QString::number(v); }

// Runs only while the recorder records, and appends one level per tick. Peak power in dB maps
// linearly so that -45 dB gives 0 and -5 dB gives 1. Values outside that range are clamped, and
// the result is squared so quiet passages stay low. For example, L = R = -25 dB gives (-25 + 45) /
// 40 = 0.5, which squared is 0.25.
void main::TimerWaveForm_Action(Timer&) {
    if (!recorder || !recorder->IsRecording()) return;
    recorder->UpdateMeters();
    const double L = recorder->PeakPower(0);
    const double R = recorder->PeakPower(1);
    platform_.log.line("L=" + doubleText(L) + " R=" + doubleText(R));
    double level = ((L + R) / 2 + 45) / 40;
    if (level < 0) level = 0;
    if (level > 1) level = 1;
    level = level * level;
    wave.push_back(level);
    // Keeps at most kWavePoints levels by dropping the oldest one, so the strip scrolls left once
    // it is full.
    if (int64_t(wave.size()) > kWavePoints) wave.erase(wave.begin());
    cWaveForm->repaint();
}

// Clears the whole control to transparent, then draws the levels as a green polyline from the left
// edge.
void main::cWaveForm_Paint(QPainter& g) {
    const double W = cWaveForm->width(), H = cWaveForm->height();
    g.setCompositionMode(QPainter::CompositionMode_Clear);
    g.fillRect(QRectF(0, 0, W, H), Qt::transparent);
    g.setCompositionMode(QPainter::CompositionMode_SourceOver);
    g.setPen(QPen(QColor(0, 255, 0), 1));
    // With fewer than two levels there is no segment to draw, but the clear above has already run.
    if (wave.size() < 2) return;
    // The spacing is set for a full buffer of kWavePoints, so a partly filled buffer covers only
    // the left part of the width.
    const double step = W / double(kWavePoints - 1);
    // Level 0 sits on the middle line and level 1 sits two pixels below the top. With H = 100, a
    // level of 0.25 lands at y = 50 - 0.25 * 48 = 38.
    QPointF prev(0, H / 2 - wave[0] * (H / 2 - 2));
    for (size_t i = 1; i < wave.size(); ++i) {
        const QPointF p(double(i) * step, H / 2 - wave[i] * (H / 2 - 2));
        g.drawLine(prev, p);
        prev = p;
    }
}

} // namespace sonoquill
