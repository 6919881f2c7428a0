#pragma once

// How the long run's driver steers the process it measures, the program or
// the bare web view beside it, so that both are driven alike: the process
// says "ready" on standard output once its start page has loaded, and is
// told "go" on standard input to start the rotation and "stop" to end it
// and quit. The driver takes every reading itself, from outside.
//
// Usage of such a process: NAME INTERVAL-MS ADDRESS...

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <unistd.h>

class LongRunControl final : public QObject
{
public:
    LongRunControl(std::function<void()> go, std::function<void()> stop)
        : m_notifier(STDIN_FILENO, QSocketNotifier::Read), m_go(std::move(go)),
          m_stop(std::move(stop))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
    }

    static void ready()
    {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }

    // The interval and the addresses the process was started with; it ends
    // with a message when they are not there.
    static int intervalMs(const QStringList &arguments)
    {
        const int ms = arguments.value(1).toInt();
        if (ms <= 0 || arguments.size() < 3) {
            std::fputs("usage: INTERVAL-MS ADDRESS...\n", stderr);
            std::exit(2);
        }
        return ms;
    }
    static QStringList addresses(const QStringList &arguments) { return arguments.mid(2); }

private:
    void read()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The driver has gone: nobody is left to measure.
            m_notifier.setEnabled(false);
            m_stop();
            return;
        }
        m_pending.append(buffer, n);
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray command = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (command == "go")
                m_go();
            else if (command == "stop")
                m_stop();
        }
    }

    QSocketNotifier m_notifier;
    std::function<void()> m_go;
    std::function<void()> m_stop;
    QByteArray m_pending;
};
