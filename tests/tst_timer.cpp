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

// The rules the rotation relies on, told apart by how long the countdown
// has still to run right after a change made part-way through the first
// period: a timer following the wrong rule would be off by the whole time
// already counted.
class tst_Timer final : public QObject
{
    Q_OBJECT
private slots:
    void countdownFollowsTheRules_data();
    void countdownFollowsTheRules();
    void firstTickComesWhenDue();
    void disabledTimerDoesNotTick();
    void periodOfADisabledTimerDoesNotStartIt();
    void periodOfZeroIsRefused();
};

void tst_Timer::countdownFollowsTheRules_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("periodMs"); // after the change
    QTest::addColumn<bool>("restarted"); // the countdown begins again at the change

    // Enabled with 4 s; the change is made part-way through. Nothing waits
    // for a tick, so the periods can be long enough for a busy machine.
    QTest::newRow("enabled again: nothing changes") << Change::EnableAgain << 4000 << false;
    QTest::newRow("the period it has: nothing changes") << Change::SamePeriod << 4000 << false;
    QTest::newRow("a new period of 6 s: counts in full from now")
            << Change::NewPeriod << 6000 << true;
    QTest::newRow("disabled and enabled: a full period from now")
            << Change::Restart << 4000 << true;
    QTest::newRow("no change: the first period") << Change::None << 4000 << false;
}

void tst_Timer::countdownFollowsTheRules()
{
    QFETCH(Change, change);
    QFETCH(int, periodMs);
    QFETCH(bool, restarted);

    toolkit::Timer timer(4000, nullptr);
    QSignalSpy ticks(&timer, &toolkit::Timer::tick);
    QElapsedTimer clock;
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
        timer.setInterval(4000);
        break;
    case Change::NewPeriod:
        timer.setInterval(6000);
        break;
    case Change::Restart:
        timer.setEnabled(false);
        timer.setEnabled(true);
        break;
    }
    const qint64 changedMs = clock.elapsed();
    const int remainingMs = timer.remainingMs();
    QVERIFY(ticks.isEmpty());
    QVERIFY(timer.enabled());
    QCOMPARE(timer.interval(), unsigned(periodMs));
    // Read after the change, on a clock that ran on meanwhile.
    const qint64 expectedMs = restarted ? periodMs : 4000 - changedMs;
    QVERIFY2(remainingMs <= expectedMs + 1 && remainingMs > expectedMs - 100,
             qPrintable(QStringLiteral("%1 ms to run %2 ms after it was enabled, not %3 ms")
                                .arg(remainingMs)
                                .arg(changedMs)
                                .arg(expectedMs)));
}

// Precise timers never fire early: the first tick comes within a window
// after its due time, on the real clock.
void tst_Timer::firstTickComesWhenDue()
{
    toolkit::Timer timer(400, nullptr);
    QElapsedTimer clock;
    qint64 firstTickMs = -1;
    connect(&timer, &toolkit::Timer::tick, this, [&] {
        if (firstTickMs < 0)
            firstTickMs = clock.elapsed();
    });
    clock.start();
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(firstTickMs >= 0, 3000);
    QVERIFY2(firstTickMs >= 400 && firstTickMs < 550,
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
    QCOMPARE(timer.remainingMs(), -1);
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
