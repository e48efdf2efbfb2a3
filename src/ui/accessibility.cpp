/*
 * Presents the main window to screen readers in a reduced form. A factory installed once with
 * QAccessible makes the interfaces. It picks one by a kind property that setUpAccessibility() sets
 * on chosen objects, or by identity and type for the application and the scaling view. For
 * unmarked objects it returns nullptr, which leaves them to Qt. Containers list only the children
 * that exposedToReader() lets through, and the surface also lists the board as one element.
 * BoardDescription's timer recomputes the board's text and sends a change event only when the text
 * differs. The scaling view and the application's window list are arranged so the scaled surface
 * appears once, under the view.
 */
#include "ui/accessibility.h"

#include "banks/bank_table.h"
#include "engine/board.h"
#include "engine/main_window.h"
#include "ui/control_table.h"
#include "ui/fit_to_screen.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <cmath>

namespace sonoquill {

namespace {

// Marks the objects whose interfaces the factory below makes.
constexpr const char* kKind = "sonoquillAccessible";
// What a marked object is to the screen reader (kept in its kKind property).
enum class AccessibleKind { Board = 1, Surface, Group, Stopwatch, Record, Logo, Donation, Picture };

// Walks up the parents to the main window. When none is found and the widget's top level is
// embedded through a graphics proxy, it goes on from the first view showing that scene. Otherwise
// it gives nullptr, and callers then use defaults or empty lists.
main* windowOf(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* m = qobject_cast<main*>(p)) return m;
    // A surface shown scaled lives in a graphics view inside the window.
    if (QWidget* s = w ? w->window() : nullptr)
        if (QGraphicsProxyWidget* proxy = s->graphicsProxyWidget())
            if (proxy->scene() && !proxy->scene()->views().isEmpty()) return windowOf(proxy->scene()->views().first());
    return nullptr;
}

// Built once, on first call, from the board rows' names. exposedToReader() hides these object
// names, because the board is read as one element instead.
const QSet<QString>& boardNames() {
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const ControlRow& r : boardRows()) s.insert(QString::fromUtf8(r.name));
        return s;
    }();
    return names;
}

// A caption without its colon: "Period:" names the slider "Period".
QString captionName(const QLabel* l) {
    QString t = l->text().trimmed();
    if (t.endsWith(':')) t.chop(1);
    return t;
}

// The board description, when one exists, comes first in the surface's list. Then come the
// children in Qt's child order, minus separate windows, widgets the reader may not see, and
// children without an interface.
QList<QAccessibleInterface*> exposedChildren(main& w, QWidget* container) {
    QList<QAccessibleInterface*> out;
    if (container == w.surface())
        if (BoardDescription* b = boardDescription(w)) out << QAccessible::queryAccessibleInterface(b);
    for (QObject* o : container->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c || c->isWindow() || !exposedToReader(w, c)) continue;
        if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(c)) out << i;
    }
    return out;
}

// The window's surface and its group boxes list only what a person can see and use.
class ContainerAccessible : public QAccessibleWidget {
public:
    ContainerAccessible(QWidget* c, QAccessible::Role role, QString name = QString())
        : QAccessibleWidget(c, role), name_(std::move(name)) {}

    // The list is rebuilt on every call, so counts and indices follow the current visibility.
    // child() and indexOfChild() rely on that same order.
    int childCount() const override { return int(kids().size()); }
    QAccessibleInterface* child(int i) const override {
        const auto k = kids();
        return i >= 0 && i < k.size() ? k[i] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return int(kids().indexOf(const_cast<QAccessibleInterface*>(c)));
    }
    QString text(QAccessible::Text t) const override {
        // The given name is only a fallback, because an accessible name set on the widget wins.
        if (t == QAccessible::Name && !name_.isEmpty() && widget()->accessibleName().isEmpty()) return name_;
        return QAccessibleWidget::text(t);
    }
    // Shown scaled, the surface has no parent widget, so the view showing its scene is reported as
    // its parent. This matches FitViewAccessible's single child.
    QAccessibleInterface* parent() const override {
        // Shown scaled, the surface is carried by the view, not parented to the window.
        if (!widget()->parentWidget())
            if (QGraphicsProxyWidget* proxy = widget()->graphicsProxyWidget())
                if (proxy->scene() && !proxy->scene()->views().isEmpty())
                    return QAccessible::queryAccessibleInterface(proxy->scene()->views().first());
        return QAccessibleWidget::parent();
    }

protected:
    QList<QAccessibleInterface*> kids() const {
        main* w = windowOf(widget());
        return w ? exposedChildren(*w, widget()) : QList<QAccessibleInterface*>();
    }

private:
    QString name_;
};

