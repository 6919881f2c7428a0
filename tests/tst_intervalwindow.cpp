#include "CompositorKeyboard.h"
#include "Controls.h"
#include "Forbidden.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "Unit2.h"
#include "UserInput.h"
#include "toolkit/app/Timer.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/widgets/ProgressBar.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

QSlider *slider()
{
    return control<QSlider>(Form2, "TrackBar1");
}

QLineEdit *edit()
{
    return control<QLineEdit>(Form2, "Edit1");
}

unsigned visitInterval()
{
    return visitTimer()->interval();
}

// Opens the window the way the user does, through the main menu.
void chooseChangeInterval()
{
    control<QAction>(Form1, "ChangeInterval1")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
}

// The slider's own view of itself, as it paints and hit-tests.
QStyleOptionSlider sliderOption(const QSlider *s)
{
    QStyleOptionSlider option;
    option.initFrom(s);
    option.subControls = QStyle::SC_All;
    option.orientation = s->orientation();
    option.minimum = s->minimum();
    option.maximum = s->maximum();
    option.sliderPosition = s->sliderPosition();
    option.sliderValue = s->value();
    option.singleStep = s->singleStep();
    option.pageStep = s->pageStep();
    option.tickPosition = s->tickPosition();
    option.tickInterval = s->tickInterval();
    return option;
}

QRect sliderPart(QStyle::SubControl part)
{
    const QStyleOptionSlider option = sliderOption(slider());
    return slider()->style()->subControlRect(QStyle::CC_Slider, &option, part, slider());
}

// Moves the slider with the keys a user would press: Home, then the right
// arrow. Every press is a change of its own.
void slideTo(int seconds)
{
    pressKey(slider(), Qt::Key_Home);
    for (int at = 1; at < seconds && !QTest::currentTestFailed(); ++at)
        pressKey(slider(), Qt::Key_Right);
}

QString secondsText(int seconds)
{
    return QString::number(seconds) + QStringLiteral(" Seconds");
}

} // namespace

class tst_IntervalWindow final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }
    void cleanup();

    void startsHiddenAtThirtyFiveSeconds();
    void buildingTheWindowLeavesTheVisitTimerAlone();
    void ticksMarkEverySecondBelowTheGroove();

    void keys_data();
    void keys();
    void dragStepsSetTheIntervalAsTheyGo();
    void endOfDragRepeatsThePosition();
    void channelClickPagesTowardsTheClick_data();
    void channelClickPagesTowardsTheClick();
    void typingIntoTheBoxLeavesTheInterval();
    void menuKeysOpenItWithTheKeyboardInIt();

    void changeWhileSurfingCountsTheSecondsOn();
    void changeWhileSurfingRestartsTheVisitCountdown();

private:
    void startSurfing();

    ProgramFixture m_program;
};

void tst_IntervalWindow::cleanup()
{
    m_program.reset();
    secondsTimer()->setInterval(1000);
}

// Go on a one-entry list, with the interval window open beside it. The
// seconds are then counted by the test, one tick at a time, and not by the
// clock.
void tst_IntervalWindow::startSurfing()
{
    setSurfList({"about:blank"});
    click("Button1");
    QVERIFY(visitTimer()->enabled());
    QVERIFY(secondsTimer()->enabled());
    secondsTimer()->setInterval(10 * 60 * 1000);
}

namespace {

// One second of the interval gone by, as the seconds timer counts it.
void countSecond()
{
    emit secondsTimer()->tick();
}

} // namespace

void tst_IntervalWindow::startsHiddenAtThirtyFiveSeconds()
{
    QVERIFY(!Form2->isVisible());
    QCOMPARE(slider()->value(), 35);
    QCOMPARE(edit()->text(), secondsText(35));
    QCOMPARE(visitInterval(), 35000u);
}

void tst_IntervalWindow::buildingTheWindowLeavesTheVisitTimerAlone()
{
    // The slider's starting position must not reach the timer: a second
    // window built while the period is 7 s leaves it at 7 s.
    visitTimer()->setInterval(7000);
    {
        TForm2 another;
        QCOMPARE(control<QSlider>(&another, "TrackBar1")->value(), 35);
        QCOMPARE(control<QLineEdit>(&another, "Edit1")->text(), secondsText(35));
    }
    QCOMPARE(visitInterval(), 7000u);
    visitTimer()->setInterval(35000);
}

