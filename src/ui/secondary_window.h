#pragma once
// What the three small windows of the Help and File menus share: each lives
// at most once, is destroyed when closed, and knows that it has been closed
// before Qt gets round to deleting it, so a request in between makes a fresh one.
#include <QWidget>

class QCloseEvent;

namespace sonoquill {

class SecondaryWindow : public QWidget {
    Q_OBJECT
public:
    explicit SecondaryWindow(QWidget* parent, Qt::WindowFlags flags);
    // True once a close has been accepted; the object is deleted soon after.
    bool isClosed() const { return closed_; }
    // Places the window in the middle of the main screen.
    void centreOnMainScreen();

protected:
    void closeEvent(QCloseEvent* e) override;
    // Solid background of the window's own surface.
    void setBackground(const QColor& c);

private:
    bool closed_ = false;
};

} // namespace sonoquill
