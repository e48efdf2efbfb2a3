#pragma once
// Keeps the whole main window on a screen that is smaller than it.
//
// The window is laid out in its own 1100-pixel coordinates and stays so: every
// control keeps its rectangle, lastX/lastY and the board's positions do not
// change. When the screen's available area cannot hold the window with its
// menu bar, the drawing surface is shown through a graphics view that draws
// it scaled down as a whole. The controls stay real widgets: they paint
// through the view's transform at the scaled size (sharp text and lines, not
// a stretched picture of the window) and the view maps every click, drag and
// key back into the window's own coordinates.
//
// Qt itself cannot draw widgets below a device pixel ratio of 1 (QPainter
// clamps the ratio at 1, so a QT_SCALE_FACTOR below 1 shrinks the window but
// not what is painted in it). A factor below 1 asked for through the
// environment is therefore taken over here and applied the same way.
#include <QGraphicsView>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSize>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QWidget;

namespace sonoquill {

class main;

// The view that carries the scaled surface (its own class, so that the screen
// reader support can tell it apart from any other graphics view).
class FitView : public QGraphicsView {
    Q_OBJECT
public:
    using QGraphicsView::QGraphicsView;
};

class ScreenFit : public QObject {
    Q_OBJECT
public:
    // Below this factor text becomes unreadable: the window keeps it and the rest scrolls.
    static constexpr double kMinimumFactor = 0.6;

    // The factor for content of the given size in room of the given size, never
    // above zoom (the user's own down-scaling, 1 for none) or 1, never below the minimum.
    static double factorFor(QSize content, QSize room, double zoom = 1.0);

    // Reads a QT_SCALE_FACTOR below 1 out of the environment, before the
    // application object exists, and returns it (1 when there is none) so that
    // Qt does not try to draw below a ratio of 1.
    static double takeDownScaleFromEnvironment();

    // Fits the window now and whenever its height or the screen changes.
    explicit ScreenFit(main& window, double zoom = 1.0);
    ~ScreenFit() override;

    double factor() const { return factor_; }
    bool scaled() const { return view_ != nullptr; }
    QGraphicsView* view() const { return view_; }

    // Where a point given in a control's own coordinates is shown, in the
    // coordinates of the main window (its top-left corner is 0, 0).
    QPointF shownInWindow(QWidget* control, QPointF local) const;

    // Measures the room, picks the factor, sizes the window and keeps it inside
    // the available area.
    void refit();
    // Centres the window in the available area of its screen (never at a negative position).
    void centre();

private:
    QSize room() const;
    void showDirect();
    void showScaled(double f, QSize viewSize);
    void keepInside();

    main& w_;
    double zoom_;
    double factor_ = 1.0;
    FitView* view_ = nullptr;
    QGraphicsScene* scene_ = nullptr;
    QGraphicsProxyWidget* proxy_ = nullptr;
    bool fitting_ = false;
};

} // namespace sonoquill
