// Desktop services on a private session bus: the composer as a media player
// driven by a real MPRIS client (playerctl), and keeping the computer awake
// while recording (logind and the desktop portal played by small services
// of the test's own).
#include "app/mpris.h"
#include "platform/sleep_inhibitor.h"
#include "recording/awake_recorder.h"
#include "support/fake_recorder.h"
#include "support/harness.h"
#include "support/session_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// Lets the event loop run (bus messages to our objects arrive through it).
void pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    // Checks done() every 10 ms while the loop runs and quits on the first true. It returns the
    // same way on success and on timeout, so callers test the condition again afterwards.
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    // Caps the wait at ms. Without this, a condition that never comes true would block the test
    // for ever.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start(10);
    // Skips the loop when the condition already holds, which saves at least one 10-ms tick.
    if (!done()) loop.exec();
}

// A named connection stays registered until disconnectFromBus is called with that name. Each test
// therefore uses its own name and disconnects it at the end.
QDBusConnection disconnectedBus(const char* name) {
    // Nothing listens there: a connection that never connects.
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/sonoquill-test-bus"), name);
}

// playerctl, run while our event loop keeps answering its calls.
QString playerctl(const PrivateSessionBus& bus, const QStringList& args) {
    // QProcess is started asynchronously rather than waited on. playerctl calls back into the
    // MPRIS object, whose replies go out only while this thread's event loop runs, so a blocking
    // wait would stall both sides.
    QProcess p;
    // Gives playerctl the private bus's environment, so it talks to the test bus and not to the
    // user's session.
    p.setProcessEnvironment(bus.environment());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start("playerctl", QStringList{"--player=sonoquill"} + args);
    pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
    // After 10 s playerctl is killed. The marker string matches no expected value, so the EXPECT
    // that reads it fails with readable text.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return "<playerctl hung>";
    }
    // Only stdout is read, and trimming drops playerctl's trailing newline so it compares equal to
    // bare words like "Stopped".
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Collects PropertiesChanged signals of the player interface.
class Listener : public QObject {
    Q_OBJECT
public:
    // One map per signal, in arrival order. The tests read last() for the newest status.
    QList<QVariantMap> changes;
public slots:
    // Signals for other interfaces, such as the root MediaPlayer2 interface, are dropped, and the
    // invalidated-property list is ignored.
    void changed(const QString& iface, const QVariantMap& props, const QStringList&) {
        if (iface == "org.mpris.MediaPlayer2.Player") changes << props;
    }
};

// Each test gets a fresh private bus and a connection named "sonoquill-test" on it.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(bus.start(&why)) << why.toStdString();
        // The connection is held in a unique_ptr so TearDown can destroy it before disconnecting
        // the name and stopping the bus.
        conn = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "sonoquill-test"));
        ASSERT_TRUE(conn->isConnected());
    }
    void TearDown() override {
        // Order matters here: first the connection object goes, then the named connection is
        // released, and only then is the daemon stopped.
        conn.reset();
        QDBusConnection::disconnectFromBus("sonoquill-test");
        bus.stop();
    }
    PrivateSessionBus bus;
    std::unique_ptr<QDBusConnection> conn;
};

} // namespace

