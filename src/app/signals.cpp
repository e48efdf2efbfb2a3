#include "app/signals.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <SDL_hints.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sonoquill {

namespace {

volatile std::sig_atomic_t firstSignal = 0;
// [0] written by the handler, [1] read by the notifier. -1 until made.
int pipeFds[2] = {-1, -1};
std::atomic<bool> installed{false};

void onTerminationSignal(int sig) {
    const int saved = errno;
    if (firstSignal != 0) {
        // A second signal while the first is still being acted on: the
        // program is stuck somewhere. End it the ordinary way.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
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
