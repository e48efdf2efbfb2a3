#pragma once
// What a screen reader finds in the main window (Qt's accessibility, AT-SPI
// on Linux). The controls a person uses carry names and values; controls that
// lie outside the window's visible area (the bank popups, the signal graph
// and its sliders, hidden labels) are left out of the tree; the board's
// forty-odd shapes are one element whose description says where the cursor
// stands and what was drawn last. Texts the window shows stay as they are.
#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace sonoquill {

class main;

// The board as one element for a screen reader. It also keeps the spoken
// descriptions of the board and the clocks current, at most twice a second
// so that a reader is not flooded while the cursor glides.
class BoardDescription : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 500;

    explicit BoardDescription(main& w);
    main& window() const { return w_; }

    // "Spielfeld".
    static QString name();
    // The description as last refreshed.
    QString description() const { return description_; }
    // What the description says now: the cursor's column and row and, while
    // the composer runs, the sample drawn last and its bank.
    QString describeNow() const;
    // Takes the current state into the descriptions of the board and the clocks
    // and tells a listening reader what changed. Runs every kRefreshMs.
    void refresh();

private:
    main& w_;
    QString description_;
    QTimer* timer_;
};

// Whether a control of the window appears in the screen reader's tree.
bool exposedToReader(main& w, QWidget* control);
// The board element of a window (set up by setUpAccessibility).
BoardDescription* boardDescription(main& w);

// Lets the window's own accessibility answer for it. Called before the
// application object exists (its interface is made early under a screen
// reader) and again, harmlessly, by setUpAccessibility.
void installAccessibility();

// Names the controls and installs the window's accessibility. Called once
// when the window is built.
void setUpAccessibility(main& w);

// Gives the controls their names and descriptions in the language of the
// moment (from their captions where they have one). Part of
// setUpAccessibility; called again after the language has changed.
void nameControls(main& w);

} // namespace sonoquill
