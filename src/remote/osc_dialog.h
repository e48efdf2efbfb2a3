#pragma once
// The window's OSC setting ("OSC…" in the File menu): on or off and the UDP
// port, kept in the settings and used at the next start too. From the window
// the server always listens on 127.0.0.1; another interface is named only on
// the command line (--osc-listen), on purpose.
#include <QDialog>

class QCheckBox;
class QSettings;
class QSpinBox;
class QLabel;

namespace sonoquill {
class main;
class LogSink;
} // namespace sonoquill

namespace sonoquill::remote {

constexpr int kDefaultOscPort = 9000;

// Starts, moves or stops the window's OSC server as `settings` say
// ("osc/enabled", "osc/port"). False with the reason when it cannot listen.
bool applyOscSettings(main& w, LogSink& log, QSettings& settings, QString* why);

class OscDialog : public QDialog {
    Q_OBJECT
public:
    OscDialog(main& w, LogSink& log, QSettings& settings, QWidget* parent);
    // Keeps the choice and applies it (the OK button does this).
    bool apply();

private:
    main& w_;
    LogSink& log_;
    QSettings& settings_;
    QCheckBox* enabled_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace sonoquill::remote
