#include "ui/device_window.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace sonoquill {

winAudioDevices::winAudioDevices(std::function<QString()> fullReport, QWidget* parent)
    // Close button only; no minimise, no maximise; above all other windows.
    : SecondaryWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                  Qt::WindowStaysOnTopHint),
      fullReport_(std::move(fullReport)) {
    setObjectName("winAudioDevices");
    // A screen reader names the window after the menu item that opened it (its title is blank).
    setAccessibleName("AudioDeviceList");
    setWindowTitle("Audio Devices");
    setFixedSize(390, 400);
    setBackground(QColor("#2E4254"));

    TextAreaDevices = new QPlainTextEdit(this);
    TextAreaDevices->setObjectName("TextAreaDevices");
    TextAreaDevices->setAccessibleName("AudioDeviceList");
    TextAreaDevices->setReadOnly(true);
    TextAreaDevices->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    TextAreaDevices->setFrameShape(QFrame::NoFrame);
    TextAreaDevices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextAreaDevices->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TextAreaDevices->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette p = TextAreaDevices->palette();
    p.setColor(QPalette::Base, QColor(36, 52, 65)); // #243441
    p.setColor(QPalette::Text, QColor("#CED9E0"));
    TextAreaDevices->setPalette(p);

    // Fills the window and follows it on every edge.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TextAreaDevices);
}

void winAudioDevices::Event_Open() { TextAreaDevices->setPlainText(fullReport_()); }

bool winAudioDevices::Event_MouseDown(int, int) {
    close();
    return false;
}

void winAudioDevices::mousePressEvent(QMouseEvent* e) {
    Event_MouseDown(int(e->position().x()), int(e->position().y()));
    e->accept();
}

} // namespace sonoquill
