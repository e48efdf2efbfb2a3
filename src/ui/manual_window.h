#pragma once
// The manual window: the German and the English manual on two tabs, read-only
// but selectable so a passage can be copied.
#include "ui/secondary_window.h"

#include <QPlainTextEdit>
#include <QTabWidget>

namespace sonoquill {

class winAnleitung : public SecondaryWindow {
    Q_OBJECT
public:
    explicit winAnleitung(QWidget* parent = nullptr);

    // Opening: tab captions "Deutsch" and "English", the German tab selected,
    // both texts read-only.
    void Event_Open();
    void TabAnleitung_PanelChanged() {} // switching tabs needs nothing of ours

    QTabWidget* TabAnleitung = nullptr;
    QPlainTextEdit* TextArea_de = nullptr;
    QPlainTextEdit* TextArea_en = nullptr;
};

} // namespace sonoquill
