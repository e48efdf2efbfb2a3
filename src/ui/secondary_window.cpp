/*
 * Base for small top-level windows. Each is deleted on close, can centre itself on the primary
 * screen and paint a solid background, and records an accepted close.
 */
#include "ui/secondary_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace sonoquill {

SecondaryWindow::SecondaryWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void SecondaryWindow::centreOnMainScreen() {
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void SecondaryWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // An ignored close event leaves the flag false, and the window stays live.
    if (e->isAccepted()) closed_ = true;
}

void SecondaryWindow::setBackground(const QColor& c) {
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
    setAutoFillBackground(true);
}

} // namespace sonoquill
