#include "platform/frame_pacer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace sonoquill {

namespace {

constexpr int kFallbackLateMs = 11;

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
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread()))
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &FramePacer::releaseIfDue);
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
    if (!holding_) {
        holding_ = true;
        // The fallback, should the loop sleep through the frame boundary; late
        // on purpose, so that a cursor tick that comes anyway gets there first
        // (while the cursor moves the loop wakes every 10 ms at the most).
        const qint64 waitNs = lastPaintNs_ + frameNs - now;
        timer_.start(int(std::max<qint64>(1, (waitNs + 999999) / 1000000)) + kFallbackLateMs);
    }
    return true;
}

void FramePacer::releaseIfDue() {
    if (holding_ && clock_.nsecsElapsed() - lastPaintNs_ >= qint64(frameMs_ * 1e6)) release();
}

void FramePacer::release() {
    if (!holding_) return;
    holding_ = false;
    timer_.stop();
    lastPaintNs_ = clock_.nsecsElapsed();
    ++paints_;
    releasing_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    releasing_ = false;
}

} // namespace sonoquill
