#include "Controls.h"
#include "LoopbackServer.h"
#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "SurfLists.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WaitInLoop.h"
#include "toolkit/app/Timer.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/widgets/ProgressBar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Decodes the list's bytes with the local 8-bit encoding, so the non-ASCII row of add() can pass
// only where that encoding holds its text.
QStringList entries()
{
    QStringList all;
    for (const QByteArray &entry : entriesOf(*listBox()))
        all << QString::fromLocal8Bit(entry);
    return all;
}

// What the Add prompt showed, and how the test answered it.
struct Prompt
{
    QString caption;
    QString label;
    QString preset;
    // The selected part of the preset. Typed text replaces a selection, which is why a "type:"
    // answer ends up in the list without the preset in front.
    QString selected;
    int maxLength = 0;
};

// Clicks Add and answers its prompt with `answer`: "type:<text>", "clear",
// "cancel", "escape" or "close".
Prompt clickAdd(const QString &answer)
{
    Prompt seen;
    ModalCatcher catcher([&](QWidget *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>();
        const auto *label = dialog->findChild<QLabel *>();
        if (!edit || !label) {
            QTest::qFail("the prompt has no text box or no label", __FILE__, __LINE__);
            dialog->close();
            return;
        }
        seen = {dialog->windowTitle(), label->text(), edit->text(), edit->selectedText(),
                edit->maxLength()};
        if (answer.startsWith(QLatin1String("type:"))) {
            // Key by key, with the text each key types, non-ASCII included.
            for (const QChar c : answer.mid(5))
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), {});
            pressKey(edit, Qt::Key_Return);
        } else if (answer == QLatin1String("clear")) {
            edit->clear();
            pressKey(edit, Qt::Key_Return);
        } else if (answer == QLatin1String("cancel")) {
            for (auto *button : dialog->findChildren<QPushButton *>())
                if (button->text() == QLatin1String("Cancel"))
                    QTest::mouseClick(button, Qt::LeftButton);
        } else if (answer == QLatin1String("escape")) {
            pressKey(edit, Qt::Key_Escape);
        } else if (answer == QLatin1String("close")) {
            dialog->close();
        } else {
            QTest::qFail(qPrintable(QStringLiteral("unknown answer ") + answer), __FILE__,
                         __LINE__);
            dialog->close();
        }
    });
    click("Button2");
    return seen;
}

} // namespace

class tst_Surfing final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }
    void init();
    void cleanup();

    void rotation_data();
    void rotation();
    void visitsArriveAtTheInterval();
    void goWithAnEmptyListSaysSo();

    void progress_data();
    void progress();
    void stopKeepsBarAndCounter();
    void goAgainRestartsBothTimersInFull();
    void goWhileSurfingKeepsTheVisitPhase();

    void add_data();
    void add();
    void addingTheSameAddressTwiceGivesTwoEntries();
    void deleteTakesOnlyTheSelectedEntry_data();
    void deleteTakesOnlyTheSelectedEntry();

private:
    void fill(int count);
    QString visited(int n) const;

    ProgramFixture m_program;
    // Lives for one case or data row: created in init(), deleted in cleanup().
    LoopbackServer *m_server = nullptr;
};

void tst_Surfing::init()
{
    m_server = new LoopbackServer(this);
    // Pages /0 to /5 allow fill() up to six rows; the largest case uses five.
    for (int i = 0; i < 6; ++i)
        m_server->setPage(QStringLiteral("/%1").arg(i), "<title>entry</title>");
    m_server->setPage(QStringLiteral("/added"), "<title>added</title>");
}

void tst_Surfing::cleanup()
{
    m_program.reset();
    // Cases set intervals from 1000 to 60000 ms and leave the bar partly filled. Those that set no
    // interval run on 35000 ms, and stopKeepsBarAndCounter() needs that value for its expected 14.
    visitTimer()->setInterval(35000);
    setProgress(0);
    // Deleted last, so that the server is still there while the program is being reset.
    delete m_server;
}