// The slider's range and steps show in what its keys do (keys), its
// direction in what a drag does; what is left is what it paints: a tick for
// every second below the groove, none above it.
void tst_IntervalWindow::ticksMarkEverySecondBelowTheGroove()
{
    chooseChangeInterval();
    slider()->setValue(1);
    const QImage image = slider()->grab().toImage();
    const QRect groove = sliderPart(QStyle::SC_SliderGroove);
    const QRect handle = sliderPart(QStyle::SC_SliderHandle);
    const QRgb background = image.pixel(0, 0);
    // The marks a row of the picture crosses, beside the handle.
    const auto marksOnRow = [&](int y) {
        int marks = 0;
        bool inMark = false;
        for (int x = 0; x < image.width(); ++x) {
            const bool mark = image.pixel(x, y) != background && !handle.contains(x, y);
            marks += mark && !inMark;
            inMark = mark;
        }
        return marks;
    };
    int below = 0;
    for (int y = qMax(groove.bottom(), handle.bottom()) + 1; y < image.height(); ++y)
        below = qMax(below, marksOnRow(y));
    QCOMPARE(below, 60);
    int above = 0;
    for (int y = 0; y < qMin(groove.top(), handle.top()); ++y)
        above = qMax(above, marksOnRow(y));
    QCOMPARE(above, 0);
}

void tst_IntervalWindow::keys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("Home goes to 1") << 35 << Qt::Key_Home << 1;
    QTest::newRow("End goes to 60") << 35 << Qt::Key_End << 60;
    QTest::newRow("right arrow adds 1") << 35 << Qt::Key_Right << 36;
    QTest::newRow("left arrow takes 1") << 35 << Qt::Key_Left << 34;
    QTest::newRow("page up adds 2") << 35 << Qt::Key_PageUp << 37;
    QTest::newRow("page down takes 2") << 35 << Qt::Key_PageDown << 33;
    QTest::newRow("page down stops at 1") << 2 << Qt::Key_PageDown << 1;
    QTest::newRow("page up stops at 60") << 59 << Qt::Key_PageUp << 60;
    QTest::newRow("Home at 1 still answers") << 1 << Qt::Key_Home << 1;
}

void tst_IntervalWindow::keys()
{
    QFETCH(int, from);
    QFETCH(Qt::Key, key);
    QFETCH(int, to);

    chooseChangeInterval();
    slider()->setValue(from);
    // Every press answers, also one that cannot move the slider.
    edit()->clear();
    pressKey(slider(), key);
    QCOMPARE(slider()->value(), to);
    QCOMPARE(edit()->text(), secondsText(to));
    QCOMPARE(visitInterval(), unsigned(to) * 1000);
}

void tst_IntervalWindow::dragStepsSetTheIntervalAsTheyGo()
{
    chooseChangeInterval();
    slider()->setValue(35);
    const QRect handle = sliderPart(QStyle::SC_SliderHandle);
    const QPoint grab = handle.center();
    QTest::mousePress(slider(), Qt::LeftButton, {}, grab);

    // Each step of the drag is a change, while the button is still down.
    int last = 35;
    for (int dx : {-15, -40, -80, -400}) {
        QTest::mouseMove(slider(), grab + QPoint(dx, 0));
        const int now = slider()->value();
        QVERIFY2(now < last, qPrintable(QStringLiteral("at %1: %2").arg(dx).arg(now)));
        QCOMPARE(edit()->text(), secondsText(now));
        QCOMPARE(visitInterval(), unsigned(now) * 1000);
        last = now;
    }
    QCOMPARE(last, 1);
    QTest::mouseRelease(slider(), Qt::LeftButton, {}, grab + QPoint(-400, 0));
    QCOMPARE(edit()->text(), secondsText(1));
    QCOMPARE(visitInterval(), 1000u);
}

