#include "LoopLatency.h"
#include "LoopbackServer.h"
#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "Unit1.h"
#include "toolkit/ListBox.h"
#include "toolkit/SurfList.h"
#include "toolkit/Timer.h"
#include "toolkit/WebBrowser.h"

#include <QDir>
#include <QDirIterator>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineProfile>
#include <csignal>

namespace {

constexpr int IntervalMs = 1500;

toolkit::WebBrowser *browser()
{
    return control<toolkit::WebBrowser>(Form1, "WebBrowser1");
}

QStringList visibleWindows()
{
    QStringList names;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            names << QString::fromLatin1(window->metaObject()->className()) + QLatin1Char(' ')
                            + window->objectName();
    names.sort();
    return names;
}

// Every file below the folder, with its size and time.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << it.filePath();
    }
    files.sort();
    return files;
}

QByteArray page(const char *body)
{
    return QByteArray("<!doctype html><title>hostile</title><body>") + body + "</body>";
}

const char *const WholePageLink
        = "<a href=/popup style='display:block;position:fixed;inset:0'>go</a>";

} // namespace

class tst_HostilePages final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_program.stop(); }

    void cleanup();

    void rotationGoesOn_data();
    void rotationGoesOn();

private:
    void act(const QString &action);

    ProgramFixture m_program;
};

void tst_HostilePages::initTestCase()
{
    m_program.start();
    Form1->Timer1->setInterval(IntervalMs);
}

void tst_HostilePages::cleanup()
{
    QTest::mouseClick(control<QPushButton>(Form1, "Button4"), Qt::LeftButton);
}

void tst_HostilePages::rotationGoesOn_data()
{
    QTest::addColumn<QByteArray>("hostile");
    QTest::addColumn<QString>("action"); // what is done to it once it is shown
    QTest::addColumn<QStringList>("expectedResults"); // what its scripts must report

    const auto row = [](const char *name, const QByteArray &hostile, const char *action = "",
                        const QStringList &results = {}) {
        QTest::newRow(name) << hostile << QString::fromLatin1(action) << results;
    };
    row("window.open in a tight loop",
        page("<script>for (let i = 0; i < 100; ++i) window.open('/popup' + i);"
             "fetch('/result-done')</script>"),
        "", {"/result-done"});
    row("window.open from an iframe",
        page("<iframe srcdoc=\"<script>window.open('/popup');parent.fetch('/result-done')"
             "</script>\"></iframe>"),
        "", {"/result-done"});
    row("target=_blank link clicked by script",
        page("<a id=a target=_blank href=/popup>x</a><script>document.getElementById('a').click();"
             "fetch('/result-done')</script>"),
        "", {"/result-done"});
    row("form with target=_blank",
        page("<form id=f target=_blank action=/popup method=post><input name=q value=1></form>"
             "<script>document.getElementById('f').submit();fetch('/result-done')</script>"),
        "", {"/result-done"});
    row("middle-click on a link", page(WholePageLink), "middle-click");
    row("context menu: open link in new window", page(WholePageLink), "context-menu");
    row("script that never returns",
        page("<script>fetch('/result-started');while (true) {}</script>"), "", {"/result-started"});
    row("render process killed", page("shown"), "kill-renderer");
    row("page that never finishes loading", QByteArray(), "hold");
    row("address that refuses connections", QByteArray(), "refused");
    row("50 MB page", QByteArray(), "huge");
    row("alert on load", page("<script>alert('hello');fetch('/result-done')</script>"), "",
        {"/result-done"});
    row("alert in a loop",
        page("<script>for (let i = 0; i < 1000; ++i) alert(i);fetch('/result-done')</script>"), "",
        {"/result-done"});
    row("confirm and prompt are answered no",
        page("<script>fetch('/result-confirm-' + confirm('sure?'));"
             "fetch('/result-prompt-' + prompt('name?', 'x'))</script>"),
        "", {"/result-confirm-false", "/result-prompt-null"});
    row("leaving is never questioned",
        page("<script>onbeforeunload = e => { e.preventDefault(); return e.returnValue = 'stay'; };"
             "</script><input id=i>"),
        "type");
    row("download link clicked",
        page("<a id=a href=/attachment download>x</a><script>"
             "document.getElementById('a').click()</script>"));
    row("redirect to a download", QByteArray(), "download-redirect");
    row("permission requests",
        page("<script>"
             "navigator.geolocation.getCurrentPosition(() => fetch('/result-geo-granted'),"
             "  e => fetch('/result-geo-' + e.code));"
             "Notification.requestPermission().then(p => fetch('/result-notify-' + p));"
             "navigator.mediaDevices.getUserMedia({video: true})"
             "  .then(() => fetch('/result-camera-granted'), e => fetch('/result-camera-' + "
             "e.name));"
             "</script>"),
        "", {"/result-geo-1", "/result-notify-denied", "/result-camera-NotAllowedError"});
    row("certificate error", QByteArray(), "tls");
}

