#include "stream/stream_target.h"

#include <QRegularExpression>
#include <QUrl>

namespace sonoquill {

namespace {
// Bit rates in kbit/s, in ascending order, as bitrates() returns them and as valid() lists them.
constexpr int kOpusRates[] = {64, 96, 128};
constexpr int kMp3Rates[] = {128, 192, 320};
} // namespace

QString formatName(StreamFormat f) {
    switch (f) {
    case StreamFormat::Opus: return QStringLiteral("opus");
    case StreamFormat::Vorbis: return QStringLiteral("vorbis");
    case StreamFormat::Mp3: return QStringLiteral("mp3");
    }
    // Reached only for a value outside the three enumerators, and it gives an empty string.
    return {};
}

QString formatTitle(StreamFormat f) {
    switch (f) {
    case StreamFormat::Opus: return QStringLiteral("Ogg Opus");
    case StreamFormat::Vorbis: return QStringLiteral("Ogg Vorbis");
    case StreamFormat::Mp3: return QStringLiteral("MP3");
    }
    return {};
}

std::optional<StreamFormat> parseFormat(const QString& word) {
    // Case and surrounding spaces are ignored, so " Vorbis " gives Vorbis. Any other word gives
    // nullopt.
    const QString w = word.trimmed().toLower();
    for (StreamFormat f : {StreamFormat::Opus, StreamFormat::Vorbis, StreamFormat::Mp3})
        if (w == formatName(f)) return f;
    return std::nullopt;
}

QString StreamTarget::url() const {
    return QStringLiteral("%1://%2@%3:%4%5")
        .arg(tls ? QStringLiteral("icecasts") : QStringLiteral("icecast"), user, host)
        .arg(port)
        .arg(mount);
}

bool validMount(const QString& mount, QString* why) {
    if (!mount.startsWith('/')) {
        *why = QStringLiteral("the mount point must begin with a slash, as in /sonoquill.ogg");
        return false;
    }
    // The pattern needs at least one character after the leading slash, so "/" alone fails here
    // too.
    static const QRegularExpression ok(QStringLiteral("^/[A-Za-z0-9._~/-]+$"));
    if (!ok.match(mount).hasMatch()) {
        *why = QStringLiteral("the mount point may hold only letters, digits and . _ ~ / -");
        return false;
    }
    return true;
}

std::optional<StreamTarget> parseStreamUrl(const QString& text, QString* why) {
    const QString t = text.trimmed();
    // StrictMode makes QUrl reject malformed text instead of correcting it by guesswork.
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        *why = QStringLiteral("the stream address must look like icecast://[user@]host:port/mount");
        return std::nullopt;
    }
    StreamTarget target;
    // Only two schemes are accepted: icecasts turns TLS on, and icecast leaves the default off.
    if (url.scheme() == QLatin1String("icecasts"))
        target.tls = true;
    else if (url.scheme() != QLatin1String("icecast")) {
        *why =
            QStringLiteral("the stream address must begin with icecast:// or icecasts://, not %1://").arg(url.scheme());
        return std::nullopt;
    }
    // Checked before anything else about the address, so no later message
    // could ever quote it.
    if (!url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':'))) {
        *why = QStringLiteral("the stream address must not hold a password; give it in SONOQUILL_STREAM_PASSWORD or "
                              "with --stream-password-file");
        return std::nullopt;
    }
    if (url.host().isEmpty()) {
        *why = QStringLiteral("the stream address names no server");
        return std::nullopt;
    }
    target.host = url.host();
    // QUrl gives -1 when the address has no port, so a port is required even though StreamTarget
    // defaults to 8000.
    if (url.port() <= 0) {
        *why = QStringLiteral("the stream address needs a port, as in icecast://%1:8000/mount").arg(target.host);
        return std::nullopt;
    }
    target.port = url.port();
    // Without a user in the address, StreamTarget's default user stays.
    if (!url.userName().isEmpty()) target.user = url.userName();
    if (!url.query().isEmpty() || !url.fragment().isEmpty()) {
        *why = QStringLiteral("the stream address must not have a query or fragment");
        return std::nullopt;
    }
    const QString mount = url.path();
    // Caught before validMount so the message can show a whole example with this host and port.
    if (mount.isEmpty() || mount == QLatin1String("/")) {
        *why = QStringLiteral("the stream address names no mount point, as in icecast://%1:%2/sonoquill.ogg")
                   .arg(target.host)
                   .arg(target.port);
        return std::nullopt;
    }
    // validMount writes its own reason into why.
    if (!validMount(mount, why)) return std::nullopt;
    target.mount = mount;
    return target;
}

// Returns a static table and passes its length back through count. Vorbis has no table, so it
// gives a null pointer and a count of 0.
const int* StreamEncoding::bitrates(StreamFormat f, int* count) {
    switch (f) {
    case StreamFormat::Opus: *count = 3; return kOpusRates;
    case StreamFormat::Mp3: *count = 3; return kMp3Rates;
    case StreamFormat::Vorbis: break;
    }
    *count = 0;
    return nullptr;
}

// Every format except MP3 gets 96, which is in the Opus table.
int StreamEncoding::defaultBitrate(StreamFormat f) { return f == StreamFormat::Mp3 ? 128 : 96; }

bool StreamEncoding::valid(QString* why) const {
    // Vorbis is judged only by its quality, and its bit rate is ignored.
    if (format == StreamFormat::Vorbis) {
        if (vorbisQuality < 0 || vorbisQuality > 10) {
            *why = QStringLiteral("the Vorbis quality must be a whole number from 0 to 10");
            return false;
        }
        return true;
    }
    int n = 0;
    const int* rates = bitrates(format, &n);
    for (int i = 0; i < n; ++i)
        if (rates[i] == bitrateKbps) return true;
    // The reason lists the offered rates. For Opus at 80 it reads "the Ogg Opus bit rate must be
    // one of 64/96/128 kbit/s".
    QStringList list;
    for (int i = 0; i < n; ++i) list << QString::number(rates[i]);
    *why = QStringLiteral("the %1 bit rate must be one of %2 kbit/s").arg(formatTitle(format), list.join('/'));
    return false;
}

} // namespace sonoquill
