// The program played from outside over OSC: started offscreen with --osc on
// a free port of 127.0.0.1, driven by oscsend and by liblo from the test, a
// subscriber following every change, /sonoquill/state agreeing with it, and
// /sonoquill/quit ending the program.
#include "support/osc_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <lo/lo.h>

using namespace sonoquill::test;

namespace {

// The program built alongside the tests, found through the build directory they were compiled
// with.
const QString kProgram = QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill";
// Bank names as used in the /sonoquill/bank/<name>/volume addresses.
const char* kBanks[] = {"Atmo", "Rhytm", "Voice", "Counter", "Numbers", "Music", "Sounds"};

// The program with a home of its own (settings, recordings) and no display.
class Program {
public:
    explicit Program(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing the display and session-bus variables, together with the offscreen platform and
        // the dummy SDL audio driver, lets the program run without a desktop or a sound device.
        for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) env.remove(var);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        // HOME and XDG_CONFIG_HOME point into the temporary directory, so settings and recordings
        // land there and are removed with it.
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        process.setProcessEnvironment(env);
        // Separate channels keep stderr, where the log is read, apart from stdout.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(kProgram, args);
    }
    // Kills a program that is still running when the test ends; the members are destroyed after
    // this body runs, the home directory last.
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Waits until stderr shows `text` (bounded).
    bool waitForLog(const QString& text, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        // Polls in 100 ms slices and stops early once the process exits; log keeps growing across
        // calls, so text seen by an earlier wait still matches.
        while (t.elapsed() < ms && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            log += QString::fromLocal8Bit(process.readAllStandardError());
            if (log.contains(text)) return true;
        }
        // One last read catches anything written just before the process exited or the time ran
        // out.
        log += QString::fromLocal8Bit(process.readAllStandardError());
        return log.contains(text);
    }
    QTemporaryDir home;
    QProcess process;
    QString log;
};

// Returns -1 if oscsend has not finished within 10 s, and its exit code otherwise.
int oscsend(int port, const QStringList& args) {
    QProcess p;
    p.start("oscsend", QStringList{"127.0.0.1", QString::number(port)} + args);
    if (!p.waitForFinished(10000)) return -1;
    return p.exitCode();
}

bool haveOscsend() { return !QStandardPaths::findExecutable("oscsend").isEmpty(); }

// Values by address, the latest of each.
std::map<std::string, std::vector<std::string>> latest(const OscReceived& ms) {
    std::map<std::string, std::vector<std::string>> out;
    // Messages arrive in order, so a later value overwrites an earlier one for the same address.
    for (const auto& [p, a] : ms) out[p] = a;
    return out;
}

} // namespace