// The recording stopwatch: one element that reads "Aufnahmedauer" and its time.
class StopwatchAccessible : public QAccessibleWidget {
public:
    explicit StopwatchAccessible(QWidget* box) : QAccessibleWidget(box, QAccessible::StaticText) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        main* w = windowOf(widget());
        if (t == QAccessible::Name) return QCoreApplication::translate("Sonoquill", "Aufnahmedauer");
        // Built from the three time labels joined by colons, so labels showing 01, 02 and 03 read
        // "01:02:03". Without a window only the name is given.
        if ((t == QAccessible::Description || t == QAccessible::Value) && w)
            return w->stu->text() + ":" + w->min->text() + ":" + w->sec->text();
        return QAccessibleWidget::text(t);
    }
};

// A picture that reacts to a click: the record button, the logo, the donation box.
class PressableAccessible : public QAccessibleWidget {
public:
    using Press = void (*)(main&, QWidget*);
    PressableAccessible(QWidget* c, QAccessible::Role role, Press press) : QAccessibleWidget(c, role), press_(press) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        main* w = windowOf(widget());
        // Only the record button takes its name from the record label and gets a state
        // description, read from which picture it shows. The logo and the donation box keep their
        // widget texts.
        if (w && widget() == w->cRecordTaste) {
            if (t == QAccessible::Name) return w->labelRecord->text();
            if (t == QAccessible::Description)
                return w->cRecordTaste->shows(w->resources().record_on())
                           ? QCoreApplication::translate("Sonoquill", "Aufnahme läuft")
                           : QCoreApplication::translate("Sonoquill", "Aufnahme aus");
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action is offered only when a press function was given. Pictures made with
        // nullptr have none.
        if (press_) names << pressAction();
        return names;
    }
    void doAction(const QString& action) override {
        // Any other action, or a missing press function, goes to Qt's default handling.
        if (action != pressAction() || !press_) return QAccessibleWidget::doAction(action);
        if (main* w = windowOf(widget())) press_(*w, widget());
    }

private:
    Press press_;
};

// The graphics view that carries a scaled surface has that surface as its one child.
class FitViewAccessible : public QAccessibleWidget {
public:
    explicit FitViewAccessible(FitView* v) : QAccessibleWidget(v, QAccessible::Client) {}
    QAccessibleInterface* surfaceInterface() const {
        main* w = windowOf(widget());
        return w ? QAccessible::queryAccessibleInterface(w->surface()) : nullptr;
    }
    int childCount() const override { return surfaceInterface() ? 1 : 0; }
    QAccessibleInterface* child(int i) const override { return i == 0 ? surfaceInterface() : nullptr; }
    // Only the surface's own interface counts, at index 0.
    int indexOfChild(const QAccessibleInterface* c) const override { return c && c == surfaceInterface() ? 0 : -1; }
};

// The board: one element instead of forty shapes.
class BoardAccessible : public QAccessibleObject {
public:
    explicit BoardAccessible(BoardDescription* b) : QAccessibleObject(b), b_(b) {}
    // Reports the surface as its parent, matching exposedChildren, which lists the board under the
    // surface.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(b_->window().surface());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return BoardDescription::name();
        if (t == QAccessible::Description) return b_->description();
        return QString();
    }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }
    QRect rect() const override {
        // The grid of points, from the first column's and row's points to the
        // last ones, with a half step's margin where the captions sit.
        QWidget* s = b_->window().surface();
        const int m = board::kPointSize / 2;
        const QRect onSurface(
            QPoint(board::cellLeft(0) - m, board::cellTop(0) - m),
            QPoint(board::cellLeft(6) + board::kPointSize + m, board::cellTop(5) + board::kPointSize + m));
        // Both corners are mapped to screen coordinates, since accessibility rectangles are
        // global.
        const QPoint tl = s->mapToGlobal(onSurface.topLeft());
        const QPoint br = s->mapToGlobal(onSurface.bottomRight());
        return QRect(tl, br);
    }
    QWindow* window() const override { return b_->window().windowHandle(); }

private:
    BoardDescription* b_;
};

