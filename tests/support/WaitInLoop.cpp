#include "WaitInLoop.h"

#include <QEventLoop>
#include <QTimer>

bool waitInLoop(const std::function<bool()> &done, int timeoutMs)
{
    // The answer is the one that ended the wait: asked once more, a condition
    // that acts (an activation request, say) can undo what it saw.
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
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return met;
}
