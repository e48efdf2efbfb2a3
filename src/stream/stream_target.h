#pragma once
// Where and how a live stream goes: the Icecast server, the mount point and
// the encoding. The layer of the composer parts (beside recording); it uses
// nothing above the audio layer.
//
// Threads: plain values, any thread.
#include <QString>

#include <optional>

namespace sonoquill {

enum class StreamFormat { Opus, Vorbis, Mp3 };

// "opus", "vorbis", "mp3" (the command line's and the settings' words).
QString formatName(StreamFormat f);
std::optional<StreamFormat> parseFormat(const QString& word);
// What the listener's player sees: "Ogg Opus", "Ogg Vorbis", "MP3".
QString formatTitle(StreamFormat f);

struct StreamTarget {
    bool tls = false;
    QString user = QStringLiteral("source");
    QString host;
    int port = 8000;
    QString mount; // with its leading slash

    // icecast[s]://user@host:port/mount, never with a password.
    QString url() const;
};

// Reads icecast://[user@]host:port/mount (icecasts:// for TLS). Empty with a
// reason on bad input; a URL that carries a password is refused (the reason
// never repeats it).
std::optional<StreamTarget> parseStreamUrl(const QString& text, QString* why);
// A mount point as a user typed it: "/name", no spaces, no query.
bool validMount(const QString& mount, QString* why);

struct StreamEncoding {
    StreamFormat format = StreamFormat::Opus;
    int bitrateKbps = 96;  // Opus: 64/96/128; MP3: 128/192/320
    int vorbisQuality = 4; // 0..10

    // The bit rates a format offers (empty for Vorbis, which has a quality).
    static const int* bitrates(StreamFormat f, int* count);
    static int defaultBitrate(StreamFormat f);
    // False with a reason when the bit rate or quality does not fit the format.
    bool valid(QString* why) const;
};

// What listeners' directories show about the stream.
struct StreamInfo {
    QString name = QStringLiteral("Sonoquill");
    QString description;
    QString genre;
};

} // namespace sonoquill
