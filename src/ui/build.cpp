// Builds the window's controls from the tables, in stacking order.
#include "ui/control_table.h"

#include "engine/board.h"
#include "platform/translated.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace sonoquill {

struct ControlBuilder {
    main& w;

    QRect windowRect(QWidget* c) const {
        if (c == w.surface_) return QRect(0, 0, board::kWindowWidth, board::kFullHeight);
        return QRect(c->mapTo(w.surface_, QPoint(0, 0)), c->size());
    }

    // Qt clips a child to its parent. A control that sticks out of its
    // logical parent (a caption over its digit's top edge, a label left of its
    // group box) is placed in the nearest ancestor that holds it whole, and
    // still follows the visibility of the group box it belongs to.
    QWidget* qtParentFor(const ControlRow& r, QWidget* logical) const {
        const QRect mine(r.left, r.top, r.width, r.height);
        QWidget* p = logical;
        while (p != w.surface_ && !windowRect(p).contains(mine)) p = p->parentWidget();
        return p;
    }

    QFont fontFor(const ControlRow& r) const {
        QFont f = QApplication::font();
        const QString family = QString::fromUtf8(r.font).trimmed();
        if (family == "Courier") {
            f.setFamilies({"Courier", "Courier New", "DejaVu Sans Mono", "Liberation Mono"});
            f.setStyleHint(QFont::TypeWriter);
        } else if (family != "System") {
            // Named display fonts fall back to the system's sans-serif.
            f.setFamilies({family, QApplication::font().family()});
        }
        // The layout's point sizes are pixel sizes on the 1100-pixel board.
        f.setPixelSize(r.size > 0 ? r.size : kDefaultFontSize);
        f.setBold(r.bold);
        return f;
    }

    static void setTextColour(QWidget* c, const char* colour) {
        if (!colour) return;
        QPalette pal = c->palette();
        pal.setColor(QPalette::WindowText, QColor(colour));
        pal.setColor(QPalette::Text, QColor(colour));
        c->setPalette(pal);
    }

    QWidget* make(const ControlRow& r, QWidget* parent) {
        switch (r.kind) {
        case Kind::Canvas: {
            auto* c = new Canvas(parent);
            if (*r.text) c->setBackdrop(w.resources().picture(QString::fromUtf8(r.text)));
            return c;
        }
        case Kind::Oval: {
            auto* o = new Oval(parent);
            o->setFillColor(QColor(r.colour));
            o->setBorderColor(QColor("#FFFFFF"));
            o->setBorderWidth(0);
            return o;
        }
        case Kind::Label: {
            auto* l = new QLabel(parent);
            translated::set(l, "text", r.text);
            l->setFont(fontFor(r));
            l->setAlignment(r.align | Qt::AlignVCenter);
            l->setAttribute(Qt::WA_TranslucentBackground);
            l->setTextFormat(Qt::PlainText);
            setTextColour(l, r.colour);
            return l;
        }
        case Kind::Slider: {
            auto* s = new QSlider(Qt::Horizontal, parent);
            s->setRange(r.minimum, r.maximum);
            s->setValue(r.value);
            s->setSingleStep(r.lineStep);
            s->setPageStep(r.pageStep);
            s->setTracking(true);
            s->setTickPosition(r.ticks ? QSlider::TicksBelow : QSlider::NoTicks);
            if (r.ticks) s->setTickInterval(r.pageStep > 0 ? r.pageStep / 2 : 10);
            return s;
        }
        case Kind::PushButton: {
            auto* b = new QPushButton(parent);
            translated::set(b, "text", r.text);
            b->setFont(fontFor(r));
            b->setAutoDefault(false);
            b->setDefault(false);
            return b;
        }
        case Kind::GroupBox: return new GroupBox(parent);
        case Kind::Line: {
            auto* f = new QFrame(parent);
            f->setAutoFillBackground(true);
            QPalette pal = f->palette();
            pal.setColor(QPalette::Window, QColor(r.colour));
            f->setPalette(pal);
            return f;
        }
        case Kind::Popup: {
            auto* p = new QComboBox(parent);
            p->setFont(fontFor(r));
            p->addItem(QString());
            translated::set(p, "itemText0", r.text);
            p->setCurrentIndex(0);
            return p;
        }
        }
        return nullptr;
    }

    void build(const ControlRow& r) {
        QWidget* logical = r.parent ? w.controls_.value(QString::fromUtf8(r.parent)) : w.surface_;
        Q_ASSERT(logical);
        QWidget* parent = qtParentFor(r, logical);
        QWidget* c = make(r, parent);
        const QString name = QString::fromUtf8(r.name);
        c->setObjectName(name);
        const QPoint origin = windowRect(parent).topLeft();
        c->setGeometry(r.left - origin.x(), r.top - origin.y(), r.width, r.height);
        if (r.tooltip) c->setToolTip(QString::fromUtf8(r.tooltip));
        c->raise();
        c->setVisible(r.visible);
        if (parent != logical) {
            // Follow the group box the control belongs to.
            for (QWidget* p = logical; p && p != parent; p = p->parentWidget())
                if (auto* box = qobject_cast<GroupBox*>(p)) {
                    box->addFollower(c);
                    break;
                }
        }
        w.controls_.insert(name, c);
        w.controlOrder_ << name;
        std::visit(
            [&](auto slot) {
                using T = std::remove_pointer_t<std::remove_reference_t<decltype(w.*slot)>>;
                w.*slot = static_cast<T*>(c);
            },
            r.member);
    }
};

void main::buildControls() {
    ControlBuilder b{*this};
    for (const auto& r : boardRows()) b.build(r);
    for (const auto& r : layoutRows()) b.build(r);
    // Controls wholly below the surface's full height are never on screen (the
    // oscilloscope and its sliders, changed 100 times a second while the
    // composer runs): their changes ask for no paint.
    const QRect surface(0, 0, board::kWindowWidth, board::kFullHeight);
    for (QWidget* c : std::as_const(controls_))
        if (!surface.intersects(b.windowRect(c))) c->setUpdatesEnabled(false);
}

} // namespace sonoquill
