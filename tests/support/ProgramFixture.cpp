/*
 * Brings the program's windows up for a test and offers helpers to wait and to compare controls.
 * start() sets up the application, builds the windows and then waits for the main one to be
 * exposed and active; stop() destroys them. A failed check in here marks the running test failed
 * but leaves only the function it stands in.
 */
#include "ProgramFixture.h"

#include "Unit1.h"

#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

void ProgramFixture::start()
{
    setUpApplication();
    m_windows.emplace();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // A window manager activates a newly shown window itself, a bare display
    // does not: asked either way, so the suites start from an active window.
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
    // Bound to the loop, so the shot is dropped when the wait ends sooner.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A condition that already holds does not enter the loop.
    if (!done())
        loop.exec();
    return done();
}

void compareControl(QWidget *window, const QString &name, const QString &kind,
                    const QString &parent, const QRect &geometry, const QString &caption)
{
    auto *widget = control<QWidget>(window, name.toLatin1().constData());
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    auto *label = qobject_cast<QLabel *>(widget);
    // A text label designed 100 wide passes at 120 and fails at 99; a picture label has to match
    // exactly.
    if (label && label->pixmap().isNull()) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->height(), geometry.height());
        QVERIFY(widget->width() >= geometry.width());
        QCOMPARE(label->text(), caption);
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), caption);
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(group->title(), caption);
}
