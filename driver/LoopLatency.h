#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

// How late the event loop runs a 20 ms timer at worst while this lives:
// the windows answer input only while this stays small. A loaded machine
// also makes it late by giving the loop's thread no processor; that part of
// each delay is told apart, as the system counts it for the thread.
class LoopLatency final : public QObject
{
public:
    LoopLatency()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 lateMs = m_sinceLast.restart() - 20;
            const qint64 waitedNs = waitingForProcessorNs();
            m_worstMs = std::max(m_worstMs, lateMs);
            m_worstOwnMs = std::max(m_worstOwnMs, lateMs - (waitedNs - m_waitedNs) / 1000000);
            m_waitedNs = waitedNs;
        });
        m_sinceLast.start();
        m_timer.start(20);
    }

    qint64 worstMs() const { return m_worstMs; }
    // The same without the time the thread was ready to run but had no
    // processor: what the program itself, working or waiting, held it up.
    qint64 worstOwnMs() const { return m_worstOwnMs; }

private:
    // The thread's time on a run queue: the second figure of its schedstat;
    // 0 throughout where the system keeps no such count.
    static qint64 waitingForProcessorNs()
    {
        QFile file(QStringLiteral("/proc/thread-self/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_worstMs = 0;
    qint64 m_waitedNs = waitingForProcessorNs();
    qint64 m_worstOwnMs = 0;
};
