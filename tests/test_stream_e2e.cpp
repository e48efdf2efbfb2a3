// The live stream against a real Icecast 2 server on 127.0.0.1: the program
// runs headless, a listener tunes in, and what it receives must decode.
#include "support/icecast.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <future>
#include <vector>

using namespace sonoquill::test;

namespace {

const QString kProgram = QStringLiteral(SONOQUILL_BUILD_DIR "/sonoquill");

// The program, headless, with the password in its environment only.
class Headless {
public:
    Headless(const IcecastServer& server, const QString& mount, const QStringList& more, const QString& password,
             bool dummyAudio = false) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("SONOQUILL_STREAM_PASSWORD", password);
        // Without SDL's dummy driver: on a busy machine it runs at about two
        // thirds of real time (measured: 9.7 s of audio in 15 s). With no
        // sound card the player keeps time on its silent clock, as on a server.
        if (!dummyAudio) env.remove("SDL_AUDIODRIVER");
        env.remove("QT_QPA_PLATFORM"); // headless needs none
        p.setProcessEnvironment(env);
        QStringList args{"--headless", "--seed", "11", "--stream",
                         QStringLiteral("icecast://127.0.0.1:%1%2").arg(server.port()).arg(mount)};
        p.start(kProgram, args + more);
        p.waitForStarted(5000);
    }
    ~Headless() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    // Waits until standard error holds `text` (`times` times); false on timeout.
    bool waitFor(const QString& text, int timeoutMs, int times = 1) {
        QElapsedTimer t;
        t.start();
        while (err.count(text) < times) {
            if (t.elapsed() > timeoutMs || p.state() == QProcess::NotRunning) {
                err += QString::fromUtf8(p.readAllStandardError());
                return err.count(text) >= times;
            }
            p.waitForReadyRead(100);
            err += QString::fromUtf8(p.readAllStandardError());
        }
        return true;
    }
    // SIGTERM; the exit code, or -1 when it did not end in time.
    int terminate(int timeoutMs = 10000) {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(timeoutMs)) return -1;
        err += QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString cmdline() const {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(p.processId()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int lines(const QString& text) const { return int(err.count(text)); }

    QProcess p;
    QString err;
};

struct Decoded {
    double seconds = 0;
    double rms = 0;
    int rate = 0;
    QString title; // from the stream's comments (Ogg)
};

Decoded decode(const QByteArray& bytes, const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    Decoded d;
    SF_INFO info{};
    SNDFILE* s = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!s) return d;
    if (const char* t = sf_get_string(s, SF_STR_TITLE)) d.title = QString::fromUtf8(t);
    std::vector<float> buf(8192 * size_t(info.channels));
    double sum = 0;
    int64_t frames = 0;
    for (sf_count_t n; (n = sf_readf_float(s, buf.data(), 8192)) > 0;) {
        for (sf_count_t i = 0; i < n * info.channels; ++i) sum += double(buf[size_t(i)]) * buf[size_t(i)];
        frames += n;
    }
    sf_close(s);
    d.rate = info.samplerate;
    d.seconds = info.samplerate ? double(frames) / info.samplerate : 0;
    d.rms = frames ? std::sqrt(sum / double(frames * info.channels)) : 0;
    return d;
}

} // namespace

