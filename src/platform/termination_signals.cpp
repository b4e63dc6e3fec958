// Termination signals over a socket pair into a QSocketNotifier (the self-pipe pattern).
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handlers, [1] read on the event loop. Both ends are non-blocking: a
// handler never waits on a full socket (one byte queued is enough to close), and the reader
// drains without stalling the loop.
int signalSocket[2] = {-1, -1};

void WriteSignalNumber(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t ignored = ::write(signalSocket[0], &number, 1);
    (void)ignored;
    errno = savedErrno;
}

}  // namespace

bool CatchTerminationSignals()
{
    if (signalSocket[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSocket) != 0) {
        signalSocket[0] = signalSocket[1] = -1;
        return false;
    }
    for (const int signal : TerminationSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = WriteSignalNumber;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls of the other threads go on instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}

void OnTerminationSignal(QObject* context, std::function<void(int)> request)
{
    if (signalSocket[1] < 0)
        return;
    auto* notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [request = std::move(request)] {
                         unsigned char numbers[64];
                         ssize_t n;
                         while ((n = ::read(signalSocket[1], numbers, sizeof numbers)) > 0)
                             for (ssize_t i = 0; i < n; ++i)
                                 request(numbers[i]);
                     });
}
