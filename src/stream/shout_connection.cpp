/*
 * Implements StreamConnection on top of libshout. open() builds a new libshout handle from the
 * StreamServer's target, format and metadata, then connects in non-blocking mode. It polls every
 * 10 ms until the server accepts, the caller cancels, or the connect timeout passes. A login
 * refusal is examined again through askWhyRefused(), and other error codes are mapped by
 * classify(). send(), queued() and setTitle() act on the open handle and do nothing, or report
 * loss, once close() has freed it.
 */
#include "stream/stream_connection.h"

#include "stream/refusal_probe.h"

#include <shout/shout.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace sonoquill {

namespace {

void initShoutOnce() {
    static std::once_flag once;
    // shout_init() must run before any handle is made. call_once keeps concurrent first
    // constructions from running it twice.
    std::call_once(once, [] { shout_init(); });
}

class ShoutConnection : public StreamConnection {
public:
    explicit ShoutConnection(const StreamServer& s) : server_(s) { initShoutOnce(); }
    ~ShoutConnection() override { close(); }

    std::optional<StreamFailure> open(const std::atomic<bool>& cancel, QString* detail) override {
        // A repeated open() drops the previous handle first.
        close();
        shout_ = shout_new();
        if (!shout_) {
            *detail = QStringLiteral("out of memory");
            // An allocation failure is reported as Unreachable, so the reconnect policy decides
            // about retrying it.
            return StreamFailure::Unreachable;
        }
        const StreamTarget& t = server_.target;
        shout_set_host(shout_, t.host.toUtf8().constData());
        shout_set_port(shout_, static_cast<unsigned short>(t.port));
        shout_set_user(shout_, t.user.toUtf8().constData());
        shout_set_password(shout_, server_.password.c_str());
        shout_set_mount(shout_, t.mount.toUtf8().constData());
        shout_set_protocol(shout_, SHOUT_PROTOCOL_HTTP);
        shout_set_agent(shout_, "Sonoquill");
        // icecasts:// is TLS from the first byte, checked against the
        // system's certificate store (libshout's default).
        shout_set_tls(shout_, t.tls ? SHOUT_TLS_RFC2818 : SHOUT_TLS_DISABLED);
        const bool mp3 = server_.encoding.format == StreamFormat::Mp3;
        // Opus and Vorbis both travel as Ogg; only MP3 differs.
        shout_set_content_format(shout_, mp3 ? SHOUT_FORMAT_MP3 : SHOUT_FORMAT_OGG, SHOUT_USAGE_AUDIO, nullptr);
        shout_set_meta(shout_, SHOUT_META_NAME, server_.info.name.toUtf8().constData());
        if (!server_.info.description.isEmpty())
            shout_set_meta(shout_, SHOUT_META_DESCRIPTION, server_.info.description.toUtf8().constData());
        if (!server_.info.genre.isEmpty())
            shout_set_meta(shout_, SHOUT_META_GENRE, server_.info.genre.toUtf8().constData());
        // Vorbis announces its quality setting, while Opus and MP3 announce their bit rate.
        if (server_.encoding.format == StreamFormat::Vorbis)
            shout_set_audio_info(shout_, SHOUT_AI_QUALITY,
                                 QByteArray::number(server_.encoding.vorbisQuality).constData());
        else
            shout_set_audio_info(shout_, SHOUT_AI_BITRATE,
                                 QByteArray::number(server_.encoding.bitrateKbps).constData());
        shout_set_audio_info(shout_, SHOUT_AI_CHANNELS, "2");
        shout_set_nonblocking(shout_, SHOUT_BLOCKING_NONE);

        using Clock = std::chrono::steady_clock;
        // For example, connectTimeoutSeconds 10 gives a deadline 10000 ms from now.
        const auto giveUp = Clock::now() + std::chrono::milliseconds(int(server_.connectTimeoutSeconds * 1000));
        int rc = shout_open(shout_);
        // BUSY and RETRY mean the non-blocking connect is still in progress. shout_get_connected()
        // is polled for its outcome.
        while (rc == SHOUTERR_BUSY || rc == SHOUTERR_RETRY) {
            if (cancel.load() || Clock::now() > giveUp) {
                *detail = cancel.load() ? QStringLiteral("cancelled") : QStringLiteral("no answer in time");
                close();
                // Both a cancel and a timeout count as Unreachable. `detail` tells them apart.
                return StreamFailure::Unreachable;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rc = shout_get_connected(shout_);
        }
        if (rc == SHOUTERR_SUCCESS || rc == SHOUTERR_CONNECTED) return std::nullopt;
        *detail = QString::fromUtf8(shout_get_error(shout_));
        close();
        // libshout reports both a bad password and a taken mount as NOLOGIN. The 3-second probe
        // tells them apart.
        if (rc == SHOUTERR_NOLOGIN) return askWhyRefused(server_.target, server_.password, 3000);
        return classify(rc);
    }

    bool send(const uint8_t* data, size_t size) override {
        if (!shout_) return false;
        const int rc = shout_send(shout_, data, size);
        // BUSY and RETRY mean the data stayed queued in libshout, so the connection is still
        // alive.
        return rc == SHOUTERR_SUCCESS || rc == SHOUTERR_BUSY || rc == SHOUTERR_RETRY;
    }

    size_t queued() override {
        if (!shout_) return 0;
        const ssize_t n = shout_queuelen(shout_);
        // A negative queue length is read as nothing queued.
        return n > 0 ? size_t(n) : 0;
    }

    void setTitle(const QString& title) override {
        // Only MP3 takes titles from server metadata. The Ogg formats carry them in the encoder's
        // comment header.
        if (!shout_ || server_.encoding.format != StreamFormat::Mp3) return;
        shout_metadata_t* meta = shout_metadata_new();
        if (!meta) return;
        // A title that does not get through is not worth a reconnect: the
        // sound goes on, and the next title tries again.
        if (shout_metadata_add(meta, "song", title.toUtf8().constData()) == SHOUTERR_SUCCESS)
            titleSent_ = shout_set_metadata_utf8(shout_, meta) == SHOUTERR_SUCCESS;
        shout_metadata_free(meta);
    }

    void close() override {
        if (!shout_) return;
        shout_close(shout_);
        shout_free(shout_);
        shout_ = nullptr;
    }

private:
    // Socket-level and TLS-setup failures are Unreachable. A rejected certificate gets its own
    // code, and anything else is treated as a server that does not speak Icecast.
    static StreamFailure classify(int rc) {
        switch (rc) {
        case SHOUTERR_NOCONNECT:
        case SHOUTERR_SOCKET:
        case SHOUTERR_NOTLS: return StreamFailure::Unreachable;
        case SHOUTERR_TLSBADCERT: return StreamFailure::BadCertificate;
        default: return StreamFailure::NotIcecast;
        }
    }

    StreamServer server_;
    shout_t* shout_ = nullptr;
    bool titleSent_ = false;
};

} // namespace

std::unique_ptr<StreamConnection> makeShoutConnection(const StreamServer& server) {
    return std::make_unique<ShoutConnection>(server);
}

} // namespace sonoquill
