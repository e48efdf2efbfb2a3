/*
 * Adds streaming items to the main window's File menu and runs at most one live stream, fed from
 * the master tap. openDialog() edits the settings kept in QSettings and the password kept in a
 * password store. start() loads both and hands the options to startWith(), which creates the
 * LiveStream, attaches it to tap slot 1 and starts a one-second clock. Each tick() reads the
 * stream's status and writes it into the main window's hint label unless a recording's hint holds
 * it; on failure it stops and says why. The stream title follows the main window's title label.
 */
#include "ui/stream_controls.h"

#include "audio/master_tap.h"
#include "engine/main_window.h"
#include "platform/translated.h"
#include "ui/stream_dialog.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace sonoquill {

namespace {
// These are kept as untranslated keys so translated::set can be handed the same key each time the
// toggle item flips.
const char* const kStart = QT_TRANSLATE_NOOP("Sonoquill", "Senden starten");
const char* const kStop = QT_TRANSLATE_NOOP("Sonoquill", "Senden beenden");

// A running capture's or recording's own hint keeps the line: its German
// words, or theirs in the language shown.
bool heldByRecording(const QString& hint) {
    // Cuts the translated capture text at its first placeholder. For example, "Mitschnitt läuft %1
    // – %2" gives "Mitschnitt läuft".
    const QString capturing =
        translated::text("Mitschnitt läuft %1 – %2").section(QStringLiteral("%1"), 0, 0).trimmed();
    const QString recording = translated::text("Aufnahme läuft");
    // Empty prefixes are skipped, because every string starts with an empty one.
    for (const QString& p : {QStringLiteral("Mitschnitt läuft"), QStringLiteral("Aufnahme"), capturing, recording})
        if (!p.isEmpty() && hint.startsWith(p)) return true;
    return false;
}
// The tap's second slot: the first belongs to the capture.
constexpr int kTapSlot = 1;

QString clockText(double seconds) {
    // Negative values clamp to zero and fractions are cut. For example, 3725.9 s becomes 3725,
    // which gives "01:02:05"; hours of 100 or more take three digits.
    const auto s = int64_t(std::max(0.0, seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QChar('0'))
        .arg((s % 3600) / 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}

QString passwordFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Sonoquill/stream-passwords");
}
} // namespace

StreamControls::StreamControls(main& window, MasterTap& tap, LogSink& log, Dialogs& dialogs,
                               std::unique_ptr<PasswordStore> passwords, std::unique_ptr<QSettings> settings,
                               ConnectionMaker makeConnection)
    : QObject(&window), window_(window), tap_(tap), log_(log), dialogs_(dialogs), passwords_(std::move(passwords)),
      settings_(std::move(settings)), connect_(std::move(makeConnection)) {
    // A caller may pass its own settings object; otherwise the organisation and application name
    // "Sonoquill" pick the store.
    if (!settings_) settings_ = std::make_unique<QSettings>(QStringLiteral("Sonoquill"), QStringLiteral("Sonoquill"));
    // Without a File menu, no items are made and toggleItem_ stays null. startWith() and stop()
    // check for that before relabelling.
    if (QMenu* file = window.FileMenu()) {
        file->addSeparator();
        dialogItem_ = file->addAction(QString());
        translated::set(dialogItem_, "text", QT_TRANSLATE_NOOP("Sonoquill", "Senden…"));
        dialogItem_->setObjectName("StreamSetupItem");
        toggleItem_ = file->addAction(QString());
        translated::set(toggleItem_, "text", kStart);
        toggleItem_->setObjectName("StreamItem");
        toggleItem_->setShortcut(QKeySequence("Ctrl+B"));
        // NoRole keeps Qt on macOS from moving these items into the application menu because of
        // their text.
        for (QAction* a : {dialogItem_, toggleItem_}) a->setMenuRole(QAction::NoRole);
        connect(dialogItem_, &QAction::triggered, this, [this] { openDialog(); });
        connect(toggleItem_, &QAction::triggered, this, [this] { toggle(); });
    }
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, [this] { tick(); });
    // When the composer changes, a running stream gets the new title; followTitle ignores the
    // change when none runs.
    connect(&window, &main::composerChanged, this, [this] { followTitle(); });
}

// The window deletes its children in the order they were made: its menus,
// their items and its labels are gone by now, so only the stream is ended.
StreamControls::~StreamControls() { endStream(); }

bool StreamControls::openDialog() {
    // The password store is created on first use only.
    if (!passwords_) passwords_ = makePasswordStore(passwordFile());
    const StreamSettings current = StreamSettings::load(*settings_);
    // With no host there is no key to look up, so the dialog shows no "stored" mark.
    const bool stored = current.target.host.isEmpty() ? false : passwords_->load(current.key()).has_value();
    StreamDialog d(current, stored ? tr("gespeichert") : QString(), &window_);
    // A cancelled dialog saves nothing.
    if (d.exec() != QDialog::Accepted) return false;
    const StreamSettings s = d.settings();
    QString why;
    if (!s.valid(&why)) {
        dialogs_.message(why);
        return false;
    }
    s.save(*settings_);
    settings_->sync();
    // An empty password field keeps the stored password. The settings are already saved even if
    // saving the password then fails.
    if (!d.password().empty() && !passwords_->save(s.key(), d.password(), &why)) {
        dialogs_.message(why);
        return false;
    }
    return true;
}

void StreamControls::toggle() {
    if (stream_)
        stop();
    else
        start();
}

