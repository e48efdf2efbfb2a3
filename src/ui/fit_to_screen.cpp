/*
 * Shrinks the main window to fit its screen by moving the drawing surface into a scaling graphics
 * view when the available area is too small, and putting it back as the central widget when it
 * fits. refit is the one entry point: the constructor, the window's height hook and the screen's
 * availableGeometryChanged signal all call it. It measures the room, takes a factor from
 * factorFor, calls showDirect or showScaled, then keepInside. view_, scene_ and proxy_ are created
 * together in showScaled and cleared together in showDirect, so a non-null view_ means the surface
 * lives inside the scene. fitting_ stops refit from re-entering while it resizes the window.
 */
#include "ui/fit_to_screen.h"

#include "engine/main_window.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonoquill {

namespace {

// Height the menu bar takes inside the window (none where it sits at the top of the screen).
int menuBarHeight(main& w) {
    const QMenuBar* bar = w.MainMenuBar;
    const bool inWindow = bar && !bar->isNativeMenuBar() && !bar->isHidden();
    return inWindow ? bar->sizeHint().height() : 0;
}

// Falls back to the primary screen while the window has none; this can still be null, and every
// caller checks for that.
QScreen* screenOf(main& w) {
    if (QScreen* s = w.screen()) return s;
    return QGuiApplication::primaryScreen();
}

} // namespace

// Example: 1100x1100 content in 1100x900 room with zoom 1 gives min(1, 1, 1.0, 0.818) = 0.818; in
// 1100x500 room 0.4545 is raised to kMinimumFactor 0.6. Empty content returns 1 before any
// division by its width or height, and a zoom of 0 or less counts as 1.
double ScreenFit::factorFor(QSize content, QSize room, double zoom) {
    if (content.isEmpty()) return 1.0;
    double f = std::min(
        {1.0, zoom > 0 ? zoom : 1.0, double(room.width()) / content.width(), double(room.height()) / content.height()});
    // A hair below 1 is rounding in the room's size, not a reason to scale.
    if (f > 0.999) f = 1.0;
    return std::max(f, kMinimumFactor);
}

// Only a value that parses and lies strictly between 0 and 1 is removed from the environment and
// returned; empty, non-numeric, zero, negative or values of 1 and above stay in place and give 1.
double ScreenFit::takeDownScaleFromEnvironment() {
    const QByteArray v = qgetenv("QT_SCALE_FACTOR");
    if (v.isEmpty()) return 1.0;
    bool ok = false;
    const double f = v.toDouble(&ok);
    if (!ok || !(f > 0) || f >= 1.0) return 1.0;
    qunsetenv("QT_SCALE_FACTOR");
    return f;
}

ScreenFit::ScreenFit(main& window, double zoom) : QObject(&window), w_(window), zoom_(zoom) {
    setObjectName("ScreenFit");
    // The hook may outlive this object (it goes with the window's children).
    w_.setHeightHook([self = QPointer<ScreenFit>(this)] {
        if (!self) return false;
        self->refit();
        return true;
    });
    // Watches the screen the window is on when this object is built.
    if (QScreen* s = screenOf(w_)) connect(s, &QScreen::availableGeometryChanged, this, [this] { refit(); });
    refit();
}

ScreenFit::~ScreenFit() = default;

QSize ScreenFit::room() const {
    QScreen* s = screenOf(w_);
    // With no screen the room is 2^20 on each side, so factorFor gives 1 and the window is shown
    // unscaled.
    if (!s) return QSize(1 << 20, 1 << 20);
    // A frame drawn by the desktop around the window takes room too (none for this frameless window).
    const QSize frame = w_.frameGeometry().size() - w_.geometry().size();
    return s->availableGeometry().size() - frame - QSize(0, menuBarHeight(w_));
}

