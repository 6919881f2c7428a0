#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// How late the event loop runs a 20 ms timer at worst while this lives:
// the windows answer input only while this stays small.
class LoopLatency final : public QObject
{
public:
    LoopLatency()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_worstMs = std::max(m_worstMs, m_sinceLast.restart() - 20); });
        m_sinceLast.start();
        m_timer.start(20);
    }

    qint64 worstMs() const { return m_worstMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_worstMs = 0;
};
