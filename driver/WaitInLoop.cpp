#include "WaitInLoop.h"

#include <QEventLoop>
#include <QTimer>

bool waitInLoop(const std::function<bool()> &done, int timeoutMs)
{
    // A met condition is not asked again: one that acts (an activation
    // request, say) can undo what it saw. Unmet, it has a last say at the end.
    bool met = done();
    if (met)
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met)
            loop.quit();
    });
    poll.start(5);
    // A timer that ends with the wait: a single-shot one would stay behind
    // and wake the process once more, long after the wait was over.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    loop.exec();
    return met || done();
}

void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}