// Entries /0 ... /count-1 on the loopback server.
void tst_Surfing::fill(int count)
{
    // Row number and page name agree: fill(3) puts /0 in row 0, /1 in row 1 and /2 in row 2. The
    // expected visits of the cases rest on this.
    for (int i = 0; i < count; ++i)
        QVERIFY(addEntry(m_server->url(QStringLiteral("/%1").arg(i)).toString()));
}

// Waits for the n-th visit (from 1) to reach the server and names it.
QString tst_Surfing::visited(int n) const
{
    // A visit that does not come is returned as text, so the caller's comparison fails with the
    // visit's number in its message and at() is not called past the end.
    if (!m_server->waitForPages(n))
        return QStringLiteral("(no visit %1)").arg(n);
    // Visits count from 1 and the list from 0. mid(1) drops the slash, so "/2" is named "2".
    return m_server->pagePaths().at(n - 1).mid(1);
}

void tst_Surfing::rotation_data()
{
    QTest::addColumn<int>("count");
    // "go" and "tick" each visit an entry; a "quiet tick" comes while the
    // list is empty and visits nothing.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // entries visited, in order

    // Each tick goes one row on and wraps after the last: from row 2 of three the next is (2 + 1)
    // % 3 = 0.
    QTest::newRow("no selection: 0 at once, then 1, 2, 0, 1")
            << 3 << QStringList{"go", "tick", "tick", "tick", "tick"}
            << QStringList{"0", "1", "2", "0", "1"};
    QTest::newRow("entry 1 selected: 1, 2, 0")
            << 3 << QStringList{"select 1", "go", "tick", "tick"} << QStringList{"1", "2", "0"};
    QTest::newRow("one entry: visited at every tick")
            << 1 << QStringList{"go", "tick", "tick"} << QStringList{"0", "0", "0"};
    // The selection decides what comes next, not the last visit: after the click on 0 the tick
    // visits 1, where the last visit alone would have led to 4.
    QTest::newRow("clicking 0 of five while 3 is shown: next is 1")
            << 5 << QStringList{"select 3", "go", "click 0", "tick"} << QStringList{"3", "1"};
    // Entry 2 moves up into the deleted row 1, yet the tick begins again at row 0.
    QTest::newRow("deleting the selected entry: next is 0")
            << 3 << QStringList{"select 1", "go", "delete", "tick"} << QStringList{"1", "0"};
    // Go visits 0; deleting it leaves entry 1 in row 0, which the first tick visits. With that
    // gone too, two ticks find nothing to visit, and the entry added afterwards is taken by the
    // next tick.
    QTest::newRow("deleting every entry: quiet, then the added entry")
            << 2 << QStringList{"go",         "delete",     "tick", "delete",
                                "quiet tick", "quiet tick", "add",  "tick"}
            << QStringList{"0", "1", "added"};
}

