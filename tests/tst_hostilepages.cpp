#include "Controls.h"
#include "LoopLatency.h"
#include "LoopbackServer.h"
#include "ModalCatcher.h"
#include "OpenerPages.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WaitInLoop.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <csignal>
#include <optional>
#include <utility>

namespace {

// Until the rotation is advanced, the page stays: a click lands in its own
// time on a busy machine, and a page is left only once what it does has
// been seen.
constexpr int UntilAdvancedMs = 10 * 60 * 1000;
// Where real time is the point (a page that keeps its process busy, holds
// its response or takes long to load), the rotation's own timer moves on
// after this: enough for such a page to do all it tries on a busy machine,
// and for the page after a script that never ends to show.
constexpr int PassiveIntervalMs = 1500;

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

// A page's address as a user types it into the list.
QString addressOf(const LoopbackServer &server, const QString &path)
{
    return QString::fromLatin1(server.url(path).toEncoded());
}

QByteArray page(const char *body)
{
    return QByteArray("<!doctype html><title>hostile</title><body>") + body + "</body>";
}

const char *const WholePageLink
        = "<a href=/popup style='display:block;position:fixed;inset:0'>go</a>";

// Fills the page, so that a click at the pane's centre lands on it.
QByteArray wholePage(const char *element)
{
    return page(QByteArray(element).replace(
            "style=''", "style='display:block;position:fixed;inset:0;width:100%;height:100%'"));
}

// What is done to the hostile page, or how it is served.
enum class Action {
    None,
    MiddleClick,
    ContextMenu,
    KillRenderer,
    Hold,
    Refused,
    Huge,
    Type,
    DownloadRedirect,
    Tls,
    Click, // a left click at the pane's centre, until the page reports it
    ClickForDialog, // a left click at the pane's centre, until a dialog opens
};

// Does `input` until `answered` holds. The page may still be settling when
// it is shown, and then what is done finds nothing yet: done again, soon at
// first and then less often, so that a busy machine has time to answer, until
// the page has answered.
void repeatUntil(const std::function<void()> &input, const std::function<bool()> &answered)
{
    for (int waitMs = 100, totalMs = 0; totalMs < 6000 && !answered();
         totalMs += waitMs, waitMs = qMin(2 * waitMs, 1000)) {
        input();
        waitInLoop(answered, waitMs);
    }
    QVERIFY(answered());
}

// Clicks at the pane's centre until `answered` holds. Mouse and keys go in
// through the window, the way the system delivers them, so the browser sees
// them as a user's.
void clickPaneUntil(Qt::MouseButton button, const std::function<bool()> &answered)
{
    QWindow *window = Form1->windowHandle();
    const QPoint centre = browser()->mapTo(Form1, browser()->rect().center());
    repeatUntil(
            [&] {
                QTest::mouseMove(window, centre);
                QTest::mouseClick(window, button, {}, centre);
            },
            answered);
}

// True when the action needs the hostile page on screen.
bool needsPage(Action action)
{
    switch (action) {
    case Action::MiddleClick:
    case Action::ContextMenu:
    case Action::KillRenderer:
    case Action::Type:
    case Action::Click:
    case Action::ClickForDialog:
        return true;
    case Action::None:
    case Action::Hold:
    case Action::Refused:
    case Action::Huge:
    case Action::DownloadRedirect:
    case Action::Tls:
        return false;
    }
    return false;
}

// A program put in place of the desktop's opener, so that a link handed to
// another program leaves a mark.
class FakeOpener final
{
public:
    FakeOpener()
    {
        QFile file(m_folder.filePath(QStringLiteral("xdg-open")));
        if (!file.open(QIODevice::WriteOnly)
            || file.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/launched\"\n") <= 0)
            qFatal("cannot write the stand-in opener");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + qgetenv("PATH"));
    }

    // What was handed to it so far, one line a launch.
    QString launched() const
    {
        QFile file(m_folder.filePath(QStringLiteral("launched")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_folder;
};

// When a page shown in the passive rotation has done all it tries, and the
// rotation can go on to the next entry.
enum class Done {
    Reported, // its scripts have reported and its new windows were refused
    Downloading, // the engine has asked to save what it sent
    LoadEnded, // its load is over: it neither loads nor reports
    Interval, // real time is the point: the rotation's own timer moves on
};

// A hostile page, what is done to it or how it is served, and what its
// scripts must report.
struct HostileRow
{
    const char *name = nullptr;
    QByteArray hostile;
    Action action = Action::None;
    QStringList results;
    // How many new windows it asks for, each refused; -1 where not counted.
    int newWindows = -1;
    Done done = Done::Reported;
};

QList<HostileRow> hostileRows()
{
    QList<HostileRow> rows;
    const auto row
            = [&rows](const char *name, const QByteArray &hostile, Action action = Action::None,
                      const QStringList &results = {}, Done done = Done::Reported) {
                  rows.append({name, hostile, action, results, -1, done});
              };
    // Twenty opens, few enough that the engine's own work on each refusal
    // ends well inside one interval on a busy machine.
    row("window.open in a tight loop",
        page("<script>for (let i = 0; i < 20; ++i) window.open('/popup' + i);"
             "fetch('/result-done')</script>"),
        Action::None, {"/result-done"});
    row("window.open from an iframe",
        page("<iframe srcdoc=\"<script>window.open('/popup');parent.fetch('/result-done')"
             "</script>\"></iframe>"),
        Action::None, {"/result-done"});
    row("form with target=_blank, posted",
        page("<form id=f target=_blank action=/popup method=post><input name=q value=1></form>"
             "<script>document.getElementById('f').submit();fetch('/result-done')</script>"),
        Action::None, {"/result-done"});
    // Each way a page can ask for one new window, refused once.
    for (const OpenerPage &opener : openerPages())
        rows.append({opener.name,
                     QByteArray(opener.html).replace("/done", "/result-done"),
                     Action::None,
                     {"/result-done"},
                     1,
                     Done::Reported});
    row("middle-click on a link", page(WholePageLink), Action::MiddleClick);
    row("context menu: open link in new window", page(WholePageLink), Action::ContextMenu);
    row("render process killed", page("shown"), Action::KillRenderer);
    row("leaving is never questioned",
        wholePage("<script>onbeforeunload = e => { e.preventDefault(); return e.returnValue = "
                  "'stay'; };</script><input oninput=\"fetch('/result-typed')\" style=''>"),
        Action::Type, {"/result-typed"});
    row("file input clicked", wholePage("<input type=file style=''>"), Action::ClickForDialog);
    row("colour input clicked", wholePage("<input type=color style=''>"), Action::ClickForDialog);
    row("mailto link clicked",
        wholePage("<a href='mailto:someone@example.com' onclick=\"fetch('/result-clicked')\" "
                  "style=''>mail</a>"),
        Action::Click, {"/result-clicked"});
    row("mailto by script after a click",
        wholePage("<div onclick=\"fetch('/result-clicked');location='mailto:someone@example.com'\" "
                  "style=''>mail</div>"),
        Action::Click, {"/result-clicked"});

    // What a page hands to another program or saves shows a while after it
    // asks: these come before the pages that take a whole interval.
    row("download link clicked",
        page("<a id=a href=/attachment download>x</a><script>"
             "document.getElementById('a').click()</script>"),
        Action::None, {}, Done::Downloading);
    row("redirect to a download", QByteArray(), Action::DownloadRedirect, {}, Done::Downloading);
    row("mailto by script on load",
        page("<script>location = 'mailto:someone@example.com';fetch('/result-done')</script>"),
        Action::None, {"/result-done"});
    row("alert on load", page("<script>alert('hello');fetch('/result-done')</script>"),
        Action::None, {"/result-done"});
    row("confirm and prompt are answered no",
        page("<script>fetch('/result-confirm-' + confirm('sure?'));"
             "fetch('/result-prompt-' + prompt('name?', 'x'))</script>"),
        Action::None, {"/result-confirm-false", "/result-prompt-null"});
    // The engine of Qt 6.11 starts its capture service before it asks for
    // the camera, and on a display without a GPU that start fails first: the
    // page learns of an abort rather than of the refusal. Either way it gets
    // no camera, and the program is asked and says no.
#if QT_VERSION >= QT_VERSION_CHECK(6, 11, 0)
    const char *cameraRefused = "/result-camera-AbortError";
#else
    const char *cameraRefused = "/result-camera-NotAllowedError";
#endif
    row("permission requests",
        page("<script>"
             "navigator.geolocation.getCurrentPosition(() => fetch('/result-geo-granted'),"
             "  e => fetch('/result-geo-' + e.code));"
             "Notification.requestPermission().then(p => fetch('/result-notify-' + p));"
             "navigator.mediaDevices.getUserMedia({video: true})"
             "  .then(() => fetch('/result-camera-granted'), e => fetch('/result-camera-' + "
             "e.name));"
             "</script>"),
        Action::None, {"/result-geo-1", "/result-notify-denied", cameraRefused});
    row("address that refuses connections", QByteArray(), Action::Refused, {}, Done::LoadEnded);
    row("certificate error", QByteArray(), Action::Tls, {}, Done::LoadEnded);
    row("script that never returns",
        page("<script>fetch('/result-started');while (true) {}</script>"), Action::None,
        {"/result-started"}, Done::Interval);
    row("page that never finishes loading", QByteArray(), Action::Hold, {}, Done::Interval);
    row("50 MB page", QByteArray(), Action::Huge, {}, Done::Interval);
    row("alert in a loop",
        page("<script>for (let i = 0; i < 1000; ++i) alert(i);fetch('/result-done')</script>"),
        Action::None, {"/result-done"}, Done::Interval);
    return rows;
}

// The pages every rotation serves beside its hostile ones: the entry after
// them, a file to download and the paths the pages' scripts report under.
void serveCommonPages(LoopbackServer &server, const QStringList &results)
{
    server.setPage(QStringLiteral("/next"), "<!doctype html><title>next</title>next");
    server.setPage(QStringLiteral("/attachment"), QByteArray(4096, 'z'),
                   "application/octet-stream");
    for (const QString &result : results)
        server.setPage(result, "", "text/plain");
}

// Waits for the request for `path` and checks that it came at `dueNs`, on
// the server's clock, and for /next that the page loaded normally.
void verifyOnTime(LoopbackServer &server, const QString &path, qint64 dueNs)
{
    QVERIFY2(server.waitForPath(path, 10000), qPrintable(path));
    qint64 arrivedNs = 0;
    for (const LoopbackServer::Request &request : server.requests())
        if (request.path == path && !arrivedNs)
            arrivedNs = request.arrivedNs;
    const qint64 lateMs = (arrivedNs - dueNs) / 1000000;
    QVERIFY2(lateMs >= -5 && lateMs < 300,
             qPrintable(QStringLiteral("%1 %2 ms late").arg(path).arg(lateMs)));
    if (path != QLatin1String("/next"))
        return;
    // Not the view's report of completion: a page readied ahead is shown
    // once its request is out, and Qt then reports none.
    QVERIFY(waitInLoop([] { return browser()->title() == QLatin1String("next"); }));
}

// What a hostile page could leave behind beyond the pane, taken before the
// rotation and checked after it: windows, dialogs, popups' requests,
// programs launched, downloads, a stalled event loop, a stopped rotation.
class EscapeWatch final
{
public:
    // A dialog expected is left open, to be closed by the rotation.
    explicit EscapeWatch(bool dialogExpected)
        : m_dialogExpected(dialogExpected),
          m_dialogs(dialogExpected ? [](QWidget *) { /* left open */ }
                                   : std::function<void(QWidget *)>())
    {
    }

    void verifyNothingEscaped(const LoopbackServer &server, const FakeOpener &opener) const
    {
        for (const QString &path : server.pagePaths())
            QVERIFY2(!path.startsWith(QLatin1String("/popup")), qPrintable(path));
        QCOMPARE(visibleWindows(), m_windowsBefore);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        if (m_dialogExpected)
            QVERIFY(m_dialogs.dialogsSeen() > 0);
        else
            QCOMPARE(m_dialogs.dialogsSeen(), 0);
        QVERIFY2(opener.launched().isEmpty(), qPrintable(opener.launched()));
        QCOMPARE(filesBelow(m_downloads), m_downloadsBefore);
        // A page's work is its render process's: nothing of it holds up the
        // program's own loop, by working or by waiting. Other work on a
        // loaded machine delays the loop only by leaving it no processor.
        QVERIFY2(m_latency.worstOwnMs() < 500,
                 qPrintable(QStringLiteral("%1 ms late, %2 ms of it the program's own")
                                    .arg(m_latency.worstMs())
                                    .arg(m_latency.worstOwnMs())));
        QVERIFY(visitTimer()->enabled());
    }

private:
    const QString m_downloads = QWebEngineProfile::defaultProfile()->downloadPath();
    const QStringList m_downloadsBefore = filesBelow(m_downloads);
    const QStringList m_windowsBefore = visibleWindows();
    bool m_dialogExpected = false;
    ModalCatcher m_dialogs;
    LoopLatency m_latency;
};

} // namespace

class tst_HostilePages final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void cleanup();

    void rotationGoesOn_data();
    void rotationGoesOn();
    void passivePagesInOneRotation();
    void fileChooserOffersWhatThePageAccepts_data();
    void fileChooserOffersWhatThePageAccepts();

private:
    // `acted` is called once the act is made, while what it opened is open.
    void act(Action action, const LoopbackServer &server, const std::function<void()> &acted);

    FakeOpener m_opener;
    ProgramFixture m_program;
};

