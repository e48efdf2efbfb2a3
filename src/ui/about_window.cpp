#include "ui/about_window.h"

#include "platform/platform.h"
#include "platform/resources.h"
#include "platform/translated.h"
#include "platform/widgets.h"
#include "ui/links.h"

#include <QDir>
#include <QEnterEvent>
#include <QMouseEvent>

namespace sonoquill {

namespace {

const QColor kBackground("#0F1D33");
const QColor kTitleBlue("#A4C9ED");
const QColor kLinkGrey("#C9C8CA");

// The window was laid out in points on a 72-dpi grid, so a point is a pixel
// here; real point sizes would not fit the 16- and 12-pixel-high labels.
QLabel* makeLabel(QWidget* parent, const char* name, QRect geometry, int pixelSize, bool bold, const QColor& colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont f = l->font();
    if (pixelSize > 0) f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

} // namespace

AboutWindow::AboutWindow(UrlOpener& urls, Resources& resources, QWidget* parent)
    // Movable modal: a title bar to drag it by, a close button and nothing else.
    : SecondaryWindow(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      urls_(urls) {
    setObjectName("AboutWindow");
    // A screen reader names the window after the menu item that opened it (its title is blank).
    setAccessibleName("Info");
    setWindowTitle(" ");
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(253, 238);
    setBackground(kBackground);

    StatAppName = makeLabel(this, "StatAppName", QRect(1, 17, 252, 16), 14, true, kTitleBlue);
    StatAppVersion = makeLabel(this, "StatAppVersion", QRect(1, 43, 252, 12), 10, false, kTitleBlue);

    cLogo = new Canvas(this);
    cLogo->setObjectName("cLogo");
    translated::set(cLogo, "accessibleName", QT_TRANSLATE_NOOP("Sonoquill", "Sonoquill-Logo"));
    cLogo->setGeometry(95, 67, 63, 61);
    cLogo->setBackdrop(resources.LogoLarge());

    LabelWeb = makeLabel(this, "LabelWeb", QRect(50, 150, 153, 35), 0, false, kLinkGrey);
    LabelWeb->setText("Quendalor Software");
    LabelWeb->installEventFilter(this);

    LabelNotice = makeLabel(this, "LabelNotice", QRect(0, 184, 252, 34), 9, false, kTitleBlue);
    LabelNotice->setWordWrap(true);

    // Added below the notice: which sample library plays. Long paths are
    // shortened in the middle; the tooltip has the whole path.
    LabelLibrary = makeLabel(this, "LabelLibrary", QRect(4, 220, 245, 14), 9, false, kLinkGrey);

    centreOnMainScreen();
}

void AboutWindow::Show() {
    SetupWindow();
    show();
    raise();
    activateWindow();
}

void AboutWindow::SetupWindow() {
    StatAppName->setText("Sonoquill");
    StatAppVersion->setText("Version 2.1.0");
    LabelNotice->setText(QString::fromUtf8("© Quendalor Software. All rights reserved.\n"
                                           "Made for your own sample instruments."));
    const QString path = QDir::toNativeSeparators(libraryPath_);
    LabelLibrary->setToolTip(path);
    LabelLibrary->setText(path.isEmpty() ? QString()
                                         : LabelLibrary->fontMetrics().elidedText(
                                               QCoreApplication::translate("Sonoquill", "Bibliothek: %1").arg(path),
                                               Qt::ElideMiddle, LabelLibrary->width()));
}

void AboutWindow::changeEvent(QEvent* e) {
    SecondaryWindow::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) SetupWindow();
}

void AboutWindow::LabelWeb_MouseEnter() { LabelWeb->setCursor(Qt::OpenHandCursor); }

bool AboutWindow::LabelWeb_MouseDown(int, int) {
    urls_.open(links::makerPage());
    return false;
}

bool AboutWindow::Event_MouseDown(int, int) {
    close();
    return false;
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == LabelWeb) {
        if (e->type() == QEvent::Enter) {
            LabelWeb_MouseEnter();
        } else if (e->type() == QEvent::MouseButtonPress) {
            const auto* m = static_cast<QMouseEvent*>(e);
            LabelWeb_MouseDown(int(m->position().x()), int(m->position().y()));
            // The press is the link's own: it must not reach the window and close it.
            return true;
        }
    }
    return SecondaryWindow::eventFilter(watched, e);
}

void AboutWindow::mousePressEvent(QMouseEvent* e) {
    // Presses on the other labels and the logo end up here too, as they
    // ignore the mouse; all of them count as a click on the window.
    Event_MouseDown(int(e->position().x()), int(e->position().y()));
    e->accept();
}

} // namespace sonoquill
