#include "Controls.h"
#include "LoopbackServer.h"
#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WaitInLoop.h"
#include "toolkit/app/ScreenSaver.h"
#include "toolkit/app/Timer.h"
#include "toolkit/surflist/ListBox.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <optional>

// Two runs share this suite: one on a private session bus (CYCLARA_TEST_BUS
// =private, under dbus-run-session) with a screen saver service of the
// test's own, and one without any session bus at all (=none).

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ServicePath = QStringLiteral("/org/freedesktop/ScreenSaver");

// With this first argument, and an address after it, the suite's executable
// is a copy of the program for exitReleases instead.
constexpr char SurfThenEndArgument[] = "--surf-then-end";

bool privateBusRun()
{
    return qEnvironmentVariable("CYCLARA_TEST_BUS") == QLatin1String("private");
}

// A skip must come from the test function itself.
#define NEEDS_PRIVATE_BUS() \
    if (!privateBusRun()) \
    QSKIP("Needs the private session bus: the run with CYCLARA_TEST_BUS=private has it.")

} // namespace

// The desktop's screen saver as the freedesktop interface has it, served
// from a thread of its own so that even a blocking call from the program's
// thread would be answered. Every call is logged; the answer to Inhibit can
// be held back for a while or be a refusal.
class ScreenSaverService final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Call
    {
        QString method;
        QString application;
        QString reason;
        uint cookie = 0;
    };

    enum class Answer { Cookie, Refusal };

    explicit ScreenSaverService(const QDBusConnection &bus) : m_bus(bus) { }

    void setAnswer(Answer answer, int delayMs = 0)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = answer;
        m_delayMs = delayMs;
    }
    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int answersSent() const
    {
        QMutexLocker lock(&m_mutex);
        return m_answersSent;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
        m_answersSent = 0;
    }

public slots:
    uint Inhibit(const QString &application, const QString &reason, const QDBusMessage &message)
    {
        QMutexLocker lock(&m_mutex);
        const uint cookie = m_nextCookie++;
        m_calls.append({QStringLiteral("Inhibit"), application, reason, cookie});
        const QDBusMessage answer = m_answer == Answer::Cookie
                ? message.createReply(cookie)
                : message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Not now"));
        message.setDelayedReply(true);
        QTimer::singleShot(m_delayMs, this, [this, answer] {
            m_bus.send(answer);
            QMutexLocker lock(&m_mutex);
            ++m_answersSent;
        });
        return 0;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({QStringLiteral("UnInhibit"), {}, {}, cookie});
    }

private:
    QDBusConnection m_bus;
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    Answer m_answer = Answer::Cookie;
    int m_delayMs = 0;
    int m_answersSent = 0;
    uint m_nextCookie = 4711;
};

class tst_ScreenSaver final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void goHoldsAndStopReleasesTheSameCookie();
    void goWhileSurfingAsksNoMore();
    void stopBeforeTheAnswer_data();
    void stopBeforeTheAnswer();
    void refusedStillSurfsShowingNothing_data();
    void refusedStillSurfsShowingNothing();
    void goSurfsWithoutAnyBus();
    void exitReleases();

private:
    void clickGo();
    void clickStop();
    QStringList methods() const;
    bool waitForCalls(int n);
    bool programHasHeardTheAnswers();

    ProgramFixture m_program;
    LoopbackServer m_server;
    QThread m_serviceThread;
    ScreenSaverService *m_service = nullptr;
    std::optional<QDBusConnection> m_serviceBus;
};

void tst_ScreenSaver::initTestCase()
{
    m_server.setPage(QStringLiteral("/page"), "<title>page</title>");
    const QString mode = qEnvironmentVariable("CYCLARA_TEST_BUS");
    QVERIFY2(mode == QLatin1String("private") || mode == QLatin1String("none"), qPrintable(mode));
    if (privateBusRun()) {
        // The service's own connection, apart from the one the program uses.
        m_serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                     QStringLiteral("screensaver-service"));
        QVERIFY(m_serviceBus->isConnected());
        m_service = new ScreenSaverService(*m_serviceBus);
        m_service->moveToThread(&m_serviceThread);
        connect(&m_serviceThread, &QThread::finished, m_service, &QObject::deleteLater);
        m_serviceThread.start();
        QVERIFY(m_serviceBus->registerObject(ServicePath, m_service,
                                             QDBusConnection::ExportAllSlots));
        QVERIFY(m_serviceBus->registerService(ServiceName));
    }
    m_program.start();
    QCOMPARE(QDBusConnection::sessionBus().isConnected(), privateBusRun());
}

void tst_ScreenSaver::cleanupTestCase()
{
    m_serviceThread.quit();
    m_serviceThread.wait();
}

