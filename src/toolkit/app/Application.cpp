#include "Application.h"

#include "Accessibility.h"
#include "Error.h"
#include "ErrorReport.h"
#include "PrivateHome.h"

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
// Counted across threads, as each signal may be handled on any of them.
std::atomic<int> signalsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal)
{
    const int savedErrno = errno;
    if (signalsSeen.fetch_add(1) > 0) {
        // The end the first one asked for has not come (the engine's
        // shutdown may hang): the process ends now, by this signal, which
        // stays blocked until the handler returns.
        RunFolder::removeAtOnce();
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(signal, &byDefault, nullptr);
        ::raise(signal);
    } else {
        const char number = char(signal);
        // Non-blocking: a full socket already holds a request to end.
        [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &number, 1);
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
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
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
    return signalsSeen > 0;
}

} // namespace toolkit
