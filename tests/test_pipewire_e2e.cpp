// The device report, the loop-back detection and the record button end to
// end against PipeWire's pulse layer: pipewire, wireplumber and
// pipewire-pulse started headless by the test with a session bus and a
// runtime folder of their own, the "BlackHole 2ch" device made by the
// README's permanent PipeWire recipe, everything stopped by PID.
#include "recording/devices.h"
#include "support/recording_e2e.h"
#include "support/session_bus.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// The README's recipe: the code block after the line naming the file.
QString readmeRecipe() {
    // Reads README.md from the source tree fixed at build time. An unreadable file gives an empty
    // string, which start() rejects because it lacks the device name.
    QFile f(QStringLiteral(SONOQUILL_SOURCE_DIR) + "/README.md");
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.readAll());
    // The file name is searched first, so a code block that appears earlier in the README is never
    // taken as the recipe.
    const int named = text.indexOf("pipewire.conf.d/blackhole.conf");
    if (named < 0) return {};
    const int open = text.indexOf("```", named);
    // body is one past the newline that ends the opening fence line, so anything written after the
    // backticks on that line stays out of the recipe.
    const int body = text.indexOf('\n', open) + 1;
    const int close = text.indexOf("```", body);
    if (open < 0 || close < 0) return {};
    // Returns only the text between the fences, without the fence lines themselves.
    return text.mid(body, close - body);
}

