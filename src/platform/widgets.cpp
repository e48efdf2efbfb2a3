#include "platform/widgets.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace sonoquill {

Canvas::Canvas(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void Canvas::setBackdrop(const Picture* p) {
    backdrop_ = p;
    update();
}

void Canvas::paintEvent(QPaintEvent*) {
    QPainter g(this);
    // A backdrop is drawn at its own size from the top-left corner, as the
    // layout's sizes were chosen around the pictures.
    if (backdrop_ && !backdrop_->pixmap().isNull()) g.drawPixmap(0, 0, backdrop_->pixmap());
    if (paint_) paint_(g);
}

void Canvas::mousePressEvent(QMouseEvent* e) {
    if (mouseDown_) {
        mouseDown_(int(e->position().x()), int(e->position().y()));
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

Oval::Oval(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void Oval::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    if (borderWidth_ > 0)
        g.setPen(QPen(border_, borderWidth_));
    else
        g.setPen(Qt::NoPen);
    g.setBrush(fill_);
    g.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

GroupBox::GroupBox(QWidget* parent) : QFrame(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void GroupBox::paintEvent(QPaintEvent*) {
    // A quiet rounded panel, like a caption-less group box on a dark desktop theme.
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(255, 255, 255, 46), 1));
    g.setBrush(QColor(255, 255, 255, 14));
    g.drawRoundedRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0), 6, 6);
}

void GroupBox::setVisible(bool visible) {
    QFrame::setVisible(visible);
    for (QWidget* w : followers_) w->setVisible(visible);
}

void GroupBox::mousePressEvent(QMouseEvent* e) {
    if (mouseDown_) {
        mouseDown_(int(e->position().x()), int(e->position().y()));
        e->accept();
        return;
    }
    QFrame::mousePressEvent(e);
}

Surface::Surface(QWidget* parent) : QWidget(parent) {}

void Surface::paintEvent(QPaintEvent* e) {
    // Only the changed part: the cursor's glide changes a few pixels of a
    // window-sized backdrop.
    const QRect r = e->rect();
    QPainter g(this);
    g.fillRect(r, background_);
    if (backdrop_ && !backdrop_->pixmap().isNull()) {
        const QRect source = r & backdrop_->pixmap().rect();
        if (!source.isEmpty()) g.drawPixmap(source.topLeft(), backdrop_->pixmap(), source);
    }
}

} // namespace sonoquill