TEST_F(Desktop, PlayerctlStartsAndStopsTheComposer) {
    ASSERT_FALSE(QStandardPaths::findExecutable("playerctl").isEmpty()) << "apt-get install playerctl";
    Harness h;
    writeFakeLibrary(h.tmp.path(), {{"BankAtmo", {"Tidewater.ogg"}}});
    main& w = h.create();
    w.open();
    // The last argument is the desktop entry name; the GetAll check further down expects it back
    // as DesktopEntry. The bus name itself is fixed, as serviceName shows.
    auto* mpris = new MprisService(w, *conn, h.log, "example.quendalor.Sonoquill");
    ASSERT_TRUE(mpris->registered()) << h.log.lines.join('\n').toStdString();
    EXPECT_EQ(mpris->serviceName(), "org.mpris.MediaPlayer2.sonoquill");

    Listener listener;
    // A second, separate connection listens as a desktop would. It sees the PropertiesChanged
    // broadcast from any sender, since the sender filter is empty.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "sonoquill-test-client");
    ASSERT_TRUE(client.connect(QString(), MprisService::kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               &listener, SLOT(changed(QString, QVariantMap, QStringList))));

    EXPECT_EQ(playerctl(bus, {"status"}), "Stopped");
    EXPECT_EQ(playerctl(bus, {"metadata", "--format", "{{playerName}}"}), "sonoquill");

    // One value is queued for the fake random source, and the Atmo draw on Start consumes it. Row
    // 1 is expected to be Tidewater.ogg, as the title check below shows.
    h.random.push(1); // the Atmo draw at Start picks row 1
    playerctl(bus, {"play-pause"});
    EXPECT_EQ(w.pbStart->text(), "Stop") << "PlayPause pressed Start";
    EXPECT_EQ(playerctl(bus, {"status"}), "Playing");
    EXPECT_EQ(playerctl(bus, {"metadata", "xesam:title"}), "Tidewater.ogg");
    // The signal arrives asynchronously on the client connection, so the event loop must run
    // before the list is read.
    pumpUntil([&] { return !listener.changes.isEmpty(); });
    ASSERT_FALSE(listener.changes.isEmpty()) << "the desktop hears of the change without asking";
    EXPECT_EQ(listener.changes.last().value("PlaybackStatus").toString(), "Playing");

    playerctl(bus, {"play"});
    EXPECT_EQ(w.pbStart->text(), "Stop") << "Play while playing changes nothing";

    // Stop by the window's own button: the status follows.
    w.pbStart->click();
    EXPECT_EQ(playerctl(bus, {"status"}), "Stopped");
    // changes is non-empty here because of the earlier assertion, so last() is valid. The loop
    // waits for a Stopped signal that follows the window's own Start/Stop button.
    pumpUntil([&] { return listener.changes.last().value("PlaybackStatus") == "Stopped"; });
    EXPECT_EQ(listener.changes.last().value("PlaybackStatus").toString(), "Stopped");

    playerctl(bus, {"play"});
    EXPECT_EQ(w.pbStart->text(), "Stop");
    // There is no paused state: Pause stops the composer and the caption goes back to Start.
    playerctl(bus, {"pause"});
    EXPECT_EQ(w.pbStart->text(), "Start") << "Pause stops the composer";
    playerctl(bus, {"play-pause"});
    playerctl(bus, {"stop"});
    EXPECT_EQ(w.pbStart->text(), "Start");

    // Who it is, for the desktop's player list.
    QDBusMessage get = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.sonoquill", MprisService::kPath,
                                                      "org.freedesktop.DBus.Properties", "GetAll");
    // GetAll takes the interface name. Here it is the root interface, which carries Identity and
    // DesktopEntry.
    get << QStringLiteral("org.mpris.MediaPlayer2");
    // BlockWithGui keeps processing events while the call waits, which lets the MPRIS object on
    // this same thread answer it.
    QDBusMessage reply = client.call(get, QDBus::BlockWithGui, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The a{sv} reply comes back as a QDBusArgument; qdbus_cast turns it into a QVariantMap.
    const QVariantMap root = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    EXPECT_EQ(root.value("Identity").toString(), "Sonoquill");
    EXPECT_EQ(root.value("DesktopEntry").toString(), "example.quendalor.Sonoquill");

    QDBusConnection::disconnectFromBus("sonoquill-test-client");
}

TEST(DesktopWithoutBus, ThePlayerIsOffWithOneLogLine) {
    Harness h;
    main& w = h.open();
    // With a connection that never connects, registration fails and exactly one line mentioning
    // MPRIS is logged.
    auto* mpris = new MprisService(w, disconnectedBus("nobus-mpris"), h.log, "x");
    EXPECT_FALSE(mpris->registered());
    EXPECT_EQ(h.log.lines.filter("MPRIS").size(), 1) << h.log.lines.join('\n').toStdString();
    // Two clicks start and stop the composer. The status changes this causes must not add more
    // MPRIS log lines.
    w.pbStart->click();
    w.pbStart->click();
    EXPECT_EQ(h.log.lines.filter("MPRIS").size(), 1);
    QDBusConnection::disconnectFromBus("nobus-mpris");
}

