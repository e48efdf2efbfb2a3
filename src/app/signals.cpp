#include "app/signals.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <SDL_hints.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sonoquill {

namespace {

volatile std::sig_atomic_t firstSignal = 0;
// When the first signal came (monotonic ns); written before firstSignal.
std::atomic<int64_t> firstSignalNs{0};
// [0] written by the handler, [1] read by the notifier. -1 until made.
int pipeFds[2] = {-1, -1};
std::atomic<bool> installed{false};
// A file that must not outlive a forced end (a render's partial file). The
// path is written before `forgetArmed` is set, and cleared only after it is
// unset, so the handler never reads a path that is being written.
char forgetPath[4096];
std::atomic<bool> forgetArmed{false};

// A second copy of the same signal this soon is the same request: `timeout`,
// a service manager or a terminal send it to the program and then again to
// its whole process group, microseconds apart.
constexpr int64_t kSameRequestNs = 1000000000;

int64_t monotonicNs() {
    // clock_gettime is async-signal-safe.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void onTerminationSignal(int sig) {
    const int saved = errno;
    const int64_t now = monotonicNs();
    if (firstSignal != 0) {
        if (sig == firstSignal && now - firstSignalNs.load() < kSameRequestNs) {
            errno = saved;
            return;
        }
        // Asked again later, or by another signal, while the first is still
        // being acted on: the program is stuck somewhere. End it the ordinary
        // way, but take the partial file along (unlink is async-signal-safe).
        if (forgetArmed.load()) ::unlink(forgetPath);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    firstSignalNs.store(now);
    firstSignal = sig;
    if (pipeFds[0] >= 0) {
        const char byte = char(sig);
        // Non-blocking: should the UI be far behind, a full socket only
        // loses repeats of a signal already on its way.
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[0], &byte, 1);
    }
    errno = saved;
}

} // namespace

void catchTerminationSignals() {
    if (installed.exchange(true)) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) == 0) {
        ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(pipeFds[1], F_SETFL, ::fcntl(pipeFds[1], F_GETFL) | O_NONBLOCK);
    } else {
        pipeFds[0] = pipeFds[1] = -1;
    }
    struct sigaction sa {};
    sa.sa_handler = &onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // Interrupted system calls resume: the rest of the program never sees EINTR from us.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int terminationSignal() { return firstSignal; }

void removeOnForcedEnd(const QString& path) {
    forgetArmed.store(false);
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof forgetPath) return;
    std::memcpy(forgetPath, bytes.constData(), size_t(bytes.size()) + 1);
    forgetArmed.store(true);
}

void keepOnForcedEnd() {
    forgetArmed.store(false);
    forgetPath[0] = '\0';
}

void keepSdlAwayFromSignals() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

const char* signalName(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

SignalNotifier::SignalNotifier(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    catchTerminationSignals();
    if (pipeFds[1] < 0) return;
    notifier_ = new QSocketNotifier(pipeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalNotifier::readSignal);
    // A signal that came before the notifier existed is not lost: its byte waits in the socket.
}

SignalNotifier::~SignalNotifier() = default;

void SignalNotifier::readSignal() {
    char bytes[16];
    const ssize_t n = ::read(pipeFds[1], bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i)
        if (onSignal_) onSignal_(int(static_cast<unsigned char>(bytes[i])));
}

} // namespace sonoquill

namespace sonoquill {

SignalNotifier* quitOnTerminationSignals(QWidget* window, LogSink& log) {
    QPointer<QWidget> target(window);
    return new SignalNotifier(
        [&log, target](int sig) {
            log.line(QString("Quitting on ") + signalName(sig));
            if (!target || target->close()) QCoreApplication::exit(0);
        },
        QCoreApplication::instance());
}

} // namespace sonoquill