// The application's windows, less the surface while a graphics view carries
// it: Qt counts that surface as a window of its own, and a reader would find
// every control twice.
class ApplicationAccessible : public QAccessibleApplication {
public:
    static QObjectList windows() {
        QObjectList out;
        for (QWindow* win : QGuiApplication::topLevelWindows()) {
            // Popups and the desktop are not listed, and neither are windows without an accessible
            // root object.
            if (win->type() == Qt::Popup || win->type() == Qt::Desktop) continue;
            QAccessibleInterface* root = win->accessibleRoot();
            if (!root || !root->object()) continue;
            // A top-level widget embedded through a graphics proxy is left out, so a reader
            // reaches it only through the view.
            if (auto* w = qobject_cast<QWidget*>(root->object()); w && w->graphicsProxyWidget()) continue;
            out << root->object();
        }
        return out;
    }
    int childCount() const override { return int(windows().size()); }
    QAccessibleInterface* child(int i) const override {
        const QObjectList w = windows();
        return i >= 0 && i < w.size() ? QAccessible::queryAccessibleInterface(w[i]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        // indexOf gives -1 for an object that is not in the current list.
        return c ? int(windows().indexOf(c->object())) : -1;
    }
};

// The record button, the logo and the donation box react to a mouse press;
// the screen reader's press lands where a click would, at the centre.
template <bool (main::*press)(int, int)> void pressAtCentre(main& w, QWidget* c) {
    (w.*press)(c->width() / 2, c->height() / 2);
}

QAccessibleInterface* factory(const QString&, QObject* o) {
    // The application and the scaling view carry no mark, so they are recognised by identity and
    // type before the property is read.
    if (o && o == QCoreApplication::instance()) return new ApplicationAccessible;
    if (auto* view = qobject_cast<FitView*>(o)) return new FitViewAccessible(view);
    const QVariant kind = o ? o->property(kKind) : QVariant();
    if (!kind.isValid()) return nullptr;
    const auto k = AccessibleKind(kind.toInt());
    // The board is a QObject, not a widget, so it is handled before the cast to QWidget, which
    // would give null.
    if (k == AccessibleKind::Board) return new BoardAccessible(static_cast<BoardDescription*>(o));
    auto* widget = qobject_cast<QWidget*>(o);
    if (!widget) return nullptr;
    switch (k) {
    case AccessibleKind::Surface: return new ContainerAccessible(widget, QAccessible::Client);
    case AccessibleKind::Group: return new ContainerAccessible(widget, QAccessible::Grouping);
    case AccessibleKind::Stopwatch: return new StopwatchAccessible(widget);
    case AccessibleKind::Record:
        return new PressableAccessible(widget, QAccessible::Button, &pressAtCentre<&main::cRecordTaste_MouseDown>);
    case AccessibleKind::Logo:
        return new PressableAccessible(widget, QAccessible::Link, &pressAtCentre<&main::cLogo_MouseDown>);
    case AccessibleKind::Donation:
        return new PressableAccessible(widget, QAccessible::Link, &pressAtCentre<&main::GroupBoxSpenden_MouseDown>);
    case AccessibleKind::Picture: return new PressableAccessible(widget, QAccessible::Graphic, nullptr);
    // Listed so the switch names every kind. The board has already been handled above.
    case AccessibleKind::Board: break;
    }
    return nullptr;
}

// The factory reads this property when Qt asks it for the object's interface.
void mark(QObject* o, AccessibleKind kind) { o->setProperty(kKind, int(kind)); }

} // namespace

// ---- Board description ------------------------------------------------------

BoardDescription::BoardDescription(main& w) : QObject(&w), w_(w), timer_(new QTimer(this)) {
    setObjectName("board");
    mark(this, AccessibleKind::Board);
    // Computed at once, so a reader asking before the first timer tick still gets a text.
    description_ = describeNow();
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &BoardDescription::refresh);
    timer_->start();
}

QString BoardDescription::name() { return QCoreApplication::translate("Sonoquill", "Spielfeld"); }

// Turns the red cursor's place on the surface into a 1-based column and row. It rounds to the
// nearest grid step and clamps to the grid, so a cursor 2.6 steps right of kGridLeft gives
// lround(2.6) + 1 = column 4.
QString BoardDescription::describeNow() const {
    const QPoint at = w_.cRed->mapTo(w_.surface(), QPoint(0, 0));
    // The nearest cell while the cursor glides between two.
    const double step = board::kGridStep;
    const int column = std::clamp(int(std::lround((at.x() - board::kGridLeft) / step)) + 1, 1, board::kColumns);
    const int row = std::clamp(int(std::lround((at.y() - board::kGridTop) / step)) + 1, 1, board::kRows);
    QString d = QCoreApplication::translate("Sonoquill", "Cursor in Spalte %1, Reihe %2").arg(column).arg(row);
    const int bank = int(w_.lastDrawBank);
    // The last drawn bank is added only while the composer runs and the index lies in the bank
    // range. Otherwise the text names only the cursor's cell.
    if (w_.composerRunning() && bank >= 0 && bank < BankCount) {
        const BankRow& b = bankRow(bank);
        // The popup's first entry is read as silence. Any other entry uses the sample title label.
        const QString sample = (w_.*b.popup)->currentIndex() == 0 ? QCoreApplication::translate("Sonoquill", "Stille")
                                                                  : (w_.*b.title)->text();
        d += QCoreApplication::translate("Sonoquill", "; zuletzt gezogen: %1, %2")
                 .arg((w_.*b.slider)->accessibleName(), sample);
    }
    return d;
}

