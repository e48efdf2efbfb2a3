// Keyboard operation and what a screen reader finds in the main window.
#include "support/harness.h"
#include "ui/about_window.h"
#include "ui/accessibility.h"
#include "ui/device_window.h"
#include "ui/fit_to_screen.h"
#include "ui/keyboard.h"
#include "ui/manual_window.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// A shown, active window, as a person meets it.
main& shownWindow(Harness& h) {
    main& w = h.open();
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return w;
}

// Sends the press and the release synchronously to the given widget, then runs the event loop
// once. Anything the key posts, such as a queued click, a moved focus ring or a changed label, is
// then in place before the caller checks.
void key(QWidget* target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QCoreApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
}

// The control that has the keyboard focus within the window (in the scaled
// window the application's focus is on the view that shows it).
QWidget* focused(main& w) { return w.surface()->focusWidget(); }

// Presses Tab (or Shift+Tab) n times and lists where the focus went.
std::vector<QWidget*> tabThrough(main& w, int n, bool back = false) {
    // Each press goes to the application's focus widget rather than to the window's focused
    // control. In the scaled window these differ, and only the application's focus widget receives
    // real key input.
    std::vector<QWidget*> seen;
    for (int i = 0; i < n; ++i) {
        key(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
            back ? Qt::ShiftModifier : Qt::NoModifier);
        // What is recorded is the focus inside the window after each press, so the list reads the
        // same whether the window is scaled or at full size.
        seen.push_back(focused(w));
    }
    return seen;
}

std::vector<std::string> names(const std::vector<QWidget*>& ws) {
    std::vector<std::string> out;
    // A null entry becomes "(none)", so a lost focus shows up in the failure message. Comparing
    // names rather than pointers keeps the failure output readable.
    for (QWidget* w : ws) out.push_back(w ? w->objectName().toStdString() : "(none)");
    return out;
}

// ---- Keyboard ---------------------------------------------------------------

// At full size and scaled down to fit a small screen alike: the same order,
// wrapping around at both ends.
TEST(Keyboard, FocusStartsOnStartAndTabFollowsReadingOrder) {
    // Both passes build their own harness, so the scaled pass starts from a fresh window and not
    // from the state the first pass left behind.
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "full size");
        Harness h;
        main& w = h.open();
        // The offscreen screen (800 x 600) is smaller than the window.
        if (scaled) { ASSERT_TRUE((new ScreenFit(w))->scaled()); }
        // Show, activate and a few event-loop turns, the same steps shownWindow takes, but after
        // the optional ScreenFit has been attached.
        w.show();
        w.activateWindow();
        QApplication::setActiveWindow(&w);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // Before any key is pressed, the focus must already sit on pbStart.
        ASSERT_EQ(focused(w), w.pbStart);

        // Stopped: Period, Volume and the record button are hidden and skipped.
        const std::vector<QWidget*> stopped{w.SliderAtmo,    w.SliderRhytm,   w.SliderVoice,
                                            w.SliderCounter, w.SliderNumbers, w.SliderMusic,
                                            w.SliderSound,   w.pbBeenden,     w.pbStart};
        // Nine Tabs from pbStart cover the seven bank sliders and pbBeenden and then land on
        // pbStart again. That last step is the wrap at the forward end.
        EXPECT_EQ(names(tabThrough(w, 9)), names(stopped));

        // Running, with the record button shown: all twelve, and back again with Shift+Tab.
        w.pbStart->click();
        // The record button is made reachable by showing GroupBox4 directly. The order below then
        // includes cRecordTaste between the Volume slider and pbBeenden.
        w.GroupBox4->setVisible(true);
        QCoreApplication::processEvents();
        std::vector<QWidget*> running{w.SliderAtmo,    w.SliderRhytm,  w.SliderVoice, w.SliderCounter,
                                      w.SliderNumbers, w.SliderMusic,  w.SliderSound, w.SliderTempo,
                                      w.SliderVolume,  w.cRecordTaste, w.pbBeenden,   w.pbStart};
        // The focus is put back on pbStart, so the running walk starts at the same point as the
        // stopped one, wherever the click left the focus.
        w.pbStart->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(names(tabThrough(w, 12)), names(running));
        // The expected backward walk is the running list reversed without its last entry
        // (pbStart), with pbStart appended. That gives pbBeenden, cRecordTaste, … , SliderAtmo,
        // then the wrap to pbStart: 11 + 1 = 12 stops.
        std::vector<QWidget*> backwards(running.rbegin() + 1, running.rend());
        backwards.push_back(w.pbStart);
        EXPECT_EQ(names(tabThrough(w, 12, true)), names(backwards));
    }
}

