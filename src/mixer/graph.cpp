// The decorative oscilloscope below the window's visible area.
#include "engine/main_window.h"

#include <QPainter>
#include <cmath>

namespace sonoquill {

void main::GraphCanvas_Paint(QPainter& g) {
    DrawBlack(g);
    DrawSineWave(g);
}

void main::DrawBlack(QPainter& g) {
    const int w = GraphCanvas->width(), h = GraphCanvas->height();
    const int mid = h / 2;
    g.fillRect(QRectF(1, 1, w - 1, h - 1), QColor("#000000"));
    // When stopped, the midline is drawn black on the black fill, so it disappears.
    g.setPen(QPen(composerRunning() ? QColor("#00C8FF") : QColor("#000000"), 1));
    g.drawLine(QPointF(0, mid), QPointF(w, mid));
    g.setPen(QPen(GraphCanvas->palette().color(QPalette::WindowText), 1));
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(0, 0, w - 1, h - 1));
}

void main::DrawSineWave(QPainter& g) {
    // Each amplitude step is 0.4 px: a value of 50 gives a peak of 20 px above and below the
    // centre.
    const double a = AmplitudeSlider->value() * 0.4;
    // The slider value is taken as tenths of a degree per pixel: a value of 100 gives 0.1745 rad
    // per pixel, one period about every 36 px.
    const double k = FrequencySlider->value() * 0.01745329 / 10;
    const double o = HorizontalSlider->value();
    const double c = GraphCanvas->height() / 2.0;
    g.setPen(QPen(composerRunning() ? QColor("#00FF5A") : QColor("#000000"), 1));
    int prevY = 0;
    for (int x = 0; x <= width(); ++x) {
        const int y = static_cast<int>(-a * std::sin((x - o) * k) + c);
        g.drawLine(QPointF(x - 1, prevY), QPointF(x, y));
        prevY = y;
    }
}

// setValue clamps the random value to the slider's range, whose maximum follows the master volume.
void main::graphRandom() { AmplitudeSlider->setValue(int(platform_.random.uniform(0, 100))); }

void main::TimerHorizont_Action(Timer&) {
    const int v = HorizontalSlider->value();
    // Moves the wave one pixel per tick and wraps from 288 to 0; a changed value also repaints
    // through HorizontalSlider_ValueChanged.
    HorizontalSlider->setValue(v + 1 > 288 ? 0 : v + 1);
    GraphCanvas->invalidate();
}

void main::TimerAmplitude_Action(Timer&) { graphRandom(); }

void main::FrequencySlider_ValueChanged(QSlider*) { GraphCanvas->invalidate(); }
void main::AmplitudeSlider_ValueChanged(QSlider*) { GraphCanvas->invalidate(); }
void main::HorizontalSlider_ValueChanged(QSlider*) { GraphCanvas->invalidate(); }

} // namespace sonoquill
