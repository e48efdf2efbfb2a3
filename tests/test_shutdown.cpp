// The program as a process: signals end it as Quit does (and end a render
// without leaving a partial file), help and version need no display, a
// library folder that is not there is an error.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kProgram = QStringLiteral(SONOQUILL_BUILD_DIR) + "/sonoquill";

// The environment of a machine with no display at all.
QProcessEnvironment headless() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(var);
    env.insert("SDL_AUDIODRIVER", "dummy");
    return env;
}

QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }

} // namespace

TEST(CommandLine, HelpAndVersionWorkWithoutADisplay) {
    struct Case {
        const char* option;
        const char* shows;
    };
    for (const Case& c : {Case{"--help", "--render"}, Case{"-h", "--library"}, Case{"--version", "2.1.0"}}) {
        QProcess p;
        p.setProcessEnvironment(headless());
        p.start(kProgram, {c.option});
        ASSERT_TRUE(p.waitForFinished(30000)) << c.option;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.option;
        EXPECT_EQ(p.exitCode(), 0) << c.option << p.readAllStandardError().toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().contains(c.shows)) << c.option;
    }
}

// Every bad command line, the window's as the render's, and a window asked
// for where there is no display: one line "error: ...", exit code 2, before
// anything is opened or written (and never Qt's abort).
TEST(CommandLine, EveryBadCommandLineAndAMissingDisplayGetOneLineAndExitCode2) {
    struct Case {
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "needs a display"},
        {{"--autostart"}, "needs a display"},
        {{"--duration", "05:00"}, "--duration goes with --render FILE"},
        {{"--seed", "4", "--library", "/tmp"}, "--seed goes with --render FILE"},
        {{"--tempo", "5"}, "tempo must be a whole number from 10 to 100"},
        {{"--tempo", "fast", "--autostart"}, "tempo must be a whole number from 10 to 100"},
        {{"--cache-mb", "1"}, "--cache-mb must be"},
        {{"--after", "soon", "--screenshot", "x.png"}, "--after must be"},
        {{"--no-such-option"}, "Unknown option 'no-such-option'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QTemporaryDir tmp;
        QProcess p;
        p.setProcessEnvironment(headless());
        p.setWorkingDirectory(tmp.path());
        p.start(kProgram, c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("error: ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(c.says)) << lines[0].toStdString();
        EXPECT_TRUE(filesIn(tmp.path()).isEmpty());
    }
}

TEST(CommandLine, ARenderFromALibraryFolderThatIsNotThereExits2AndWritesNothing) {
    QTemporaryDir tmp;
    QProcess p;
    p.setProcessEnvironment(headless());
    p.start(kProgram,
            {"--render", tmp.filePath("piece.wav"), "--duration", "00:05", "--library", tmp.filePath("typo")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("does not exist"));
    EXPECT_TRUE(filesIn(tmp.path()).isEmpty()) << filesIn(tmp.path()).join(' ').toStdString();
}

// The window's side of the same typing error: the program opens (the picture
// of its window is taken while the message box is up), says why and carries on.
TEST(CommandLine, TheWindowOpensDespiteALibraryFolderThatIsNotThere) {
    QTemporaryDir tmp;
    const QString shot = tmp.filePath("window.png");
    QProcess p;
    QProcessEnvironment env = headless();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(kProgram, {"--library", tmp.filePath("typo"), "--screenshot", shot, "--after", "800"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains("Library folder " + tmp.filePath("typo") + " does not exist; playing the example library"))
        << err.toStdString();
    EXPECT_GT(QFile(shot).size(), 0) << "the window opened";
}

TEST(CommandLine, ASignalEndsARenderWithoutAPartialFileAndTheShellsExitCode) {
    struct Case {
        int sig;
        int exitCode;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString out = tmp.filePath("long.wav");
        QProcess p;
        p.setProcessEnvironment(headless());
        p.start(kProgram, {"--render", out, "--duration", "20:00:00", "--seed", "3"});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Wait until the render is writing (its hidden partial file grows).
        const QString partial = tmp.filePath(".long.wav.partial");
        for (int i = 0; i < 300 && QFile(partial).size() < 10 * 1024 * 1024; ++i) QThread::msleep(50);
        ASSERT_GE(QFile(partial).size(), 10 * 1024 * 1024) << "the render did not get going";
        kill(pid_t(p.processId()), c.sig);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.filter("interrupted").size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.last().startsWith(QString("interrupted by ") + c.name)) << lines.last().toStdString();
        EXPECT_TRUE(filesIn(tmp.path()).isEmpty()) << filesIn(tmp.path()).join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << "no summary of a piece that was not written";
    }
}

namespace {

// Starts a long render in `dir` and waits until its partial file grows.
bool startLongRender(QProcess& p, const QString& dir, const QStringList& prefix = {}) {
    p.setProcessEnvironment(headless());
    const QStringList render{"--render", dir + "/long.wav", "--duration", "99:00:00", "--seed", "3"};
    if (prefix.isEmpty())
        p.start(kProgram, render);
    else
        p.start(prefix.first(), prefix.mid(1) + QStringList{kProgram} + render);
    if (!p.waitForStarted(10000)) return false;
    for (int i = 0; i < 300 && QFile(dir + "/.long.wav.partial").size() < 1024 * 1024; ++i) QThread::msleep(20);
    return true;
}

} // namespace

// `timeout`, a service manager or a script signal the program and then its
// whole process group, microseconds apart: the two are one request, and the
// render ends as on one signal, without a partial file.
TEST(CommandLine, TheSameSignalTwiceAtOnceIsOneRequestAndLeavesNoPartialFile) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir tmp;
        QProcess p;
        ASSERT_TRUE(startLongRender(p, tmp.path()));
        const pid_t pid = pid_t(p.processId());
        kill(pid, SIGINT);
        kill(pid, SIGINT);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "not ended by the default action";
        EXPECT_EQ(p.exitCode(), 130);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).count("interrupted by SIGINT"), 1);
        EXPECT_TRUE(filesIn(tmp.path()).isEmpty()) << filesIn(tmp.path()).join(' ').toStdString();
    }
}