void tst_IntervalWindow::endOfDragRepeatsThePosition()
{
    chooseChangeInterval();
    slider()->setValue(35);
    const QPoint grab = sliderPart(QStyle::SC_SliderHandle).center();
    QTest::mousePress(slider(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(slider(), grab + QPoint(30, 0));
    const int dropped = slider()->value();
    QVERIFY(dropped > 35);

    // What is typed meanwhile is overwritten when the button comes up.
    QTest::keyClicks(edit(), QStringLiteral("typed"));
    QVERIFY(edit()->text() != secondsText(dropped));
    QTest::mouseRelease(slider(), Qt::LeftButton, {}, grab + QPoint(30, 0));
    QCOMPARE(slider()->value(), dropped);
    QCOMPARE(edit()->text(), secondsText(dropped));
    QCOMPARE(visitInterval(), unsigned(dropped) * 1000);
}

void tst_IntervalWindow::channelClickPagesTowardsTheClick_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("to");
    QTest::newRow("right of the handle adds 2") << 1 << 37;
    QTest::newRow("left of the handle takes 2") << -1 << 33;
}

void tst_IntervalWindow::channelClickPagesTowardsTheClick()
{
    QFETCH(int, side);
    QFETCH(int, to);

    chooseChangeInterval();
    slider()->setValue(35);
    const QRect handle = sliderPart(QStyle::SC_SliderHandle);
    const QRect groove = sliderPart(QStyle::SC_SliderGroove);
    const int x = side > 0 ? handle.right() + 40 : handle.left() - 40;
    QVERIFY(groove.contains(QPoint(x, groove.center().y())));
    QTest::mouseClick(slider(), Qt::LeftButton, {}, QPoint(x, groove.center().y()));
    QCOMPARE(slider()->value(), to);
    QCOMPARE(edit()->text(), secondsText(to));
    QCOMPARE(visitInterval(), unsigned(to) * 1000);
}

void tst_IntervalWindow::typingIntoTheBoxLeavesTheInterval()
{
    chooseChangeInterval();
    slideTo(20);
    QCOMPARE(visitInterval(), 20000u);

    edit()->selectAll();
    QTest::keyClicks(edit(), QStringLiteral("5 Seconds"));
    pressKey(edit(), Qt::Key_Return);
    QCOMPARE(edit()->text(), QStringLiteral("5 Seconds"));
    QCOMPARE(visitInterval(), 20000u);
    QCOMPARE(slider()->value(), 20);

    pressKey(slider(), Qt::Key_Right);
    QCOMPARE(edit()->text(), secondsText(21));
}

// With the keyboard alone: Alt+S opens the Surf menu, C its Change Interval
// entry, and the window opens with the keyboard in it, so the slider takes
// the arrow keys at once.
void tst_IntervalWindow::menuKeysOpenItWithTheKeyboardInIt()
{
    // The menu bar's access keys reach the active window only, which a
    // Wayland client's test can have only through the compositor's own
    // keyboard; pressKey asks for it there.
    if (!compositorKeysAvailable()) {
        CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::Activation);
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }
    Form2->hide();
    slider()->setValue(35);
    chooseByKeys(Form1, Qt::Key_S, Qt::Key_C);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    pressKey(slider(), Qt::Key_Right);
    QCOMPARE(slider()->value(), 36);
    QCOMPARE(visitInterval(), 36000u);
}

void tst_IntervalWindow::changeWhileSurfingCountsTheSecondsOn()
{
    chooseChangeInterval();
    slideTo(35);
    startSurfing();
    auto *bar = progressBar();
    QSignalSpy visits(visitTimer(), &toolkit::Timer::tick);

    // 20 s of the 35 s have passed; the slider then goes to 10 within the
    // second.
    countSecond();
    elapsedSeconds() = 20;
    slideTo(10);
    QCOMPARE(visitInterval(), 10000u);
    QVERIFY(visitTimer()->enabled());
    QVERIFY(secondsTimer()->enabled());
    QCOMPARE(elapsedSeconds(), 20);

    // 21 s of a 10 s interval: past the end, shown full.
    countSecond();
    QCOMPARE(elapsedSeconds(), 21);
    QCOMPARE(bar->position(), 210);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(visits.count(), 0);
}

void tst_IntervalWindow::changeWhileSurfingRestartsTheVisitCountdown()
{
    // Scaled down: 3 s of a 6 s interval have been counted when the slider
    // goes to 2. The next visit is then 2 s away, counted from the change,
    // where the 6 s begun at Go would have had nearly all of it to run.
    chooseChangeInterval();
    slideTo(6);
    startSurfing();
    QSignalSpy visits(visitTimer(), &toolkit::Timer::tick);
    for (int second = 0; second < 3; ++second)
        countSecond();
    QCOMPARE(elapsedSeconds(), 3);

    slideTo(2);
    const int leftMs = visitTimer()->remainingMs();
    QVERIFY2(leftMs > 1900 && leftMs <= 2000, qPrintable(QString::number(leftMs)));
    QCOMPARE(visits.count(), 0);
    // The visit starts the count of seconds again.
    advanceRotation();
    QCOMPARE(elapsedSeconds(), 0);
}

CYCLARA_TEST_MAIN(tst_IntervalWindow)
#include "tst_intervalwindow.moc"
