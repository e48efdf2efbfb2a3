// The program as a screen reader meets it: a real AT-SPI client (pyatspi)
// reads the running program over the accessibility bus.
//
// The test brings up everything itself, each as a child process it knows by
// PID and ends when done (also when an assertion fails; and the kernel ends
// them should this process die first): a private session bus, a virtual
// display at 1366 x 768, the accessibility bus launcher and the program.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A child process that is ended with SIGTERM (then SIGKILL) when this object
// goes, and by the kernel should this test process die without cleaning up.
class Child {
public:
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        p_.setProgram(program);
        p_.setArguments(args);
        p_.setProcessEnvironment(env);
        p_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        p_.start();
    }
    ~Child() { stop(); }
    bool started() { return p_.waitForStarted(5000); }
    qint64 pid() const { return p_.processId(); }
    QProcess& process() { return p_; }
    void stop() {
        if (p_.state() == QProcess::NotRunning) return;
        ::kill(pid_t(p_.processId()), SIGTERM);
        if (!p_.waitForFinished(5000)) {
            p_.kill();
            p_.waitForFinished(2000);
        }
    }

private:
    QProcess p_;
};

bool waitFor(const std::function<bool()>& ready, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (ready()) return true;
        QThread::msleep(50);
    }
    return ready();
}

QJsonArray nodesNamed(const QJsonArray& nodes, const QString& name) {
    QJsonArray out;
    for (const QJsonValue& n : nodes)
        if (n["name"].toString() == name) out.append(n);
    return out;
}

int countRole(const QJsonArray& nodes, const QString& role) {
    int n = 0;
    for (const QJsonValue& v : nodes) n += v["role"].toString() == role;
    return n;
}

