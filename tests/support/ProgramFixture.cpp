#include "ProgramFixture.h"

#include "Unit1.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

void ProgramFixture::start()
{
    setUpApplication();
    m_windows.emplace();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The test display has no window manager to activate a new window.
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void ProgramFixture::stop()
{
    m_windows.reset();
}

bool waitInLoop(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}