// Runs pactl and waits up to 10 s. When code is given, it receives the exit code, or -1 if pactl
// did not exit normally. Only standard output is returned; standard error is not read.
QString pactl(const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start("pactl", args);
    p.waitForFinished(10000);
    if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Owns a private runtime folder, a private session bus and the three server processes. start()
// must succeed before any test talks to the pulse layer. stop(), which the destructor also runs,
// ends them again.
class PipeWireServer {
public:
    // Stops at the first failing step and returns false with its reason in *why, so why must not
    // be null. Steps already done are undone only by stop().
    bool start(QString* why) {
        for (const char* tool : {"pipewire", "wireplumber", "pipewire-pulse", "pactl"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                *why = QString("%1 is not installed (bootstrap.sh installs pipewire, wireplumber, "
                               "pipewire-pulse and pulseaudio-utils)")
                           .arg(tool);
                return false;
            }
        // The folder is limited to its owner (0700) before any server uses it as XDG_RUNTIME_DIR.
        if (!runtime_.isValid() || chmod(runtime_.path().toLocal8Bit().constData(), 0700) != 0) {
            *why = "no private runtime folder";
            return false;
        }
        // The permanent set-up exactly as the README gives it.
        const QString recipe = readmeRecipe();
        // The device name is the check that the README still holds the recipe and that it was cut
        // out at the right fence.
        if (!recipe.contains("BlackHole 2ch")) {
            *why = "README.md has no PipeWire recipe for blackhole.conf";
            return false;
        }
        // The folder sits under runtime_/config, which becomes XDG_CONFIG_HOME below, so pipewire
        // finds the recipe as a drop-in in pipewire.conf.d.
        const QString confDir = runtime_.filePath("config/pipewire/pipewire.conf.d");
        QDir().mkpath(confDir);
        QFile conf(confDir + "/blackhole.conf");
        if (!conf.open(QIODevice::WriteOnly) || conf.write(recipe.toUtf8()) < 0) {
            *why = "cannot write " + conf.fileName();
            return false;
        }
        conf.close();

        // The bus is started before the environment is set, because DBUS_SESSION_BUS_ADDRESS needs
        // its address.
        if (!bus_.start(why)) return false;
        // Servers and clients (pactl, SDL in this process) meet here.
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", runtime_.filePath("config").toLocal8Bit().constData(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toLocal8Bit().constData(), 1);
        setenv("PULSE_SERVER", ("unix:" + runtime_.path() + "/pulse/native").toLocal8Bit().constData(), 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        // The snapshot is taken after the setenv calls, so each server inherits them.
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* server : {"pipewire", "wireplumber", "pipewire-pulse"}) {
            auto p = startChild(server, {}, env);
            if (!p) {
                *why = QString("%1 did not start").arg(server);
                return false;
            }
            servers_.push_back(std::move(p));
            // Only pipewire gets the 300 ms pause. wireplumber and pipewire-pulse start right
            // after each other.
            if (QString(server) == "pipewire") QThread::msleep(300); // its socket before its clients
        }
        // Ready when the pulse layer lists the device the recipe made.
        QString sinks;
        // Polls up to 100 times at 100 ms each, so about 10 s plus the pactl run time, until the
        // recipe's sink shows up.
        for (int i = 0; i < 100 && !sinks.contains("BlackHole_2ch"); ++i) {
            QThread::msleep(100);
            sinks = pactl({"list", "short", "sinks"});
        }
        if (!sinks.contains("BlackHole_2ch")) {
            *why = "PipeWire's pulse layer did not list BlackHole_2ch: " + sinks + log();
            return false;
        }
        // What the README says to pick in the sound settings.
        int rc = 0;
        // Sets the default sink and the default source to the same device's monitor, so a
        // recording from the default input hears what is played to the default output.
        for (const QStringList& args : {QStringList{"set-default-sink", "BlackHole_2ch"},
                                        QStringList{"set-default-source", "BlackHole_2ch.monitor"}}) {
            const QString o = pactl(args, &rc);
            if (rc != 0) {
                *why = "pactl " + args.join(' ') + ": " + o;
                return false;
            }
        }
        return true;
    }

    // Servers are popped in reverse start order, and the bus is stopped only after all of them.
    void stop() {
        // The last started goes first; each by its PID.
        while (!servers_.empty()) {
            stopChild(*servers_.back());
            servers_.pop_back();
        }
        bus_.stop();
    }
    ~PipeWireServer() { stop(); }

private:
    QString log() {
        QString out;
        // Keeps only the last 2000 characters of each server's error output. Reading it uses that
        // output up.
        for (auto& p : servers_) out += "\n" + QString::fromUtf8(p->readAllStandardError()).right(2000);
        return out;
    }

    QTemporaryDir runtime_;
    PrivateSessionBus bus_;
    std::vector<std::unique_ptr<QProcess>> servers_;
};

class PipeWireE2E : public ::testing::Test {
protected:
    // The servers are started once for the whole suite. If that fails, the object is deleted and
    // only the reason is kept in why_.
    static void SetUpTestSuite() {
        server_ = new PipeWireServer;
        if (!server_->start(&why_)) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // Each test then fails with the saved reason instead of running against absent servers.
        if (!server_) FAIL() << "no PipeWire: " << why_.toStdString();
    }
    static PipeWireServer* server_;
    static QString why_;
};

PipeWireServer* PipeWireE2E::server_ = nullptr;
QString PipeWireE2E::why_;

} // namespace

TEST_F(PipeWireE2E, TheDeviceReportAndTheLoopBackCheckSeeTheDevice) {
    // The pulse layer identifies itself as running on PipeWire in pactl info.
    EXPECT_TRUE(pactl({"info"}).contains("PulseAudio (on PipeWire")) << "the pulse layer of PipeWire answers";
    ProcessRunner shell;
    // The report is gathered through a real ProcessRunner, so it reads the device list from the
    // servers started above.
    const QString report = devices::fullReport(shell);
    EXPECT_TRUE(report.contains("Description: BlackHole 2ch")) << report.toStdString();
    EXPECT_TRUE(report.contains("Description: Monitor of BlackHole 2ch")) << report.toStdString();
    EXPECT_TRUE(devices::hasBlackHole(shell));
    // filterReport must keep both the sink and its monitor entry.
    const QString filtered = devices::filterReport(report);
    EXPECT_TRUE(filtered.contains("Description: BlackHole 2ch"));
    EXPECT_TRUE(filtered.contains("Description: Monitor of BlackHole 2ch"));
}

TEST_F(PipeWireE2E, RecordsTheProgramsOwnSoundThroughTheLoopBackDevice) {
    QTemporaryDir tmp;
    // The file name contains a space, so the whole recording path is run with a space in it.
    checkRecordButtonEndToEnd(QDir(tmp.path()).filePath("pipewire take.wav"));
}
