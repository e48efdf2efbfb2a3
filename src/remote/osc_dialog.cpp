/*
 * Edits and applies the OSC settings. The dialog writes osc/enabled and osc/port, and
 * applyOscSettings compares them with the OscRemote found among the window's children, keeping,
 * replacing or removing it. Servers started here always bind 127.0.0.1. If binding fails, the
 * dialog stays open and shows the reason.
 */
#include "remote/osc_dialog.h"

#include "engine/main_window.h"
#include "remote/osc_remote.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sonoquill::remote {

bool applyOscSettings(main& w, LogSink& log, QSettings& settings, QString* why) {
    const bool on = settings.value("osc/enabled", false).toBool();
    const int port = settings.value("osc/port", kDefaultOscPort).toInt();
    OscRemote* running = w.findChild<OscRemote*>();
    // A running server on the same port and loopback address is kept, along with its subscribers.
    // A server bound to any other address is replaced.
    if (running && on && running->port() == port && running->address() == "127.0.0.1") return true;
    // Deleting a null pointer does nothing, which covers the case where no server is running.
    delete running; // its port is free again before the new one binds
    if (!on) return true;
    // start parents the new OscRemote to the window, so findChild finds it the next time.
    return OscRemote::start(w, log, "127.0.0.1", port, why) != nullptr;
}

OscDialog::OscDialog(main& w, LogSink& log, QSettings& settings, QWidget* parent)
    : QDialog(parent), w_(w), log_(log), settings_(settings) {
    setObjectName("OscDialog");
    setWindowTitle("OSC");
    auto* layout = new QVBoxLayout(this);
    enabled_ = new QCheckBox(tr("OSC-Nachrichten empfangen"));
    enabled_->setObjectName("OscEnabled");
    enabled_->setChecked(settings.value("osc/enabled", false).toBool());
    port_ = new QSpinBox;
    port_->setObjectName("OscPort");
    port_->setAccessibleName(tr("UDP-Port"));
    port_->setRange(1024, 65535);
    port_->setValue(settings.value("osc/port", kDefaultOscPort).toInt());
    port_->setPrefix(tr("UDP-Port "));
    layout->addWidget(enabled_);
    layout->addWidget(port_);
    layout->addWidget(new QLabel(tr("Nur Programme auf diesem Computer erreichen ihn (127.0.0.1).")));
    status_ = new QLabel;
    status_->setObjectName("OscStatus");
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // OK closes the dialog only when apply succeeds; otherwise the reason stays in status_.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (apply()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool OscDialog::apply() {
    // The choice is stored before it is applied, so it is kept for the next start even when
    // binding fails now.
    settings_.setValue("osc/enabled", enabled_->isChecked());
    settings_.setValue("osc/port", port_->value());
    settings_.sync();
    QString why;
    if (!applyOscSettings(w_, log_, settings_, &why)) {
        status_->setText(tr("OSC kann nicht empfangen werden: %1").arg(why));
        return false;
    }
    status_->clear();
    return true;
}

} // namespace sonoquill::remote