void BoardDescription::refresh() {
    const QString now = describeNow();
    // An event goes out only when the text changed, so a reader is not told about every tick.
    if (now != description_) {
        description_ = now;
        QAccessibleEvent e(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&e);
    }
    // The clocks say what they show, refreshed as the board is.
    for (QLabel* clock : {w_.timeDate, w_.timeString})
        if (clock->accessibleDescription() != clock->text()) clock->setAccessibleDescription(clock->text());
}

// ---- What is exposed --------------------------------------------------------

bool exposedToReader(main& w, QWidget* c) {
    QWidget* surface = w.surface();
    if (c == surface) return true;
    // A null widget, these three object names and the board's own cells are never exposed.
    if (!c || c->objectName() == "focusRing" || c->objectName() == "Line1" || c->objectName() == "Line2") return false;
    if (boardNames().contains(c->objectName())) return false;
    // A widget hidden itself, or hidden through any ancestor up to the surface, is left out.
    if (!c->isVisibleTo(surface)) return false;
    // A control counts as outside the visible area when its middle lies outside.
    const QPoint centre = c->mapTo(surface, c->rect().center());
    // The visible area is the surface's width by the window's Height(). A control whose centre
    // lies outside it is hidden from the reader, while a control only partly cut off stays.
    return QRect(0, 0, surface->width(), w.Height()).contains(centre);
}

BoardDescription* boardDescription(main& w) {
    // Looked up among the window's direct children by the name "board" that its constructor sets.
    // It is nullptr until setUpAccessibility() has made one.
    return w.findChild<BoardDescription*>("board", Qt::FindDirectChildrenOnly);
}

void installAccessibility() {
    // The static flag stops repeated calls from installing the factory twice.
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(factory);
        installed = true;
    }
}

void setUpAccessibility(main& w) {
    installAccessibility();
    // The factory reads these marks when it makes an interface, so they are set here before the
    // names and the board description are made.
    mark(w.surface(), AccessibleKind::Surface);
    for (GroupBox* g : {w.GroupBox1, w.GroupBox3, w.GroupBox4}) mark(g, AccessibleKind::Group);
    mark(w.GroupBox2, AccessibleKind::Stopwatch);
    mark(w.GroupBoxSpenden, AccessibleKind::Donation);
    mark(w.cRecordTaste, AccessibleKind::Record);
    mark(w.cLogo, AccessibleKind::Logo);
    for (Canvas* c : {w.cWaveForm, w.cIcon}) mark(c, AccessibleKind::Picture);
    nameControls(w);

    // The window owns the board description as its child. The refresh right after it sets the
    // clocks' descriptions at once, without waiting for the first tick.
    auto* board = new BoardDescription(w);
    board->refresh();
}

void nameControls(main& w) {
    // Each bank slider is named after its bank, Period and Volume after their captions.
    for (int b = 0; b < BankCount; ++b) (w.*bankRow(b).slider)->setAccessibleName(captionName(w.*bankRow(b).caption));
    const std::pair<QSlider*, QLabel*> others[] = {
        {w.SliderSound, w.LabelC3}, {w.SliderTempo, w.Label19}, {w.SliderVolume, w.Label27}};
    // The sound, tempo and volume sliders are named the same way, from the caption paired with
    // each.
    for (const auto& [slider, caption] : others) slider->setAccessibleName(captionName(caption));
    w.GroupBox1->setAccessibleName(QStringLiteral("Mixer"));
    w.GroupBox3->setAccessibleName(QCoreApplication::translate("Sonoquill", "Tempo und Lautstärke"));
    w.GroupBox4->setAccessibleName(QCoreApplication::translate("Sonoquill", "Aufnahme"));
    // The donation box and the icon take the label's text at the time of the call, so calling
    // nameControls again picks up a changed text.
    w.GroupBoxSpenden->setAccessibleName(w.LabelPS->text());
    w.cLogo->setAccessibleName(QStringLiteral("Sonoquill"));
    w.cLogo->setAccessibleDescription(QCoreApplication::translate("Sonoquill", "Spenden"));
    w.cWaveForm->setAccessibleName(QCoreApplication::translate("Sonoquill", "Pegelanzeige"));
    w.cIcon->setAccessibleName(w.LabelPS->text());
    w.timeDate->setAccessibleName(QCoreApplication::translate("Sonoquill", "Datum und Uhrzeit"));
    w.timeString->setAccessibleName(QCoreApplication::translate("Sonoquill", "Laufzeit"));
    // The board's description includes the bank slider's name, so refreshing it here puts the new
    // names into the description and the clocks at once.
    if (BoardDescription* board = boardDescription(w)) board->refresh();
}

} // namespace sonoquill