void tst_Surfing::rotation()
{
    QFETCH(int, count);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    fill(count);
    // Limited to message boxes because the Add prompt is a dialog as well, and clickAdd() answers
    // that one with its own catcher.
    ModalCatcher errors({}, ModalCatcher::Watch::MessageBoxesOnly);
    for (const QString &step : steps) {
        // The count before the step tells the visit it causes from the earlier ones.
        const int before = int(m_server->pagePaths().size());
        // "select N" and "click N" name a row by its number.
        bool hasRow = false;
        // Without a number the conversion fails and hasRow is false. "click 0" gives row 0 with
        // hasRow true, so the first row is not mistaken for a missing one.
        const int row = step.section(QLatin1Char(' '), 1).toInt(&hasRow);
        if (step == QLatin1String("go")) {
            click("Button1");
        } else if (step == QLatin1String("tick") || step == QLatin1String("quiet tick")) {
            // The visit timer fires: the same signal its real expiry sends.
            emit visitTimer()->tick();
        } else if ((step.startsWith(QLatin1String("select "))
                    || step.startsWith(QLatin1String("click ")))
                   && hasRow) {
            clickRow(row);
            // Checked at once, so that a click which missed its row is not reported later as a
            // wrong visit.
            QCOMPARE(listBox()->itemIndex(), row);
        } else if (step == QLatin1String("delete")) {
            click("Button3");
        } else if (step == QLatin1String("add")) {
            clickAdd(QStringLiteral("type:") + m_server->url(QStringLiteral("/added")).toString());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        // A visit's request is out before the next step starts another; a
        // quiet tick's would come before the next visit's, out of order.
        if (step == QLatin1String("go") || step == QLatin1String("tick"))
            QVERIFY2(m_server->waitForPages(before + 1), qPrintable(step));
    }
    QStringList seen;
    for (const QString &path : m_server->pagePaths())
        seen << path.mid(1);
    QCOMPARE(seen, expected);
    QVERIFY2(errors.dialogsSeen() == 0, "the rotation reported an error");
    // Both timers must still be running after every row, including the one in which the list was
    // empty for a while.
    QVERIFY(visitTimer()->enabled());
    QVERIFY(secondsTimer()->enabled());
}

void tst_Surfing::visitsArriveAtTheInterval()
{
    // As a new user: three addresses added through the prompt, then Go.
    for (int i = 0; i < 3; ++i)
        clickAdd(QStringLiteral("type:") + m_server->url(QStringLiteral("/%1").arg(i)).toString());
    QCOMPARE(listBox()->count(), 3);
    // Set before Go, so that the four visits take about 3 s: the first comes at once, the others 1
    // s apart.
    visitTimer()->setInterval(1000);
    click("Button1");

    QStringList order;
    for (int n = 1; n <= 4; ++n)
        order << visited(n);
    QCOMPARE(order, (QStringList{"0", "1", "2", "0"}));
    const QList<LoopbackServer::Request> requests = m_server->requests();
    QList<qint64> arrivals;
    // A request for the icon is not a visit. Leaving it out keeps arrivals.at(k) the time, in
    // milliseconds, of visit k + 1.
    for (const auto &request : requests)
        if (request.path != QLatin1String("/favicon.ico"))
            arrivals << request.arrivedNs / 1000000;
    // The three gaps are nominally 1000 ms. The range allows more for a late request than for an
    // early one.
    for (int k = 1; k < 4; ++k) {
        const qint64 gap = arrivals.at(k) - arrivals.at(k - 1);
        QVERIFY2(gap > 800 && gap < 1600, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    }
    // The fourth visit wrapped round to row 0, and the selection has followed it.
    QCOMPARE(listBox()->itemIndex(), 0);
    // Surfing on the real timers, the bar shows the seconds counted since the
    // last visit: at 1 s an interval, each second is all of the bar.
    QCOMPARE(progressBar()->position(), elapsedSeconds() * 100);
}

void tst_Surfing::goWithAnEmptyListSaysSo()
{
    // cleanup() leaves the bar at 0, so a different value is needed to show that this Go does not
    // touch it.
    setProgress(40);
    ModalCatcher catcher([](QWidget *box) { pressKey(box, Qt::Key_Escape); });
    click("Button1");
    QCOMPARE(catcher.boxes().size(), 1);
    QCOMPARE(catcher.boxes().first(),
             ModalCatcher::Box::programMessage(QStringLiteral("No URLs specified!"),
                                               QMessageBox::NoIcon));
    QVERIFY(!visitTimer()->enabled());
    QVERIFY(!secondsTimer()->enabled());
    QCOMPARE(progressBar()->position(), 40);
}

void tst_Surfing::progress_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("position");
    // `position` is the value the program keeps, `shown` the widget's own value(), which stops at
    // 100.
    QTest::addColumn<int>("shown");

    // Percentages are cut, not rounded: 1 * 100 / 35 is 2.86 and gives 2, 17 * 100 / 35 is 48.57
    // and gives 48.
    QTest::newRow("35 s, 1 s passed") << 35000 << 1 << 2 << 2;
    QTest::newRow("35 s, 17 s passed") << 35000 << 17 << 48 << 48;
    QTest::newRow("35 s, 35 s passed") << 35000 << 35 << 100 << 100;
    // 29 * 100 / 50 is exactly 58. Worked out in double as 29 / 50 * 100 it comes out just below
    // 58 and would be cut to 57.
    QTest::newRow("50 s, 29 s passed: exactly 58") << 50000 << 29 << 58 << 58;
    QTest::newRow("1 s, 1 s passed") << 1000 << 1 << 100 << 100;
    QTest::newRow("1 s, 2 s passed: kept, shown full") << 1000 << 2 << 200 << 100;
    QTest::newRow("60 s, 59 s passed") << 60000 << 59 << 98 << 98;
}

void tst_Surfing::progress()
{
    QFETCH(int, intervalMs);
    QFETCH(int, seconds);
    QFETCH(int, position);
    QFETCH(int, shown);

    fill(1);
    visitTimer()->setInterval(unsigned(intervalMs));
    click("Button1");
    QCOMPARE(elapsedSeconds(), 0);
    // Emitted by hand, so that even the 59 s row takes almost no time.
    for (int s = 0; s < seconds; ++s)
        emit secondsTimer()->tick();
    QCOMPARE(elapsedSeconds(), seconds);
    QCOMPARE(progressBar()->position(), position);
    QCOMPARE(progressBar()->value(), shown);

    // A visit starts the count again.
    emit visitTimer()->tick();
    QCOMPARE(progressBar()->position(), 0);
    QCOMPARE(elapsedSeconds(), 0);
}

void tst_Surfing::stopKeepsBarAndCounter()
{
    fill(2);
    click("Button1");
    // Five of 35 seconds are 500 / 35 = 14.28, which gives the 14 expected below.
    for (int s = 0; s < 5; ++s)
        emit secondsTimer()->tick();
    // Go visited row 0, so selecting row 1 makes it visible if Stop moved the selection.
    clickRow(1);
    click("Button4");
    QVERIFY(!visitTimer()->enabled());
    QVERIFY(!secondsTimer()->enabled());
    QCOMPARE(elapsedSeconds(), 5);
    QCOMPARE(progressBar()->position(), 14);
    QCOMPARE(listBox()->itemIndex(), 1);
}

void tst_Surfing::goAgainRestartsBothTimersInFull()
{
    fill(2);
    visitTimer()->setInterval(2000);
    click("Button1");
    emit secondsTimer()->tick();
    emit secondsTimer()->tick();
    // Some way into both countdowns; a real seconds tick may come in a
    // slow run, so the bar is read rather than assumed.
    QVERIFY(waitInLoop([] { return secondsTimer()->remainingMs() < 700; }, 3000));
    click("Button4");
    const int stoppedAt = progressBar()->position();
    QCOMPARE(stoppedAt, 50 * elapsedSeconds());

    click("Button1");
    // Both countdowns begin again in full: a whole second to the next
    // seconds tick, a whole interval to the next visit.
    const int secondLeftMs = secondsTimer()->remainingMs();
    QVERIFY2(secondLeftMs > 950, qPrintable(QString::number(secondLeftMs)));
    const int visitLeftMs = visitTimer()->remainingMs();
    QVERIFY2(visitLeftMs > 1950, qPrintable(QString::number(visitLeftMs)));
    // The bar keeps its value until the first seconds tick, which counts 1.
    QCOMPARE(progressBar()->position(), stoppedAt);
    emit secondsTimer()->tick();
    QCOMPARE(progressBar()->position(), 50);
}

void tst_Surfing::goWhileSurfingKeepsTheVisitPhase()
{
    fill(3);
    visitTimer()->setInterval(1000);
    QElapsedTimer sinceFirstGo;
    click("Button1");
    // Started after the click because the limit checked below is an upper one; the time the click
    // takes is not held against the timer.
    sinceFirstGo.start();
    QCOMPARE(visited(1), QStringLiteral("0"));
    // Half an interval passes before the second Go. If the phase is kept, the tick is due about
    // 1000 ms after the first Go; a restarted timer could not tick before 1500 ms. The limit of
    // 1400 separates the two.
    QTest::qWait(500);
    QSignalSpy visitTicks(visitTimer(), &toolkit::Timer::tick);
    click("Button1");
    // Go visits the selected entry at once ...
    QCOMPARE(visited(2), QStringLiteral("0"));
    QCOMPARE(elapsedSeconds(), 0);
    // ... but the next visit keeps the first Go's phase.
    QVERIFY(visitTicks.wait(3000));
    QVERIFY2(sinceFirstGo.elapsed() < 1400, qPrintable(QString::number(sinceFirstGo.elapsed())));
    QCOMPARE(visited(3), QStringLiteral("1"));
}

void tst_Surfing::add_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("added");

    // The shortest accepted entry has four characters, blanks included: "a b " is kept with its
    // trailing blank, "abc" is refused.
    QTest::newRow("3 characters: rejected") << "type:abc" << QStringList{};
    QTest::newRow("4 characters: added as typed") << "type:a b " << QStringList{"a b "};
    QTest::newRow("an address") << "type:example.org/x?y=1" << QStringList{"example.org/x?y=1"};
    QTest::newRow("emptied box: rejected") << "clear" << QStringList{};
    QTest::newRow("Cancel adds nothing") << "cancel" << QStringList{};
    QTest::newRow("Esc adds nothing") << "escape" << QStringList{};
    QTest::newRow("closing adds nothing") << "close" << QStringList{};
    // The box stops taking characters at its maxLength of 255, so the last 45 of the 300 typed are
    // dropped. The preset was replaced by the first key, which leaves only w's.
    QTest::newRow("at most 255 characters")
            << QStringLiteral("type:") + QString(300, QLatin1Char('w'))
            << QStringList{QString(255, QLatin1Char('w'))};
    QTest::newRow("non-ASCII text") << QStringLiteral("type:http://b\u00fccher.example")
                                    << QStringList{QStringLiteral("http://b\u00fccher.example")};
}

