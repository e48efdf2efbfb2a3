#pragma once
// Paints a window at most once per display frame.
//
// The composer moves its cursor every 5 ms (200 moves a second), and Qt would
// repaint and flush the window after each of them, while the screen shows at
// most one picture per refresh (~60 a second). The pacer sits on the window's
// update requests: the first one after a quiet spell goes through at once,
// later ones within the same frame are held and released together once the
// frame is over — by the first pass of the event loop after the frame
// boundary (the cursor's own ticks wake it anyway, so pacing adds no
// wake-ups), or by a timer when nothing else wakes the loop. Widget positions are untouched (the model moves every 5 ms
// as before); only how often pixels reach the screen changes.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace sonoquill {

class FramePacer : public QObject {
    Q_OBJECT
public:
    // Paces `window` (a top-level widget) at its screen's refresh rate;
    // `refreshHz` > 0 overrides the rate (tests).
    explicit FramePacer(QWidget* window, double refreshHz = 0);

    double frameMs() const { return frameMs_; }
    // Paints let through (each one repaints everything marked dirty since the last).
    uint64_t paints() const { return paints_; }
    // Update requests held back to the next frame.
    uint64_t held() const { return held_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release();
    void releaseIfDue();

    QWidget* window_;
    double frameMs_;
    QElapsedTimer clock_;
    qint64 lastPaintNs_ = -1;
    QTimer timer_;
    bool releasing_ = false;
    bool holding_ = false;
    uint64_t paints_ = 0;
    uint64_t held_ = 0;
};

} // namespace sonoquill