namespace {

// logind's Inhibit as far as we use it: hands out the write end of a pipe;
// the test reads the other end to see when the lock is let go.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Atomic because Inhibit runs on the service thread while the test thread reads the count.
    std::atomic<int> calls{0};
    QStringList args;
    // Stays -1 until Inhibit succeeds; the destructor closes it only if it was set.
    int readEnd = -1;
    ~FakeLogind() override {
        if (readEnd >= 0) ::close(readEnd);
    }
public slots:
    // Hands out the write end of a pipe as the lock. Once every copy of that end is closed,
    // reading readEnd returns end-of-file.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        args = {what, who, why, mode};
        int fds[2];
        // If pipe fails, an invalid descriptor is returned and calls is not incremented.
        if (pipe(fds) != 0) return {};
        readEnd = fds[0];
        // Closing the test's own write end right after this is what lets writerGone see
        // end-of-file once the inhibitor closes the copy it received.
        QDBusUnixFileDescriptor lock(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        ++calls;
        return lock;
    }
};

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    std::atomic<int> calls{0};
    // The test expects 4 here, the portal's suspend flag.
    uint flags = 0;
    QString reason;
public slots:
    // The first argument, the window identifier, is ignored.
    QDBusObjectPath Inhibit(const QString&, uint f, const QVariantMap& options) {
        flags = f;
        reason = options.value("reason").toString();
        ++calls;
        // This path must equal the one where the test registers FakeRequest, so that the
        // inhibitor's Close call lands on it.
        return QDBusObjectPath("/org/freedesktop/portal/desktop/request/1_1/sonoquill");
    }
};

class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    std::atomic<int> closes{0};
public slots:
    void Close() { ++closes; }
};

// True once every writer of the pipe has gone.
bool writerGone(int readEnd, int waitMs) {
    // POLLIN also wakes on end-of-file. A read of 0 bytes then means no writer is left, while any
    // data byte is consumed and waiting continues. For waitMs = 200 this makes 11 polls of 20 ms
    // each.
    pollfd p{readEnd, POLLIN, 0};
    for (int waited = 0; waited <= waitMs; waited += 20) {
        if (poll(&p, 1, 20) > 0) {
            char c;
            if (read(readEnd, &c, 1) == 0) return true;
        }
    }
    return false;
}

// A service of the test's own on the private bus, answering on its own thread
// (the inhibitor blocks the test's thread while it waits for the answer).
struct Service {
    QThread thread;
    QDBusConnection conn;
    // The connection name must be unique per test, because the destructor disconnects by that
    // name.
    Service(const QString& address, const char* name) : conn(QDBusConnection::connectToBus(address, name)) {
        thread.start();
    }
    // The thread is stopped before the connection is dropped. The exported objects must outlive
    // both, which is why they are declared before the Service.
    ~Service() {
        thread.quit();
        thread.wait();
        QDBusConnection::disconnectFromBus(conn.name());
    }
    bool add(QObject* o, const QString& path) {
        // The object is moved before it is registered, so its slots, such as Inhibit and Close,
        // run on the service thread. Meanwhile the test thread sits blocked in the inhibitor's
        // call.
        o->moveToThread(&thread);
        // ExportAllSlots exposes the public slots as bus methods under the class's D-Bus interface
        // name.
        return conn.registerObject(path, o, QDBusConnection::ExportAllSlots);
    }
};

} // namespace

TEST_F(Desktop, LogindHoldsTheLockFromTheFirstBeginToTheLastEnd) {
    FakeLogind logind; // outlives the service's thread
    Service svc(bus.address(), "fake-logind");
    ASSERT_TRUE(svc.add(&logind, "/org/freedesktop/login1"));
    // Claims logind's well-known name so the inhibitor's calls reach the fake.
    ASSERT_TRUE(svc.conn.registerService("org.freedesktop.login1"));

    MemoryLog log;
    {
        // The arguments are the log, the logind connection and the portal connection. A dead
        // portal connection shows that logind alone is used.
        SleepInhibitor s(log, *conn, disconnectedBus("nobus-1"));
        s.begin("Sonoquill is recording");
        ASSERT_EQ(s.holder(), "logind");
        EXPECT_EQ(logind.args, (QStringList{"sleep", "Sonoquill", "Sonoquill is recording", "block"}));
        // A nested begin only raises the depth to 2; logind is not asked a second time.
        s.begin("a direct capture too"); // nested: no second lock
        EXPECT_EQ(logind.calls, 1);
        s.end();
        // Depth is back to 1, so the descriptor stays open; 200 ms without end-of-file is taken as
        // still held.
        EXPECT_FALSE(writerGone(logind.readEnd, 200)) << "still held by the other caller";
        s.end();
        EXPECT_EQ(s.holder(), "");
        EXPECT_TRUE(writerGone(logind.readEnd, 3000)) << "the lock's descriptor is closed";
        // An unmatched end leaves the depth at 0 rather than going negative.
        s.end(); // one too many does nothing
        EXPECT_EQ(s.depth(), 0);
    }
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
    QDBusConnection::disconnectFromBus("nobus-1");
}

