#pragma once
// The "MIDI…" dialog: the inputs there are (listed again as devices come and
// go; a tick connects one), "MIDI lernen" for a chosen control, the mappings
// (cleared one by one or all at once) and, per controller, whether it gets
// feedback.
#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;
class QLabel;

namespace sonoquill::remote {

class MidiControl;

class MidiDialog : public QDialog {
    Q_OBJECT
public:
    MidiDialog(MidiControl& midi, QWidget* parent);
    void refresh();

private:
    MidiControl& midi_;
    QListWidget* inputs_ = nullptr;
    QComboBox* target_ = nullptr;
    QPushButton* learn_ = nullptr;
    QLabel* hint_ = nullptr;
    QListWidget* mappings_ = nullptr;
    QListWidget* feedback_ = nullptr;
    bool filling_ = false;
};

} // namespace sonoquill::remote
