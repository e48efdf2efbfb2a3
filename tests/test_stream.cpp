// The live stream without a server: the address, the reconnect policy, the
// bounded backlog, the encoders, the command line, and the worker's rounds
// in virtual time against a scripted connection.
#include "app/stream_cli.h"
#include "audio/master_tap.h"
#include "audio/spsc_ring.h"
#include "engine/main_window.h"
#include "stream/listener_count.h"
#include "stream/reconnect_policy.h"
#include "stream/refusal_probe.h"
#include "stream/stream_backlog.h"
#include "stream/stream_encoder.h"
#include "stream/stream_pump.h"
#include "stream/stream_target.h"
#include "support/fakes.h"
#include "support/harness.h"
#include "ui/stream_controls.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <thread>

using namespace sonoquill;

// ---------------------------------------------------------------- address

TEST(StreamUrl, ReadsTheFourParts) {
    struct Case {
        const char* url;
        bool tls;
        const char* user;
        const char* host;
        int port;
        const char* mount;
    } cases[] = {
        {"icecast://127.0.0.1:8000/live.ogg", false, "source", "127.0.0.1", 8000, "/live.ogg"},
        {"icecast://dj@radio.example:8443/a/b.mp3", false, "dj", "radio.example", 8443, "/a/b.mp3"},
        {"icecasts://radio.example:443/sonoquill", true, "source", "radio.example", 443, "/sonoquill"},
    };
    for (const auto& c : cases) {
        QString why;
        const auto t = parseStreamUrl(c.url, &why);
        ASSERT_TRUE(t) << c.url << ": " << why.toStdString();
        EXPECT_EQ(t->tls, c.tls) << c.url;
        EXPECT_EQ(t->user.toStdString(), c.user);
        EXPECT_EQ(t->host.toStdString(), c.host);
        EXPECT_EQ(t->port, c.port);
        EXPECT_EQ(t->mount.toStdString(), c.mount);
        EXPECT_EQ(t->url().toStdString(), std::string(c.url).find('@') == std::string::npos
                                              ? QString(c.url).replace("://", "://source@").toStdString()
                                              : std::string(c.url));
    }
}

TEST(StreamUrl, RefusesBadAddressesWithOneClearReasonAndNeverThePassword) {
    struct Case {
        const char* url;
        const char* reasonHas;
    } cases[] = {
        {"icecast://source:s3cr3t@127.0.0.1:8000/live.ogg", "must not hold a password"},
        {"icecast://:s3cr3t@127.0.0.1:8000/live.ogg", "must not hold a password"},
        {"http://127.0.0.1:8000/live.ogg", "must begin with icecast://"},
        {"icecast://127.0.0.1/live.ogg", "needs a port"},
        {"icecast://127.0.0.1:8000", "names no mount point"},
        {"icecast://127.0.0.1:8000/", "names no mount point"},
        {"icecast://127.0.0.1:8000/live.ogg?x=1", "query"},
        {"icecast://127.0.0.1:8000/li ve.ogg", "must look like"},
        {"icecast://127.0.0.1:8000/li%20ve.ogg", "may hold only"},
        {"127.0.0.1:8000/live.ogg", "icecast://"},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_FALSE(parseStreamUrl(c.url, &why)) << c.url;
        EXPECT_TRUE(why.contains(c.reasonHas)) << c.url << " -> " << why.toStdString();
        EXPECT_FALSE(why.contains("s3cr3t")) << why.toStdString();
    }
    QString why;
    EXPECT_FALSE(validMount("live.ogg", &why));
    EXPECT_TRUE(why.contains("slash"));
}

TEST(StreamEncoding, OffersTheFormatsRatesAndQualities) {
    struct Case {
        StreamFormat f;
        int kbps;
        int quality;
        bool ok;
    } cases[] = {
        {StreamFormat::Opus, 64, 4, true},    {StreamFormat::Opus, 96, 4, true},    {StreamFormat::Opus, 128, 4, true},
        {StreamFormat::Opus, 192, 4, false},  {StreamFormat::Mp3, 128, 4, true},    {StreamFormat::Mp3, 320, 4, true},
        {StreamFormat::Mp3, 96, 4, false},    {StreamFormat::Vorbis, 0, 0, true},   {StreamFormat::Vorbis, 0, 10, true},
        {StreamFormat::Vorbis, 0, 11, false}, {StreamFormat::Vorbis, 0, -1, false},
    };
    for (const auto& c : cases) {
        StreamEncoding e{c.f, c.kbps, c.quality};
        QString why;
        EXPECT_EQ(e.valid(&why), c.ok) << formatName(c.f).toStdString() << " " << c.kbps << " " << c.quality;
    }
    EXPECT_EQ(parseFormat("MP3"), StreamFormat::Mp3);
    EXPECT_FALSE(parseFormat("aac"));
}

// ---------------------------------------------------------------- reconnecting

TEST(ReconnectPolicy, WaitsForTheSourceTimeoutThenBacksOffToOneTryAMinute) {
    ReconnectPolicy p;
    p.connected();
    // A dropped connection at t=100, then every try fails again at once.
    const double expected[] = {110, 130, 170, 230, 290, 350};
    double now = 100;
    for (double next : expected) {
        const auto at = p.failed(StreamFailure::Lost, now);
        ASSERT_TRUE(at);
        EXPECT_DOUBLE_EQ(*at, next);
        now = *at;
    }
    // Up again: the next drop starts from the first wait.
    p.connected();
    EXPECT_DOUBLE_EQ(*p.failed(StreamFailure::Unreachable, 1000), 1010);
}