void tst_ScreenSaver::init()
{
    if (m_service) {
        m_service->setAnswer(ScreenSaverService::Answer::Cookie);
        m_service->clear();
    }
    if (listBox()->count() == 0)
        QVERIFY(addEntry(m_server.url(QStringLiteral("/page")).toString()));
}

void tst_ScreenSaver::cleanup()
{
    clickStop();
    if (m_serviceBus && !m_serviceBus->interface()->isServiceRegistered(ServiceName))
        QVERIFY(m_serviceBus->registerService(ServiceName));
}

void tst_ScreenSaver::clickGo()
{
    click("Button1");
}

void tst_ScreenSaver::clickStop()
{
    click("Button4");
}

QStringList tst_ScreenSaver::methods() const
{
    QStringList names;
    for (const ScreenSaverService::Call &call : m_service->calls())
        names << call.method;
    return names;
}

bool tst_ScreenSaver::waitForCalls(int n)
{
    return waitInLoop([&] { return m_service->calls().size() >= n; }, 5000);
}

// Waits until the program has heard every answer sent to it so far about the
// screen saver: a call of the test's own on the program's connection, which
// is answered after them by the same sender, the service or, with nobody
// serving it, the bus itself.
bool tst_ScreenSaver::programHasHeardTheAnswers()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
            ServiceName, ServicePath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
            QStringLiteral("Introspect"));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call));
    bool answered = false;
    connect(&watcher, &QDBusPendingCallWatcher::finished, &watcher,
            [&answered] { answered = true; });
    return waitInLoop([&answered] { return answered; }, 5000);
}

void tst_ScreenSaver::goHoldsAndStopReleasesTheSameCookie()
{
    NEEDS_PRIVATE_BUS();
    clickGo();
    QVERIFY(visitTimer()->enabled() && secondsTimer()->enabled());
    QVERIFY(waitForCalls(1));
    const ScreenSaverService::Call inhibit = m_service->calls().first();
    QCOMPARE(inhibit.method, QStringLiteral("Inhibit"));
    QCOMPARE(inhibit.application, QStringLiteral("Cyclara"));
    QCOMPARE(inhibit.reason, QStringLiteral("Visiting the surf list"));
    QVERIFY(waitInLoop([&] { return m_service->answersSent() == 1; }));

    clickStop();
    QVERIFY(waitForCalls(2));
    QCOMPARE(methods(), (QStringList{"Inhibit", "UnInhibit"}));
    QCOMPARE(m_service->calls().at(1).cookie, inhibit.cookie);
}

void tst_ScreenSaver::goWhileSurfingAsksNoMore()
{
    NEEDS_PRIVATE_BUS();
    clickGo();
    QVERIFY(waitForCalls(1));
    QVERIFY(waitInLoop([&] { return m_service->answersSent() == 1; }));
    clickGo();
    control<QAction>(Form1, "Go1")->trigger();

    // Calls from one connection arrive in order: a second Inhibit would come
    // before the release.
    clickStop();
    QVERIFY(waitForCalls(2));
    QCOMPARE(methods(), (QStringList{"Inhibit", "UnInhibit"}));
    QCOMPARE(m_service->calls().at(1).cookie, m_service->calls().at(0).cookie);
}

void tst_ScreenSaver::stopBeforeTheAnswer_data()
{
    QTest::addColumn<bool>("goAgain");
    QTest::newRow("stop: released when the answer comes") << false;
    QTest::newRow("stop, then go again: kept when the answer comes") << true;
}

void tst_ScreenSaver::stopBeforeTheAnswer()
{
    QFETCH(bool, goAgain);
    NEEDS_PRIVATE_BUS();
    m_service->setAnswer(ScreenSaverService::Answer::Cookie, 3000);

    clickGo();
    // Go did not wait for the desktop: surfing is on, the answer still out.
    QVERIFY(visitTimer()->enabled() && secondsTimer()->enabled());
    QVERIFY(waitForCalls(1));
    QCOMPARE(m_service->answersSent(), 0);
    clickStop();
    if (goAgain)
        clickGo();
    QCOMPARE(m_service->answersSent(), 0);

    QVERIFY(waitInLoop([&] { return m_service->answersSent() == 1; }));
    const uint cookie = m_service->calls().first().cookie;
    if (goAgain) {
        // Still surfing: the hold is kept, and Stop gives it back.
        QVERIFY(programHasHeardTheAnswers());
        QVERIFY(screenSaver()->isHeld());
        QCOMPARE(methods(), QStringList{"Inhibit"});
        clickStop();
    }
    QVERIFY(waitForCalls(2));
    QCOMPARE(methods(), (QStringList{"Inhibit", "UnInhibit"}));
    QCOMPARE(m_service->calls().at(1).cookie, cookie);
}

