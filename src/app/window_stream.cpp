/*
 * Reads and validates the window's --stream options before the window starts, then starts
 * streaming through the window's StreamControls once the window exists.
 */
#include "app/window_stream.h"

#include "app/stream_cli.h"
#include "engine/main_window.h"
#include "ui/stream_controls.h"

#include <QSettings>
#include <QTextStream>

namespace sonoquill {

std::optional<int> readWindowStream(const QCommandLineParser& cli, std::optional<LiveStreamOptions>* out) {
    out->reset();
    if (!cli.isSet("stream")) return std::nullopt;
    // The remembered dialog settings are loaded from this organisation/application pair.
    QSettings settings(QStringLiteral("Sonoquill"), QStringLiteral("Sonoquill"));
    QString why;
    *out = windowStreamFromCommandLine(cli, QProcessEnvironment::systemEnvironment(), StreamSettings::load(settings),
                                       &why);
    if (!*out) {
        QTextStream(stderr) << "error: " << why << Qt::endl;
        // Exit code 2 leaves the caller to stop before anything starts.
        return 2;
    }
    // Programs the window starts (the sound server's tools) need not see it.
    qunsetenv("SONOQUILL_STREAM_PASSWORD");
    return std::nullopt;
}

void startWindowStream(main& window, const LiveStreamOptions& options) {
    // Does nothing when the window has no StreamControls child.
    if (auto* controls = window.findChild<StreamControls*>()) controls->startWith(options);
}

} // namespace sonoquill