TEST(ReconnectPolicy, DecidesPerFailureWhetherToRetry) {
    struct Case {
        StreamFailure f;
        bool beforeFirstConnection;
        bool afterConnection;
    } cases[] = {
        {StreamFailure::Lost, true, true},
        {StreamFailure::MountInUse, true, true},
        {StreamFailure::Unreachable, false, true},
        {StreamFailure::NotIcecast, false, true},
        {StreamFailure::BadLogin, false, false},
        {StreamFailure::MountRefused, false, false},
        {StreamFailure::BadCertificate, false, false},
    };
    for (const auto& c : cases) {
        ReconnectPolicy fresh;
        EXPECT_EQ(fresh.failed(c.f, 0).has_value(), c.beforeFirstConnection) << failureText(c.f).toStdString();
        ReconnectPolicy used;
        used.connected();
        EXPECT_EQ(used.failed(c.f, 0).has_value(), c.afterConnection) << failureText(c.f).toStdString();
    }
}

TEST(RefusalProbe, TellsTheServersAnswersApart) {
    // Icecast 2.4.4's answers to a source login, as it sends them.
    struct Case {
        const char* answer;
        StreamFailure f;
    } cases[] = {
        {"HTTP/1.0 401 Authentication Required\r\nServer: Icecast 2.4.4\r\n\r\nYou need to authenticate\r\n",
         StreamFailure::BadLogin},
        {"HTTP/1.0 403 Forbidden\r\nServer: Icecast 2.4.4\r\nConnection: Close\r\n\r\nMountpoint in use",
         StreamFailure::MountInUse},
        {"HTTP/1.0 403 Forbidden\r\nServer: Icecast 2.4.4\r\n\r\nContent-type not supported",
         StreamFailure::MountRefused},
        {"HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n", StreamFailure::MountInUse},
        {"SSH-2.0-OpenSSH_9.2\r\n", StreamFailure::NotIcecast},
        {"", StreamFailure::NotIcecast},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyRefusal(c.answer), c.f) << c.answer;
}

// ---------------------------------------------------------------- backlog

namespace {
// Frame i holds (i, -i): positions stay visible after drops and wraps.
std::vector<float> numbered(int64_t first, int64_t frames) {
    std::vector<float> v(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        v[size_t(2 * i)] = float(first + i);
        v[size_t(2 * i + 1)] = -float(first + i);
    }
    return v;
}
} // namespace

TEST(StreamBacklog, KeepsTheNewestFramesAndCountsTheOldestItDrops) {
    StreamBacklog b(100);
    int64_t next = 0;
    for (int64_t n : {30, 50, 40, 7, 250}) { // wraps, overflows, and one block larger than the whole backlog
        const auto v = numbered(next, n);
        b.append(v.data(), n);
        next += n;
        EXPECT_LE(b.frames(), 100);
    }
    EXPECT_EQ(b.frames(), 100);
    EXPECT_EQ(b.droppedFrames(), next - 100);
    std::vector<float> out(200);
    ASSERT_EQ(b.take(out.data(), 60), 60);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(out[size_t(2 * i)], float(next - 100 + i));
        EXPECT_EQ(out[size_t(2 * i + 1)], -float(next - 100 + i));
    }
    EXPECT_EQ(b.take(out.data(), 100), 40);
    EXPECT_EQ(out[78], float(next - 1));
    EXPECT_EQ(b.frames(), 0);
}

// ---------------------------------------------------------------- encoders

namespace {

struct Decoded {
    int rate = 0;
    int64_t frames = 0;
    double rms = 0;
    QString title;
};

Decoded decode(const std::vector<uint8_t>& bytes, const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    Decoded d;
    SF_INFO info{};
    SNDFILE* s = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!s) return d;
    d.rate = info.samplerate;
    if (const char* t = sf_get_string(s, SF_STR_TITLE)) d.title = QString::fromUtf8(t);
    std::vector<float> buf(4096 * size_t(info.channels));
    double sum = 0;
    for (sf_count_t n; (n = sf_readf_float(s, buf.data(), 4096)) > 0;) {
        for (sf_count_t i = 0; i < n * info.channels; ++i) sum += double(buf[size_t(i)]) * buf[size_t(i)];
        d.frames += n;
    }
    sf_close(s);
    d.rms = d.frames ? std::sqrt(sum / double(d.frames * info.channels)) : 0;
    return d;
}

} // namespace

TEST(StreamEncoder, EachFormatMakesAStreamThatDecodesToItsLengthWithItsTitle) {
    QTemporaryDir dir;
    struct Case {
        StreamFormat f;
        int inputRate;
        int decodedRate;
        const char* file;
    } cases[] = {
        {StreamFormat::Opus, 44100, 48000, "a.opus"},
        {StreamFormat::Vorbis, 44100, 44100, "a.ogg"},
        {StreamFormat::Mp3, 48000, 48000, "a.mp3"},
    };
    for (const auto& c : cases) {
        StreamEncoding e{c.f, StreamEncoding::defaultBitrate(c.f), 4};
        auto enc = makeStreamEncoder(e, c.inputRate);
        QString why;
        ASSERT_TRUE(enc->begin("Wind über Wasser", &why)) << why.toStdString();
        std::vector<uint8_t> bytes;
        const int seconds = 3;
        std::vector<float> block(1024 * 2);
        int64_t t = 0;
        for (int64_t left = int64_t(seconds) * c.inputRate; left > 0;) {
            const int n = int(std::min<int64_t>(1024, left));
            for (int i = 0; i < n; ++i, ++t)
                block[size_t(2 * i)] = block[size_t(2 * i + 1)] =
                    0.5f * float(std::sin(2 * M_PI * 440.0 * double(t) / c.inputRate));
            enc->encode(block.data(), n, bytes);
            left -= n;
        }
        enc->end(bytes);
        const Decoded d = decode(bytes, dir.filePath(c.file));
        EXPECT_EQ(d.rate, c.decodedRate) << c.file;
        // Within a tenth of a second of the input (encoder delay and padding).
        EXPECT_NEAR(double(d.frames) / d.rate, seconds, 0.1) << c.file;
        EXPECT_NEAR(d.rms, 0.5 / std::sqrt(2.0), 0.05) << c.file;
        if (c.f != StreamFormat::Mp3) { EXPECT_EQ(d.title, QString("Wind über Wasser")) << c.file; }
    }
}