void StreamControls::start() {
    if (stream_) return;
    if (!passwords_) passwords_ = makePasswordStore(passwordFile());
    const StreamSettings s = StreamSettings::load(*settings_);
    QString why;
    if (s.target.host.isEmpty()) {
        // With no host yet, the dialog opens; if it is accepted, start runs again with the
        // settings just saved.
        if (!openDialog()) return;
        return start();
    }
    if (!s.valid(&why)) {
        dialogs_.message(why);
        return;
    }
    const auto password = passwords_->load(s.key());
    // An empty stored password is treated like a missing one.
    if (!password || password->empty()) {
        dialogs_.message(
            tr("Für %1 ist kein Passwort gespeichert. Bitte unter „Senden…“ eingeben.").arg(s.target.host));
        return;
    }
    LiveStreamOptions o;
    o.server.target = s.target;
    o.server.encoding = s.encoding;
    o.server.info = s.info;
    o.server.password = *password;
    startWith(o);
}

void StreamControls::startWith(const LiveStreamOptions& o) {
    if (stream_) return;
    // The sample rate is read from the tap at this moment. Without a connection maker, the stream
    // is given nullptr.
    stream_ = std::make_unique<LiveStream>(tap_.sampleRate(), o, log_, connect_ ? connect_(o.server) : nullptr);
    mount_ = o.server.target.mount;
    followTitle();
    // The stream takes slot 1, which leaves slot 0 to the capture.
    tap_.attach(stream_.get(), kTapSlot);
    stream_->start();
    if (toggleItem_) translated::set(toggleItem_, "text", kStop);
    clock_.start();
    // An immediate tick shows the hint without waiting the first second.
    tick();
}

void StreamControls::endStream() {
    if (!stream_) return;
    // The clock and the tap are released before the stream stops, so neither calls into it while
    // it ends.
    clock_.stop();
    tap_.detach(kTapSlot);
    stream_->stop();
    stream_.reset();
}

void StreamControls::stop() {
    if (!stream_) return;
    endStream();
    if (toggleItem_) translated::set(toggleItem_, "text", kStart);
    // The label is cleared only if it still shows this object's last text; any other hint that
    // replaced it stays.
    if (window_.LabelHinweis && !lastHint_.isEmpty() && window_.LabelHinweis->text() == lastHint_)
        window_.LabelHinweis->setText(QString());
    lastHint_.clear();
}

void StreamControls::tick() {
    if (!stream_) return;
    const StreamStatus st = stream_->status();
    if (st.state == StreamState::Failed) {
        // A failure with no reason is reported as an unreachable server.
        const StreamFailure f = st.failure.value_or(StreamFailure::Unreachable);
        // The stream is ended and the label cleared before the message is shown.
        stop();
        dialogs_.message(refusalText(f));
        return;
    }
    const QString text = hintText(st, mount_, LiveStream::now());
    // A recording's or a capture's own hint keeps the line while it runs.
    QLabel* hint = window_.LabelHinweis;
    if (!hint || text.isEmpty()) return;
    // lastHint_ stays unchanged here, so a later stop() does not clear the recording's text.
    if (heldByRecording(hint->text())) return;
    hint->setText(text);
    lastHint_ = text;
}

QString StreamControls::hintText(const StreamStatus& s, const QString& mount, double now) {
    switch (s.state) {
    case StreamState::OnAir: {
        const QString onAir =
            QCoreApplication::translate("Sonoquill", "Auf Sendung %1 – %2").arg(clockText(now - s.onAirSince), mount);
        // Where the server's status page answers: how many listen.
        if (s.listeners < 0) return onAir;
        return onAir + QStringLiteral(" – ") +
               QCoreApplication::translate("Sonoquill", "%n Hörer", nullptr, s.listeners);
    }
    case StreamState::Waiting:
        // Rounds to whole seconds. For example, a next try 10.6 s away shows 11; a time already
        // past shows 0.
        return QCoreApplication::translate("Sonoquill", "Sendung unterbrochen – neuer Versuch in %1 s")
            .arg(std::max<long>(0, std::lround(s.nextTry - now)));
    case StreamState::Connecting:
    // A stream that is still off is shown the same way as one that is connecting.
    case StreamState::Off: return QCoreApplication::translate("Sonoquill", "Sendung verbindet – %1").arg(mount);
    case StreamState::Failed: break;
    }
    return {};
}

QString StreamControls::refusalText(StreamFailure f) {
    switch (f) {
    case StreamFailure::BadLogin: return tr("Senden beendet: Der Server hat Benutzer oder Passwort abgelehnt.");
    case StreamFailure::MountRefused: return tr("Senden beendet: Der Server hat den Einhängepunkt abgelehnt.");
    case StreamFailure::Unreachable: return tr("Senden beendet: Der Server ist nicht erreichbar.");
    case StreamFailure::NotIcecast: return tr("Senden beendet: Der Server antwortet nicht wie ein Icecast-Server.");
    case StreamFailure::BadCertificate: return tr("Senden beendet: Das Zertifikat des Servers wurde nicht anerkannt.");
    // These two failures fall through to the generic message.
    case StreamFailure::MountInUse:
    case StreamFailure::Lost: break;
    }
    return tr("Senden beendet.");
}

void StreamControls::followTitle() {
    if (!stream_) return;
    const QString title = window_.LabelTitelAtmo ? window_.LabelTitelAtmo->text() : QString();
    // An empty title is replaced by the program's name.
    stream_->setTitle(title.isEmpty() ? QStringLiteral("Sonoquill") : title);
}

} // namespace sonoquill