void tst_Surfing::add()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, added);

    // A selected entry is in place beforehand, to show that an added one goes to the end and that
    // neither adding nor refusing moves the selection.
    QVERIFY(addEntry(QStringLiteral("http://first.example")));
    clickRow(0);
    const Prompt prompt = clickAdd(answer);
    QCOMPARE(prompt.caption, QStringLiteral("URL"));
    QCOMPARE(prompt.label, QStringLiteral("Please enter the website url"));
    QCOMPARE(prompt.preset, QStringLiteral("http://"));
    QCOMPARE(prompt.selected, QStringLiteral("http://"));
    QCOMPARE(prompt.maxLength, 255);
    QCOMPARE(entries(), QStringList{QStringLiteral("http://first.example")} + added);
    QCOMPARE(listBox()->itemIndex(), 0);
}

void tst_Surfing::addingTheSameAddressTwiceGivesTwoEntries()
{
    clickAdd(QStringLiteral("type:same.example"));
    clickAdd(QStringLiteral("type:same.example"));
    QCOMPARE(entries(), (QStringList{"same.example", "same.example"}));
    // Nothing was selected before, and adding selects nothing; -1 stands for no selection.
    QCOMPARE(listBox()->itemIndex(), -1);
}

void tst_Surfing::deleteTakesOnlyTheSelectedEntry_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected"); // -1: no row selected
    QTest::addColumn<QStringList>("left"); // the entries left, by their page

    QTest::newRow("no selection: nothing changes") << 3 << -1 << QStringList{"0", "1", "2"};
    QTest::newRow("the selected one of three") << 3 << 1 << QStringList{"0", "2"};
    QTest::newRow("the last entry: an empty list") << 1 << 0 << QStringList{};
}

void tst_Surfing::deleteTakesOnlyTheSelectedEntry()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(QStringList, left);

    fill(count);
    if (selected >= 0)
        clickRow(selected);
    click("Button3");
    QStringList pages;
    for (const QString &entry : entries())
        pages << QUrl(entry).path().mid(1);
    QCOMPARE(pages, left);
    QCOMPARE(listBox()->itemIndex(), -1);
}

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
CYCLARA_TEST_MAIN(tst_Surfing)
#include "tst_surfing.moc"