TEST(StreamEncoder, ANewBeginStartsWithFreshHeaders) {
    // What a listener who tunes in after a reconnect gets: the bytes after
    // the second begin() decode on their own.
    QTemporaryDir dir;
    for (StreamFormat f : {StreamFormat::Opus, StreamFormat::Vorbis}) {
        auto enc = makeStreamEncoder(StreamEncoding{f, 96, 4}, 48000);
        QString why;
        std::vector<uint8_t> first, second;
        std::vector<float> block(48000 * 2, 0.25f);
        ASSERT_TRUE(enc->begin("one", &why));
        enc->encode(block.data(), 48000, first);
        enc->end(first);
        ASSERT_TRUE(enc->begin("two", &why));
        enc->encode(block.data(), 48000, second);
        enc->end(second);
        const Decoded d = decode(second, dir.filePath("second.ogg"));
        EXPECT_NEAR(double(d.frames) / d.rate, 1.0, 0.1) << formatName(f).toStdString();
        EXPECT_EQ(d.title, QString("two"));
    }
}

TEST(StreamEncoder, AQuietOggStreamIsHandedOutAsItGoesNotAPageLater) {
    // A quiet stream makes small packets: an encoder that waits for a full
    // Ogg page before handing anything out holds seconds of it back, so
    // listeners trail the tap and a stop loses the tail. After every stretch
    // of input, what has been handed out so far decodes to nearly all of it.
    QTemporaryDir dir;
    for (const StreamFormat f : {StreamFormat::Vorbis, StreamFormat::Opus}) {
        const int rate = 48000;
        auto enc = makeStreamEncoder(StreamEncoding{f, StreamEncoding::defaultBitrate(f), 4}, rate);
        QString why;
        ASSERT_TRUE(enc->begin("leise", &why)) << why.toStdString();
        std::vector<uint8_t> bytes;
        std::vector<float> block(1024 * 2);
        int64_t t = 0;
        for (int checkpointMs : {500, 1500, 3000, 6000, 10000}) {
            for (; t < int64_t(checkpointMs) * rate / 1000;) {
                const int n = int(std::min<int64_t>(1024, int64_t(checkpointMs) * rate / 1000 - t));
                for (int i = 0; i < n; ++i, ++t)
                    block[size_t(2 * i)] = block[size_t(2 * i + 1)] =
                        0.002f * float(std::sin(2 * M_PI * 220.0 * double(t) / rate));
                enc->encode(block.data(), n, bytes);
            }
            const Decoded d = decode(bytes, dir.filePath("so-far.ogg"));
            ASSERT_GT(d.rate, 0) << formatName(f).toStdString() << " at " << checkpointMs << " ms";
            const double decodedMs = 1000.0 * double(d.frames) / d.rate;
            EXPECT_GT(decodedMs, checkpointMs - 300) << formatName(f).toStdString() << " at " << checkpointMs << " ms";
            EXPECT_LE(decodedMs, checkpointMs + 50) << formatName(f).toStdString();
        }
        enc->end(bytes);
    }
}

// ---------------------------------------------------------------- command line

namespace {
struct Cli {
    QCommandLineParser parser;
    explicit Cli(QStringList args) {
        addStreamOptions(parser);
        args.prepend("sonoquill");
        ok = parser.parse(args);
    }
    bool ok = false;
};
} // namespace

TEST(StreamCommandLine, TakesThePasswordOnlyFromTheEnvironmentOrAFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("pw");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("fromfile\n");
    f.close();
    QProcessEnvironment env;
    env.insert("SONOQUILL_STREAM_PASSWORD", "fromenv");

    QString why;
    Cli a({"--stream", "icecast://127.0.0.1:8000/live.ogg"});
    auto o = streamFromCommandLine(a.parser, env, &why);
    ASSERT_TRUE(o) << why.toStdString();
    EXPECT_EQ(o->server.password, "fromenv");
    EXPECT_EQ(o->server.encoding.format, StreamFormat::Opus);
    EXPECT_EQ(o->server.encoding.bitrateKbps, 96);

    Cli b({"--stream", "icecast://127.0.0.1:8000/live.mp3", "--stream-password-file", file, "--stream-format", "mp3"});
    o = streamFromCommandLine(b.parser, env, &why);
    ASSERT_TRUE(o) << why.toStdString();
    EXPECT_EQ(o->server.password, "fromfile");
    EXPECT_EQ(o->server.encoding.bitrateKbps, 128);

    Cli c({"--stream", "icecast://127.0.0.1:8000/live.ogg"});
    EXPECT_FALSE(streamFromCommandLine(c.parser, QProcessEnvironment(), &why));
    EXPECT_TRUE(why.contains("needs a password")) << why.toStdString();
}

