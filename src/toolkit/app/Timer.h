#pragma once

#include <QObject>

class QTimer;

namespace toolkit {

// A periodic timer with the rules the rotation relies on, which QTimer does
// not keep by itself: enabling an enabled timer or setting the period it
// already has changes nothing at all (QTimer would restart its countdown);
// a new period on an enabled timer counts a full period from now. Ticks are
// scheduled from the previous scheduled time, so they do not drift.
// The period is at least 1 ms, so what is computed per period may divide
// by it: a period of 0 raises "Invalid timer interval (0)" and changes
// nothing.
class Timer final : public QObject
{
    Q_OBJECT
public:
    explicit Timer(unsigned intervalMs, QObject *parent);

    bool enabled() const;
    // Raises "Not enough timers available" when the system refuses a timer.
    void setEnabled(bool enabled);

    unsigned interval() const { return m_intervalMs; }
    void setInterval(unsigned intervalMs);

    // How long until the next tick is due, in ms: 0 once it is overdue,
    // -1 while the timer is disabled.
    int remainingMs() const;

signals:
    void tick();

private:
    void start();

    QTimer *m_timer = nullptr;
    unsigned m_intervalMs = 0;
};

} // namespace toolkit
