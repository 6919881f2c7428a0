#include "toolkit/app/Error.h"
#include "toolkit/app/Timer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// What is done to an enabled timer halfway through its first period.
enum class Change { None, EnableAgain, SamePeriod, NewPeriod, Restart };

} // namespace

Q_DECLARE_METATYPE(Change)

// The rules the rotation relies on, told apart by when the first tick comes.
// Precise timers never fire early, so each expectation is a window around
// the due time that a timer following the wrong rule would miss by far.
class tst_Timer final : public QObject
{
    Q_OBJECT
private slots:
    void firstTickFollowsTheRules_data();
    void firstTickFollowsTheRules();
    void disabledTimerDoesNotTick();
    void periodOfADisabledTimerDoesNotStartIt();
    void periodOfZeroIsRefused();
};

void tst_Timer::firstTickFollowsTheRules_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("dueMs"); // after the timer was first enabled

    // Enabled at 0 with 400 ms; the change is made at 200 ms.
    QTest::newRow("enabled again: nothing changes") << Change::EnableAgain << 400;
    QTest::newRow("the period it has: nothing changes") << Change::SamePeriod << 400;
    QTest::newRow("a new period of 600 ms: counts in full from now") << Change::NewPeriod << 800;
    QTest::newRow("disabled and enabled: a full period from now") << Change::Restart << 600;
    QTest::newRow("no change: the first period") << Change::None << 400;
}

void tst_Timer::firstTickFollowsTheRules()
{
    QFETCH(Change, change);
    QFETCH(int, dueMs);

    toolkit::Timer timer(400, nullptr);
    QSignalSpy ticks(&timer, &toolkit::Timer::tick);
    QElapsedTimer clock;
    qint64 firstTickMs = -1;
    connect(&timer, &toolkit::Timer::tick, this, [&] {
        if (firstTickMs < 0)
            firstTickMs = clock.elapsed();
    });

    clock.start();
    timer.setEnabled(true);
    QTest::qWait(200);
    switch (change) {
    case Change::None:
        break;
    case Change::EnableAgain:
        timer.setEnabled(true);
        break;
    case Change::SamePeriod:
        timer.setInterval(400);
        break;
    case Change::NewPeriod:
        timer.setInterval(600);
        break;
    case Change::Restart:
        timer.setEnabled(false);
        timer.setEnabled(true);
        break;
    }
    QVERIFY(ticks.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(firstTickMs >= 0, 3000);
    QVERIFY2(firstTickMs >= dueMs && firstTickMs < dueMs + 150,
             qPrintable(QStringLiteral("first tick at %1 ms").arg(firstTickMs)));
    QVERIFY(timer.enabled());
}

void tst_Timer::disabledTimerDoesNotTick()
{
    toolkit::Timer timer(100, nullptr);
    QSignalSpy ticks(&timer, &toolkit::Timer::tick);
    timer.setEnabled(true);
    QTRY_VERIFY(ticks.size() >= 2);
    timer.setEnabled(false);
    const qsizetype seen = ticks.size();
    QTest::qWait(350);
    QCOMPARE(ticks.size(), seen);
    QVERIFY(!timer.enabled());
}

void tst_Timer::periodOfADisabledTimerDoesNotStartIt()
{
    toolkit::Timer timer(100, nullptr);
    QSignalSpy ticks(&timer, &toolkit::Timer::tick);
    timer.setInterval(50);
    QCOMPARE(timer.interval(), 50u);
    QTest::qWait(200);
    QVERIFY(ticks.isEmpty());
    QVERIFY(!timer.enabled());
}

// What counts per period divides by it; a timer without one would also
// tick at every turn of the event loop.
void tst_Timer::periodOfZeroIsRefused()
{
    const QString refused = QStringLiteral("Invalid timer interval (0)");
    toolkit::Timer timer(100, nullptr);
    timer.setEnabled(true);
    QString error;
    try {
        timer.setInterval(0);
    } catch (const toolkit::Error &e) {
        error = e.message();
    }
    QCOMPARE(error, refused);
    QCOMPARE(timer.interval(), 100u);
    QVERIFY(timer.enabled());

    error.clear();
    try {
        toolkit::Timer zero(0, nullptr);
    } catch (const toolkit::Error &e) {
        error = e.message();
    }
    QCOMPARE(error, refused);
}

QTEST_MAIN(tst_Timer)
#include "tst_timer.moc"
