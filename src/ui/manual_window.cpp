/*
 * Builds the manual window: a fixed-size tool window with a light palette and a tab widget holding
 * one plain-text area per language. The constructor fills both tabs from the manual texts.
 * Event_Open() then resets the captions, selects the first tab and makes both areas read-only but
 * selectable, so it has to run after construction.
 */
#include "ui/manual_window.h"

#include "platform/translated.h"
#include "ui/manual_texts.h"

#include <QVBoxLayout>

namespace sonoquill {

namespace {

// Each area sits on its own page with zero margins, so it fills the tab. Tabs are numbered in call
// order, and Event_Open relies on German at index 0 and English at index 1. The area is returned
// so the window can keep a pointer to it.
QPlainTextEdit* makeTextArea(QTabWidget* tabs, const char* name, const QString& text, const QString& caption) {
    auto* page = new QWidget(tabs);
    auto* area = new QPlainTextEdit(page);
    area->setObjectName(name);
    area->setAccessibleName(caption);
    area->setFrameShape(QFrame::StyledPanel);
    // Wrapping at the widget's width shows long lines in full, so no horizontal bar is needed.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The area gets its own white base and black text, independent of whatever palette reaches it
    // from above.
    QPalette p = area->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    area->setPalette(p);
    // Carriage returns separate the lines; the text area makes each one a line.
    area->setPlainText(text);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    tabs->addTab(page, caption);
    return area;
}

} // namespace

winAnleitung::winAnleitung(QWidget* parent)
    // Floating: stays above the program's own windows. Close and maximise only.
    : SecondaryWindow(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                  Qt::WindowMaximizeButtonHint) {
    setObjectName("winAnleitung");
    // A screen reader names the window after the menu item that opened it.
    translated::set(this, "accessibleName", QT_TRANSLATE_NOOP("Sonoquill", "Anleitung"));
    translated::set(this, "windowTitle", QT_TRANSLATE_NOOP("Sonoquill", "Anleitung"));
    setFixedSize(786, 436);

    // A white window with black text, whatever the program's dark look says.
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, QColor("#ECECEC"));
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor("#E0E0E0"));
    p.setColor(QPalette::Mid, QColor("#B8B8B8"));
    p.setColor(QPalette::Dark, QColor("#A0A0A0"));
    p.setColor(QPalette::Highlight, QColor("#2F8FD8"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
    // Without this, the Window colour in the palette is not painted behind the children.
    setAutoFillBackground(true);

    TabAnleitung = new QTabWidget(this);
    TabAnleitung->setObjectName("TabAnleitung");
    TextArea_de = makeTextArea(TabAnleitung, "TextArea_de", manual::germanText(), "Deutsch");
    TextArea_en = makeTextArea(TabAnleitung, "TextArea_en", manual::englishText(), "Englisch");
    // Only the English area gets a translated accessible name; the German area keeps its caption
    // "Deutsch".
    translated::set(TextArea_en, "accessibleName", QT_TRANSLATE_NOOP("Sonoquill", "Englisch"));
    connect(TabAnleitung, &QTabWidget::currentChanged, this, [this] { TabAnleitung_PanelChanged(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TabAnleitung);

    centreOnMainScreen();
}

void winAnleitung::Event_Open() {
    // Replaces the constructor's caption "Englisch" on the second tab.
    TabAnleitung->setTabText(0, "Deutsch");
    TabAnleitung->setTabText(1, "English");
    TabAnleitung->setCurrentIndex(0);
    // Repeating this on every open sets the same values again.
    for (QPlainTextEdit* area : {TextArea_de, TextArea_en}) {
        area->setReadOnly(true);
        // Read-only, but a passage can still be selected and copied.
        area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

} // namespace sonoquill