void tst_HostilePages::rotationGoesOn()
{
    QFETCH(QByteArray, hostile);
    QFETCH(QString, action);
    QFETCH(QStringList, expectedResults);

    LoopbackServer server;
    server.setPage(QStringLiteral("/hostile"), hostile);
    server.setPage(QStringLiteral("/next"), "<!doctype html><title>next</title>next");
    server.setPage(QStringLiteral("/attachment"), QByteArray(4096, 'z'),
                   "application/octet-stream");
    for (const QString &result : expectedResults)
        server.setPage(result, "", "text/plain");
    if (action == QLatin1String("hold"))
        server.holdPath(QStringLiteral("/hostile"));
    if (action == QLatin1String("huge"))
        server.setPage(QStringLiteral("/hostile"),
                       "<!doctype html><title>huge</title><pre>"
                               + QByteArray(50 << 20, 'x').replace(0, 1, "\n"));
    if (action == QLatin1String("download-redirect"))
        server.redirect(QStringLiteral("/hostile"), QStringLiteral("/attachment"));
    LoopbackServer tlsServer(nullptr, LoopbackServer::Transport::Https);
    tlsServer.setPage(QStringLiteral("/hostile"), page("secret"));

    QString hostileUrl = server.url(QStringLiteral("/hostile")).toString();
    if (action == QLatin1String("refused")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        hostileUrl = QStringLiteral("http://127.0.0.1:%1/hostile").arg(closed.serverPort());
    } else if (action == QLatin1String("tls")) {
        hostileUrl = tlsServer.url(QStringLiteral("/hostile")).toString();
    }

    toolkit::SurfList list;
    list.append(hostileUrl.toLatin1());
    list.append(server.url(QStringLiteral("/next")).toEncoded());
    control<toolkit::ListBox>(Form1, "ListBox1")->replaceAll(std::move(list));

    const QString downloads = QWebEngineProfile::defaultProfile()->downloadPath();
    const QStringList downloadsBefore = filesBelow(downloads);
    const QStringList windowsBefore = visibleWindows();
    QSignalSpy refusals(browser(), &toolkit::WebBrowser::NewWindow2);
    QSignalSpy loads(browser(), &QWebEngineView::loadFinished);
    ModalCatcher dialogs;
    LoopLatency latency;

    const qint64 goNs = server.nowNs();
    QTest::mouseClick(control<QPushButton>(Form1, "Button1"), Qt::LeftButton);
    act(action);
    if (QTest::currentTestFailed())
        return;

    // The next entry comes at its time and loads normally.
    QVERIFY(server.waitForPath(QStringLiteral("/next"), 10000));
    qint64 nextNs = 0;
    for (const LoopbackServer::Request &request : server.requests())
        if (request.path == QLatin1String("/next"))
            nextNs = request.arrivedNs;
    const qint64 lateMs = (nextNs - goNs) / 1000000 - IntervalMs;
    QVERIFY2(lateMs >= -5 && lateMs < 300, qPrintable(QStringLiteral("%1 ms late").arg(lateMs)));
    QVERIFY(waitInLoop([&] {
        return browser()->title() == QLatin1String("next")
                && std::any_of(loads.cbegin(), loads.cend(),
                               [](const QList<QVariant> &load) { return load.first().toBool(); });
    }));

    for (const QString &result : expectedResults)
        QVERIFY2(server.pagePaths().contains(result), qPrintable(server.pagePaths().join(u' ')));
    for (const QString &path : server.pagePaths())
        QVERIFY2(!path.startsWith(QLatin1String("/popup")), qPrintable(path));
    QVERIFY2(tlsServer.requests().isEmpty(), "a page with a bad certificate was requested");
    QCOMPARE(visibleWindows(), windowsBefore);
    QCOMPARE(dialogs.dialogsSeen(), 0);
    QCOMPARE(filesBelow(downloads), downloadsBefore);
    QVERIFY2(latency.worstMs() < 500, qPrintable(QStringLiteral("%1 ms").arg(latency.worstMs())));
    QVERIFY(Form1->Timer1->enabled());

    // The window still takes a real click: Stop.
    QTest::mouseClick(control<QPushButton>(Form1, "Button4"), Qt::LeftButton);
    QVERIFY(!Form1->Timer1->enabled());
    if (action == QLatin1String("middle-click") || action == QLatin1String("context-menu"))
        QVERIFY(!refusals.isEmpty());
}

