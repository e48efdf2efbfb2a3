#include "platform/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace sonoquill {

namespace {

double refreshOf(QWidget* window) {
    QScreen* screen = window->screen();
    const double hz = screen ? screen->refreshRate() : 60.0;
    // A screen that reports nonsense gets a common rate.
    return hz >= 20.0 && hz <= 500.0 ? hz : 60.0;
}

} // namespace

FramePacer::FramePacer(QWidget* window, double refreshHz)
    : QObject(window), window_(window), frameMs_(1000.0 / (refreshHz > 0 ? refreshHz : refreshOf(window))) {
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FramePacer::release);
    window->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest || releasing_)
        return QObject::eventFilter(watched, event);
    const qint64 now = clock_.nsecsElapsed();
    const qint64 frameNs = qint64(frameMs_ * 1e6);
    if (lastPaintNs_ < 0 || now - lastPaintNs_ >= frameNs) {
        lastPaintNs_ = now;
        ++paints_;
        return false; // paint now
    }
    // Within the frame that was just painted: hold the request. Qt keeps the
    // dirty region and posts no further request until this one is handled,
    // so all moves of this frame are painted together.
    ++held_;
    if (!timer_.isActive()) {
        const qint64 waitNs = lastPaintNs_ + frameNs - now;
        timer_.start(int(std::max<qint64>(1, (waitNs + 999999) / 1000000)));
    }
    return true;
}

void FramePacer::release() {
    lastPaintNs_ = clock_.nsecsElapsed();
    ++paints_;
    releasing_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    releasing_ = false;
}

} // namespace sonoquill