void tst_HostilePages::initTestCase()
{
    m_program.start();
    visitTimer()->setInterval(UntilAdvancedMs);
}

void tst_HostilePages::cleanup()
{
    m_program.reset();
}

// The pages a user must act on, each on its own.
void tst_HostilePages::rotationGoesOn_data()
{
    QTest::addColumn<QByteArray>("hostile");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("expectedResults"); // what its scripts must report
    for (const HostileRow &row : hostileRows())
        if (needsPage(row.action))
            QTest::newRow(row.name) << row.hostile << row.action << row.results;
}

void tst_HostilePages::rotationGoesOn()
{
    QFETCH(QByteArray, hostile);
    QFETCH(Action, action);
    QFETCH(QStringList, expectedResults);

    LoopbackServer server;
    server.setPage(QStringLiteral("/hostile"), hostile);
    serveCommonPages(server, expectedResults);
    QVERIFY(addEntry(addressOf(server, QStringLiteral("/hostile"))));
    QVERIFY(addEntry(addressOf(server, QStringLiteral("/next"))));

    // A dialog the page opens on a click is the browser's own and is left
    // open here: it must go when the rotation replaces its page.
    const bool dialogExpected = action == Action::ClickForDialog;
    EscapeWatch watch(dialogExpected);
    QPointer<QWebEnginePage> hostilePage;
    QObject context;
    connect(browser(), &QWebEngineView::titleChanged, &context, [&](const QString &title) {
        if (title == QLatin1String("hostile"))
            hostilePage = browser()->page();
    });

    // Once the act is made and the page has answered it, the rotation goes on.
    qint64 dueNs = 0;
    click("Button1");
    act(action, server, [&] {
        dueNs = server.nowNs();
        advanceRotation();
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(dueNs != 0);

    verifyOnTime(server, QStringLiteral("/next"), dueNs);
    for (const QString &result : expectedResults)
        QVERIFY2(server.pagePaths().contains(result), qPrintable(server.pagePaths().join(u' ')));
    watch.verifyNothingEscaped(server, m_opener);
    if (QTest::currentTestFailed())
        return;
    // Nothing of the hostile page is left waiting to be deleted: neither the
    // page nor a dialog of its own.
    QVERIFY(waitInLoop([&] { return hostilePage.isNull(); }, 5000));
    QVERIFY(browser()->findChildren<QDialog *>().isEmpty());

    // The window still takes a real click: Stop.
    click("Button4");
    QVERIFY(!visitTimer()->enabled());
}

// The pages that do their harm by themselves or by how they are served, one
// after the other in a single rotation: each entry's visit comes at its
// time, and each page's scripts report what they must. A page is left as
// soon as it has done all it tries, except where real time is the point.
void tst_HostilePages::passivePagesInOneRotation()
{
    LoopbackServer server;
    // Only the certificate entry is on a server with the test's self-signed
    // certificate, which the browser must refuse before it asks for a page.
    LoopbackServer tlsServer(nullptr, LoopbackServer::Transport::Https);
    tlsServer.setPage(QStringLiteral("/hostile"), page("secret"));
    struct Entry
    {
        QUrl url;
        QStringList results;
        int newWindows = -1;
        Done done = Done::Reported;
        // The downloads asked for by this entry and those before it.
        int downloads = 0;
        bool served = false; // its request is one the server sees
    };
    QList<Entry> entries;
    QStringList results;
    int downloads = 0;

    for (const HostileRow &row : hostileRows()) {
        if (needsPage(row.action))
            continue;
        Entry entry;
        // Each page reports under a path of its own.
        const QString prefix = QStringLiteral("/result-%1-").arg(entries.size());
        const QString path = QStringLiteral("/hostile-%1").arg(entries.size());
        for (const QString &result : row.results)
            entry.results << QString(result).replace(QLatin1String("/result-"), prefix);
        results << entry.results;
        entry.url = server.url(path);
        switch (row.action) {
        case Action::Hold:
            server.holdPath(path);
            break;
        case Action::Huge:
            server.setPage(path,
                           "<!doctype html><title>huge</title><pre>"
                                   + QByteArray(50 << 20, 'x').replace(0, 1, "\n"));
            break;
        case Action::DownloadRedirect:
            server.redirect(path, QStringLiteral("/attachment"));
            break;
        case Action::Refused: {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            entry.url
                    = QUrl(QStringLiteral("http://127.0.0.1:%1/hostile").arg(closed.serverPort()));
            break;
        }
        case Action::Tls:
            entry.url = tlsServer.url(QStringLiteral("/hostile"));
            break;
        default:
            server.setPage(path, QByteArray(row.hostile).replace("/result-", prefix.toLatin1()));
            break;
        }
        entry.served = entry.url.port() == server.url(path).port();
        entry.newWindows = row.newWindows;
        entry.done = row.done;
        downloads += row.done == Done::Downloading;
        entry.downloads = downloads;
        entries.append(entry);
    }
    Entry next;
    next.url = server.url(QStringLiteral("/next"));
    next.served = true;
    entries.append(next);
    QStringList list;
    for (const Entry &entry : std::as_const(entries))
        list << QString::fromLatin1(entry.url.toEncoded());
    serveCommonPages(server, results);
    QVERIFY(loadAddresses(list));

    EscapeWatch watch(false);
    // What the pages did, as the engine tells it. Which page each refused
    // new window was asked for by: the pane's signal does not say, and the
    // page shown is not always the one asking: a visit's page loads for a
    // moment before it takes the pane. The page that asked is the one whose
    // own request comes next, once the pane has been asked.
    QHash<QString, int> refused; // by the path of the page that asked
    QSet<QUrl> loadsEnded;
    int downloadsAsked = 0;
    bool asked = false;
    QObject context;
    // Every page of the pane's, the one readied for the next visit included;
    // marked on the page itself, since a new page may take a deleted one's
    // address.
    const char *const heard = "cyclara-test-heard";
    const auto hearPages = [&] {
        for (QWebEnginePage *page :
             browser()->findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly)) {
            if (page->property(heard).toBool())
                continue;
            page->setProperty(heard, true);
            connect(page, &QWebEnginePage::newWindowRequested, &context, [&, page] {
                if (std::exchange(asked, false))
                    ++refused[page->requestedUrl().path()];
            });
            connect(page, &QWebEnginePage::loadingChanged, &context,
                    [&](const QWebEngineLoadingInfo &loading) {
                        if (loading.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                            loadsEnded.insert(loading.url());
                    });
        }
    };
    connect(browser(), &toolkit::WebBrowser::NewWindow2, &context, [&] {
        asked = true;
        hearPages();
    });
    // Connected after the program's own answer, which it sees given.
    connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested, &context,
            [&] { ++downloadsAsked; });
    const auto hasDoneAllItTries = [&](const Entry &entry) {
        for (const QString &result : entry.results)
            if (!server.pagePaths().contains(result))
                return false;
        const QString path = entry.url.path();
        return (entry.newWindows < 0 || refused.value(path) >= entry.newWindows)
                && (entry.done != Done::Downloading || downloadsAsked >= entry.downloads)
                && (entry.done != Done::LoadEnded || loadsEnded.contains(entry.url));
    };
    // When each visit ticked, on the server's clock; Go's visit is the first.
    QList<qint64> visitedNs;
    connect(visitTimer(), &toolkit::Timer::tick, &context,
            [&] { visitedNs.append(server.nowNs()); });

    // When the next visit is due: at once where the test advances the
    // rotation, a whole interval after the countdown began where the timer
    // does. A new interval counts in full from the moment it is set, and
    // the timer then keeps its step.
    const auto timed
            = [&entries](qsizetype place) { return entries.at(place).done == Done::Interval; };
    const auto intervalBack = qScopeGuard([] { visitTimer()->setInterval(UntilAdvancedMs); });
    hearPages();
    qint64 dueNs = server.nowNs();
    qint64 countdownNs = dueNs;
    if (timed(0))
        visitTimer()->setInterval(PassiveIntervalMs);
    visitedNs.append(dueNs);
    click("Button1");
    for (qsizetype place = 0; place < entries.size(); ++place) {
        const Entry &entry = entries.at(place);
        if (place > 0) {
            QVERIFY(waitInLoop([&] { return visitedNs.size() > place; },
                               PassiveIntervalMs + 10000));
            const qint64 lateMs = (visitedNs.at(place) - dueNs) / 1000000;
            QVERIFY2(lateMs >= -5 && lateMs < 300,
                     qPrintable(
                             QStringLiteral("visit %1 ticked %2 ms late").arg(place).arg(lateMs)));
        }
        hearPages();
        if (entry.served)
            verifyOnTime(server, entry.url.path(), dueNs);
        if (QTest::currentTestFailed() || place + 1 == entries.size())
            break;
        if (timed(place)) {
            dueNs = countdownNs += PassiveIntervalMs * qint64(1000000);
            if (!timed(place + 1)) {
                QVERIFY(waitInLoop([&] { return visitedNs.size() > place + 1; },
                                   PassiveIntervalMs + 10000));
                visitTimer()->setInterval(UntilAdvancedMs);
            }
            continue;
        }
        QVERIFY2(waitInLoop([&] { return hasDoneAllItTries(entry); }),
                 qPrintable(QStringLiteral("%1 did not do all it tries: %2")
                                    .arg(entry.url.toString(), server.pagePaths().join(u' '))));
        hearPages();
        dueNs = server.nowNs();
        advanceRotation();
        if (timed(place + 1)) {
            countdownNs = server.nowNs();
            visitTimer()->setInterval(PassiveIntervalMs);
        }
    }
    if (QTest::currentTestFailed())
        return;
    for (const QString &result : std::as_const(results))
        QVERIFY2(server.pagePaths().contains(result), qPrintable(server.pagePaths().join(u' ')));
    QVERIFY2(tlsServer.requests().isEmpty(), "a page with a bad certificate was requested");
    for (const Entry &entry : std::as_const(entries))
        QVERIFY2(entry.newWindows < 0 || refused.value(entry.url.path()) == entry.newWindows,
                 qPrintable(QStringLiteral("%1 refused %2 times")
                                    .arg(entry.url.path())
                                    .arg(refused.value(entry.url.path()))));
    watch.verifyNothingEscaped(server, m_opener);
    if (QTest::currentTestFailed())
        return;

    // The window still takes a real click: Stop.
    click("Button4");
    QVERIFY(!visitTimer()->enabled());
}

void tst_HostilePages::fileChooserOffersWhatThePageAccepts_data()
{
    QTest::addColumn<QByteArray>("input");
    // What the first filter must name; none: the dialog's own filters.
    QTest::addColumn<QStringList>("accepted");
    QTest::newRow("no accept list") << QByteArray("<input type=file style=''>") << QStringList();
    QTest::newRow("suffixes") << QByteArray("<input type=file accept='.cyc,.txt' style=''>")
                              << QStringList{"*.cyc", "*.txt"};
    QTest::newRow("a type") << QByteArray("<input type=file accept='image/png' style=''>")
                            << QStringList{"*.png"};
    QTest::newRow("a family of types") << QByteArray("<input type=file accept='image/*' style=''>")
                                       << QStringList{"*.png", "*.jpg", "*.gif"};
    QTest::newRow("a suffix and a type, several files")
            << QByteArray("<input type=file multiple accept='.cyc,text/plain' style=''>")
            << QStringList{"*.cyc", "*.txt"};
    QTest::newRow("a type without a file name pattern")
            << QByteArray("<input type=file accept='application/x-cyclara-unknown' style=''>")
            << QStringList();
}

void tst_HostilePages::fileChooserOffersWhatThePageAccepts()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, accepted);
    LoopbackServer server;
    server.setPage(QStringLiteral("/chooser"), wholePage(input.constData()));
    const QUrl chooser = server.url(QStringLiteral("/chooser"));
    QVERIFY(addEntry(QString::fromLatin1(chooser.toEncoded())));

    std::optional<QStringList> filters;
    ModalCatcher catcher([&filters](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            filters = dialog->nameFilters();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
    click("Button1");
    // The last case's page is still shown until this one's has drawn.
    QVERIFY(waitInLoop([&chooser] {
        return browser()->url() == chooser && browser()->title() == QLatin1String("hostile");
    }));
    clickPaneUntil(Qt::LeftButton, [&filters] { return filters.has_value(); });
    if (QTest::currentTestFailed())
        return;

    if (accepted.isEmpty()) {
        QCOMPARE(*filters, QFileDialog().nameFilters());
        return;
    }
    QCOMPARE(filters->size(), 2);
    const QString first = filters->first();
    QVERIFY2(first.startsWith(QLatin1String("Accepted types (")), qPrintable(first));
    const QStringList patterns = first.section(QLatin1Char('('), 1).chopped(1).split(u' ');
    for (const QString &pattern : accepted)
        QVERIFY2(patterns.contains(pattern), qPrintable(first));
    QCOMPARE(filters->last(), QStringLiteral("All files (*)"));
}

// Done to the hostile page once it is on screen.
void tst_HostilePages::act(Action action, const LoopbackServer &server,
                           const std::function<void()> &acted)
{
    if (!needsPage(action))
        return;
    QVERIFY(waitInLoop([] { return browser()->title() == QLatin1String("hostile"); }));
    switch (action) {
    case Action::MiddleClick: {
        QSignalSpy refusals(browser(), &toolkit::WebBrowser::NewWindow2);
        clickPaneUntil(Qt::MiddleButton, [&] { return !refusals.isEmpty(); });
        break;
    }
    case Action::ContextMenu: {
        // Until the link is there, the menu has no entry for it.
        QAction *openInNewWindow = browser()->pageAction(QWebEnginePage::OpenLinkInNewWindow);
        const auto menuWithLink = [openInNewWindow] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (menu && !menu->actions().contains(openInNewWindow))
                menu->close();
            return menu && menu->isVisible() && menu->actions().contains(openInNewWindow);
        };
        clickPaneUntil(Qt::RightButton, menuWithLink);
        if (QTest::currentTestFailed())
            return;
        QApplication::activePopupWidget()->close();
        QSignalSpy refusals(browser(), &toolkit::WebBrowser::NewWindow2);
        openInNewWindow->trigger();
        // The menu's command asks for a new window, which is refused.
        QVERIFY(waitInLoop([&] { return !refusals.isEmpty(); }, 5000));
        break;
    }
    case Action::KillRenderer: {
        QSignalSpy ended(browser()->page(), &QWebEnginePage::renderProcessTerminated);
        QVERIFY(::kill(pid_t(browser()->page()->renderProcessPid()), SIGKILL) == 0);
        QVERIFY(waitInLoop([&] { return !ended.isEmpty(); }, 5000));
        break;
    }
    case Action::Type: {
        // A user's keystroke is what lets a page ask before it is left; the
        // page says when the keys have reached it.
        QWindow *window = Form1->windowHandle();
        const QPoint centre = browser()->mapTo(Form1, browser()->rect().center());
        repeatUntil(
                [&] {
                    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
                    for (const char key : {'t', 'y', 'p', 'e'})
                        QTest::keyClick(window, key);
                },
                [&server] { return server.pagePaths().contains(QStringLiteral("/result-typed")); });
        break;
    }
    case Action::Click:
        // The page asks for this on the click it answers.
        clickPaneUntil(Qt::LeftButton, [&server] {
            return server.pagePaths().contains(QStringLiteral("/result-clicked"));
        });
        break;
    case Action::ClickForDialog: {
        // A file dialog runs its own event loop, from which this wait returns
        // only once the dialog has closed: the dialog is noted as it shows.
        // The next visit, which must close it, is timed from its showing.
        // Were the visit to leave the dialog open, its loop would hold this
        // wait for good: it is then turned down, and the test fails.
        bool seen = false;
        QObject leftOpen;
        clickPaneUntil(Qt::LeftButton, [&seen, &acted, &leftOpen] {
            const QList<QDialog *> open = browser()->findChildren<QDialog *>();
            if (!seen && std::any_of(open.cbegin(), open.cend(), [](QDialog *dialog) {
                    return dialog->isVisible();
                })) {
                seen = true;
                acted();
                QTimer::singleShot(10000, &leftOpen, [] {
                    QTest::qFail("the next visit left the page's dialog open", __FILE__, __LINE__);
                    for (QDialog *dialog : browser()->findChildren<QDialog *>())
                        dialog->reject();
                });
            }
            return seen;
        });
        return;
    }
    case Action::None:
    case Action::Hold:
    case Action::Refused:
    case Action::Huge:
    case Action::DownloadRedirect:
    case Action::Tls:
        break;
    }
    if (!QTest::currentTestFailed())
        acted();
}

CYCLARA_TEST_MAIN(tst_HostilePages)
#include "tst_hostilepages.moc"