TEST(CommandLine, ARenderEndedThroughTimeoutLeavesNoPartialFile) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir tmp;
        QProcess p;
        ASSERT_TRUE(startLongRender(p, tmp.path(), {"timeout", "-s", "INT", "1.5"}));
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 124) << "timeout's own code for a command it ended";
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).count("interrupted by SIGINT"), 1);
        EXPECT_TRUE(filesIn(tmp.path()).isEmpty()) << filesIn(tmp.path()).join(' ').toStdString();
    }
}

// Another signal right behind the first means "stop now": the program may
// end by that signal's default action before the render has cleaned up, and
// still takes its partial file with it.
TEST(CommandLine, AForcedEndStillRemovesTheRendersPartialFile) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir tmp;
        QProcess p;
        ASSERT_TRUE(startLongRender(p, tmp.path()));
        ASSERT_TRUE(QFile::exists(tmp.filePath(".long.wav.partial")));
        const pid_t pid = pid_t(p.processId());
        kill(pid, SIGINT);
        kill(pid, SIGTERM);
        ASSERT_TRUE(p.waitForFinished(20000));
        // Either way out, nothing is left behind.
        if (p.exitStatus() == QProcess::NormalExit) { EXPECT_EQ(p.exitCode(), 130); }
        EXPECT_TRUE(filesIn(tmp.path()).isEmpty()) << filesIn(tmp.path()).join(' ').toStdString();
    }
}

TEST(CommandLine, TheWindowEndsOnEachTerminationSignalAsOnQuit) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess p;
        QProcessEnvironment env = headless();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(kProgram, {"--autostart"});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Let it open its window and play for a moment.
        EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
        kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardError().contains("Quitting on SIG"));
    }
}

namespace {
// A "sound server" that accepts every connection and never says a word.
class SilentServer {
public:
    bool start(const QString& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        if (fd_ < 0 || size_t(p.size()) >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) return false;
        thread_ = std::thread([this] {
            while (!quit_) {
                pollfd pfd{fd_, POLLIN, 0};
                if (poll(&pfd, 1, 50) > 0) {
                    const int c = accept(fd_, nullptr, nullptr);
                    if (c >= 0) {
                        accepted_.push_back(c);
                        ++connections_;
                    }
                }
            }
        });
        return true;
    }
    ~SilentServer() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        for (int c : accepted_) close(c);
        if (fd_ >= 0) close(fd_);
    }
    int connections() const { return connections_; }

private:
    int fd_ = -1;
    std::atomic<bool> quit_{false};
    std::atomic<int> connections_{0};
    std::vector<int> accepted_;
    std::thread thread_;
};
} // namespace

// A sound server that hangs must not keep the window from appearing: the
// device is opened on a worker while the composer runs on its silent clock.
// The window takes its screenshot (which it does only once shown) and quits
// long before the two 30-second waits of a blocking open would be over.
TEST(HungSoundServer, TheWindowStillAppearsAndQuits) {
    QTemporaryDir tmp;
    SilentServer server;
    ASSERT_TRUE(server.start(tmp.filePath("native")));
    QProcess p;
    QProcessEnvironment env = headless();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "pulseaudio");
    env.insert("PULSE_SERVER", "unix:" + tmp.filePath("native"));
    env.insert("XDG_RUNTIME_DIR", tmp.path());
    p.setProcessEnvironment(env);
    const QString shot = tmp.filePath("shot.png");
    QElapsedTimer clock;
    clock.start();
    p.start(kProgram, {"--autostart", "--screenshot", shot, "--after", "300"});
    ASSERT_TRUE(p.waitForFinished(20000)) << "still waiting for the sound server";
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(shot));
    EXPECT_GE(server.connections(), 1) << "the program did try the server";
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains("does not answer")) << err.toStdString();
    RecordProperty("seconds_to_screenshot_and_exit", QString::number(ms / 1000.0).toStdString());
}