TEST(Keyboard, OnlyTheControlsAPersonUsesTakeTheFocus) {
    Harness h;
    main& w = h.open();
    // Works on the window without showing it. Focus policies and the focus order do not depend on
    // the window being on screen.
    const QList<QWidget*> order = focusOrder(w);
    ASSERT_EQ(order.size(), 12);
    for (const QString& name : w.controlNames()) {
        QWidget* c = w.control(name);
        // Checks both directions at once: a control that takes the focus must be in the order, and
        // a control in the order must take the focus.
        EXPECT_EQ(c->focusPolicy() != Qt::NoFocus, order.contains(c)) << name.toStdString();
    }
    // Outside the visible area in particular.
    for (QWidget* c : std::initializer_list<QWidget*>{w.SoundPopupAtmo, w.SoundPopupMusic, w.FrequencySlider,
                                                      w.AmplitudeSlider, w.HorizontalSlider, w.GraphCanvas})
        EXPECT_EQ(c->focusPolicy(), Qt::NoFocus) << c->objectName().toStdString();
}

TEST(Keyboard, SpaceAndEnterPressTheFocusedButton) {
    struct Case {
        int key;
        const char* what;
    };
    // Space, Return and Enter (keypad) must all act like a click on the focused button.
    for (const Case c : {Case{Qt::Key_Space, "Space"}, Case{Qt::Key_Return, "Return"}, Case{Qt::Key_Enter, "Enter"}}) {
        SCOPED_TRACE(c.what);
        Harness h;
        main& w = shownWindow(h);
        // The key goes straight to pbStart. The first press starts the composer (label "Stop",
        // TimerAuto on), and the second stops it again.
        key(w.pbStart, c.key);
        EXPECT_EQ(w.pbStart->text(), "Stop");
        EXPECT_TRUE(w.TimerAuto.isOn());
        key(w.pbStart, c.key);
        EXPECT_EQ(w.pbStart->text(), "Start");
        EXPECT_FALSE(w.TimerAuto.isOn());

        // The record button asks for a file name, as a click on it does.
        w.pbStart->click();
        w.GroupBox4->setVisible(true);
        w.cRecordTaste->setFocus(Qt::TabFocusReason);
        key(w.cRecordTaste, c.key);
        // The harness's fake dialogs record the title of each save dialog asked for. Exactly one
        // entry means one key press opened exactly one dialog.
        EXPECT_EQ(h.dialogs.saveTitles, QStringList{QString::fromUtf8("Aufnahme speichern als…")});

        // Beenden ends the program's window.
        w.pbBeenden->setFocus(Qt::TabFocusReason);
        key(w.pbBeenden, c.key);
        // Pressing Beenden must hide the main window.
        EXPECT_FALSE(w.isVisible());
    }
}

