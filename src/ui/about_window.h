#pragma once
// The About window: program name and version, the logo, a link to the
// maker's web page and a short notice. A click anywhere but on the link
// closes it.
#include "ui/secondary_window.h"

#include <QLabel>

namespace sonoquill {

class Canvas;
class Resources;
class UrlOpener;

class AboutWindow : public SecondaryWindow {
    Q_OBJECT
public:
    AboutWindow(UrlOpener& urls, Resources& resources, QWidget* parent = nullptr);

    // Fills the labels, then shows the window (and brings it to the front).
    void Show();
    void SetupWindow();
    // The sample library in use, shown in the bottom line.
    void setLibraryPath(const QString& path) { libraryPath_ = path; }

    void LabelWeb_MouseEnter();
    bool LabelWeb_MouseDown(int x, int y);
    bool Event_MouseDown(int x, int y);

    QLabel* StatAppName = nullptr;
    QLabel* StatAppVersion = nullptr;
    Canvas* cLogo = nullptr;
    QLabel* LabelWeb = nullptr;
    QLabel* LabelNotice = nullptr;  // the two-line notice at the bottom
    QLabel* LabelLibrary = nullptr; // the library in use, below the notice

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // The library line is made in the language of the moment: made again when it changes.
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    UrlOpener& urls_;
    QString libraryPath_;
};

} // namespace sonoquill
