#include "Application.h"

#include "Accessibility.h"
#include "Error.h"
#include "ErrorReport.h"
#include "RunFolder.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace toolkit {
namespace {

// A signal handler may do next to nothing, so it writes the signal's
// number to this pair of sockets and the event loop reads it there.
int signalSockets[2] = {-1, -1};
// Where the program is in its end, changed across threads with one
// atomic step, as each signal may be handled on any of them.
enum Phase : int {
    Running,
    EndAsked, // by a first signal, written to the sockets
    Ending, // without a signal: the event loop has returned, or start-up gave up
};
std::atomic<int> phase{Running};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal)
{
    const int savedErrno = errno;
    int running = Running;
    if (phase.compare_exchange_strong(running, EndAsked)) {
        const char number = char(signal);
        // Non-blocking: a full socket already holds a request to end.
        [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &number, 1);
    } else {
        // The program ends already and has not yet gone (the engine's
        // shutdown may hang): the process ends now, by this signal, which
        // stays blocked until the handler returns.
        RunFolder::removeAllAtOnce();
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(signal, &byDefault, nullptr);
        ::raise(signal);
    }
    errno = savedErrno;
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    prepareAccessibility(this);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    runReported([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void Application::endOnSignals()
{
    if (!m_signalNotifier)
        listenForSignals();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void Application::listenForSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        const int error = errno;
        throw Error(QStringLiteral("Cannot listen for signals (%1)")
                            .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    m_signalNotifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [] {
        char number = 0;
        while (::read(signalSockets[0], &number, 1) > 0) { }
        QCoreApplication::exit(0);
    });
}

bool Application::endRequested() const
{
    return phase == EndAsked;
}

void Application::endingBegins()
{
    int running = Running;
    phase.compare_exchange_strong(running, Ending);
}

} // namespace toolkit