TEST(Keyboard, SliderKeysMoveTheSliderWithTheEffectOfADrag) {
    struct Case {
        const char* slider;
        int key;
        int value;
        std::function<void(main&, Harness&)> effect;
    };
    // The check reads the volume from the FakeSound that the loop installs as CurrentSoundAtmo.
    auto atmoVolume = [](int v) {
        return [v](main& w, Harness&) {
            auto* s = static_cast<FakeSound*>(w.CurrentSoundAtmo.get());
            EXPECT_EQ(s->volume(), v);
        };
    };
    // The Volume slider sets all seven bank sliders to its own value, and labelSumme shows that
    // same number. Starting from 50, PageUp gives 70 everywhere.
    auto masterShift = [](int bank) {
        return [bank](main& w, Harness&) {
            for (QSlider* s : {w.SliderAtmo, w.SliderRhytm, w.SliderVoice, w.SliderCounter, w.SliderNumbers,
                               w.SliderMusic, w.SliderSound})
                EXPECT_EQ(s->value(), bank) << s->objectName().toStdString();
            EXPECT_EQ(w.labelSumme->text().toInt(), w.SliderVolume->value());
        };
    };
    // The Period slider's value times ten is the period in ms for both timers, and the label shows
    // the slider value. For example, 65 gives 650 ms and the label "65".
    auto period = [](int ms) {
        return [ms](main& w, Harness&) {
            EXPECT_EQ(w.TimerAuto.period(), ms);
            EXPECT_EQ(w.UpdateTimer.period(), ms);
            EXPECT_EQ(w.LabelTempoValue->text(), QString::number(ms / 10));
        };
    };
    // The expected values follow from the start values read elsewhere in this file: 50 for the
    // bank and Volume sliders, 55 for Period. For the Atmo slider the arrows move by 1 and the
    // page keys by 20 (50 → 70, 50 → 30), and Home and End give 0 and 100. For Period the step is
    // 10 (55 → 65, 55 → 45) within 10 … 100.
    const Case cases[] = {
        {"SliderAtmo", Qt::Key_Right, 51, atmoVolume(51)},
        {"SliderAtmo", Qt::Key_Left, 49, atmoVolume(49)},
        {"SliderAtmo", Qt::Key_Up, 51, atmoVolume(51)},
        {"SliderAtmo", Qt::Key_Down, 49, atmoVolume(49)},
        {"SliderAtmo", Qt::Key_PageUp, 70, atmoVolume(70)},
        {"SliderAtmo", Qt::Key_PageDown, 30, atmoVolume(30)},
        {"SliderAtmo", Qt::Key_Home, 0, atmoVolume(0)},
        {"SliderAtmo", Qt::Key_End, 100, atmoVolume(100)},
        {"SliderSound", Qt::Key_PageUp, 70,
         [](main& w, Harness& h) {
             EXPECT_EQ(w.LabelSoundValue->text(), "70");
             EXPECT_EQ(h.sound("beep01.wav")->volume(), 70);
         }},
        {"SliderVolume", Qt::Key_PageUp, 70, masterShift(70)},
        {"SliderVolume", Qt::Key_Home, 0, masterShift(0)},
        {"SliderVolume", Qt::Key_Left, 49, masterShift(49)},
        {"SliderTempo", Qt::Key_Right, 65, period(650)},
        {"SliderTempo", Qt::Key_PageDown, 45, period(450)},
        {"SliderTempo", Qt::Key_End, 100, period(1000)},
        {"SliderTempo", Qt::Key_Home, 10, period(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " key " + std::to_string(c.key));
        Harness h;
        main& w = shownWindow(h);
        w.pbStart->click(); // Period and Volume are shown while running
        // The fake sound is installed after the click, so the sound the start drew for Atmo is
        // replaced by one whose volume can be read back.
        auto atmo = std::make_shared<FakeSound>("atmo.wav");
        w.CurrentSoundAtmo = atmo;
        auto* s = w.control<QSlider>(c.slider);
        s->setFocus(Qt::TabFocusReason);
        // The slider must really hold the focus; otherwise the key would reach a control that a
        // person could not reach.
        ASSERT_EQ(QApplication::focusWidget(), s);
        key(s, c.key);
        EXPECT_EQ(s->value(), c.value);
        c.effect(w, h);
    }
}

TEST(Keyboard, TheFocusIsRingedInAColourThatStandsOutOnTheBackdrop) {
    Harness h;
    main& w = shownWindow(h);
    auto* ring = w.surface()->findChild<QWidget*>("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    // The ring is the focused control's rectangle grown by 3 px on every side. pbStart's geometry
    // is compared as it stands, without mapping it into the surface.
    EXPECT_EQ(ring->geometry(), w.pbStart->geometry().adjusted(-3, -3, 3, 3));
    // Drawn: the ring's top edge in a grab of the surface is the amber of the value labels.
    const QImage img = w.surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The pixel is 2 px above pbStart's top edge, at its horizontal centre. That lies inside the 3
    // px margin, so it falls on the ring's drawn edge and not on the button.
    const QColor edge = img.pixelColor(w.pbStart->geometry().center().x(), w.pbStart->geometry().top() - 2);
    // The three bounds (red above 200, green above 120, blue below 80) accept a band of amber
    // shades instead of one exact colour.
    EXPECT_GT(edge.red(), 200);
    EXPECT_GT(edge.green(), 120);
    EXPECT_LT(edge.blue(), 80);
    // It follows the focus and does not catch the mouse.
    tabThrough(w, 1);
    // A slider's geometry is relative to its parent, so it is mapped into surface coordinates
    // before the 3 px margin is added.
    EXPECT_EQ(ring->geometry(), w.SliderAtmo->geometry()
                                    .translated(w.SliderAtmo->parentWidget()->mapTo(w.surface(), QPoint()))
                                    .adjusted(-3, -3, 3, 3));
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
    // With no focused control the ring must be hidden, not left at its last place.
    w.SliderAtmo->clearFocus();
    EXPECT_FALSE(ring->isVisible());
}

// ---- Screen reader ----------------------------------------------------------

struct Node {
    // A snapshot of one accessible node, taken while walking. The interface pointer is kept so a
    // later step can match the node to its object or call its actions.
    QAccessibleInterface* iface;
    QString name, description, value;
    QAccessible::Role role;
};

// Every node below the window, depth first, checking that each child names its parent.
std::vector<Node> readTree(QWidget* window) {
    std::vector<Node> out;
    // The walk is a std::function so the lambda can call itself. It goes depth first, with parents
    // before their children.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* p) {
        for (int i = 0; i < p->childCount(); ++i) {
            QAccessibleInterface* c = p->child(i);
            // A null child is reported as a failure and skipped, so one broken entry does not stop
            // the rest of the tree from being read.
            if (!c) {
                ADD_FAILURE() << "missing child " << i;
                continue;
            }
            // Each child must point back to its parent, and indexOfChild must return the index the
            // child was fetched at. Screen readers navigate by exactly these two links.
            EXPECT_EQ(c->parent(), p) << c->text(QAccessible::Name).toStdString();
            EXPECT_EQ(p->indexOfChild(c), i);
            QString value = c->text(QAccessible::Value);
            // A node with a value interface reports its current value, which is how sliders come
            // to read as "50". Other nodes keep their Value text.
            if (QAccessibleValueInterface* v = c->valueInterface()) value = v->currentValue().toString();
            out.push_back({c, c->text(QAccessible::Name), c->text(QAccessible::Description), value, c->role()});
            walk(c);
        }
    };
    // The window's own interface is the root. It is walked but not added to the list.
    walk(QAccessible::queryAccessibleInterface(window));
    return out;
}

// Returns the first node with both the name and the role, or null.
const Node* find(const std::vector<Node>& tree, const QString& name, QAccessible::Role role) {
    for (const Node& n : tree)
        if (n.name == name && n.role == role) return &n;
    return nullptr;
}

// Matches by the underlying QObject, so it also finds nodes that have no name.
bool exposes(const std::vector<Node>& tree, QObject* o) {
    for (const Node& n : tree)
        if (n.iface->object() == o) return true;
    return false;
}

void expectReadableWindow(Harness& h, main& w) {
    const std::vector<Node> tree = readTree(&w);
    // The bank sliders by their banks, with their values; only visible sliders at all.
    const QStringList banks{"Atmo", "Rhytmus", "Voice", "Counter", "Numbers", "Music", "Sounds"};
    for (const QString& bank : banks) {
        const Node* n = find(tree, bank, QAccessible::Slider);
        ASSERT_NE(n, nullptr) << bank.toStdString();
        // Every bank slider starts at 50 and is found by its bank's name and the slider role.
        EXPECT_EQ(n->value, "50");
    }
    int sliders = 0;
    for (const Node& n : tree) sliders += n.role == QAccessible::Slider;
    // isVisibleTo(surface) makes this hold whether or not the window has been shown. If GroupBox3
    // is visible the Period and Volume sliders are added, so there are 9 sliders, otherwise 7.
    EXPECT_EQ(sliders, w.GroupBox3->isVisibleTo(w.surface()) ? 9 : 7);

    // Nothing of the invisible area, no hidden label, no single point of the board.
    for (QWidget* c : std::initializer_list<QWidget*>{w.SoundPopupAtmo,
                                                      w.SoundPopupRhytm,
                                                      w.SoundPopupVoice,
                                                      w.SoundPopupCounter,
                                                      w.SoundPopupNumbers,
                                                      w.SoundPopupMusic,
                                                      w.GraphCanvas,
                                                      w.FrequencySlider,
                                                      w.AmplitudeSlider,
                                                      w.HorizontalSlider,
                                                      w.FreqLabel,
                                                      w.stu1,
                                                      w.cStartStop,
                                                      w.label_start,
                                                      w.LabelStartCheck,
                                                      w.LabelX,
                                                      w.LabelY,
                                                      w.LabelZaehler,
                                                      w.LabelZaehler1,
                                                      w.LabelFrequenzValue,
                                                      w.cRed,
                                                      w.Oval1,
                                                      w.cBlue,
                                                      w.cBirne,
                                                      w.LabelPos})
        EXPECT_FALSE(exposes(tree, c)) << c->objectName().toStdString();

    // The board is one element.
    int boards = 0;
    // The name is counted across all roles. Pieces of the board exposed under the same name with
    // any role would raise the count above 1.
    for (const Node& n : tree) boards += n.name == "Spielfeld";
    EXPECT_EQ(boards, 1);
    const Node* board = find(tree, "Spielfeld", QAccessible::Graphic);
    ASSERT_NE(board, nullptr);
    // startsWith, because while the composer runs more text is appended after the cursor's cell,
    // as the board test below shows.
    EXPECT_TRUE(board->description.startsWith("Cursor in Spalte 6, Reihe 1")) << board->description.toStdString();

    // Buttons and clocks say what they are and show.
    EXPECT_NE(find(tree, w.pbStart->text(), QAccessible::Button), nullptr);
    EXPECT_NE(find(tree, "Beenden", QAccessible::Button), nullptr);
    const Node* runTime = find(tree, "Laufzeit", QAccessible::StaticText);
    ASSERT_NE(runTime, nullptr);
    // The run-time clock reads its shown time as its description, so the reader hears the same
    // value as the label shows.
    EXPECT_EQ(runTime->description, w.timeString->text());
    ASSERT_NE(find(tree, "Datum und Uhrzeit", QAccessible::StaticText), nullptr);
    // LabelHinweis is matched by object, since its name depends on the hint it shows.
    EXPECT_TRUE(exposes(tree, w.LabelHinweis));
    (void)h;
}

TEST(ScreenReader, ControlsAreNamedAndTheInvisibleAreaIsLeftOut) {
    Harness h;
    main& w = h.open();
    expectReadableWindow(h, w);
}

// GroupBox4 is shown by hand, as in the keyboard tests. The shared checks then run with the Period
// and Volume sliders present, which gives 9 sliders.
TEST(ScreenReader, WhileRunningPeriodVolumeStopwatchAndRecordButtonAreRead) {
    Harness h;
    main& w = h.open();
    w.pbStart->click();
    w.GroupBox4->setVisible(true);
    expectReadableWindow(h, w);
    const std::vector<Node> tree = readTree(&w);
    ASSERT_NE(find(tree, "Period", QAccessible::Slider), nullptr);
    // While running, the Period slider reads 55.
    EXPECT_EQ(find(tree, "Period", QAccessible::Slider)->value, "55");
    ASSERT_NE(find(tree, "Volume", QAccessible::Slider), nullptr);
    const Node* watch = find(tree, "Aufnahmedauer", QAccessible::StaticText);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->description, "00:00:00");
    const Node* record = find(tree, "Record", QAccessible::Button);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->description, "Aufnahme aus");
    // Its press action is the click.
    ASSERT_TRUE(record->iface->actionInterface());
    // Triggering the accessible press action must have the same effect as a click: one save dialog
    // asked for.
    record->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(h.dialogs.saveTitles.size(), 1);
}