TEST(StreamCommandLine, BadOptionsGiveOneLine) {
    QProcessEnvironment env;
    env.insert("SONOQUILL_STREAM_PASSWORD", "pw");
    struct Case {
        QStringList args;
        const char* reasonHas;
    } cases[] = {
        {{"--stream", "icecast://u:hidden@127.0.0.1:8000/a.ogg"}, "must not hold a password"},
        {{"--stream", "icecast://127.0.0.1:8000/a.ogg", "--stream-format", "aac"}, "opus, vorbis or mp3"},
        {{"--stream", "icecast://127.0.0.1:8000/a.ogg", "--stream-bitrate", "100"}, "64/96/128"},
        {{"--stream", "icecast://127.0.0.1:8000/a.ogg", "--stream-format", "vorbis", "--stream-quality", "12"},
         "0 to 10"},
        {{"--stream", "icecast://127.0.0.1:8000/a.ogg", "--stream-password-file", "/nonexistent/pw"}, "cannot be read"},
    };
    for (const auto& c : cases) {
        Cli cli(c.args);
        ASSERT_TRUE(cli.ok);
        QString why;
        EXPECT_FALSE(streamFromCommandLine(cli.parser, env, &why)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(why.contains(c.reasonHas)) << why.toStdString();
        EXPECT_FALSE(why.contains("hidden"));
        EXPECT_FALSE(why.contains('\n'));
    }
}

TEST(StreamCommandLine, TheWindowTakesWhatTheCommandLineLeavesOpenFromTheDialog) {
    QProcessEnvironment env;
    env.insert("SONOQUILL_STREAM_PASSWORD", "pw");
    StreamSettings dialog;
    dialog.target.host = "radio.example";
    dialog.target.mount = "/dialog.ogg";
    dialog.encoding = {StreamFormat::Vorbis, 96, 7};
    dialog.info = {"From the dialog", "Its description", "Ambient"};
    struct Case {
        QStringList args;
        bool dialogSetUp;
        StreamFormat format;
        int bitrate;
        int quality;
        const char* name;
    } cases[] = {
        {{}, false, StreamFormat::Opus, 96, 4, "Sonoquill"}, // never set up: the defaults
        {{}, true, StreamFormat::Vorbis, 96, 7, "From the dialog"},
        {{"--stream-format", "mp3"}, true, StreamFormat::Mp3, 128, 7, "From the dialog"},
        {{"--stream-quality", "2", "--stream-name", "Night"}, true, StreamFormat::Vorbis, 96, 2, "Night"},
    };
    for (const auto& c : cases) {
        Cli cli(QStringList{"--stream", "icecast://127.0.0.1:8000/cli.ogg"} + c.args);
        ASSERT_TRUE(cli.ok);
        QString why;
        const auto o = windowStreamFromCommandLine(cli.parser, env, c.dialogSetUp ? dialog : StreamSettings{}, &why);
        ASSERT_TRUE(o) << why.toStdString();
        // The address and the password are the command line's, always.
        EXPECT_EQ(o->server.target.mount, "/cli.ogg");
        EXPECT_EQ(o->server.password, "pw");
        EXPECT_EQ(o->server.encoding.format, c.format) << c.args.join(' ').toStdString();
        EXPECT_EQ(o->server.encoding.bitrateKbps, c.bitrate) << c.args.join(' ').toStdString();
        EXPECT_EQ(o->server.encoding.vorbisQuality, c.quality) << c.args.join(' ').toStdString();
        EXPECT_EQ(o->server.info.name, c.name);
    }
    // The same rules as headless: no password, no stream.
    Cli bare({"--stream", "icecast://127.0.0.1:8000/cli.ogg"});
    QString why;
    EXPECT_FALSE(windowStreamFromCommandLine(bare.parser, QProcessEnvironment(), dialog, &why));
    EXPECT_TRUE(why.contains("needs a password"));
}

// ---------------------------------------------------------------- the worker's rounds

namespace {

// One byte per frame, so the test can count audio through the connection.
class CountingEncoder : public StreamEncoder {
public:
    bool begin(const QString& title, QString*) override {
        ++begins;
        titles.append(title);
        header = true;
        return true;
    }
    void encode(const float*, int frames, std::vector<uint8_t>& out) override {
        if (header) out.push_back(0xff); // a header byte at each start
        header = false;
        out.insert(out.end(), size_t(frames), 0);
        framesIn += frames;
    }
    void end(std::vector<uint8_t>&) override { ++ends; }
    int begins = 0, ends = 0;
    int64_t framesIn = 0;
    bool header = false;
    QStringList titles;
};

// A server whose answers the test scripts, and whose network takes bytes
// at a rate the test sets as it advances virtual time.
class ScriptedConnection : public StreamConnection {
public:
    std::optional<StreamFailure> open(const std::atomic<bool>&, QString*) override {
        ++opens;
        std::optional<StreamFailure> r;
        if (!answers.empty()) {
            r = answers.front();
            answers.pop_front();
        }
        connected = !r;
        queue = 0;
        return r;
    }
    bool send(const uint8_t*, size_t size) override {
        if (!connected || breakNow) {
            breakNow = false;
            connected = false;
            return false;
        }
        queue += size;
        return true;
    }
    size_t queued() override { return queue; }
    void setTitle(const QString& t) override { titles.append(t); }
    void close() override { connected = false; }
    // Virtual time passed: the network took this many bytes.
    void drain(size_t bytes) {
        const size_t n = std::min(bytes, queue);
        queue -= n;
        delivered += n;
    }

    std::deque<std::optional<StreamFailure>> answers; // nullopt: accepted
    int opens = 0;
    bool connected = false;
    bool breakNow = false;
    size_t queue = 0;
    size_t delivered = 0;
    QStringList titles;
};

struct PumpRig {
    static constexpr int kRate = 1000; // frames per virtual second: small numbers, same arithmetic
    SpscRing<float> ring{size_t(kRate) * 2 * 8};
    CountingEncoder* encoder = new CountingEncoder;
    ScriptedConnection* connection = new ScriptedConnection;
    MemoryLog log;
    std::unique_ptr<StreamPump> pump;
    std::atomic<bool> cancel{false};
    double now = 0;
    int64_t produced = 0;
    int64_t ringRefused = 0;

    explicit PumpRig(bool chainTitles = false) {
        PumpOptions o;
        o.inputRate = kRate;
        o.maxQueuedBytes = 200;
        o.chunkFrames = 50;
        o.chainTitles = chainTitles;
        o.url = "icecast://source@127.0.0.1:8000/live.ogg";
        o.formatTitle = "Ogg Opus";
        pump = std::make_unique<StreamPump>(ring, std::unique_ptr<StreamEncoder>(encoder),
                                            std::unique_ptr<StreamConnection>(connection), log, o);
    }
    // Runs `seconds` of virtual time in 100 ms rounds: the audio thread's
    // blocks go into the ring, the network takes `bytesPerSecond`.
    void run(double seconds, double bytesPerSecond) {
        const int rounds = int(std::lround(seconds * 10));
        std::vector<float> block(size_t(kRate / 10) * 2, 0.1f);
        for (int r = 0; r < rounds; ++r) {
            if (!ring.pushAll(block.data(), block.size())) ringRefused += kRate / 10;
            produced += kRate / 10;
            now += 0.1;
            connection->drain(size_t(bytesPerSecond / 10));
            pump->step(now, cancel);
        }
    }
};

} // namespace

TEST(StreamPump, ASenderAtHalfRealTimeKeepsTheBacklogAtItsBoundAndCountsTheDrops) {
    PumpRig rig;
    rig.run(60, PumpRig::kRate / 2.0); // one byte per frame: half of real time
    const StreamStatus s = rig.pump->status();
    EXPECT_EQ(s.state, StreamState::OnAir);
    EXPECT_EQ(rig.ringRefused, 0); // the audio thread's ring never filled
    // Full to its bound but for the chunk just taken out to encode.
    EXPECT_LE(s.backlogFrames, 10 * PumpRig::kRate);
    EXPECT_GE(s.backlogFrames, 10 * PumpRig::kRate - 50);
    EXPECT_GT(s.droppedFrames, 15 * PumpRig::kRate);
    // Every frame is accounted for: sent, waiting, or dropped (oldest first).
    EXPECT_EQ(rig.encoder->framesIn + s.backlogFrames + s.droppedFrames, rig.produced);
    // The network got what it could take, no more (the queue never grew beyond its bound).
    EXPECT_LE(rig.connection->queue, 200u + 50u + 1u);
}

TEST(StreamPump, AtRealTimeNothingIsDropped) {
    PumpRig rig;
    rig.run(30, PumpRig::kRate * 1.2);
    EXPECT_EQ(rig.pump->status().droppedFrames, 0);
    EXPECT_LE(rig.pump->status().backlogFrames, PumpRig::kRate / 10);
}

TEST(StreamPump, WrongPasswordIsOneMessageAndNoRetry) {
    PumpRig rig;
    rig.connection->answers = {StreamFailure::BadLogin};
    rig.run(120, 1e6);
    EXPECT_EQ(rig.connection->opens, 1);
    EXPECT_EQ(rig.pump->status().state, StreamState::Failed);
    ASSERT_EQ(rig.log.lines.size(), 1);
    EXPECT_EQ(rig.log.lines[0], "Stream: the server refused the user name or password; not trying again");
}

TEST(StreamPump, MountInUseIsWaitedForThenTheStreamGoesOnTheAir) {
    PumpRig rig;
    rig.connection->answers = {StreamFailure::MountInUse, StreamFailure::MountInUse, std::nullopt};
    rig.run(9.9, 1e6);
    EXPECT_EQ(rig.connection->opens, 1);
    EXPECT_EQ(rig.pump->status().state, StreamState::Waiting);
    rig.run(20.3, 1e6); // second try at 10.1 s, third at 30.1 s
    EXPECT_EQ(rig.connection->opens, 3);
    EXPECT_EQ(rig.pump->status().state, StreamState::OnAir);
    EXPECT_TRUE(rig.log.lines.last().startsWith("Stream: on the air at icecast://source@127.0.0.1:8000/live.ogg"));
    EXPECT_TRUE(rig.log.lines[0].contains("in use by another source; trying again in 10 s"))
        << rig.log.lines[0].toStdString();
    EXPECT_TRUE(rig.log.lines[1].contains("in use by another source; trying again in 20 s"))
        << rig.log.lines[1].toStdString();
}

TEST(StreamPump, ALostConnectionComesBackAfterTheSourceTimeoutWithFreshHeaders) {
    PumpRig rig;
    rig.run(5, 1e6);
    ASSERT_EQ(rig.pump->status().state, StreamState::OnAir);
    rig.connection->breakNow = true;
    // The server is away for a while: two tries find nobody.
    rig.connection->answers = {StreamFailure::Unreachable, StreamFailure::Unreachable, std::nullopt};
    rig.run(0.1, 1e6);
    EXPECT_EQ(rig.pump->status().state, StreamState::Waiting);
    EXPECT_TRUE(rig.log.lines.last().startsWith("Stream: off the air")) << rig.log.lines.last().toStdString();
    rig.run(9.8, 1e6);
    EXPECT_EQ(rig.connection->opens, 1); // nothing before the source timeout
    rig.run(60, 1e6);                    // tries at +10, +30, +70 s
    EXPECT_EQ(rig.connection->opens, 3);
    rig.run(10, 1e6);
    EXPECT_EQ(rig.connection->opens, 4);
    EXPECT_EQ(rig.pump->status().state, StreamState::OnAir);
    EXPECT_EQ(rig.encoder->begins, 2); // a new stream with its headers
    EXPECT_EQ(rig.pump->status().connections, 2);
    // Never "on the air" while down.
    for (const QString& l : rig.log.lines.mid(1, rig.log.lines.size() - 2)) EXPECT_FALSE(l.contains("on the air at"));
}

TEST(StreamPump, TitlesReachTheServerOrAChainedStream) {
    for (bool chain : {false, true}) {
        PumpRig rig(chain);
        rig.pump->setTitle("Erste");
        rig.run(1, 1e6);
        rig.pump->setTitle("Zweite");
        rig.run(1, 1e6);
        // The server's metadata always hears of it (MP3 uses it; Ogg ignores it).
        EXPECT_EQ(rig.connection->titles, QStringList({"Erste", "Zweite"}));
        // Ogg comments: a new logical stream only when asked for.
        EXPECT_EQ(rig.encoder->titles, chain ? QStringList({"Erste", "Zweite"}) : QStringList({"Erste"}));
    }
}

// ---------------------------------------------------------------- listener count

namespace {

// /status-json.xsl as Icecast 2.4.4 answered it here: no source, one source
// (an object: Vorbis with its title), two sources (an array).
const char* const kStatusNoSource =
    R"json({"icestats":{"admin":"test@localhost","host":"127.0.0.1","location":"test","server_id":"Icecast 2.4.4","server_start":"Sun, 13 Dec 2026 18:47:48 +0000","server_start_iso8601":"2026-12-13T18:47:48+0000","dummy":null}})json";
const char* const kStatusOneSource =
    R"json({"icestats":{"admin":"test@localhost","host":"127.0.0.1","location":"test","server_id":"Icecast 2.4.4","server_start":"Sun, 13 Dec 2026 18:47:48 +0000","server_start_iso8601":"2026-12-13T18:47:48+0000","source":{"audio_bitrate":128000,"audio_channels":2,"audio_info":"quality=4;channels=2","audio_samplerate":48000,"channels":2,"genre":"various","ice-bitrate":128,"listener_peak":1,"listeners":1,"listenurl":"http://127.0.0.1:18731/live.ogg","quality":4,"server_description":"Unspecified description","server_name":"Sonoquill","server_type":"audio/ogg","stream_start":"Sun, 13 Dec 2026 18:48:20 +0000","stream_start_iso8601":"2026-12-13T18:48:20+0000","subtype":"Vorbis","title":"Tidewater.ogg","dummy":null}}})json";
const char* const kStatusTwoSources =
    R"json({"icestats":{"admin":"test@localhost","host":"127.0.0.1","location":"test","server_id":"Icecast 2.4.4","server_start":"Sun, 13 Dec 2026 18:47:48 +0000","server_start_iso8601":"2026-12-13T18:47:48+0000","source":[{"audio_info":"bitrate=96;channels=2","bitrate":96,"channels":2,"genre":"various","listener_peak":1,"listeners":1,"listenurl":"http://127.0.0.1:18731/live.mp3","server_description":"Unspecified description","server_name":"Sonoquill","server_type":"audio/ogg","stream_start":"Sun, 13 Dec 2026 18:47:49 +0000","stream_start_iso8601":"2026-12-13T18:47:49+0000","subtype":"Opus","dummy":null},{"audio_info":"bitrate=96;channels=2","bitrate":96,"channels":2,"genre":"various","listener_peak":2,"listeners":2,"listenurl":"http://127.0.0.1:18731/live.ogg","server_description":"Unspecified description","server_name":"Sonoquill","server_type":"audio/ogg","stream_start":"Sun, 13 Dec 2026 18:47:49 +0000","stream_start_iso8601":"2026-12-13T18:47:49+0000","subtype":"Opus","dummy":null}]}})json";

// A tiny HTTP server on 127.0.0.1 with one scripted way to answer every
// request; it keeps what it was asked.
class StatusServer {
public:
    enum class Way { Answer, Stall, Hangup };
    StatusServer(Way way, QByteArray answer = {}) : way_(way), answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { run(); });
    }
    ~StatusServer() {
        stop_.store(true);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    QByteArray requests() const {
        std::lock_guard lock(lock_);
        return requests_;
    }
    static QByteArray ok(const QByteArray& body) {
        return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private:
    bool wait(int fd) {
        while (!stop_.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }
    void run() {
        while (wait(fd_)) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            QByteArray request;
            char buf[1024];
            while (!request.contains("\r\n\r\n") && wait(c)) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, n);
            }
            {
                std::lock_guard lock(lock_);
                requests_ += request;
            }
            if (way_ == Way::Answer) ::send(c, answer_.constData(), size_t(answer_.size()), MSG_NOSIGNAL);
            if (way_ == Way::Stall) wait(-1); // holds the connection until the server ends
            ::close(c);
        }
    }
    Way way_;
    QByteArray answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    QByteArray requests_;
    std::thread thread_;
};

} // namespace

