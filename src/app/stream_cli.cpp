/*
 * Turns the --stream family of options into LiveStreamOptions. Only --stream is looked at by name
 * to decide whether to stream at all; here the URL, format, encoding, directory info and password
 * are read in that order, and the first failure returns nothing with its reason in `why`. The
 * window variant runs the same reading first, then lets the dialog's remembered settings replace
 * whatever the command line left unset.
 */
#include "app/stream_cli.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace sonoquill {

namespace {
const char* const kPasswordVariable = "SONOQUILL_STREAM_PASSWORD";
}

// Several options carry defaults, so value() returns the default while isSet() stays false.
// windowStreamFromCommandLine relies on that difference to tell a typed value from a default.
void addStreamOptions(QCommandLineParser& cli) {
    cli.addOption({"headless",
                   "Run the composer without a window and without a display, in real time, until SIGTERM, SIGINT or "
                   "SIGHUP (with --stream: on the air). Uses --library, --tempo and --seed."});
    cli.addOption({"stream",
                   "Send the output to an Icecast server: icecast://[user@]host:port/mount (icecasts:// for TLS). "
                   "The password comes from the environment variable SONOQUILL_STREAM_PASSWORD or from "
                   "--stream-password-file, never from the address. With --headless it streams until a signal ends "
                   "the run; in the window it goes on the air at start, with the settings of File > Senden… for "
                   "whatever is not given here (Ctrl+B ends it).",
                   "URL"});
    cli.addOption(
        {"stream-password-file", "File whose first line is the stream's password (keep it mode 0600).", "FILE"});
    cli.addOption({"stream-format", "Stream format: opus (default), vorbis or mp3.", "FORMAT", "opus"});
    cli.addOption(
        {"stream-bitrate", "Bit rate in kbit/s: Opus 64, 96 (default) or 128; MP3 128 (default), 192 or 320.", "KBPS"});
    cli.addOption({"stream-quality", "Vorbis quality, 0 to 10 (default 4).", "Q", "4"});
    cli.addOption(
        {"stream-name", "Name of the stream in listeners' directories (default Sonoquill).", "TEXT", "Sonoquill"});
    cli.addOption({"stream-description", "Description of the stream.", "TEXT"});
    cli.addOption({"stream-genre", "Genre of the stream.", "TEXT"});
    cli.addOption({"stream-titles",
                   "Ogg formats: start a new chained stream at each new Atmo title (some players stop at such a "
                   "boundary); without it the title changes at the next connection."});
}

// A plain scan of argv that needs no parser and no QApplication. It matches only the exact
// spelling "--headless".
bool headlessRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) return true;
    return false;
}

// Reads only the first line, with a bounded length.
std::optional<std::string> readPasswordFile(const QString& path, QString* why) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the password file %1 cannot be read: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QByteArray line = f.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    // A blank first line is refused even when later lines hold text.
    if (line.isEmpty()) {
        *why = QStringLiteral("the password file %1 is empty").arg(path);
        return std::nullopt;
    }
    return line.toStdString();
}

std::optional<LiveStreamOptions> streamFromCommandLine(const QCommandLineParser& cli, const QProcessEnvironment& env,
                                                       QString* why) {
    LiveStreamOptions o;
    const auto target = parseStreamUrl(cli.value("stream"), why);
    if (!target) return std::nullopt;
    o.server.target = *target;

    const auto format = parseFormat(cli.value("stream-format"));
    if (!format) {
        *why =
            QStringLiteral("--stream-format must be opus, vorbis or mp3, not \"%1\"").arg(cli.value("stream-format"));
        return std::nullopt;
    }
    StreamEncoding& e = o.server.encoding;
    e.format = *format;
    // The bit rate starts at the format's default and is replaced only when --stream-bitrate was
    // given.
    e.bitrateKbps = StreamEncoding::defaultBitrate(e.format);
    if (cli.isSet("stream-bitrate")) {
        bool ok = false;
        e.bitrateKbps = cli.value("stream-bitrate").toInt(&ok);
        // A bit rate that is not a number becomes -1 and is left for valid() to judge, instead of
        // quietly keeping the default.
        if (!ok) e.bitrateKbps = -1;
    }
    bool qok = false;
    // The quality is read for every format because the option always has a value (default 4).
    e.vorbisQuality = cli.value("stream-quality").toInt(&qok);
    if (!qok) e.vorbisQuality = -1;
    if (!e.valid(why)) return std::nullopt;

    o.server.info.name = cli.value("stream-name");
    o.server.info.description = cli.value("stream-description");
    o.server.info.genre = cli.value("stream-genre");
    o.chainTitles = cli.isSet("stream-titles");

    // The file wins over the variable when both are present, and a variable that is set but empty
    // counts as absent.
    if (cli.isSet("stream-password-file")) {
        const auto pw = readPasswordFile(cli.value("stream-password-file"), why);
        if (!pw) return std::nullopt;
        o.server.password = *pw;
    } else if (env.contains(kPasswordVariable) && !env.value(kPasswordVariable).isEmpty()) {
        o.server.password = env.value(kPasswordVariable).toStdString();
    } else {
        *why = QStringLiteral("the stream needs a password: set %1 or give --stream-password-file FILE")
                   .arg(kPasswordVariable);
        return std::nullopt;
    }
    return o;
}

std::optional<LiveStreamOptions> windowStreamFromCommandLine(const QCommandLineParser& cli,
                                                             const QProcessEnvironment& env,
                                                             const StreamSettings& dialog, QString* why) {
    auto o = streamFromCommandLine(cli, env, why);
    if (!o) return std::nullopt;
    // Never set up in the dialog: the command line's defaults stand.
    if (dialog.target.host.isEmpty()) return o;
    StreamEncoding& e = o->server.encoding;
    if (!cli.isSet("stream-format")) e.format = dialog.encoding.format;
    // The dialog's bit rate belongs to the dialog's format. For example, if the dialog remembers
    // vorbis and the command line gives --stream-format mp3 with no bit rate, the formats differ,
    // so mp3's default is used instead.
    if (!cli.isSet("stream-bitrate"))
        e.bitrateKbps =
            e.format == dialog.encoding.format ? dialog.encoding.bitrateKbps : StreamEncoding::defaultBitrate(e.format);
    if (!cli.isSet("stream-quality")) e.vorbisQuality = dialog.encoding.vorbisQuality;
    // The mix of command-line and dialog values may form an encoding that neither side checked, so
    // it is validated again.
    if (!e.valid(why)) return std::nullopt;
    StreamInfo& info = o->server.info;
    if (!cli.isSet("stream-name")) info.name = dialog.info.name;
    if (!cli.isSet("stream-description")) info.description = dialog.info.description;
    if (!cli.isSet("stream-genre")) info.genre = dialog.info.genre;
    return o;
}

} // namespace sonoquill