void ScreenFit::refit() {
    if (fitting_) return;
    fitting_ = true;
    // The surface keeps its full unscaled size in both modes; only the window around it changes
    // size.
    const QSize content = w_.surface()->size();
    const QSize space = room();
    factor_ = factorFor(content, space, zoom_);
    if (factor_ >= 1.0) {
        showDirect();
    } else {
        // Rounds up so no fraction of a pixel is cut off: 1100x1100 at 0.6 gives 660x660.
        QSize shown(int(std::ceil(content.width() * factor_)), int(std::ceil(content.height() * factor_)));
        // At the smallest factor the rest scrolls: the scroll bar takes its
        // room beside the picture, not from it.
        const int bar = w_.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // A vertical bar widens the window and a horizontal bar heightens it; boundedTo then clips
        // the result to the room.
        if (shown.height() > space.height()) shown.rwidth() += bar;
        if (shown.width() > space.width()) shown.rheight() += bar;
        showScaled(factor_, shown.boundedTo(space));
    }
    keepInside();
    fitting_ = false;
}

void ScreenFit::showDirect() {
    QWidget* surface = w_.surface();
    if (view_) {
        QWidget* focus = surface->focusWidget();
        // Detaches the view without deleting it, and the surface leaves the proxy before it
        // becomes the central widget again; the view is deleted later because this may run inside
        // one of its own events.
        w_.takeCentralWidget();
        proxy_->setWidget(nullptr);
        w_.setCentralWidget(surface);
        surface->show();
        // Reparenting drops the focus, so the control that had it gets it back.
        if (focus) focus->setFocus(Qt::OtherFocusReason);
        view_->deleteLater();
        view_ = nullptr;
        scene_ = nullptr;
        proxy_ = nullptr;
    }
    // The menu bar inside the window takes from its height, so it is added on top of the surface
    // height.
    w_.setFixedSize(surface->width(), surface->height() + menuBarHeight(w_));
}

void ScreenFit::showScaled(double f, QSize viewSize) {
    QWidget* surface = w_.surface();
    if (!view_) {
        QWidget* focus = surface->focusWidget();
        view_ = new FitView;
        view_->setObjectName("fitView");
        view_->setFrameShape(QFrame::NoFrame);
        view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view_->setBackgroundBrush(QColor("#122539"));
        view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The view only carries the surface; the keyboard focus belongs to its controls.
        view_->setFocusPolicy(Qt::StrongFocus);
        scene_ = new QGraphicsScene(view_);
        view_->setScene(scene_);
        // Taking the surface out first keeps setCentralWidget below from deleting it, and a widget
        // must have no parent before the scene can embed it.
        w_.takeCentralWidget();
        surface->setParent(nullptr);
        proxy_ = scene_->addWidget(surface);
        w_.setCentralWidget(view_);
        if (focus) focus->setFocus(Qt::OtherFocusReason);
    }
    // The scene rectangle stays at the unscaled surface size so the scroll range covers the whole
    // surface at any factor.
    scene_->setSceneRect(QRectF(QPointF(0, 0), QSizeF(surface->size())));
    view_->setTransform(QTransform::fromScale(f, f));
    w_.setFixedSize(viewSize.width(), viewSize.height() + menuBarHeight(w_));
}

void ScreenFit::keepInside() {
    QScreen* s = screenOf(w_);
    if (!s) return;
    const QRect avail = s->availableGeometry();
    const QRect frame = w_.frameGeometry();
    // The max keeps the left edge at avail.left when the window is wider than the area. Example:
    // area 0..1919, frame width 1000 at x 1500 gives an upper bound of 920, so the window moves to
    // 920.
    const int x = std::clamp(frame.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height()));
    if (x != frame.x() || y != frame.y()) w_.move(x, y);
}

void ScreenFit::centre() {
    QScreen* s = screenOf(w_);
    if (!s) return;
    const QRect avail = s->availableGeometry();
    const QSize frame = w_.frameGeometry().size();
    // A window larger than the area is pinned to its top-left corner instead of a negative offset.
    w_.move(avail.x() + std::max(0, (avail.width() - frame.width()) / 2),
            avail.y() + std::max(0, (avail.height() - frame.height()) / 2));
}

QPointF ScreenFit::shownInWindow(QWidget* control, QPointF local) const {
    // Scaled case: control to surface, surface to scene through the proxy, scene to viewport
    // through viewportTransform (scale and scroll position), viewport to window.
    if (!view_) return control->mapTo(&w_, local);
    const QPointF onSurface = control->mapTo(w_.surface(), local);
    const QPointF inViewport = view_->viewportTransform().map(proxy_->mapToScene(onSurface));
    return view_->viewport()->mapTo(&w_, inViewport);
}

} // namespace sonoquill
