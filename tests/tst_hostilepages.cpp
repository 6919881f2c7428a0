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
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <csignal>
#include <optional>
#include <utility>

namespace {

// From the user's act on a page to the next visit.
constexpr int IntervalMs = 1500;
// Until the user has acted the page stays: a click lands in its own time on
// a busy machine, and only what follows the act is timed.
constexpr int UntilActedMs = 10 * 60 * 1000;
// Enough for a page that acts by itself to do all it tries on a busy
// machine, the one shown after a page whose script never ends included;
// the rotation of such pages keeps to it.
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

// Clicks at the pane's centre until `answered` holds. Mouse and keys go in
// through the window, the way the system delivers them, so the browser sees
// them as a user's. The page may still be settling when it is shown, and
// then a click finds nothing yet: click again until the page has answered.
void clickPaneUntil(Qt::MouseButton button, const std::function<bool()> &answered)
{
    QWindow *window = Form1->windowHandle();
    const QPoint centre = browser()->mapTo(Form1, browser()->rect().center());
    for (int attempt = 0; attempt < 5 && !answered(); ++attempt) {
        QTest::mouseMove(window, centre);
        QTest::mouseClick(window, button, {}, centre);
        waitInLoop(answered, 1000);
    }
    QVERIFY(answered());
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
};

QList<HostileRow> hostileRows()
{
    QList<HostileRow> rows;
    const auto row = [&rows](const char *name, const QByteArray &hostile,
                             Action action = Action::None, const QStringList &results = {}) {
        rows.append({name, hostile, action, results, -1});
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
                     1});
    row("middle-click on a link", page(WholePageLink), Action::MiddleClick);
    row("context menu: open link in new window", page(WholePageLink), Action::ContextMenu);
    row("script that never returns",
        page("<script>fetch('/result-started');while (true) {}</script>"), Action::None,
        {"/result-started"});
    row("render process killed", page("shown"), Action::KillRenderer);
    row("page that never finishes loading", QByteArray(), Action::Hold);
    row("address that refuses connections", QByteArray(), Action::Refused);
    row("50 MB page", QByteArray(), Action::Huge);
    row("alert on load", page("<script>alert('hello');fetch('/result-done')</script>"),
        Action::None, {"/result-done"});
    row("alert in a loop",
        page("<script>for (let i = 0; i < 1000; ++i) alert(i);fetch('/result-done')</script>"),
        Action::None, {"/result-done"});
    row("confirm and prompt are answered no",
        page("<script>fetch('/result-confirm-' + confirm('sure?'));"
             "fetch('/result-prompt-' + prompt('name?', 'x'))</script>"),
        Action::None, {"/result-confirm-false", "/result-prompt-null"});
    row("leaving is never questioned",
        page("<script>onbeforeunload = e => { e.preventDefault(); return e.returnValue = 'stay'; };"
             "</script><input id=i>"),
        Action::Type);
    row("download link clicked",
        page("<a id=a href=/attachment download>x</a><script>"
             "document.getElementById('a').click()</script>"));
    row("redirect to a download", QByteArray(), Action::DownloadRedirect);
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
    row("certificate error", QByteArray(), Action::Tls);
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
    row("mailto by script on load",
        page("<script>location = 'mailto:someone@example.com';fetch('/result-done')</script>"),
        Action::None, {"/result-done"});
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
    visitTimer()->setInterval(IntervalMs);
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