TEST(ListenerCount, ReadsTheMountsListenersFromTheStatusPage) {
    struct Case {
        const char* body;
        const char* mount;
        std::optional<int> listeners;
    } cases[] = {
        {kStatusOneSource, "/live.ogg", 1},
        {kStatusTwoSources, "/live.ogg", 2},
        {kStatusTwoSources, "/live.mp3", 1},
        {kStatusTwoSources, "/live", std::nullopt}, // a mount is matched whole
        {kStatusTwoSources, "/other.ogg", std::nullopt},
        {kStatusNoSource, "/live.ogg", std::nullopt},
        {"", "/live.ogg", std::nullopt},
        {"<html><body>404</body></html>", "/live.ogg", std::nullopt},
        {R"({"icestats":{"source":{"listenurl":"http://x:1/live.ogg"}}})", "/live.ogg", std::nullopt},
        {R"({"icestats":{"source":{"listenurl":"http://x:1/live.ogg","listeners":"many"}}})", "/live.ogg",
         std::nullopt},
        {R"({"icestats":{"source":[{"listenurl":"http://x:1/live.ogg","listeners":0}]}})", "/live.ogg", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listenersOnMount(c.body, c.mount), c.listeners) << c.mount << " in " << c.body;
}

TEST(ListenerCount, AsksThePublicPageWithoutCredentialsAndGivesUpOnBadOrSlowAnswers) {
    std::atomic<bool> cancel{false};
    {
        StatusServer server(StatusServer::Way::Answer, StatusServer::ok(kStatusTwoSources));
        EXPECT_EQ(fetchListenerCount("127.0.0.1", server.port(), "/live.ogg", 3000, cancel), 2);
        const QByteArray request = server.requests();
        EXPECT_TRUE(request.startsWith("GET /status-json.xsl HTTP/1.")) << request.toStdString();
        EXPECT_FALSE(request.toLower().contains("authorization")) << request.toStdString();
    }
    struct Case {
        StatusServer::Way way;
        QByteArray answer;
        const char* what;
    } cases[] = {
        {StatusServer::Way::Answer, "HTTP/1.0 404 File Not Found\r\n\r\n" + QByteArray(kStatusTwoSources), "not found"},
        {StatusServer::Way::Answer, StatusServer::ok(""), "empty body"},
        {StatusServer::Way::Answer, StatusServer::ok("{\"icestats\":"), "cut short"},
        {StatusServer::Way::Answer, "ICY 200 OK\r\n\r\n" + QByteArray(kStatusTwoSources), "not HTTP"},
        {StatusServer::Way::Hangup, {}, "hangs up"},
        {StatusServer::Way::Stall, {}, "never answers"},
    };
    for (const auto& c : cases) {
        StatusServer server(c.way, c.answer);
        EXPECT_EQ(fetchListenerCount("127.0.0.1", server.port(), "/live.ogg", 300, cancel), std::nullopt) << c.what;
    }
    // Nothing listens.
    int closedPort = 0;
    {
        StatusServer gone(StatusServer::Way::Hangup);
        closedPort = gone.port();
    }
    EXPECT_EQ(fetchListenerCount("127.0.0.1", closedPort, "/live.ogg", 300, cancel), std::nullopt);
}

TEST(ListenerCount, AsksOnlyWhileOnTheAir) {
    StatusServer server(StatusServer::Way::Answer, StatusServer::ok(kStatusOneSource));
    StreamTarget target;
    target.host = "127.0.0.1";
    target.port = server.port();
    target.mount = "/live.ogg";
    ListenerCount count(target, {std::chrono::milliseconds(0), std::chrono::milliseconds(20), 1000});
    count.start();
    EXPECT_EQ(count.listeners(), -1);
    count.setOnAir(true);
    for (int i = 0; i < 500 && count.listeners() != 1; ++i) QThread::msleep(10);
    EXPECT_EQ(count.listeners(), 1);
    count.setOnAir(false);
    for (int i = 0; i < 500 && count.listeners() != -1; ++i) QThread::msleep(10);
    EXPECT_EQ(count.listeners(), -1);
    count.stop();
    EXPECT_GE(count.asked(), 1);

    // Over TLS the count is not asked for.
    target.tls = true;
    ListenerCount tls(target, {std::chrono::milliseconds(0), std::chrono::milliseconds(20), 1000});
    tls.start();
    tls.setOnAir(true);
    tls.stop();
    EXPECT_EQ(tls.asked(), 0);
}

// ---------------------------------------------------------------- the window's items

namespace {

// A connection on the stream's worker thread: answers with a fixed failure,
// or takes everything.
class FixedConnection : public StreamConnection {
public:
    explicit FixedConnection(std::optional<StreamFailure> answer) : answer_(answer) {}
    std::optional<StreamFailure> open(const std::atomic<bool>&, QString*) override { return answer_; }
    bool send(const uint8_t*, size_t) override { return true; }
    size_t queued() override { return 0; }
    void setTitle(const QString&) override {}
    void close() override {}

private:
    std::optional<StreamFailure> answer_;
};

struct WindowRig {
    QTemporaryDir dir;
    test::Harness h;
    MasterTap tap{48000, 0};
    StreamControls* controls = nullptr;
    FilePasswordStore* store = nullptr;

    explicit WindowRig(std::optional<StreamFailure> answer, int port = 8000) {
        h.open();
        auto s = std::make_unique<FilePasswordStore>(dir.filePath("pw"));
        store = s.get();
        auto settings = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
        StreamSettings ss;
        ss.target.host = "127.0.0.1";
        ss.target.port = port;
        ss.target.mount = "/live.ogg";
        ss.save(*settings);
        controls =
            new StreamControls(h.w(), tap, h.log, h.dialogs, std::move(s), std::move(settings),
                               [answer](const StreamServer&) { return std::make_unique<FixedConnection>(answer); });
    }
    // Lets the worker answer (its first round connects at once).
    StreamStatus waitFor(StreamState state) {
        for (int i = 0; i < 500 && controls->stream() && controls->stream()->status().state != state; ++i)
            QThread::msleep(10);
        return controls->stream() ? controls->stream()->status() : StreamStatus{};
    }
};

} // namespace

TEST(StreamControls, TheFileMenuEndsWithSendenAndCtrlB) {
    WindowRig rig(std::nullopt);
    const auto actions = rig.h.w().FileMenu()->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[actions.size() - 2]->text(), QString::fromUtf8("Senden…"));
    EXPECT_EQ(actions.last()->text(), QString("Senden starten"));
    EXPECT_EQ(actions.last()->shortcut(), QKeySequence("Ctrl+B"));
}

TEST(StreamControls, StartsOnlyWithAStoredPasswordAndShowsTheHintLine) {
    WindowRig rig(std::nullopt);
    rig.controls->toggle();
    EXPECT_FALSE(rig.controls->running());
    ASSERT_EQ(rig.h.dialogs.messages.size(), 1);
    EXPECT_TRUE(rig.h.dialogs.messages[0].contains("kein Passwort"));

    QString why;
    ASSERT_TRUE(rig.store->save("icecast://source@127.0.0.1:8000/live.ogg", "pw-123", &why));
    rig.controls->toggle();
    ASSERT_TRUE(rig.controls->running());
    EXPECT_EQ(rig.controls->toggleItem()->text(), QString("Senden beenden"));
    EXPECT_EQ(rig.waitFor(StreamState::OnAir).state, StreamState::OnAir);
    rig.controls->tick();
    EXPECT_TRUE(rig.h.w().LabelHinweis->text().startsWith(QString::fromUtf8("Auf Sendung 00:00:0")))
        << rig.h.w().LabelHinweis->text().toStdString();
    EXPECT_TRUE(rig.h.w().LabelHinweis->text().endsWith(QString::fromUtf8(" – /live.ogg")));
    rig.controls->toggle();
    EXPECT_FALSE(rig.controls->running());
    EXPECT_EQ(rig.controls->toggleItem()->text(), QString("Senden starten"));
    EXPECT_FALSE(rig.h.w().LabelHinweis->text().contains("Auf Sendung"));
    for (const QString& l : rig.h.log.lines) EXPECT_FALSE(l.contains("pw-123"));
}

TEST(StreamControls, TheHintLineAddsTheListenersWhereTheStatusPageAnswers) {
    // The stream's connection is a stand-in; the status page is asked over
    // HTTP at the same address, without the password.
    StatusServer server(StatusServer::Way::Answer, StatusServer::ok(kStatusTwoSources));
    WindowRig rig(std::nullopt, server.port());
    QString why;
    const QString key = QStringLiteral("icecast://source@127.0.0.1:%1/live.ogg").arg(server.port());
    ASSERT_TRUE(rig.store->save(key, "pw-456", &why));
    rig.controls->start();
    EXPECT_EQ(rig.waitFor(StreamState::OnAir).state, StreamState::OnAir);
    QLabel* hint = rig.h.w().LabelHinweis;
    for (int i = 0; i < 500 && !hint->text().contains(QString::fromUtf8("Hörer")); ++i) {
        rig.controls->tick();
        QThread::msleep(10);
    }
    const QRegularExpression shown(QString::fromUtf8("^Auf Sendung 00:00:\\d\\d – /live.ogg – 2 Hörer$"));
    EXPECT_TRUE(shown.match(hint->text()).hasMatch()) << hint->text().toStdString();
    rig.controls->stop();
    EXPECT_FALSE(server.requests().isEmpty());
    EXPECT_FALSE(server.requests().contains("pw-456"));
    EXPECT_FALSE(server.requests().toLower().contains("authorization"));

    // No answer: the line stays as it was.
    StreamStatus s;
    s.state = StreamState::OnAir;
    s.onAirSince = 100;
    s.listeners = -1;
    EXPECT_EQ(StreamControls::hintText(s, "/m", 105), QString::fromUtf8("Auf Sendung 00:00:05 – /m"));
    s.listeners = 0;
    EXPECT_EQ(StreamControls::hintText(s, "/m", 105), QString::fromUtf8("Auf Sendung 00:00:05 – /m – 0 Hörer"));
    s.listeners = 1;
    EXPECT_EQ(StreamControls::hintText(s, "/m", 105), QString::fromUtf8("Auf Sendung 00:00:05 – /m – 1 Hörer"));
}

TEST(StreamControls, ARefusalIsOneMessageBoxSayingWhich) {
    struct Case {
        StreamFailure f;
        const char* says;
    } cases[] = {{StreamFailure::BadLogin, "Benutzer oder Passwort"},
                 {StreamFailure::MountRefused, "Einhängepunkt"},
                 {StreamFailure::BadCertificate, "Zertifikat"}};
    for (const auto& c : cases) {
        WindowRig rig(c.f);
        QString why;
        ASSERT_TRUE(rig.store->save("icecast://source@127.0.0.1:8000/live.ogg", "pw", &why));
        rig.controls->start();
        rig.waitFor(StreamState::Failed);
        rig.controls->tick();
        EXPECT_FALSE(rig.controls->running());
        ASSERT_EQ(rig.h.dialogs.messages.size(), 1);
        EXPECT_TRUE(rig.h.dialogs.messages[0].contains(QString::fromUtf8(c.says)))
            << rig.h.dialogs.messages[0].toStdString();
    }
}

TEST(StreamControls, TheCommandLinesStreamGoesOnTheAirAndEndsWithTheWindow) {
    WindowRig rig(std::nullopt);
    LiveStreamOptions o;
    o.server.target.host = "127.0.0.1";
    o.server.target.mount = "/cli.opus";
    o.server.password = "cli-pw";
    rig.controls->startWith(o);
    ASSERT_TRUE(rig.controls->running());
    EXPECT_EQ(rig.waitFor(StreamState::OnAir).state, StreamState::OnAir);
    EXPECT_EQ(rig.controls->toggleItem()->text(), QString("Senden beenden"));
    rig.controls->tick();
    EXPECT_TRUE(rig.h.w().LabelHinweis->text().endsWith(QString::fromUtf8(" – /cli.opus")));
    // Nothing of it is remembered: the dialog's address and password stay.
    EXPECT_FALSE(rig.store->load("icecast://source@127.0.0.1:8000/cli.opus").has_value());
    EXPECT_FALSE(QFile::exists(rig.dir.filePath("pw")));
    // The window closes while on the air: its items and labels go first, the
    // stream after them, and nothing touches what is gone.
    rig.h.window.reset();
    EXPECT_EQ(rig.h.log.lines.count("Stream: off the air (stopped)"), 1);
}

TEST(StreamControls, HintLineNeverSaysOnTheAirWhileDown) {
    StreamStatus s;
    s.state = StreamState::Waiting;
    s.nextTry = 112;
    EXPECT_EQ(StreamControls::hintText(s, "/m", 100),
              QString::fromUtf8("Sendung unterbrochen – neuer Versuch in 12 s"));
    s.state = StreamState::OnAir;
    s.onAirSince = 100;
    EXPECT_EQ(StreamControls::hintText(s, "/m", 100 + 3723.4), QString::fromUtf8("Auf Sendung 01:02:03 – /m"));
}

TEST(PasswordFile, IsReadableOnlyByTheUserAndKeepsOneLinePerServer) {
    QTemporaryDir dir;
    FilePasswordStore store(dir.filePath("sub/pw"));
    QString why;
    ASSERT_TRUE(store.save("icecast://a@h:1/x", "one", &why));
    ASSERT_TRUE(store.save("icecast://b@h:1/x", "two", &why));
    ASSERT_TRUE(store.save("icecast://a@h:1/x", "three", &why));
    EXPECT_EQ(store.load("icecast://a@h:1/x"), std::optional<std::string>("three"));
    EXPECT_EQ(store.load("icecast://b@h:1/x"), std::optional<std::string>("two"));
    EXPECT_FALSE(store.load("icecast://c@h:1/x"));
    EXPECT_EQ(QFile(store.path()).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions());
}