TEST(OscEndToEnd, EveryControlMovesASubscriberFollowsAndStateAgrees) {
    if (!haveOscsend()) GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    const int port = freeUdpPort();
    Program program({"--osc", QString::number(port)});
    // Waiting for the listening line ensures the socket is bound before anything is sent to it.
    ASSERT_TRUE(program.waitForLog(QString("OSC: listening on 127.0.0.1 port %1").arg(port)))
        << program.log.toStdString();

    OscClient subscriber;
    subscriber.send(port, oscMessage("/sonoquill/subscribe"));
    // Reads until /sonoquill/capture is heard, which ends the state sent on subscribing; running
    // must be 0 before Start.
    OscReceived heard =
        subscriber.receiveUntil([](const OscReceived& r) { return lastOf(r, "/sonoquill/capture").has_value(); }, 5000);
    ASSERT_EQ(lastOf(heard, "/sonoquill/running"), std::vector<std::string>{"0"});

    // oscsend presses Start and sets Period; liblo's own sender sets the rest.
    ASSERT_EQ(oscsend(port, {"/sonoquill/start"}), 0);
    // The tempo goes out as a float; want expects the subscriber to report 28 for 27.6.
    ASSERT_EQ(oscsend(port, {"/sonoquill/tempo", "f", "27.6"}), 0);
    lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
    ASSERT_TRUE(to);
    std::map<std::string, std::string> want = {{"/sonoquill/running", "1"}, {"/sonoquill/tempo", "28"}};
    // The master Volume first: it shifts the bank sliders, which are set after it.
    lo_send(to, "/sonoquill/volume", "f", 60.0f);
    want["/sonoquill/volume"] = "60";
    // Waiting until the subscriber reports 60 makes sure the master shift is finished before the
    // bank volumes arrive, so it cannot move them afterwards.
    OscReceived more = subscriber.receiveUntil(
        [](const OscReceived& r) { return lastOf(r, "/sonoquill/volume") == std::vector<std::string>{"60"}; }, 5000);
    heard.insert(heard.end(), more.begin(), more.end());
    // Bank b gets 11*(b+1): Atmo 11, Rhytm 22, and so on up to Sounds 77.
    for (int b = 0; b < 7; ++b) {
        const std::string path = std::string("/sonoquill/bank/") + kBanks[b] + "/volume";
        lo_send(to, path.c_str(), "i", 11 * (b + 1));
        want[path] = std::to_string(11 * (b + 1));
    }
    // Out of range and not a number: clamped, and ignored.
    lo_send(to, "/sonoquill/bank/Music/volume", "f", 1000.0f);
    // 1000 is out of range and is expected back as 100, replacing Music's 66 in want; Voice keeps
    // 33 because a string argument is ignored.
    want["/sonoquill/bank/Music/volume"] = "100";
    lo_send(to, "/sonoquill/bank/Voice/volume", "s", "loud");
    // The unknown address must be logged exactly once, which is checked after quitting.
    lo_send(to, "/sonoquill/no/such/thing", "");
    lo_address_free(to);

    // True once the latest value of every wanted address matches exactly.
    auto matches = [&want](const OscReceived& r) {
        const auto now = latest(r);
        for (const auto& [path, value] : want) {
            const auto it = now.find(path);
            if (it == now.end() || it->second != std::vector<std::string>{value}) return false;
        }
        return true;
    };
    more = subscriber.receiveUntil(
        [&](const OscReceived& r) {
            // r holds only the messages from this call, so the earlier ones are added before
            // matching.
            OscReceived all = heard;
            all.insert(all.end(), r.begin(), r.end());
            return matches(all);
        },
        10000);
    heard.insert(heard.end(), more.begin(), more.end());
    EXPECT_TRUE(matches(heard)) << program.log.toStdString();
    // While it runs, the cursor walks and samples are drawn; the subscriber hears that too.
    EXPECT_TRUE(lastOf(heard, "/sonoquill/bank/Atmo/sample").has_value());
    EXPECT_TRUE(lastOf(heard, "/sonoquill/cursor").has_value());

    // The capture item, started and stopped from outside, writes its file.
    ASSERT_EQ(oscsend(port, {"/sonoquill/capture/start"}), 0);
    more = subscriber.receiveUntil(
        [](const OscReceived& r) { return lastOf(r, "/sonoquill/capture") == std::vector<std::string>{"1"}; }, 5000);
    EXPECT_EQ(lastOf(more, "/sonoquill/capture"), std::vector<std::string>{"1"}) << program.log.toStdString();
    ASSERT_EQ(oscsend(port, {"/sonoquill/capture/stop"}), 0);
    more = subscriber.receiveUntil(
        [](const OscReceived& r) { return lastOf(r, "/sonoquill/capture") == std::vector<std::string>{"0"}; }, 5000);
    EXPECT_EQ(lastOf(more, "/sonoquill/capture"), std::vector<std::string>{"0"});
    const QDir recordings(program.home.filePath("Documents/Sonoquill Recordings"));
    EXPECT_FALSE(recordings.entryList({"*.wav"}, QDir::Files).isEmpty()) << recordings.path().toStdString();

    // /sonoquill/state answers with everything at once, and it agrees with
    // what the subscriber was told last.
    subscriber.send(port, oscMessage("/sonoquill/unsubscribe"));
    // Drains the messages sent before the unsubscribe took effect.
    subscriber.receive(300); // what was still on its way
    OscClient asker;
    asker.send(port, oscMessage("/sonoquill/state"));
    // /sonoquill/state is expected to answer with exactly 18 messages.
    const OscReceived state = asker.receiveUntil([](const OscReceived& r) { return r.size() >= 18; }, 5000);
    ASSERT_EQ(state.size(), 18u);
    const auto told = latest(heard);
    for (const auto& [path, value] : want) EXPECT_EQ(latest(state).at(path), std::vector<std::string>{value}) << path;
    // For every volume, the tempo and the running flag, the state reply must equal what the
    // subscriber was last told.
    for (const auto& [path, value] : latest(state))
        if (path.ends_with("/volume") || path == "/sonoquill/tempo" || path == "/sonoquill/running") {
            EXPECT_EQ(told.at(path), value) << path;
        }

    // Quit ends the program as the Beenden button does.
    ASSERT_EQ(oscsend(port, {"/sonoquill/quit"}), 0);
    ASSERT_TRUE(program.process.waitForFinished(15000));
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
    // Reads the rest of stderr after the exit, so the unknown-address count sees the whole log.
    program.log += QString::fromLocal8Bit(program.process.readAllStandardError());
    EXPECT_EQ(program.log.count("unknown address /sonoquill/no/such/thing"), 1) << program.log.toStdString();
}

TEST(OscEndToEnd, BadOptionsAreRefusedWithOneLine) {
    struct Case {
        QStringList args;
        const char* says;
    };
    // 70000 is above the largest UDP port, 65535, and "nine" is not a number; --osc-listen is
    // accepted only with --osc and only as a numeric IP address.
    const Case cases[] = {
        {{"--osc", "70000"}, "--osc must be a UDP port"},
        {{"--osc", "nine"}, "--osc must be a UDP port"},
        {{"--osc-listen", "127.0.0.1"}, "--osc-listen needs --osc"},
        {{"--osc", "0", "--osc-listen", "example.org"}, "numeric IP address"},
    };
    for (const Case& c : cases) {
        Program p(c.args);
        ASSERT_TRUE(p.process.waitForFinished(30000));
        // Every refusal exits with code 2 and names the problem on stderr.
        EXPECT_EQ(p.process.exitCode(), 2) << c.args.join(' ').toStdString();
        const QString err = QString::fromLocal8Bit(p.process.readAllStandardError());
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
    }
}

TEST(OscEndToEnd, APortInUseEndsTheProgramWithAReason) {
    const int port = freeUdpPort();
    Program first({"--osc", QString::number(port)});
    ASSERT_TRUE(first.waitForLog("OSC: listening")) << first.log.toStdString();
    // The second instance asks for the port the first one holds and must exit with code 2, quoting
    // "Address already in use".
    Program second({"--osc", QString::number(port)});
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 2);
    EXPECT_TRUE(second.process.readAllStandardError().contains("Address already in use"));
}
