// The audio device report and the loop-back driver check.
#include "recording/devices.h"
#include "support/harness.h"

#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace sonoquill;
using namespace sonoquill::test;

namespace {

// The sound server's two listings, answered from the test's table.
struct Server {
    // Fields are exit code, output and timed-out. The default is an empty listing that succeeded.
    ShellResult sinks{0, QString(), false};
    ShellResult sources{0, QString(), false};
    FakeShell shell;
    Server() {
        // The lambda captures this, so a Server must stay where it was built; copying it would
        // leave the copy answering from the original's fields. Any other command gets 127.
        shell.answer = [this](const QString& program, const QStringList& args) {
            if (program == "pactl" && args == QStringList{"list", "sinks"}) return sinks;
            if (program == "pactl" && args == QStringList{"list", "sources"}) return sources;
            return ShellResult{127, QString(), false};
        };
    }
};

// fullReport returns this exact text whenever a listing fails.
const char* kFailure = "Audio devices could not be queried.";

} // namespace

TEST(Devices, AsksTheSoundServerForSinksThenSources) {
    Server s;
    s.sinks.output = "Sink #0\n";
    s.sources.output = "Source #0\n";
    EXPECT_EQ(devices::fullReport(s.shell), "Sink #0\nSource #0\n");
    // Each call is recorded as the program and its arguments joined by spaces, with sinks first
    // and then sources.
    EXPECT_EQ(s.shell.calls, (QStringList{"pactl list sinks", "pactl list sources"}));
}

TEST(Devices, LoopBackDriverCheck) {
    const struct {
        const char* name;
        int sinksExit;
        const char* sinks;
        int sourcesExit;
        const char* sources;
        bool found;
    } cases[] = {
        {"named in capitals", 0, "Sink #3\n\tDescription: BLACKHOLE 16ch\n", 0, "", true},
        {"named only among the sources", 0, "Sink #0\n\tDescription: Speakers\n", 0,
         "Source #1\n\tName: BlackHole_2ch.monitor\n", true},
        {"any channel count counts", 0, "\tDescription: Blackhole 64ch\n", 0, "", true},
        {"not named", 0, "Sink #0\n\tDescription: Speakers\n", 0, "Source #0\n\tDescription: Mic\n", false},
        {"listing failed though it names it", 1, "BlackHole", 0, "", false},
        {"second listing failed", 0, "BlackHole 2ch", 1, "", false},
        {"command did not start", -1, "", 0, "", false},
    };
    // The cases show a match on "blackhole" in any letter case in either listing. Even so, the
    // answer is false when either listing exits non-zero or does not start (-1), even if its text
    // names the driver.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server s;
        s.sinks = {c.sinksExit, c.sinks, false};
        s.sources = {c.sourcesExit, c.sources, false};
        EXPECT_EQ(devices::hasBlackHole(s.shell), c.found);
    }
}

TEST(Devices, AnExceptionInTheCheckMeansNotInstalled) {
    FakeShell shell;
    // The fake throws from every call.
    shell.answer = [](const QString&, const QStringList&) -> ShellResult { throw std::runtime_error("no shell"); };
    // hasBlackHole turns the exception into false, while fullReport lets it through.
    EXPECT_FALSE(devices::hasBlackHole(shell));
    EXPECT_THROW(devices::fullReport(shell), std::runtime_error) << "the reports pass it on";
}

TEST(Devices, FailedReportGivesTheFailureText) {
    // Any non-zero code, including -1, discards the partial output and gives the failure text.
    for (int code : {1, 2, -1}) {
        SCOPED_TRACE(code);
        Server s;
        s.sinks = {code, "partial output\n", false};
        EXPECT_EQ(devices::fullReport(s.shell), kFailure);
        // filterReport adds a line ending to a last line that has none, hence the "\n".
        EXPECT_EQ(devices::filterReport(devices::fullReport(s.shell)), QString(kFailure) + "\n");
    }
}