TEST(ScreenReaderEndToEnd, PyatspiReadsNamedSlidersNoHiddenControlsAndABoardThatFollowsTheCursor) {
    const QString launcher = "/usr/libexec/at-spi-bus-launcher";
    // pyatspi comes with Debian's own Python, whatever other python3 the PATH finds first.
    const QString python = "/usr/bin/python3";
    ASSERT_TRUE(QFile::exists(python)) << "python3 is not installed";
    for (const QString& tool : {QStringLiteral("dbus-daemon"), QStringLiteral("Xvfb")})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool.toStdString() << " is not installed";
    ASSERT_TRUE(QFile::exists(launcher)) << "at-spi2-core is not installed";
    ASSERT_EQ(QProcess::execute(python, {"-c", "import pyatspi"}), 0) << "python3-pyatspi is not installed";

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(chmod(runtime.path().toLocal8Bit().constData(), 0700), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", runtime.path());
    env.remove("AT_SPI_BUS_ADDRESS");

    // The private session bus.
    Child bus("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, env);
    ASSERT_TRUE(bus.started());
    QString address;
    ASSERT_TRUE(waitFor(
        [&] {
            bus.process().waitForReadyRead(50);
            address += QString::fromLocal8Bit(bus.process().readAllStandardOutput());
            return address.contains('\n');
        },
        10000))
        << "the session bus gave no address";
    env.insert("DBUS_SESSION_BUS_ADDRESS", address.trimmed());

    // A virtual display on a number no one else uses.
    int display = 150 + int(getpid() % 500);
    while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)) ||
           QFile::exists(QString("/tmp/.X%1-lock").arg(display)))
        ++display;
    Child xvfb("Xvfb", {QString(":%1").arg(display), "-screen", "0", "1366x768x24", "-nolisten", "tcp"}, env);
    ASSERT_TRUE(xvfb.started());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)); }, 10000));
    env.insert("DISPLAY", QString(":%1").arg(display));

    // The accessibility bus, as a desktop session starts it.
    Child atspi(launcher, {"--launch-immediately"}, env);
    ASSERT_TRUE(atspi.started());
    ASSERT_TRUE(waitFor(
        [&] {
            QProcess q;
            q.setProcessEnvironment(env);
            q.start("dbus-send",
                    {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
            return q.waitForFinished(2000) && q.exitCode() == 0;
        },
        10000))
        << "the accessibility bus did not come up";

    // The program, on the display, with Qt's AT-SPI bridge on as under a screen reader.
    QProcessEnvironment app = env;
    app.insert("QT_QPA_PLATFORM", "xcb");
    app.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    app.insert("QT_ACCESSIBILITY", "1");
    app.insert("SDL_AUDIODRIVER", "dummy");
    // Its settings (the language chosen below) in the test's own folder.
    app.insert("XDG_CONFIG_HOME", runtime.path() + "/config");
    Child program(QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill", {}, app);
    ASSERT_TRUE(program.started());

    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start(python, {QStringLiteral(SONOQUILL_SOURCE_DIR) + "/tests/support/atspi_probe.py", "6", "English"});
    ASSERT_TRUE(reader.waitForFinished(90000)) << "the AT-SPI reader did not finish";
    const QByteArray out = reader.readAllStandardOutput();
    const QJsonObject r = QJsonDocument::fromJson(out).object();
    ASSERT_FALSE(r.isEmpty()) << out.toStdString() << reader.readAllStandardError().toStdString();
    ASSERT_FALSE(r.contains("error")) << r["error"].toString().toStdString();

    // The seven bank sliders by their banks, each with its value.
    const QJsonArray nodes = r["nodes"].toArray();
    for (const char* bank : {"Atmo", "Rhytmus", "Voice", "Counter", "Numbers", "Music", "Sounds"}) {
        const QJsonArray found = nodesNamed(nodes, bank);
        bool slider = false;
        for (const QJsonValue& n : found)
            if (n["role"].toString() == "slider") {
                slider = true;
                EXPECT_EQ(n["value"].toDouble(), 50.0) << bank;
            }
        EXPECT_TRUE(slider) << bank;
    }
    // Nothing of the invisible area: no other slider, no popup, no graph; the board once.
    EXPECT_EQ(countRole(nodes, "slider"), 7);
    EXPECT_EQ(countRole(nodes, "combo box"), 0);
    for (const char* hidden : {"VoiceSamples", "Counter international", "0 - 9 english", "GraphikCanvas",
                               "Frequency:", "Amplitude:", "Horizontal Offset:"})
        EXPECT_TRUE(nodesNamed(nodes, hidden).isEmpty()) << hidden;
    ASSERT_EQ(nodesNamed(nodes, "Spielfeld").size(), 1);
    EXPECT_EQ(nodesNamed(nodes, "Spielfeld").at(0).toObject()["description"].toString(), "Cursor in Spalte 6, Reihe 1");

    // Pressed through its action, Start starts the composer; the board's
    // description follows the walking cursor, at most twice a second, and
    // names the Atmo sample the start drew.
    EXPECT_TRUE(r["pressedStart"].toBool());
    const QJsonArray board = r["board"].toArray();
    QStringList seen;
    bool drawn = false;
    for (const QJsonValue& c : board) {
        const QString d = c["description"].toString();
        const QString cell = d.section(';', 0, 0);
        if (!seen.contains(cell)) seen << cell;
        drawn = drawn || d.contains("zuletzt gezogen: Atmo, ");
    }
    EXPECT_GE(seen.size(), 2) << "the description did not follow the cursor";
    EXPECT_TRUE(drawn);
    for (qsizetype i = 2; i < board.size(); ++i)
        EXPECT_GE(board.at(i).toObject()["t"].toDouble() - board.at(i - 1).toObject()["t"].toDouble(), 0.4)
            << "described more than twice a second";
    // Running, Period and Volume are there too.
    const QJsonArray after = r["afterStart"].toArray();
    EXPECT_EQ(countRole(after, "slider"), 9);
    EXPECT_FALSE(nodesNamed(after, "Period").isEmpty());
    EXPECT_FALSE(nodesNamed(after, "Volume").isEmpty());

    // Switched to English from the Help menu, the reader hears the sliders'
    // English names at once; names that were English stay as they were.
    EXPECT_TRUE(r["switched"].toBool()) << "no English item in Help > Sprache / Language";
    const QJsonArray english = r["afterSwitch"].toArray();
    for (const char* bank : {"Atmo", "Rhythm", "Voice", "Counter", "Numbers", "Music", "Sounds", "Period", "Volume"}) {
        bool slider = false;
        for (const QJsonValue& n : nodesNamed(english, bank)) slider = slider || n["role"].toString() == "slider";
        EXPECT_TRUE(slider) << bank;
    }
    EXPECT_TRUE(nodesNamed(english, "Rhytmus").isEmpty());
    EXPECT_TRUE(nodesNamed(english, "Spielfeld").isEmpty());
    ASSERT_EQ(nodesNamed(english, "Board").size(), 1);
    EXPECT_TRUE(
        nodesNamed(english, "Board").at(0).toObject()["description"].toString().startsWith("Cursor in column "));
    EXPECT_FALSE(nodesNamed(english, "Tempo and volume").isEmpty());

    program.stop();
    atspi.stop();
    xvfb.stop();
    bus.stop();
}

} // namespace