TEST(ScreenReader, TheScaledWindowReadsTheSame) {
    Harness h;
    main& w = h.open();
    // The offscreen screen (800 x 600) is smaller than the window: it is shown scaled.
    auto* fit = new ScreenFit(w);
    ASSERT_TRUE(fit->scaled());
    expectReadableWindow(h, w);
}

TEST(ScreenReader, TheBoardSaysWhereTheCursorIsAndWhatWasDrawnAtMostTwiceASecond) {
    Harness h;
    // The fake library gives the Atmo bank two samples and the Music bank one.
    writeFakeLibrary(h.tmp.path(), {{"BankAtmo", {"Rain.wav", "Wind.wav"}}, {"BankMusic", {"Song.mp3"}}});
    main& w = h.open();
    BoardDescription* board = boardDescription(w);
    ASSERT_NE(board, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(board);
    // Before any refresh, the description reports the starting cell, column 6, row 1.
    EXPECT_EQ(iface->text(QAccessible::Description), "Cursor in Spalte 6, Reihe 1");

    // Between two refreshes the description stands still however the cursor moves.
    placeCursor(w, 287, 238);
    EXPECT_EQ(iface->text(QAccessible::Description), "Cursor in Spalte 6, Reihe 1");
    board->refresh();
    EXPECT_EQ(iface->text(QAccessible::Description), "Cursor in Spalte 3, Reihe 3");
    // The x coordinate moves by 50 px from the previous placement. The refreshed text names the
    // nearer cell, column 4.
    placeCursor(w, 337, 238); // half way to the next cell: the nearer one
    board->refresh();
    EXPECT_EQ(iface->text(QAccessible::Description), "Cursor in Spalte 4, Reihe 3");

    // Running: the sample drawn last and its bank.
    h.random.push(2); // the Atmo draw at the start: second sample row
    w.pbStart->click();
    board->refresh();
    EXPECT_EQ(iface->text(QAccessible::Description),
              "Cursor in Spalte 6, Reihe 1; zuletzt gezogen: Atmo, " + w.LabelTitelAtmo->text());
    EXPECT_EQ(w.LabelTitelAtmo->text(), w.SoundPopupAtmo->itemText(2));
    // The next queued draw feeds randomMusic. The Music bank holds only Song.mp3, so the
    // description must end with it.
    h.random.push(1);
    w.randomMusic();
    board->refresh();
    EXPECT_TRUE(iface->text(QAccessible::Description).endsWith("zuletzt gezogen: Music, Song.mp3"))
        << iface->text(QAccessible::Description).toStdString();
    // Stopped: only the cursor.
    w.pbStart->click();
    board->refresh();
    EXPECT_EQ(iface->text(QAccessible::Description), "Cursor in Spalte 6, Reihe 1");
    // A 500 ms refresh interval is what keeps the description changing at most twice a second.
    EXPECT_EQ(BoardDescription::kRefreshMs, 500);
}

} // namespace