TEST(Devices, FilterRules) {
    const struct {
        const char* name;
        const char* report;
        const char* filtered;
    } cases[] = {
        {"only blank lines", "\n   \n\t\n\n", ""},
        {"empty report", "", ""},
        {"header lines stay whatever they say", "Audio:\nDevices:\n", "Audio:\nDevices:\n"},
        {"indented manufacturer dropped, input channels kept with indentation",
         "    Manufacturer: Apple Inc.\n      Input Channels: 2\n", "      Input Channels: 2\n"},
        {"indented output and blackhole lines kept in any letter case",
         "  Default OUTPUT Device: Yes\n  BlackHole 2ch:\n  Some Device:\n",
         "  Default OUTPUT Device: Yes\n  BlackHole 2ch:\n"},
        {"a tab-indented line stays (only a leading space drops it)", "\tState: RUNNING\n \tState: IDLE\n",
         "\tState: RUNNING\n"},
        {"a missing last line ending is added", "Sink #0", "Sink #0\n"},
        {"lines between blank lines", "Sink #0\n\n        Transport: USB\n\n\tChannel Map: front-left,front-right\n",
         "Sink #0\n\tChannel Map: front-left,front-right\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Traced through the cases: blank lines go, and a line starting with a space goes unless
        // it names output, blackhole or input channels. So "    Manufacturer: Apple Inc." goes,
        // while "  BlackHole 2ch:" and tab-indented lines stay.
        EXPECT_EQ(devices::filterReport(QString::fromUtf8(c.report)), QString::fromUtf8(c.filtered));
    }
}

// A report command that never ends is cut off at the time limit and counts
// as a failure. The real process runner runs "sleep 10" in place of pactl,
// with the report's own limit shortened so the test does not wait for it.
TEST(Devices, AHungReportCommandCountsAsAFailure) {
    struct HangingShell : ShellRunner {
        ProcessRunner real;
        QList<int> limits;
        // Records each limit it is given, then runs a real sleep capped at 300 ms so the timeout
        // path is reached quickly.
        ShellResult run(const QString&, const QStringList&, int timeoutMs) override {
            limits << timeoutMs;
            return real.run("sleep", {"10"}, std::min(timeoutMs, 300));
        }
    } shell;

    const ShellResult r = devices::report(shell);
    EXPECT_TRUE(r.timedOut);
    EXPECT_NE(r.exitCode, 0);
    // hasBlackHole and fullReport each run the shell again, and each hits the same 300-ms cap.
    EXPECT_FALSE(devices::hasBlackHole(shell));
    EXPECT_EQ(devices::fullReport(shell), kFailure);
    ASSERT_FALSE(shell.limits.isEmpty());
    // Every limit handed to the runner must be positive and no larger than the report's budget.
    for (int ms : shell.limits) {
        EXPECT_GT(ms, 0);
        EXPECT_LE(ms, devices::kReportTimeoutMs);
    }
}

TEST(Devices, TheProcessRunnerCollectsOutputAndExitCode) {
    ProcessRunner shell;
    // printf turns the two characters backslash and n into a newline, so the collected output is
    // "BlackHole\n".
    const ShellResult ok = shell.run("printf", {"BlackHole\\n"}, 5000);
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.output, "BlackHole\n");
    const ShellResult failed = shell.run("false", {}, 5000);
    EXPECT_EQ(failed.exitCode, 1);
    const ShellResult missing = shell.run("/no/such/program", {}, 5000);
    // A program that cannot be started still yields a non-zero exit code, not an exception.
    EXPECT_NE(missing.exitCode, 0);
}

TEST(Devices, TheWindowAsksTheShellItWasGiven) {
    Harness h;
    main& w = h.open();
    // Only the sources listing names the driver; the sinks listing is empty but succeeds.
    h.shell.answer = [](const QString&, const QStringList& args) {
        return ShellResult{0, args.last() == "sources" ? "Source #2\n\tName: blackhole_2ch.monitor\n" : "", false};
    };
    EXPECT_TRUE(w.HasBlackHoleInstalled());
    h.shell.answer = nullptr; // every command fails
    EXPECT_FALSE(w.HasBlackHoleInstalled());
}

// The two report commands share one budget: a slow first answer leaves the
// second less time, so a hung sound server freezes the window for at most
// the budget at a start.
TEST(Devices, TheReportCommandsShareOneTimeBudget) {
    struct SlowThenHungShell : ShellRunner {
        ProcessRunner real;
        QList<int> limits;
        // The sinks listing takes 600 ms of the budget and then succeeds; the sources listing
        // hangs until its capped limit runs out.
        ShellResult run(const QString&, const QStringList& args, int timeoutMs) override {
            limits << timeoutMs;
            if (args.last() == "sinks") {
                QThread::msleep(600);
                return ShellResult{0, "Sink #1\n", false};
            }
            return real.run("sleep", {"10"}, std::min(timeoutMs, 300));
        }
    } shell;
    const ShellResult r = devices::report(shell);
    EXPECT_TRUE(r.timedOut);
    ASSERT_EQ(shell.limits.size(), 2);
    // The first command gets the whole budget.
    EXPECT_EQ(shell.limits[0], devices::kReportTimeoutMs);
    // The second command gets what is left, for example at most 1400 ms when the budget is 2000.
    EXPECT_LE(shell.limits[1], devices::kReportTimeoutMs - 600);
    // This bounds how long a start can freeze the window on a hung sound server.
    EXPECT_LE(devices::kReportTimeoutMs, 2000);
}