TEST(StreamE2E, HeadlessStreamsEachFormatToAListenerAndLeavesOnSigterm) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    struct Case {
        const char* format;
        const char* mount;
        const char* file;
    } cases[] = {{"opus", "/live.opus", "a.opus"}, {"vorbis", "/live.ogg", "a.ogg"}, {"mp3", "/live.mp3", "a.mp3"}};
    // The three run side by side, each a program of its own.
    std::vector<std::unique_ptr<Headless>> programs;
    for (const auto& c : cases)
        programs.push_back(std::make_unique<Headless>(server, c.mount, QStringList{"--stream-format", c.format},
                                                      server.sourcePassword()));
    for (size_t i = 0; i < programs.size(); ++i) {
        ASSERT_TRUE(programs[i]->waitFor("Stream: on the air at", 15000)) << programs[i]->err.toStdString();
        ASSERT_TRUE(server.waitMount(cases[i].mount, true, 5000)) << cases[i].mount;
    }
    // Three listeners at once, a little more than the 20 s asked for.
    std::vector<std::future<QByteArray>> heard;
    for (const auto& c : cases)
        heard.push_back(std::async(std::launch::async,
                                   [&server, m = QString(c.mount)] { return httpGet(server.port(), m, 21.0); }));
    QStringList titles;
    for (size_t i = 0; i < programs.size(); ++i) {
        const QByteArray bytes = heard[i].get();
        const Decoded d = decode(bytes, dir.filePath(cases[i].file));
        titles << d.title;
        // 21 s of listening, plus the server's burst of up to 64 KiB from before.
        EXPECT_GE(d.seconds, 20.0) << cases[i].format << " bytes " << bytes.size() << "\n"
                                   << programs[i]->err.toStdString();
        EXPECT_LE(d.seconds, 21.0 + 65536 * 8.0 / 64000 + 1) << cases[i].format;
        EXPECT_GT(d.rms, 0.001) << cases[i].format; // not silent
    }

    // Now playing: the title the Atmo label shows. The server's status page
    // has it for MP3 (its metadata) and Vorbis (from the comments); Icecast
    // 2.4.4 does not read Opus comments, so there the listener's stream is asked.
    const QByteArray status = httpGet(server.port(), "/status-json.xsl", 2.0);
    EXPECT_EQ(status.count("\"title\":\""), 2) << status.toStdString();
    EXPECT_FALSE(titles[0].isEmpty());
    EXPECT_EQ(titles[1], titles[0]);

    Headless& opus = *programs[0];
    // The password is in no argument and no log line.
    for (const auto& h : programs) EXPECT_FALSE(h->cmdline().contains(server.sourcePassword()));
    // No sound card: said once, and ALSA's own lines are kept out of the log.
    if (opus.err.contains("Audio: no output device")) {
        EXPECT_EQ(opus.lines("plays on the silent clock"), 1) << opus.err.toStdString();
        EXPECT_EQ(opus.lines("ALSA lib"), 0) << opus.err.toStdString();
    }

    // SIGTERM: exit 0, and the server sees the source leave at once.
    for (size_t i = 0; i < programs.size(); ++i) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(programs[i]->terminate(), 0) << programs[i]->err.toStdString();
        EXPECT_TRUE(server.waitMount(cases[i].mount, false, 1000)) << cases[i].mount;
        EXPECT_LT(t.elapsed(), 3000) << cases[i].format;
        EXPECT_TRUE(programs[i]->err.contains("Stream: off the air (stopped)"));
        EXPECT_FALSE(programs[i]->err.contains(server.sourcePassword()));
    }
    EXPECT_TRUE(server.errorLog().contains("\"/live.opus\" exiting"));
    EXPECT_FALSE(server.errorLog().contains(server.sourcePassword().toUtf8()));
    EXPECT_FALSE(server.accessLog().contains(server.sourcePassword().toUtf8()));
}

TEST(StreamE2E, WrongPasswordIsOneLineAndExitOneWithoutRetry) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    Headless h(server, "/live.ogg", {}, "not-the-password");
    ASSERT_TRUE(h.p.waitForFinished(15000)) << "still running: it must not retry";
    h.err += QString::fromUtf8(h.p.readAllStandardError());
    EXPECT_EQ(h.p.exitCode(), 1);
    EXPECT_EQ(h.lines("Stream:"), 1) << h.err.toStdString();
    EXPECT_TRUE(h.err.contains("Stream: the server refused the user name or password; not trying again"))
        << h.err.toStdString();
    EXPECT_FALSE(h.err.contains("not-the-password"));
}

TEST(StreamE2E, BadAddressesAreOneLineAndNothingStarts) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    struct Case {
        QStringList args;
        const char* says;
        int code;
    } cases[] = {
        {{"--stream", QStringLiteral("icecast://source:secret-in-url@127.0.0.1:%1/a.ogg").arg(server.port())},
         "must not hold a password",
         2},
        {{"--stream", QStringLiteral("icecast://127.0.0.1:%1/a.ogg").arg(freePort())}, "cannot be reached", 1},
        {{"--stream", QStringLiteral("icecast://127.0.0.1:%1/a.ogg").arg(server.port()), "--stream-format", "aac"},
         "opus, vorbis or mp3",
         2},
    };
    for (const auto& c : cases) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("SONOQUILL_STREAM_PASSWORD", server.sourcePassword());
        p.setProcessEnvironment(env);
        p.start(kProgram, QStringList{"--headless"} + c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.code) << err.toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_FALSE(err.contains("secret-in-url"));
        EXPECT_FALSE(err.contains("on the air"));
    }
}