TEST_F(Desktop, WithoutLogindThePortalIsAskedAndTheRequestClosed) {
    FakePortal portal;
    FakeRequest request;
    Service svc(bus.address(), "fake-portal");
    ASSERT_TRUE(svc.add(&portal, "/org/freedesktop/portal/desktop"));
    ASSERT_TRUE(svc.add(&request, "/org/freedesktop/portal/desktop/request/1_1/sonoquill"));
    ASSERT_TRUE(svc.conn.registerService("org.freedesktop.portal.Desktop"));

    MemoryLog log;
    // Here the logind side is dead and the portal side is live, so begin falls back to the portal.
    SleepInhibitor s(log, disconnectedBus("nobus-2"), *conn);
    s.begin("Sonoquill is recording");
    EXPECT_EQ(s.holder(), "portal");
    EXPECT_EQ(portal.flags, 4u) << "suspend";
    EXPECT_EQ(portal.reason, "Sonoquill is recording");
    s.end();
    // end releases the portal lock by calling Close on the request object whose path Inhibit
    // returned.
    EXPECT_EQ(request.closes, 1);
    EXPECT_EQ(s.holder(), "");
    QDBusConnection::disconnectFromBus("nobus-2");
}

TEST(DesktopWithoutBus, RecordingWithoutEitherBusSaysSoOnce) {
    MemoryLog log;
    // With both sides dead, two rounds of begin and end must still leave only one log line, which
    // starts with "Sleep: ".
    SleepInhibitor s(log, disconnectedBus("nobus-3"), disconnectedBus("nobus-4"));
    for (int i = 0; i < 2; ++i) {
        s.begin("Sonoquill is recording");
        EXPECT_EQ(s.holder(), "");
        s.end();
    }
    EXPECT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines.value(0).startsWith("Sleep: "));
    QDBusConnection::disconnectFromBus("nobus-3");
    QDBusConnection::disconnectFromBus("nobus-4");
}

TEST(AwakeWhileRecording, FromASuccessfulRecordUntilItEnds) {
    MemoryLog log;
    // Both buses are dead, so no lock is taken, but depth still counts begins and ends.
    SleepInhibitor s(log, disconnectedBus("nobus-5"), disconnectedBus("nobus-6"));
    const struct {
        const char* name;
        bool recordResult, endsAtOnce;
        int depthAfterRecord;
    } cases[] = {
        {"a recording that runs", true, false, 1},
        {"a recorder that refuses", false, false, 0},
        {"a recording that is over at once", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is shared with the fake recorder, so its calls stay readable after the
        // recorder has been destroyed.
        auto script = std::make_shared<RecorderScript>();
        script->recordResult = c.recordResult;
        script->endsAtOnce = c.endsAtOnce;
        {
            AwakeRecorder r(std::make_unique<FakeOsRecorder>(script), s);
            r.record();
            // In the case that ends at once, depth is expected to be 0 after this call: a
            // recording found already over holds no lock.
            r.isRecording(); // the recorder object asks right after starting
            EXPECT_EQ(s.depth(), c.depthAfterRecord);
            r.stop();
            // stop must bring depth back to 0 in every case, including the refused one, which
            // never raised it.
            EXPECT_EQ(s.depth(), 0);
            r.record();
        } // a recorder dropped while recording lets go too
        EXPECT_EQ(s.depth(), 0);
        EXPECT_TRUE(script->calls.contains("record"));
    }
    QDBusConnection::disconnectFromBus("nobus-5");
    QDBusConnection::disconnectFromBus("nobus-6");
}

#include "test_desktop.moc"
