#pragma once
// The few control kinds Qt does not have as such: picture canvases whose
// backdrop is a shared Picture object, filled ovals, and group boxes that
// report mouse presses.
#include "platform/resources.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

namespace sonoquill {

// Sets a label's text only when it differs, so a tick that shows the same
// value again neither re-lays out nor repaints the label.
inline void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

using MouseDownHandler = std::function<bool(int x, int y)>;
using PaintHandler = std::function<void(QPainter&)>;

class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);
    // The canvas shows exactly this object; shows(p) compares identity.
    void setBackdrop(const Picture* p);
    const Picture* backdrop() const { return backdrop_; }
    bool shows(const Picture* p) const { return backdrop_ == p; }
    void setPaintHandler(PaintHandler h) { paint_ = std::move(h); }
    void setMouseDownHandler(MouseDownHandler h) { mouseDown_ = std::move(h); }
    // "Repaint without erasing the background first".
    void invalidate() { update(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    const Picture* backdrop_ = nullptr;
    PaintHandler paint_;
    MouseDownHandler mouseDown_;
};

class Oval : public QWidget {
    Q_OBJECT
public:
    explicit Oval(QWidget* parent = nullptr);
    QColor fillColor() const { return fill_; }
    // Each setter repaints only when something changed: the frame tick sets
    // the same colours ten times a second.
    void setFillColor(const QColor& c) {
        if (c == fill_) return;
        fill_ = c;
        update();
    }
    QColor borderColor() const { return border_; }
    void setBorderColor(const QColor& c) {
        if (c == border_) return;
        border_ = c;
        update();
    }
    int borderWidth() const { return borderWidth_; }
    void setBorderWidth(int w) {
        if (w == borderWidth_) return;
        borderWidth_ = w;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_ = Qt::white;
    QColor border_ = Qt::white;
    int borderWidth_ = 0;
};

class GroupBox : public QFrame {
    Q_OBJECT
public:
    explicit GroupBox(QWidget* parent = nullptr);
    void setMouseDownHandler(MouseDownHandler h) { mouseDown_ = std::move(h); }
    // A control that belongs to this box but is placed outside it (it sticks
    // out of the box's frame) is shown and hidden together with the box.
    void addFollower(QWidget* w) { followers_.push_back(w); }
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    MouseDownHandler mouseDown_;
    std::vector<QWidget*> followers_;
};

// The window's drawing surface: background colour and backdrop picture.
class Surface : public QWidget {
    Q_OBJECT
public:
    explicit Surface(QWidget* parent = nullptr);
    void setBackdrop(const Picture* p) {
        backdrop_ = p;
        update();
    }
    const Picture* backdrop() const { return backdrop_; }
    void setBackgroundColor(const QColor& c) {
        background_ = c;
        // An opaque fill covers the whole surface: Qt then paints nothing
        // beneath it (the window behind) when the cursor's few pixels change.
        setAttribute(Qt::WA_OpaquePaintEvent, c.alpha() == 255);
        update();
    }
    QColor backgroundColor() const { return background_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const Picture* backdrop_ = nullptr;
    QColor background_;
};

} // namespace sonoquill
