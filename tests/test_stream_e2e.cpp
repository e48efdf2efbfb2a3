// The live stream against a real Icecast 2 server on 127.0.0.1: the program
// runs headless, a listener tunes in, and what it receives must decode.
#include "support/envelope.h"
#include "support/icecast.h"
#include "support/osc_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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

// The program with the password in its environment only; its standard
// error is read as it comes, each line with the time it came.
class Program {
public:
    virtual ~Program() {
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
                read();
                return err.count(text) >= times;
            }
            p.waitForReadyRead(100);
            read();
        }
        return true;
    }
    // SIGTERM; the exit code, or -1 when it did not end in time.
    int terminate(int timeoutMs = 10000) {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(timeoutMs)) return -1;
        read();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString cmdline() const {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(p.processId()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int lines(const QString& text) const { return int(err.count(text)); }
    // The lines holding `text`, with the milliseconds since `since` when each came.
    std::vector<std::pair<qint64, QString>> linesWith(const QString& text, const QElapsedTimer& since) const {
        std::vector<std::pair<qint64, QString>> out;
        for (const auto& [at, line] : timed)
            if (line.contains(text)) out.emplace_back(since.msecsTo(at), line);
        return out;
    }

    QProcess p;
    QString err;

protected:
    void start(QProcessEnvironment env, const QString& password, const QStringList& args) {
        env.insert("SONOQUILL_STREAM_PASSWORD", password);
        p.setProcessEnvironment(env);
        p.start(kProgram, args);
        p.waitForStarted(5000);
    }

private:
    void read() {
        const QString more = QString::fromUtf8(p.readAllStandardError());
        err += more;
        partial += more;
        QElapsedTimer now;
        now.start();
        for (int nl; (nl = int(partial.indexOf('\n'))) >= 0; partial.remove(0, nl + 1))
            timed.emplace_back(now, partial.left(nl));
    }
    QString partial;
    std::vector<std::pair<QElapsedTimer, QString>> timed;
};

// The program, headless.
class Headless : public Program {
public:
    Headless(const IcecastServer& server, const QString& mount, const QStringList& more, const QString& password,
             bool dummyAudio = false) {
        auto env = QProcessEnvironment::systemEnvironment();
        // Without SDL's dummy driver: on a busy machine it runs at about two
        // thirds of real time (measured: 9.7 s of audio in 15 s). With no
        // sound card the player keeps time on its silent clock, as on a server.
        if (!dummyAudio) env.remove("SDL_AUDIODRIVER");
        env.remove("QT_QPA_PLATFORM");   // headless needs none
        env.insert("HOME", home.path()); // settings and captures of its own
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        QStringList args{"--headless", "--seed", "11", "--stream",
                         QStringLiteral("icecast://127.0.0.1:%1%2").arg(server.port()).arg(mount)};
        start(env, password, args + more);
    }
    QTemporaryDir home;
};

// The program with its window, offscreen, pressed Start and on the air from
// its command line, with OSC on `oscPort` and a home of its own (settings,
// captures). No sound card and no SDL dummy driver: the silent clock.
class Window : public Program {
public:
    Window(const IcecastServer& server, const QString& mount, int oscPort, const QString& password) {
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SDL_AUDIODRIVER"})
            env.remove(var);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        start(env, password,
              {"--autostart", "--ui-watch", "--osc", QString::number(oscPort), "--stream",
               QStringLiteral("icecast://127.0.0.1:%1%2").arg(server.port()).arg(mount)});
    }
    QTemporaryDir home;
};

// One "UI thread: last 10 s: ..." line of --ui-watch: the longest lateness of
// its 10 ms timer, and the part of it that was not waiting for a CPU.
struct UiWait {
    double late = -1;
    double own = -1;
};
UiWait uiWait(const QString& line) {
    static const QRegularExpression re(
        QStringLiteral(R"(a tick at most ([0-9.]+) ms late, at most ([0-9.]+) ms of it the program's own)"));
    const auto m = re.match(line);
    return m.hasMatch() ? UiWait{m.captured(1).toDouble(), m.captured(2).toDouble()} : UiWait{};
}

// The direct capture, started and stopped over OSC: its file and length.
struct Capture {
    QString file;
    double seconds = 0;
};
Capture finishedCapture(const QString& log) {
    static const QRegularExpression re(QStringLiteral(R"(Capture: started (.+) \((\d+) Hz, 24-bit\))"));
    static const QRegularExpression done(QStringLiteral(R"(Capture: finished .+, (\d+) frames)"));
    const auto m = re.match(log);
    const auto d = done.match(log);
    if (!m.hasMatch() || !d.hasMatch()) return {};
    return {m.captured(1), d.captured(1).toDouble() / m.captured(2).toDouble()};
}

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
    // The three run side by side, each a program of its own, with OSC to
    // start and stop its direct capture.
    std::vector<std::unique_ptr<Headless>> programs;
    std::vector<int> oscPorts;
    for (const auto& c : cases) {
        oscPorts.push_back(freeUdpPort());
        programs.push_back(std::make_unique<Headless>(
            server, c.mount, QStringList{"--stream-format", c.format, "--osc", QString::number(oscPorts.back())},
            server.sourcePassword()));
    }
    OscClient remote;
    for (size_t i = 0; i < programs.size(); ++i) {
        ASSERT_TRUE(programs[i]->waitFor("Stream: on the air at", 15000)) << programs[i]->err.toStdString();
        ASSERT_TRUE(server.waitMount(cases[i].mount, true, 5000)) << cases[i].mount;
        remote.send(oscPorts[i], oscMessage("/sonoquill/capture/start"));
        ASSERT_TRUE(programs[i]->waitFor("Capture: started", 5000)) << programs[i]->err.toStdString();
    }
    QThread::sleep(2); // the captures reach back past what the listeners' last 20 s hold
    // Three listeners at once, a little more than the 20 s asked for.
    std::vector<std::future<QByteArray>> heard;
    for (const auto& c : cases)
        heard.push_back(std::async(std::launch::async,
                                   [&server, m = QString(c.mount)] { return httpGet(server.port(), m, 21.0); }));
    QStringList titles;
    std::vector<Decoded> decoded;
    for (size_t i = 0; i < programs.size(); ++i) {
        const QByteArray bytes = heard[i].get();
        const Decoded d = decode(bytes, dir.filePath(cases[i].file));
        decoded.push_back(d);
        titles << d.title;
        // 21 s of listening, plus the server's burst of up to 64 KiB from before.
        EXPECT_GE(d.seconds, 20.0) << cases[i].format << " bytes " << bytes.size() << "\n"
                                   << programs[i]->err.toStdString();
        EXPECT_LE(d.seconds, 21.0 + 65536 * 8.0 / 64000 + 1) << cases[i].format;
        EXPECT_GT(d.rms, 0.001) << cases[i].format; // not silent
    }
    // What each listener heard is what the program's own capture wrote: the
    // loudness envelopes of the last 20 s heard line up with it.
    for (size_t i = 0; i < programs.size(); ++i) {
        remote.send(oscPorts[i], oscMessage("/sonoquill/capture/stop"));
        ASSERT_TRUE(programs[i]->waitFor("Capture: finished", 10000)) << programs[i]->err.toStdString();
        const Capture capture = finishedCapture(programs[i]->err);
        ASSERT_FALSE(capture.file.isEmpty()) << programs[i]->err.toStdString();
        const double tail = 20.0;
        const FineAlignment a =
            alignRecordings(dir.filePath(cases[i].file), capture.file, std::max(0.0, decoded[i].seconds - tail));
        EXPECT_GT(a.correlation, 0.9) << cases[i].format << " at " << a.seconds << " s of a " << capture.seconds
                                      << " s capture";
        std::printf("headless, %s: envelopes of the last 20 s heard correlate %.3f with the capture\n", cases[i].format,
                    a.correlation);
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

TEST(StreamE2E, TheWindowStreamsOpusThatLinesUpWithItsOwnCapture) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    const int osc = freeUdpPort();
    Window w(server, "/window.opus", osc, server.sourcePassword());
    ASSERT_TRUE(w.waitFor(QStringLiteral("OSC: listening on 127.0.0.1 port %1").arg(osc), 20000))
        << w.err.toStdString();
    ASSERT_TRUE(w.waitFor("Stream: on the air at", 15000)) << w.err.toStdString();
    EXPECT_TRUE(w.err.contains("/window.opus (Ogg Opus)")) << w.err.toStdString();
    ASSERT_TRUE(server.waitMount("/window.opus", true, 5000));

    // The direct capture of the same run, from a little before the listener
    // comes, so that it also holds the older audio the server's burst gives.
    OscClient remote;
    QElapsedTimer clock;
    clock.start();
    remote.send(osc, oscMessage("/sonoquill/capture/start"));
    ASSERT_TRUE(w.waitFor("Capture: started", 5000)) << w.err.toStdString();
    QThread::sleep(7);
    const QByteArray bytes = httpGet(server.port(), "/window.opus", 21.0);
    const double listenedTo = clock.elapsed() / 1000.0;
    QThread::msleep(500);
    remote.send(osc, oscMessage("/sonoquill/capture/stop"));
    ASSERT_TRUE(w.waitFor("Capture: finished", 10000)) << w.err.toStdString();
    const Capture capture = finishedCapture(w.err);
    ASSERT_FALSE(capture.file.isEmpty()) << w.err.toStdString();

    QTemporaryDir dir;
    const QString heardFile = dir.filePath("heard.opus");
    const Decoded d = decode(bytes, heardFile);
    EXPECT_EQ(d.rate, 48000);
    EXPECT_GE(d.seconds, 20.0) << "bytes " << bytes.size() << "\n" << w.err.toStdString();
    // 21 s of listening plus the burst: 64 KiB, more seconds where quiet music needs fewer bits.
    EXPECT_LE(d.seconds, 21.0 + 65536 * 8.0 / 64000 + 1);
    EXPECT_GT(d.rms, 0.001); // not silent

    // The listener heard what the capture wrote: their loudness envelopes
    // (50 ms windows, aligned to 5 ms) line up over the last 20 s heard. (The
    // server's burst can reach back to before the capture began: 64 KiB hold
    // more seconds where the music is quiet.)
    const double tail = 20.0;
    const FineAlignment a = alignRecordings(heardFile, capture.file, std::max(0.0, d.seconds - tail));
    EXPECT_GT(a.correlation, 0.9) << "at " << a.seconds << " s of a " << capture.seconds << " s capture";
    // And it is live: what the listener heard last is what the capture wrote
    // as listening ended, less the way through encoder and server.
    const double heardUpTo = a.seconds + int(std::min(d.seconds, tail) / 0.05) * 0.05;
    EXPECT_LE(heardUpTo, listenedTo + 0.5) << "capture " << capture.seconds << " s";
    EXPECT_GE(heardUpTo, listenedTo - 1.5) << "capture " << capture.seconds << " s";
    std::printf("window, Opus: envelopes of the last 20 s heard correlate %.3f; heard %.1f s, up to %.2f s into "
                "the capture, listening ended at %.2f s\n",
                a.correlation, d.seconds, heardUpTo, listenedTo);

    EXPECT_FALSE(w.cmdline().contains(server.sourcePassword()));
    EXPECT_EQ(w.terminate(), 0) << w.err.toStdString();
    EXPECT_TRUE(server.waitMount("/window.opus", false, 1000));
    EXPECT_TRUE(w.err.contains("Stream: off the air (stopped)"));
    EXPECT_FALSE(w.err.contains(server.sourcePassword()));
}

TEST(StreamE2E, TheWindowRefusesABadStreamLineBeforeItOpens) {
    struct Case {
        QStringList args;
        bool password;
        const char* says;
    } cases[] = {
        {{"--stream", "icecast://source:secret-in-url@127.0.0.1:8000/a.ogg"}, true, "must not hold a password"},
        {{"--stream", "icecast://127.0.0.1:8000/a.ogg"}, false, "needs a password"},
        {{"--stream", "icecast://127.0.0.1:8000/a.ogg", "--stream-format", "aac"}, true, "opus, vorbis or mp3"},
        {{"--stream-password-file", "/dev/null"}, true, "need --stream URL"},
    };
    for (const auto& c : cases) {
        QProcess p;
        QTemporaryDir home;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.remove("SONOQUILL_STREAM_PASSWORD");
        if (c.password) env.insert("SONOQUILL_STREAM_PASSWORD", "pw");
        p.setProcessEnvironment(env);
        p.start(kProgram, c.args);
        ASSERT_TRUE(p.waitForFinished(20000)) << c.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
        EXPECT_EQ(err.count("error: "), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_FALSE(err.contains("secret-in-url"));
        EXPECT_FALSE(err.contains("Stream: ")); // nothing started
    }
}

// The server stopped by its PID for 30 s while a window and a headless
// program send to it, then a fresh one on the same port: both come back by
// themselves at a try their back-off announced, new listeners decode both
// streams, the window's capture kept growing with the wall clock all along
// (the composer never stopped), and the window's UI thread was never held
// up for more than 50 ms (measured in the program by --ui-watch).
TEST(StreamE2E, AServerGoneForThirtySecondsIsRejoinedByItself) {
    IcecastServer server;
    ASSERT_TRUE(server.start());
    const int port = server.port();
    const int osc = freeUdpPort();
    Window w(server, "/window.opus", osc, server.sourcePassword());
    Headless h(server, "/live.ogg", {"--ui-watch"}, server.sourcePassword());
    ASSERT_TRUE(w.waitFor("Stream: on the air at", 20000)) << w.err.toStdString();
    ASSERT_TRUE(h.waitFor("Stream: on the air at", 15000)) << h.err.toStdString();
    ASSERT_TRUE(w.waitFor("OSC: listening", 5000)) << w.err.toStdString();

    OscClient remote;
    QElapsedTimer clock;
    clock.start();
    remote.send(osc, oscMessage("/sonoquill/capture/start"));
    ASSERT_TRUE(w.waitFor("Capture: started", 5000)) << w.err.toStdString();
    // Past the start-up (loading the library, the first draws) and the
    // capture's start, which the first 10 s report of the UI thread covers.
    ASSERT_TRUE(w.waitFor("UI thread: last 10 s", 15000)) << w.err.toStdString();
    ASSERT_TRUE(h.waitFor("UI thread: last 10 s", 15000)) << h.err.toStdString();
    QThread::sleep(1);

    const qint64 stoppedAt = clock.elapsed();
    server.stop();
    const QString lost = "Stream: off the air, the connection to the server was lost; trying again in 10 s";
    ASSERT_TRUE(h.waitFor(lost, 5000)) << h.err.toStdString();
    ASSERT_TRUE(w.waitFor(lost, 5000)) << w.err.toStdString();
    // Thirty seconds without a server; the programs' logs are read meanwhile.
    while (clock.elapsed() < stoppedAt + 30000) {
        h.waitFor("never said", 100);
        w.waitFor("never said", 100);
    }
    IcecastServer again; // same port, a fresh server
    ASSERT_TRUE(again.start(port));
    const qint64 restartedAt = clock.elapsed();
    // The tries come at 10, 30 and 70 s after the drop: the one at 30 s may
    // just miss the new server, the one at 70 s cannot.
    for (Program* p : std::initializer_list<Program*>{&w, &h}) {
        ASSERT_TRUE(p->waitFor("Stream: on the air at", 50000, 2)) << p->err.toStdString();
        const auto tries = p->linesWith("trying again in", clock);
        const auto onAir = p->linesWith("Stream: on the air at", clock);
        ASSERT_FALSE(tries.empty());
        ASSERT_EQ(onAir.size(), 2u);
        // Back on the air at the try the last line announced, not later.
        static const QRegularExpression in(QStringLiteral(R"(trying again in (\d+) s)"));
        const double announced = tries.back().first / 1000.0 + in.match(tries.back().second).captured(1).toDouble();
        EXPECT_LE(onAir[1].first / 1000.0, announced + 3.0) << p->err.toStdString();
        EXPECT_GE(onAir[1].first, restartedAt);
        // Every try announced waits at most a minute.
        for (const auto& [at, line] : tries) EXPECT_LE(in.match(line).captured(1).toInt(), 60) << line.toStdString();
    }
    ASSERT_TRUE(again.waitMount("/live.ogg", true, 2000));
    ASSERT_TRUE(again.waitMount("/window.opus", true, 2000));

    // Listeners who come now get streams with their headers: they decode.
    QTemporaryDir dir;
    auto other = std::async(std::launch::async, [port] { return httpGet(port, "/window.opus", 4.0); });
    const Decoded d = decode(httpGet(port, "/live.ogg", 4.0), dir.filePath("after.opus"));
    EXPECT_GE(d.seconds, 3.0);
    EXPECT_GT(d.rms, 0.001);
    const Decoded dw = decode(other.get(), dir.filePath("after-window.opus"));
    EXPECT_GE(dw.seconds, 3.0);
    EXPECT_GT(dw.rms, 0.001);

    // The composer's clock never stopped: the capture, running through the
    // whole outage, is as long as the time between its start and its stop.
    const double wall = clock.elapsed() / 1000.0;
    remote.send(osc, oscMessage("/sonoquill/capture/stop"));
    ASSERT_TRUE(w.waitFor("Capture: finished", 10000)) << w.err.toStdString();
    const Capture capture = finishedCapture(w.err);
    EXPECT_NEAR(capture.seconds, wall, 1.0) << w.err.toStdString();
    std::printf("capture through the outage: %.2f s of audio in %.2f s\n", capture.seconds, wall);
    EXPECT_TRUE(w.err.contains(", 0 dropped")) << w.err.toStdString();

    // The UI threads over the outage and the reconnect: every 10 s report
    // that came after the drop. Lateness while another process had the CPU
    // is the machine's; what is left is the program's own.
    for (Program* p : std::initializer_list<Program*>{&w, &h}) {
        int reports = 0;
        for (const auto& [at, line] : p->linesWith("UI thread: last 10 s", clock)) {
            if (at < stoppedAt) continue;
            const UiWait u = uiWait(line);
            ASSERT_GE(u.own, 0) << line.toStdString();
            EXPECT_LE(u.own, 50.0) << line.toStdString();
            std::printf("%s %s\n", p == &w ? "window:  " : "headless:", qPrintable(line));
            ++reports;
        }
        EXPECT_GE(reports, 3) << p->err.toStdString();
        EXPECT_EQ(p->terminate(), 0) << p->err.toStdString();
        const auto whole = p->linesWith("UI thread: whole run", clock);
        ASSERT_EQ(whole.size(), 1u) << p->err.toStdString();
        std::printf("%s\n", qPrintable(whole[0].second));
    }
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

namespace {

// The program headless with a stream address of the test's choosing and, for
// TLS, the certificates it trusts (OpenSSL's SSL_CERT_FILE; unset: the
// system's store).
class HeadlessTo : public Program {
public:
    HeadlessTo(const QString& url, const QString& trusted, const QString& password) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("SDL_AUDIODRIVER");
        env.remove("QT_QPA_PLATFORM");
        env.remove("SSL_CERT_FILE");
        env.remove("SSL_CERT_DIR");
        if (!trusted.isEmpty()) env.insert("SSL_CERT_FILE", trusted);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        start(env, password, {"--headless", "--seed", "11", "--stream", url});
    }
    QTemporaryDir home;
};

} // namespace

// icecasts:// is TLS from the first byte, and the server's certificate must
// hold for the address's host name in the trusted store: a certificate of the
// test's own is trusted only where the test says so.
TEST(StreamE2E, TlsGoesOnTheAirOnlyWithACertificateItTrusts) {
    QTemporaryDir dir;
    const QString key = dir.filePath("key.pem"), cert = dir.filePath("cert.pem"), both = dir.filePath("both.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                              "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << openssl.readAllStandardError().data();
    {
        QFile out(both), c(cert), k(key);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly));
        out.write(c.readAll() + k.readAll());
    }
    // The server drops to "nobody" and reads the file then.
    QFile::setPermissions(both, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QFile::setPermissions(dir.path(), QFileDevice::ExeOther | QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    IcecastServer server;
    server.useTls(both);
    ASSERT_TRUE(server.start());
    const QString url = QStringLiteral("icecasts://localhost:%1/tls.ogg").arg(server.tlsPort());

    {
        HeadlessTo trusting(url, cert, server.sourcePassword());
        ASSERT_TRUE(trusting.waitFor("Stream: on the air at icecasts://", 15000)) << trusting.err.toStdString();
        ASSERT_TRUE(server.waitMount("/tls.ogg", true, 5000));
        const Decoded d = decode(httpGet(server.port(), "/tls.ogg", 3.0), dir.filePath("heard.opus"));
        EXPECT_GT(d.seconds, 1.0);
        EXPECT_GT(d.rms, 0.001);
        EXPECT_EQ(trusting.terminate(), 0) << trusting.err.toStdString();
        EXPECT_FALSE(trusting.err.contains(server.sourcePassword()));
    }
    // The system's store knows nothing of the test's certificate: one line
    // saying so, exit 1, nothing on the air and no second try.
    HeadlessTo doubting(url, QString(), server.sourcePassword());
    ASSERT_TRUE(doubting.p.waitForFinished(20000)) << "still running: it must not retry";
    doubting.err += QString::fromUtf8(doubting.p.readAllStandardError());
    EXPECT_EQ(doubting.p.exitCode(), 1) << doubting.err.toStdString();
    EXPECT_EQ(doubting.lines("Stream:"), 1) << doubting.err.toStdString();
    EXPECT_TRUE(doubting.err.contains("TLS certificate was not accepted")) << doubting.err.toStdString();
    EXPECT_FALSE(doubting.err.contains("on the air"));
}