void tst_ScreenSaver::refusedStillSurfsShowingNothing_data()
{
    QTest::addColumn<bool>("serviceThere");
    QTest::newRow("the service refuses") << true;
    QTest::newRow("nobody serves it") << false;
}

void tst_ScreenSaver::refusedStillSurfsShowingNothing()
{
    QFETCH(bool, serviceThere);
    NEEDS_PRIVATE_BUS();
    m_service->setAnswer(ScreenSaverService::Answer::Refusal);
    if (!serviceThere)
        QVERIFY(m_serviceBus->unregisterService(ServiceName));
    ModalCatcher catcher;
    const int pagesBefore = int(m_server.pagePaths().size());

    clickGo();
    QVERIFY(visitTimer()->enabled() && secondsTimer()->enabled());
    QVERIFY(m_server.waitForPages(pagesBefore + 1));
    if (serviceThere) {
        QVERIFY(waitInLoop([&] { return m_service->answersSent() == 1; }));
        QCOMPARE(methods(), QStringList{"Inhibit"});
    }
    QVERIFY(programHasHeardTheAnswers());
    QVERIFY(!screenSaver()->isHeld());
    QCOMPARE(catcher.dialogsSeen(), 0);
    QVERIFY(Form1->isActiveWindow());

    // Nothing was held, so Stop gives nothing back. Calls from one connection
    // arrive in order: a release would come before the next Go's Inhibit.
    clickStop();
    m_service->setAnswer(ScreenSaverService::Answer::Cookie);
    if (!serviceThere)
        QVERIFY(m_serviceBus->registerService(ServiceName));
    clickGo();
    QStringList expected
            = serviceThere ? QStringList{"Inhibit", "Inhibit"} : QStringList{"Inhibit"};
    QVERIFY(waitForCalls(int(expected.size())));
    QCOMPARE(methods(), expected);

    // The hold this Go brought is given back, answered or not yet.
    clickStop();
    expected << QStringLiteral("UnInhibit");
    QVERIFY(waitForCalls(int(expected.size())));
    QCOMPARE(methods(), expected);
    QCOMPARE(m_service->calls().last().cookie, m_service->calls().at(expected.size() - 2).cookie);
}

void tst_ScreenSaver::goSurfsWithoutAnyBus()
{
    if (privateBusRun())
        QSKIP("Needs no session bus at all: the run with CYCLARA_TEST_BUS=none has none.");
    QVERIFY(!QDBusConnection::sessionBus().isConnected());
    ModalCatcher catcher;
    const int pagesBefore = int(m_server.pagePaths().size());

    clickGo();
    QVERIFY(visitTimer()->enabled() && secondsTimer()->enabled());
    // Without a bus nothing answers later: what Go set going has had its
    // turn by the first visit.
    QVERIFY(m_server.waitForPages(pagesBefore + 1));
    QCOMPARE(catcher.dialogsSeen(), 0);
    QVERIFY(Form1->isActiveWindow());
    clickStop();
    QVERIFY(!visitTimer()->enabled() && !secondsTimer()->enabled());
}

void tst_ScreenSaver::exitReleases()
{
    NEEDS_PRIVATE_BUS();
    // A copy of the program on the same bus surfs, then ends as the program
    // ends, its windows going at the end of main() while surfing.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(SurfThenEndArgument),
                   m_server.url(QStringLiteral("/page")).toString()});
    QVERIFY(program.waitForStarted());
    QVERIFY(waitInLoop([&] { return program.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(waitForCalls(2));
    QCOMPARE(methods(), (QStringList{"Inhibit", "UnInhibit"}));
    QCOMPARE(m_service->calls().at(1).cookie, m_service->calls().at(0).cookie);
}

// The copy of the program that exitReleases starts: Go on the one address,
// surfing until the desktop has granted the hold, then the program's end.
int surfThenEnd(int &argc, char **argv)
{
    const QByteArray address = argv[2];
    return runWithProgram(argc, argv, [&] {
        if (!addEntry(QString::fromLocal8Bit(address)))
            return 4;
        click("Button1");
        const toolkit::ScreenSaver *saver = screenSaver();
        if (!saver || !waitInLoop([saver] { return saver->isHeld(); }, 10000))
            return 3;
        return visitTimer()->enabled() ? 0 : 2;
    });
}

int main(int argc, char *argv[])
{
    if (argc > 2 && qstrcmp(argv[1], SurfThenEndArgument) == 0)
        return surfThenEnd(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return runTestSuite<tst_ScreenSaver>(argc, argv);
}
#include "tst_screensaver.moc"
