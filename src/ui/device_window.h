#pragma once
// The audio device window: the machine's audio device report in a read-only
// text area that fills the window. It floats above every application's
// windows so it can be read beside a system settings panel.
#include "ui/secondary_window.h"

#include <QPlainTextEdit>
#include <functional>

namespace sonoquill {

class winAudioDevices : public SecondaryWindow {
    Q_OBJECT
public:
    // fullReport is the application's GetAudioDeviceList.
    explicit winAudioDevices(std::function<QString()> fullReport, QWidget* parent = nullptr);

    // Opening: the text area shows the full report.
    void Event_Open();
    bool Event_MouseDown(int x, int y);

    QPlainTextEdit* TextAreaDevices = nullptr;

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::function<QString()> fullReport_;
};

} // namespace sonoquill