TEST(StreamE2E, MountInUseIsWaitedForThenTaken) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    Headless first(server, "/live.ogg", {}, server.sourcePassword());
    ASSERT_TRUE(first.waitFor("Stream: on the air at", 15000)) << first.err.toStdString();
    Headless second(server, "/live.ogg", {}, server.sourcePassword());
    ASSERT_TRUE(second.waitFor("in use by another source; trying again in 10 s", 15000)) << second.err.toStdString();
    EXPECT_FALSE(second.err.contains("on the air at"));
    ASSERT_EQ(first.terminate(), 0);
    // The next try, 10 s after the first, finds the mount free.
    ASSERT_TRUE(second.waitFor("Stream: on the air at", 15000)) << second.err.toStdString();
    ASSERT_TRUE(server.waitMount("/live.ogg", true, 2000));
    EXPECT_EQ(second.terminate(), 0);
}

TEST(StreamE2E, ReconnectsByItselfAfterTheServerRestarts) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    const int port = server.port();
    Headless h(server, "/live.ogg", {}, server.sourcePassword());
    ASSERT_TRUE(h.waitFor("Stream: on the air at", 15000)) << h.err.toStdString();
    server.stop();
    ASSERT_TRUE(h.waitFor("Stream: off the air, the connection to the server was lost; trying again in 10 s", 5000))
        << h.err.toStdString();
    QThread::sleep(4);
    IcecastServer again; // same port, a fresh server
    ASSERT_TRUE(again.start(port));
    // The first try after the drop, 10 s later, finds the new server.
    ASSERT_TRUE(h.waitFor("Stream: on the air at", 15000, 2)) << h.err.toStdString();
    ASSERT_TRUE(again.waitMount("/live.ogg", true, 2000));
    // A listener who comes now gets a stream with its headers: it decodes.
    QTemporaryDir dir;
    const Decoded d = decode(httpGet(port, "/live.ogg", 4.0), dir.filePath("after.opus"));
    EXPECT_GE(d.seconds, 3.0);
    EXPECT_GT(d.rms, 0.001);
    EXPECT_EQ(h.terminate(), 0);
}

TEST(StreamE2E, ARelayServesFiftyListenersBesideTheFirstServer) {
    IcecastServer first;
    ASSERT_TRUE(first.start());
    Headless h(first, "/live.ogg", {}, first.sourcePassword());
    ASSERT_TRUE(h.waitFor("Stream: on the air at", 15000)) << h.err.toStdString();
    ASSERT_TRUE(first.waitMount("/live.ogg", true, 5000));
    IcecastServer relay;
    ASSERT_TRUE(relay.start(0, first.port(), "/live.ogg"));
    ASSERT_TRUE(relay.waitMount("/live.ogg", true, 10000)) << relay.errorLog().toStdString();
    // 25 listeners on each server, 6 s each, all at once.
    std::vector<std::future<QByteArray>> heard;
    for (int i = 0; i < 50; ++i) {
        const int port = i % 2 ? relay.port() : first.port();
        heard.push_back(std::async(std::launch::async, [port] { return httpGet(port, "/live.ogg", 6.0); }));
    }
    QTemporaryDir dir;
    int decoded = 0;
    for (int i = 0; i < 50; ++i) {
        const Decoded d = decode(heard[size_t(i)].get(), dir.filePath(QStringLiteral("l%1.opus").arg(i)));
        EXPECT_GE(d.seconds, 5.0) << "listener " << i << (i % 2 ? " (relay)" : " (first)");
        EXPECT_GT(d.rms, 0.001) << "listener " << i;
        decoded += d.seconds >= 5.0 && d.rms > 0.001;
    }
    EXPECT_EQ(decoded, 50);
    EXPECT_EQ(h.terminate(), 0);
}
