#include "Timer.h"

#include "Error.h"

#include <QTimer>
#include <limits>

namespace toolkit {
namespace {

unsigned checkedInterval(unsigned intervalMs)
{
    if (intervalMs == 0)
        throw Error(QStringLiteral("Invalid timer interval (%1)").arg(intervalMs));
    return intervalMs;
}

} // namespace

Timer::Timer(unsigned intervalMs, QObject *parent)
    : QObject(parent), m_timer(new QTimer(this)), m_intervalMs(checkedInterval(intervalMs))
{
    // Precise timers never fire early and schedule from the previous due
    // time, so a long rotation keeps its phase.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Timer::tick);
}

bool Timer::enabled() const
{
    return m_timer->isActive();
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == m_timer->isActive())
        return;
    if (enabled)
        start();
    else
        m_timer->stop();
}

void Timer::setInterval(unsigned intervalMs)
{
    if (intervalMs == m_intervalMs)
        return;
    m_intervalMs = checkedInterval(intervalMs);
    if (m_timer->isActive())
        start();
}

int Timer::remainingMs() const
{
    return m_timer->remainingTime();
}

void Timer::start()
{
    // QTimer takes a signed period; larger values cannot be scheduled.
    if (m_intervalMs <= unsigned(std::numeric_limits<int>::max()))
        m_timer->start(int(m_intervalMs));
    if (!m_timer->isActive())
        throw Error(QStringLiteral("Not enough timers available"));
}

} // namespace toolkit
