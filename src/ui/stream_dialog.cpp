/*
 * Builds the "Senden" form from a StreamSettings, one labelled row per field, and reads the edited
 * values back as a new StreamSettings plus the typed password. The constructor fills each field
 * from the given settings, and formatChanged rebuilds the bit-rate list for the chosen format and
 * shows either the bit-rate row or the quality row. formatChanged runs once during construction,
 * before its signal is connected. settings() trims the text fields and falls back to the format's
 * default bit rate when the list is empty.
 */
#include "ui/stream_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace sonoquill {

StreamDialog::StreamDialog(const StreamSettings& s, const QString& passwordHint, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Senden"));
    setObjectName("StreamDialog");
    auto* form = new QFormLayout(this);
    // Each line edit gets an object name and an accessible name equal to its label, so tests and
    // screen readers can find it. It is added as a form row when created, so the on-screen order
    // is the order of these calls.
    auto line = [&](const char* objectName, const QString& label, const QString& value) {
        auto* e = new QLineEdit(value, this);
        e->setObjectName(objectName);
        e->setAccessibleName(label);
        form->addRow(label, e);
        return e;
    };
    host = line("StreamHost", tr("Server"), s.target.host);
    port = new QSpinBox(this);
    port->setObjectName("StreamPort");
    port->setRange(1, 65535);
    port->setValue(s.target.port);
    port->setAccessibleName(tr("Port"));
    form->addRow(tr("Port"), port);
    mount = line("StreamMount", tr("Einhängepunkt"), s.target.mount);
    user = line("StreamUser", tr("Benutzer"), s.target.user);
    // The field starts empty and never shows a stored password; passwordHint only appears as
    // placeholder text.
    passwordEdit = line("StreamPassword", tr("Passwort"), QString());
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setPlaceholderText(passwordHint);

    format = new QComboBox(this);
    format->setObjectName("StreamFormat");
    format->setAccessibleName(tr("Format"));
    for (StreamFormat f : {StreamFormat::Opus, StreamFormat::Vorbis, StreamFormat::Mp3})
        format->addItem(formatTitle(f), formatName(f));
    // If the stored format's name is not among the three items, findData gives -1 and nothing is
    // selected; formatChanged then treats the format as Opus through value_or.
    format->setCurrentIndex(format->findData(formatName(s.encoding.format)));
    form->addRow(tr("Format"), format);
    bitrate = new QComboBox(this);
    bitrate->setObjectName("StreamBitrate");
    bitrate->setAccessibleName(tr("Bitrate"));
    bitrateLabel_ = new QLabel(tr("Bitrate"), this);
    form->addRow(bitrateLabel_, bitrate);
    quality = new QSpinBox(this);
    quality->setObjectName("StreamQuality");
    quality->setRange(0, 10);
    quality->setValue(s.encoding.vorbisQuality);
    quality->setAccessibleName(tr("Qualität"));
    qualityLabel_ = new QLabel(tr("Qualität"), this);
    form->addRow(qualityLabel_, quality);
    formatChanged();
    const int at = bitrate->findData(s.encoding.bitrateKbps);
    if (at >= 0) bitrate->setCurrentIndex(at);
    // Because the connection is made after set-up, the setCurrentIndex above does not trigger a
    // second formatChanged.
    connect(format, &QComboBox::currentIndexChanged, this, [this] { formatChanged(); });

    name = line("StreamName", tr("Name"), s.info.name);
    description = line("StreamDescription", tr("Beschreibung"), s.info.description);
    genre = line("StreamGenre", tr("Genre"), s.info.genre);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void StreamDialog::formatChanged() {
    const StreamFormat f = parseFormat(format->currentData().toString()).value_or(StreamFormat::Opus);
    // The chosen rate survives a format change when the new list also has it. For example, with
    // 128 selected and 128 also offered by the new format, 128 stays; otherwise the new format's
    // default is chosen.
    const int keep = bitrate->currentData().toInt();
    bitrate->clear();
    int n = 0;
    // The rates are stored as item data, so settings() reads the number rather than parsing the
    // "kbit/s" text.
    const int* rates = StreamEncoding::bitrates(f, &n);
    for (int i = 0; i < n; ++i) bitrate->addItem(QStringLiteral("%1 kbit/s").arg(rates[i]), rates[i]);
    int at = bitrate->findData(keep);
    if (at < 0) at = bitrate->findData(StreamEncoding::defaultBitrate(f));
    bitrate->setCurrentIndex(at);
    // Vorbis is set by quality, not bit rate, so exactly one of the two rows is visible.
    // settings() still reads both values whatever the format.
    const bool vorbis = f == StreamFormat::Vorbis;
    bitrate->setVisible(!vorbis);
    bitrateLabel_->setVisible(!vorbis);
    quality->setVisible(vorbis);
    qualityLabel_->setVisible(vorbis);
}

StreamSettings StreamDialog::settings() const {
    StreamSettings s;
    s.target.host = host->text().trimmed();
    s.target.port = port->value();
    s.target.mount = mount->text().trimmed();
    s.target.user = user->text().trimmed();
    s.encoding.format = parseFormat(format->currentData().toString()).value_or(StreamFormat::Opus);
    // An empty list would give invalid data that converts to 0, so the format's default is used
    // instead.
    s.encoding.bitrateKbps =
        bitrate->count() ? bitrate->currentData().toInt() : StreamEncoding::defaultBitrate(s.encoding.format);
    s.encoding.vorbisQuality = quality->value();
    s.info.name = name->text().trimmed();
    s.info.description = description->text().trimmed();
    s.info.genre = genre->text().trimmed();
    return s;
}

// The password is not trimmed, unlike the other fields, so leading and trailing spaces are kept.
std::string StreamDialog::password() const { return passwordEdit->text().toStdString(); }

} // namespace sonoquill
