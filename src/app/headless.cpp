#include "app/headless.h"

#include "app/render.h"
#include "app/signals.h"
#include "app/stream_cli.h"
#include "app/ui_watch.h"
#include "audio/quiet_alsa.h"
#include "engine/main_window.h"
#include "platform/timer.h"
#include "recording/mix_capture.h"

#include <QApplication>
#include <QLabel>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <random>

namespace sonoquill {

namespace {

// Nobody is there to read a message box: its text goes to the log.
class LoggedDialogs : public Dialogs {
public:
    explicit LoggedDialogs(LogSink& log) : log_(log) {}
    std::optional<QString> saveFile(const QString&, const QString&) override { return std::nullopt; }
    void message(const QString& text) override { log_.line(QStringLiteral("Message: ") + text); }

private:
    LogSink& log_;
};

bool anyStreamOption(const QCommandLineParser& cli) {
    for (const char* o : {"stream", "stream-password-file", "stream-bitrate", "stream-titles"})
        if (cli.isSet(o)) return true;
    return false;
}

int fail(const QString& why) {
    QTextStream(stderr) << "error: " << why << Qt::endl;
    return 2;
}

} // namespace

std::optional<int> runHeadlessIfRequested(const QCommandLineParser& cli, const Paths& paths,
                                          const PlayerOptions& playerOptions, const RemoteOptions& remote) {
    if (!cli.isSet("headless")) {
        // The window takes --stream itself (app/window_stream.h).
        if (anyStreamOption(cli) && !cli.isSet("stream"))
            return fail(
                QStringLiteral("--stream-password-file, --stream-bitrate and --stream-titles need --stream URL"));
        return std::nullopt;
    }

    // Everything about the stream is checked before anything starts.
    std::optional<LiveStreamOptions> streamOptions;
    if (cli.isSet("stream")) {
        QString why;
        streamOptions = streamFromCommandLine(cli, QProcessEnvironment::systemEnvironment(), &why);
        if (!streamOptions) return fail(why);
    }
    // Programs the composer starts (the sound server's tools) need not see it.
    qunsetenv("SONOQUILL_STREAM_PASSWORD");
    std::optional<int> tempo;
    if (cli.isSet("tempo")) {
        tempo = parseTempo(cli.value("tempo"));
        if (!tempo) return fail(QStringLiteral("--tempo must be a whole number from 10 to 100"));
    }
    uint64_t seed = std::random_device{}() * 4294967296ull + std::random_device{}();
    if (cli.isSet("seed")) {
        bool ok = false;
        seed = cli.value("seed").toULongLong(&ok);
        if (!ok) return fail(QStringLiteral("--seed must be a whole number"));
    }

    SystemLog log;
    QtScheduler scheduler;
    SeededRandom random(seed);
    SystemClock clock;
    NullShell shell;
    LoggedDialogs dialogs(log);
    NullUrlOpener urls;
    // A server in a rack has no sound card: that is normal here, not worth
    // ALSA's dozens of lines per try.
    quietAlsaErrors();
    // Nobody can ask a headless run to save the last minutes: no history
    // (it would fill up to about 110 MiB over ten minutes for nothing).
    PlayerOptions options = playerOptions;
    options.keepSeconds = 0;
    auto audio = SoundPlayer::createWithDevice(log, options);
    if (!audio->hasDevice()) log.line(QStringLiteral("Headless: plays on the silent clock"));
    Platform platform{scheduler, random, clock, shell, dialogs, urls, log, *audio, paths, nullptr};
    // The direct capture, for OSC and MIDI to start and stop (nothing else can here).
    MixCapture mixCapture(audio->masterTap(), log, clock);
    platform.mixCapture = &mixCapture;
    auto window = std::make_unique<sonoquill::main>(platform);
    window->open();
    if (!startRemote(remote, *window, log)) return 2; // it said why
    if (tempo) window->SliderTempo->setValue(*tempo);
    log.line(QStringLiteral("Headless: composing with seed %1").arg(seed));
    window->pbStart_Action();

    std::unique_ptr<LiveStream> stream;
    if (streamOptions) {
        stream = std::make_unique<LiveStream>(audio->masterTap().sampleRate(), *streamOptions, log);
        // The title listeners see follows the Atmo sample that plays.
        auto* w = window.get();
        auto* s = stream.get();
        auto follow = [w, s] {
            const QString title = w->LabelTitelAtmo ? w->LabelTitelAtmo->text() : QString();
            s->setTitle(title.isEmpty() ? QStringLiteral("Sonoquill") : title);
        };
        QObject::connect(w, &main::composerChanged, w, follow);
        follow();
        audio->masterTap().attach(stream.get(), 1);
        stream->start();
    }

    std::unique_ptr<UiWatch> uiWatch(cli.isSet("ui-watch") ? new UiWatch(log) : nullptr);
    int exitCode = 0;
    SignalNotifier onSignal([&](int sig) {
        log.line(QStringLiteral("Headless: %1, ending").arg(QString::fromLatin1(signalName(sig))));
        QCoreApplication::exit(0);
    });
    // A stream the server refused for good ends the run: its line is in the log.
    QTimer watch;
    int listeners = -1; // the count last logged
    if (stream) {
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const StreamStatus st = stream->status();
            if (st.state == StreamState::Failed) {
                exitCode = 1;
                QCoreApplication::exit(1);
            }
            // One line when the server's status page shows another count.
            if (st.listeners >= 0 && st.listeners != listeners) {
                listeners = st.listeners;
                log.line(QStringLiteral("Stream: %1 %2").arg(listeners).arg(listeners == 1 ? "listener" : "listeners"));
            }
        });
        watch.start(100);
    }
    const int rc = QCoreApplication::exec();
    watch.stop();
    uiWatch.reset();
    if (stream) {
        audio->masterTap().detach(1);
        stream->stop();
    }
    window.reset();
    return exitCode ? exitCode : rc;
}

} // namespace sonoquill
