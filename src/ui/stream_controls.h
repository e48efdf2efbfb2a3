#pragma once
// The window's live stream: the File menu's "Senden…" (the dialog) and
// "Senden starten"/"Senden beenden" (Ctrl+B), after the items before them.
// The stream runs beside Start/Stop, recordings and captures; while it runs
// the hint line shows how it goes, once a second.
//
// Threads: the UI thread. The stream's worker is reached only through its
// status snapshot, so the window never waits for the network.
#include "stream/live_stream.h"
#include "stream/stream_settings.h"

#include <QObject>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;

namespace sonoquill {

class main;
class MasterTap;
class LogSink;
class Dialogs;

class StreamControls : public QObject {
    Q_OBJECT
public:
    // Tests give a connection of their own; by default libshout.
    using ConnectionMaker = std::function<std::unique_ptr<StreamConnection>(const StreamServer&)>;

    StreamControls(main& window, MasterTap& tap, LogSink& log, Dialogs& dialogs,
                   std::unique_ptr<PasswordStore> passwords = nullptr, std::unique_ptr<QSettings> settings = nullptr,
                   ConnectionMaker makeConnection = {});
    ~StreamControls() override; // ends a running stream

    QAction* dialogItem() const { return dialogItem_; }
    QAction* toggleItem() const { return toggleItem_; }
    bool running() const { return stream_ != nullptr; }
    const LiveStream* stream() const { return stream_.get(); }

    // "Senden…": false when cancelled or the input was refused.
    bool openDialog();
    // "Senden starten" / "Senden beenden".
    void toggle();
    void start();
    // Goes on the air with these options (the command line's --stream),
    // leaving the dialog's remembered settings and password alone.
    void startWith(const LiveStreamOptions& options);
    void stop();
    // Once a second while it runs; public for tests.
    void tick();

    // The hint line's text for a status (empty: leave the line alone).
    static QString hintText(const StreamStatus& s, const QString& mount, double now);
    // What the message box says when the server refused the stream for good.
    static QString refusalText(StreamFailure f);

private:
    void followTitle();
    void endStream(); // the stream only, not the window's items

    main& window_;
    MasterTap& tap_;
    LogSink& log_;
    Dialogs& dialogs_;
    std::unique_ptr<PasswordStore> passwords_;
    std::unique_ptr<QSettings> settings_;
    ConnectionMaker connect_;
    QAction* dialogItem_ = nullptr;
    QAction* toggleItem_ = nullptr;
    std::unique_ptr<LiveStream> stream_;
    QTimer clock_;
    QString mount_;
    QString lastHint_; // the hint line this stream showed last
};

} // namespace sonoquill
