#include "ui/keyboard.h"

#include "banks/bank_table.h"
#include "engine/main_window.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace sonoquill {

namespace {

// A bright outline around the focused control, drawn above everything and
// transparent to the mouse. Fusion's own focus marks are too faint to be
// found on the window's dark circuit-board backdrop.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setObjectName("focusRing");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    static constexpr int kMargin = 3;

    void follow(QWidget* c) {
        const QPoint at = c->mapTo(parentWidget(), QPoint(0, 0));
        setGeometry(QRect(at, c->size()).adjusted(-kMargin, -kMargin, kMargin, kMargin));
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor("#F5A300"), 2));
        g.setBrush(Qt::NoBrush);
        g.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

class KeyboardHandler : public QObject {
public:
    KeyboardHandler(main& w, FocusRing* ring) : QObject(&w), w_(w), ring_(ring) { setObjectName("keyboard"); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* c = static_cast<QWidget*>(o);
        switch (e->type()) {
        case QEvent::FocusIn:
            ring_->follow(c);
            reveal(c);
            break;
        case QEvent::FocusOut: ring_->hide(); break;
        case QEvent::Move:
        case QEvent::Resize:
            if (c->hasFocus()) ring_->follow(c);
            break;
        case QEvent::Hide:
            if (c->hasFocus()) ring_->hide();
            break;
        case QEvent::KeyPress: return press(c, static_cast<QKeyEvent*>(e));
        default: break;
        }
        return false;
    }

private:
    // Where the window is shown at its smallest scale and the rest scrolls,
    // the focused control is scrolled into view.
    void reveal(QWidget* c) {
        QGraphicsProxyWidget* proxy = w_.surface()->graphicsProxyWidget();
        if (!proxy || !proxy->scene() || proxy->scene()->views().isEmpty()) return;
        const QRectF onSurface(c->mapTo(w_.surface(), QPoint(0, 0)), QSizeF(c->size()));
        proxy->scene()->views().first()->ensureVisible(proxy->mapRectToScene(onSurface), 8, 8);
    }

    // Tab and Shift+Tab walk the controls a person uses and wrap around at
    // both ends. Qt's own walk wraps only in a plain window: in the scaled
    // window the controls sit in a graphics scene, whose walk stops at the
    // last one, so the walk is ours at every size.
    bool walk(QWidget* c, QKeyEvent* k) {
        if (k->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) return false;
        const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
        const QList<QWidget*> order = focusOrder(w_);
        const qsizetype at = order.indexOf(c);
        if (at < 0) return false;
        for (qsizetype step = 1; step <= order.size(); ++step) {
            QWidget* next = order[(at + (back ? order.size() - step : step)) % order.size()];
            if (next->isVisible() && next->isEnabled()) {
                next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                return true;
            }
        }
        return true;
    }

    bool press(QWidget* c, QKeyEvent* k) {
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) return walk(c, k);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        const bool space = k->key() == Qt::Key_Space;
        if (k->modifiers() & ~Qt::KeypadModifier) return false;
        if (auto* b = qobject_cast<QPushButton*>(c)) {
            // Space presses a push button on its own; Enter does so only for a
            // default button, and neither of the window's buttons is one.
            if (!enter) return false;
            if (!k->isAutoRepeat()) b->click();
            return true;
        }
        if (c == w_.cRecordTaste && (enter || space)) {
            // The record button is a picture that reacts to a mouse press; a
            // key presses it where a click would, at its centre.
            if (!k->isAutoRepeat()) w_.cRecordTaste_MouseDown(c->width() / 2, c->height() / 2);
            return true;
        }
        return false;
    }

    main& w_;
    FocusRing* ring_;
};

} // namespace

QList<QWidget*> focusOrder(main& w) {
    QList<QWidget*> order{w.pbStart};
    for (int b = 0; b < BankCount; ++b) order << w.*bankRow(b).slider;
    order << w.SliderSound << w.SliderTempo << w.SliderVolume << w.cRecordTaste << w.pbBeenden;
    return order;
}

void setUpKeyboard(main& w) {
    // No control takes the focus unless it is one a person uses; the bank
    // popups right of the window and the graph's sliders below it would
    // otherwise be reached by Tab without being seen.
    for (const QString& name : w.controlNames())
        if (QWidget* c = w.control(name)) c->setFocusPolicy(Qt::NoFocus);

    auto* ring = new FocusRing(w.surface());
    auto* keys = new KeyboardHandler(w, ring);
    const QList<QWidget*> order = focusOrder(w);
    for (QWidget* c : order) {
        c->setFocusPolicy(Qt::StrongFocus);
        c->installEventFilter(keys);
    }
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace sonoquill