namespace {

TEST(Keyboard, TheScaledWindowIsOperatedTheSame) {
    Harness h;
    main& w = h.open();
    // The offscreen screen (800 x 600) is smaller than the window: it is shown scaled.
    auto* fit = new ScreenFit(w);
    ASSERT_TRUE(fit->scaled());
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(w.surface()->focusWidget(), w.pbStart);
    // The key goes to the application's focus widget, which in the scaled window is the view,
    // while the focused control is read from the surface. The check shows keys reach the control
    // through the view.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    key(target, Qt::Key_Space);
    EXPECT_EQ(w.pbStart->text(), "Stop");
    key(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(w.surface()->focusWidget(), w.SliderAtmo);
    // End moves the Atmo slider from 50 to its maximum, 100.
    key(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(w.SliderAtmo->value(), 100);
    // The ring must be on screen in the scaled window too.
    auto* ring = w.surface()->findChild<QWidget*>("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
}

} // namespace

namespace {

// Names of the nodes below a window, in the order a reader walks them.
QStringList readingOrder(QWidget* window) {
    QStringList out;
    for (const Node& n : readTree(window))
        if (!n.name.isEmpty()) out << n.name;
    return out;
}

// Whether every expected name appears, in this order (other names may lie between).
bool inOrder(const QStringList& names, const QStringList& expected) {
    // Each search starts just past the previous match, so the expected names must appear in that
    // order. For example, names [A, x, B] with expected [A, B] finds A at 0 and then B at 2,
    // giving true. Expected [B, A] finds B at 2, then searches for A from 3, gets −1 and returns
    // false.
    qsizetype at = 0;
    for (const QString& e : expected) {
        at = names.indexOf(e, at);
        if (at < 0) return false;
        ++at;
    }
    return true;
}

TEST(ScreenReader, SecondaryWindowsAndMessagesReadInOrderAndInGerman) {
    Harness h;
    main& w = h.open();

    AboutWindow about(h.urls, w.resources());
    // SetupWindow builds the window's contents. Without it the reading order would have nothing to
    // walk.
    about.SetupWindow();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&about)->text(QAccessible::Name), "Info");
    const QStringList aboutNames = readingOrder(&about);
    EXPECT_TRUE(inOrder(aboutNames, {"Sonoquill", "Version 2.1.0", "Sonoquill-Logo", "Quendalor Software"}))
        << aboutNames.join(" | ").toStdString();

    // The window gets its device report from this function, so the report's text is known here.
    winAudioDevices devices([] { return QString("Output: BlackHole 2ch"); });
    devices.Event_Open();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&devices)->text(QAccessible::Name), "AudioDeviceList");
    const std::vector<Node> deviceTree = readTree(&devices);
    bool report = false;
    for (const Node& n : deviceTree)
        report = report || (n.name == "AudioDeviceList" && n.value.contains("BlackHole 2ch"));
    EXPECT_TRUE(report);

    winAnleitung manual;
    manual.Event_Open();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&manual)->text(QAccessible::Name), "Anleitung");
    EXPECT_TRUE(inOrder(readingOrder(&manual), {"Deutsch", "Englisch"}))
        << readingOrder(&manual).join(" | ").toStdString();

    // A message box as the program shows one: its name, then its German text.
    QMessageBox box(QMessageBox::NoIcon, QString(" "),
                    QString::fromUtf8("Aufnahme ist leer/stumm (nur WAV-Header). Bitte BlackHole/Mic-Rechte prüfen."),
                    QMessageBox::Ok);
    box.setAccessibleName("Sonoquill");
    const QStringList boxNames = readingOrder(&box);
    EXPECT_TRUE(inOrder(
        boxNames,
        {QString::fromUtf8("Aufnahme ist leer/stumm (nur WAV-Header). Bitte BlackHole/Mic-Rechte prüfen."), "OK"}))
        << boxNames.join(" | ").toStdString();
}

} // namespace