    visitTimer()->setInterval(UntilActedMs);
    const auto intervalBack = qScopeGuard([] { visitTimer()->setInterval(IntervalMs); });
    // A new interval counts in full from the moment it is set.
    qint64 dueNs = 0;
    click("Button1");
    act(action, server, [&] {
        dueNs = server.nowNs() + IntervalMs * qint64(1000000);
        visitTimer()->setInterval(IntervalMs);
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
// time, and each page's scripts report what they must.
void tst_HostilePages::passivePagesInOneRotation()
{
    LoopbackServer server;
    // Only the certificate entry is on a server with the test's self-signed
    // certificate, which the browser must refuse before it asks for a page.
    LoopbackServer tlsServer(nullptr, LoopbackServer::Transport::Https);
    tlsServer.setPage(QStringLiteral("/hostile"), page("secret"));
    QStringList list;
    QStringList results;
    // The entries whose requests the server sees, by their place in the list.
    QList<std::pair<int, QString>> served;
    QHash<QString, int> newWindows; // by the path of the page that asks

    for (const HostileRow &row : hostileRows()) {
        if (needsPage(row.action))
            continue;
        // Each page reports under a path of its own.
        const QString prefix = QStringLiteral("/result-%1-").arg(list.size());
        const QString path = QStringLiteral("/hostile-%1").arg(list.size());
        for (const QString &result : row.results)
            results << QString(result).replace(QLatin1String("/result-"), prefix);
        QUrl url = server.url(path);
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
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/hostile").arg(closed.serverPort()));
            break;
        }
        case Action::Tls:
            url = tlsServer.url(QStringLiteral("/hostile"));
            break;
        default:
            server.setPage(path, QByteArray(row.hostile).replace("/result-", prefix.toLatin1()));
            break;
        }
        if (url.port() == server.url(path).port())
            served.append({int(list.size()), url.path()});
        if (row.newWindows >= 0)
            newWindows.insert(path, row.newWindows);
        list << QString::fromLatin1(url.toEncoded());
    }
    served.append({int(list.size()), QStringLiteral("/next")});
    list << addressOf(server, QStringLiteral("/next"));
    serveCommonPages(server, results);
    QVERIFY(loadAddresses(list));

    visitTimer()->setInterval(PassiveIntervalMs);
    const auto intervalBack = qScopeGuard([] { visitTimer()->setInterval(IntervalMs); });
    EscapeWatch watch(false);
    // Which page each refused new window was asked for by. The pane's
    // signal does not say, and the page shown is not always the one asking:
    // a visit's page loads for a moment before it takes the pane. The page
    // that asked is the one whose own request comes next, once the pane has
    // been asked.
    QHash<QString, int> refused;
    bool asked = false;
    QHash<QWebEnginePage *, bool> heard;
    QObject context;
    connect(browser(), &toolkit::WebBrowser::NewWindow2, &context, [&] {
        asked = true;
        for (QWebEnginePage *page :
             browser()->findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly)) {
            if (std::exchange(heard[page], true))
                continue;
            connect(page, &QWebEnginePage::newWindowRequested, &context, [&, page] {
                if (std::exchange(asked, false))
                    ++refused[page->requestedUrl().path()];
            });
        }
    });
    const qint64 goNs = server.nowNs();
    click("Button1");
    for (const auto &[place, path] : std::as_const(served)) {
        verifyOnTime(server, path, goNs + qint64(place) * PassiveIntervalMs * 1000000);
        if (QTest::currentTestFailed())
            return;
    }
    for (const QString &result : std::as_const(results))
        QVERIFY2(server.pagePaths().contains(result), qPrintable(server.pagePaths().join(u' ')));
    QVERIFY2(tlsServer.requests().isEmpty(), "a page with a bad certificate was requested");
    for (auto it = newWindows.cbegin(); it != newWindows.cend(); ++it)
        QVERIFY2(refused.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1 refused %2 times")
                                    .arg(it.key())
                                    .arg(refused.value(it.key()))));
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
    case Action::KillRenderer:
        QVERIFY(::kill(pid_t(browser()->page()->renderProcessPid()), SIGKILL) == 0);
        break;
    case Action::Type: {
        // A user's keystroke is what lets a page ask before it is left.
        QWindow *window = Form1->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, {}, browser()->mapTo(Form1, QPoint(10, 10)));
        for (const char key : {'t', 'y', 'p', 'e'})
            QTest::keyClick(window, key);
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
        bool seen = false;
        clickPaneUntil(Qt::LeftButton, [&seen, &acted] {
            const QList<QDialog *> open = browser()->findChildren<QDialog *>();
            if (!seen && std::any_of(open.cbegin(), open.cend(), [](QDialog *dialog) {
                    return dialog->isVisible();
                })) {
                seen = true;
                acted();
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
