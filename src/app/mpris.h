#pragma once
// The composer as a media player on the session bus (MPRIS2), so media keys
// and the desktop's player controls start and stop it: Play, Pause, Stop and
// PlayPause press the start button, PlaybackStatus follows it, and the title
// is the Atmo sample that plays.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace sonoquill {

class LogSink;
class main;

class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPath = "/org/mpris/MediaPlayer2";

    // Registers on `bus` as org.mpris.MediaPlayer2.sonoquill (or, when a
    // second program already has that name, .sonoquill.instance<pid>).
    // Without a bus it stays unregistered and says so once in the log.
    MprisService(main& window, QDBusConnection bus, LogSink& log, QString desktopEntry);
    ~MprisService() override;

    bool registered() const { return !serviceName_.isEmpty(); }
    const QString& serviceName() const { return serviceName_; }
    const QString& desktopEntry() const { return desktopEntry_; }

    QString playbackStatus() const;
    QVariantMap metadata() const;
    void play();
    void pause();
    void playPause();
    void stop();
    void raise();

private:
    void announce();

    main& window_;
    QDBusConnection bus_;
    QString desktopEntry_;
    QString serviceName_;
    QString lastStatus_, lastTitle_;
};

} // namespace sonoquill