// Done to the hostile page once it is on screen.
void tst_HostilePages::act(const QString &action)
{
    const QStringList needsPage{"middle-click", "context-menu", "kill-renderer", "type"};
    if (!needsPage.contains(action))
        return;
    QSignalSpy loads(browser(), &QWebEngineView::loadFinished);
    QVERIFY(loads.wait(5000));
    // Mouse and keys go in through the window, the way the system delivers
    // them, so the browser sees them as a user's.
    QWindow *window = Form1->windowHandle();
    const QPoint centre = browser()->mapTo(Form1, browser()->rect().center());
    if (action == QLatin1String("middle-click")) {
        // The page may still be settling when it reports itself loaded, and
        // then a click finds no link yet: click again until it is asked.
        QSignalSpy refusals(browser(), &toolkit::WebBrowser::NewWindow2);
        for (int attempt = 0; attempt < 5 && refusals.isEmpty(); ++attempt) {
            QTest::mouseMove(window, centre);
            QTest::mouseClick(window, Qt::MiddleButton, {}, centre);
            waitInLoop([&] { return !refusals.isEmpty(); }, 1000);
        }
    } else if (action == QLatin1String("context-menu")) {
        const auto menuShown
                = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
        for (int attempt = 0; attempt < 5 && !menuShown(); ++attempt) {
            QTest::mouseMove(window, centre);
            QTest::mouseClick(window, Qt::RightButton, {}, centre);
            waitInLoop(menuShown, 1000);
        }
        QVERIFY(menuShown());
        QAction *openInNewWindow = browser()->pageAction(QWebEnginePage::OpenLinkInNewWindow);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu->actions().contains(openInNewWindow));
        menu->close();
        openInNewWindow->trigger();
    } else if (action == QLatin1String("kill-renderer")) {
        QVERIFY(::kill(pid_t(browser()->page()->renderProcessPid()), SIGKILL) == 0);
    } else if (action == QLatin1String("type")) {
        // A user's keystroke is what lets a page ask before it is left.
        QTest::mouseClick(window, Qt::LeftButton, {}, browser()->mapTo(Form1, QPoint(10, 10)));
        for (const char key : {'t', 'y', 'p', 'e'})
            QTest::keyClick(window, key);
    }
}

CYCLARA_TEST_MAIN(tst_HostilePages)
#include "tst_hostilepages.moc"
