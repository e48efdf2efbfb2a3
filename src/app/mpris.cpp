/*
 * Shows the window's composer as an MPRIS2 media player on the D-Bus session bus. Two adaptors,
 * parented to MprisService, answer property reads and method calls by forwarding them to the
 * service, which maps them onto the window's start button and composerRunning(). The constructor
 * exports the object path, then takes the first bus name it can get; if any step fails,
 * serviceName_ stays empty and the service does nothing more. After registration, each
 * composerChanged signal runs announce(), which sends PropertiesChanged only when the status or
 * title differs from what was last sent.
 */
#include "app/mpris.h"

#include "engine/main_window.h"
#include "platform/log.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <unistd.h>

namespace sonoquill {

namespace {

// org.mpris.MediaPlayer2: who we are.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    // Parented to the service, so Qt deletes the adaptor with it, and ExportAdaptors exports it at
    // registration.
    explicit RootAdaptor(MprisService* s) : QDBusAbstractAdaptor(s), s_(s) {}
    // CanQuit is false and the Quit slot is empty, so the desktop's controls cannot close the
    // program.
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Sonoquill"); }
    QString desktopEntry() const { return s_->desktopEntry(); }
    QStringList none() const { return {}; }
public slots:
    void Raise() { s_->raise(); }
    void Quit() {}

private:
    MprisService* s_;
};

// org.mpris.MediaPlayer2.Player: the start button as play and stop.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit PlayerAdaptor(MprisService* s) : QDBusAbstractAdaptor(s), s_(s) {}
    QString playbackStatus() const { return s_->playbackStatus(); }
    QVariantMap metadata() const { return s_->metadata(); }
    // Rate, MinimumRate and MaximumRate all read 1.0: playback has one fixed rate.
    double one() const { return 1.0; }
    // Position is always 0 and CanSeek is false, so Seek and SetPosition below do nothing.
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }
public slots:
    void Play() { s_->play(); }
    void Pause() { s_->pause(); }
    void PlayPause() { s_->playPause(); }
    void Stop() { s_->stop(); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}
signals:
    void Seeked(qlonglong position);

private:
    MprisService* s_;
};

} // namespace

// The adaptors are made before registerObject because ExportAdaptors exports only the adaptors
// that already exist when the object is registered.
MprisService::MprisService(main& window, QDBusConnection bus, LogSink& log, QString desktopEntry)
    : QObject(&window), window_(window), bus_(std::move(bus)), desktopEntry_(std::move(desktopEntry)) {
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    if (!bus_.isConnected()) {
        log.line("MPRIS: no session bus; the desktop's player controls are off");
        return;
    }
    if (!bus_.registerObject(kPath, this, QDBusConnection::ExportAdaptors)) {
        log.line("MPRIS: could not register " + QString(kPath) + ": " + bus_.lastError().message());
        return;
    }
    // Tries the shared name first, then one suffixed with the process id; the first name the bus
    // grants is kept, so a second running copy gets the instance name.
    for (const QString& name : {QStringLiteral("org.mpris.MediaPlayer2.sonoquill"),
                                QStringLiteral("org.mpris.MediaPlayer2.sonoquill.instance%1").arg(getpid())}) {
        if (bus_.registerService(name)) {
            serviceName_ = name;
            break;
        }
    }
    // Without a bus name, the object path is unregistered again so that no object stays exported
    // without a player name.
    if (serviceName_.isEmpty()) {
        bus_.unregisterObject(kPath);
        log.line("MPRIS: no bus name; the desktop's player controls are off");
        return;
    }
    // lastTitle_ stays empty here, and metadata() never returns an empty title (it falls back to
    // "Sonoquill"), so the first announce always sends a signal.
    lastStatus_ = playbackStatus();
    connect(&window_, &main::composerChanged, this, [this] { announce(); });
}

// Unregisters only what the constructor registered; when registration failed, there is nothing to
// undo.
MprisService::~MprisService() {
    if (!registered()) return;
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(kPath);
}

QString MprisService::playbackStatus() const {
    return window_.composerRunning() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

// The track id is one fixed path; the title comes from the Atmo label, or "Sonoquill" when that
// label is null or empty.
QVariantMap MprisService::metadata() const {
    QVariantMap m;
    m.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/sonoquill/atmo")));
    const QString title = window_.LabelTitelAtmo ? window_.LabelTitelAtmo->text() : QString();
    m.insert("xesam:title", title.isEmpty() ? QStringLiteral("Sonoquill") : title);
    m.insert("xesam:artist", QStringList{QStringLiteral("Sonoquill")});
    return m;
}

// pbStart_Action is used as a toggle, so play presses it only when stopped and stop presses it
// only when running; playPause always presses it.
void MprisService::play() {
    if (!window_.composerRunning()) window_.pbStart_Action();
}

// There is no paused state: PlaybackStatus is only "Playing" or "Stopped", so Pause stops.
void MprisService::pause() { stop(); }

void MprisService::playPause() { window_.pbStart_Action(); }

void MprisService::stop() {
    if (window_.composerRunning()) window_.pbStart_Action();
}

// Shows the window, raises it and asks for focus, in that order, so a hidden or covered window
// comes to the front.
void MprisService::raise() {
    window_.show();
    window_.raise();
    window_.activateWindow();
}

// Example: if the composer is still "Playing" under the same title, nothing is sent. Otherwise the
// signal carries the interface name, the map of changed properties and an empty list of
// invalidated ones.
void MprisService::announce() {
    if (!registered()) return;
    const QString status = playbackStatus();
    const QVariantMap meta = metadata();
    const QString title = meta.value("xesam:title").toString();
    if (status == lastStatus_ && title == lastTitle_) return;
    lastStatus_ = status;
    lastTitle_ = title;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player")
           << QVariantMap{{"PlaybackStatus", status}, {"Metadata", meta}} << QStringList();
    bus_.send(signal);
}

} // namespace sonoquill

#include "mpris.moc"
