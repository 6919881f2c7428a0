#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <ctime>

// How late the event loop runs a 20 ms timer at worst while this lives:
// the windows answer input only while this stays small. A loaded machine
// also makes it late by not running the program at all; of each delay,
// the time the loop's own thread spent working is told apart.
class LoopLatency final : public QObject
{
public:
    LoopLatency()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_worstMs = std::max(m_worstMs, m_sinceLast.restart() - 20);
            const qint64 workedNs = threadCpuNs();
            m_worstWorkedMs = std::max(m_worstWorkedMs, (workedNs - m_workedNs) / 1000000);
            m_workedNs = workedNs;
        });
        m_sinceLast.start();
        m_timer.start(20);
    }

    qint64 worstMs() const { return m_worstMs; }
    // The most the loop's thread worked between two of its timer's runs.
    qint64 worstWorkedMs() const { return m_worstWorkedMs; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_worstMs = 0;
    qint64 m_workedNs = threadCpuNs();
    qint64 m_worstWorkedMs = 0;
};
