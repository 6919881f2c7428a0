#include "Controls.h"
#include "DisplaySampler.h"
#include "Forbidden.h"
#include "LoopbackServer.h"
#include "Median.h"
#include "OpenerPages.h"
#include "PaneSize.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WaitInLoop.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/surflist/SurfList.h"
#include "toolkit/widgets/PaintHold.h"

#include <QPointer>
#include <QPushButton>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace {

constexpr int IntervalMs = 1000;
// Where the test itself ticks the rotation, once it has seen what it waited for.
constexpr int UntilAdvancedMs = 10 * 60 * 1000;
// Enough to see the visits held back while the window is out of sight.
constexpr int Visits = 4;
// A visit later than this was held back; a throttled page is a second or
// more behind.
constexpr qint64 LateMs = 250;

// How the main window is kept out of sight while it surfs.
enum class Unseen { Minimized, Covered };

// Counts the paints a widget gets.
class PaintCount final : public QObject
{
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What the display shows at the pane's centre, as the user sees it.
QColor shownAtPaneCentre()
{
    const toolkit::WebBrowser *browser = ::browser();
    const QPoint centre = browser->mapTo(Form1, browser->rect().center());
    const QImage image = Form1->screen()->grabWindow(Form1->winId()).toImage();
    return image.pixelColor(centre * image.devicePixelRatio());
}

// The pane's picture of itself, which is what covers it at the next change.
QColor picturedAtPaneCentre()
{
    const QImage picture = ::browser()->grab().toImage();
    return picture.pixelColor(picture.rect().center());
}

// The windows on screen, by class and title. Hidden top-level widgets are left
// out: they are no window the user sees, and the engine leaves some behind for
// a while by itself. When a view goes, the widgets its pages drew into lose
// their parent and live on, hidden, until the engine deletes them with their
// pages (removeParentBeforeParentDelete in Qt WebEngine's view), which may
// be during the next row.
QStringList shownWindows()
{
    QStringList shown;
    for (const QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            shown << QString::fromLatin1(window->metaObject()->className()) + u' '
                            + window->windowTitle();
    shown.sort();
    return shown;
}

// How a visit's page comes to draw nothing.
enum class Silence { ResponseHeld, AddressRefused };

} // namespace

class tst_BrowserPane final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }

    void pagesAreDrawn();
    void noBlankBetweenPages_data();
    void noBlankBetweenPages();
    void aPageThatDrawsNothingShowsItsOwnStateInTheEnd_data();
    void aPageThatDrawsNothingShowsItsOwnStateInTheEnd();
    void aTickRepaintsOnlyWhatItChanged();
    void nestedHoldsKeepThePaintUntilTheLastEnds();
    void pagesLeftWhileDrawing_data();
    void pagesLeftWhileDrawing();

    void newWindowFollowsTheCancelFlag_data();
    void newWindowFollowsTheCancelFlag();

    void visitsWhileUnseen_data();
    void visitsWhileUnseen();

private:
    ProgramFixture m_program;
};

void tst_BrowserPane::pagesAreDrawn()
{
    LoopbackServer server;
    server.setPage(QStringLiteral("/colour"),
                   "<!doctype html><title>colour</title><body style='background:#0080ff'>");
    toolkit::WebBrowser *browser = ::browser();
    browser->VisitUrl(server.url(QStringLiteral("/colour")).toString());
    QVERIFY(waitInLoop([&] { return browser->title() == QLatin1String("colour"); }));

    // What the display shows at the pane's centre, as the user sees it.
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ScreenReading);
    QColor shown;
    const auto pageShown = [&] {
        shown = shownAtPaneCentre();
        return shown == QColor(0x00, 0x80, 0xff);
    };
    QVERIFY2(waitInLoop(pageShown, 10000), qPrintable(shown.name()));
    // The page was readied out of sight; once shown it knows it is seen, so
    // a page that pauses while hidden goes on.
    // Shared with the callback, which may still come after a failed wait.
    const auto visibility = std::make_shared<QString>();
    browser->page()->runJavaScript(
            QStringLiteral("document.visibilityState"),
            [visibility](const QVariant &state) { *visibility = state.toString(); });
    QVERIFY(waitInLoop([&] { return !visibility->isEmpty(); }));
    QCOMPARE(*visibility, QStringLiteral("visible"));

    // The suites run on Xvfb, whose OpenGL, where it has any, is drawn by
    // the CPU: the page reaches the window without it.
    const auto *quick = browser->findChild<QQuickWidget *>();
    QVERIFY(quick);
    QCOMPARE(quick->quickWindow()->rendererInterface()->graphicsApi(),
             QSGRendererInterface::Software);
}

void tst_BrowserPane::noBlankBetweenPages_data()
{
    QTest::addColumn<bool>("leftOnceShown"); // or at the rotation's own interval
    QTest::newRow("at the rotation's interval") << false;
    // The change comes right after the page's first frame has reached the
    // display.
    QTest::newRow("each page left as soon as it showed") << true;
}

// What the user sees at the pane while the rotation goes from one page of a
// solid colour to the next: one page or the other, never the white or empty
// frame of a page that has not drawn yet.
void tst_BrowserPane::noBlankBetweenPages()
{
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ScreenReading);
    QFETCH(bool, leftOnceShown);
    constexpr int Changes = 6;
    const QList<QRgb> colours{qRgb(0xc0, 0x20, 0x20), qRgb(0x20, 0xa0, 0x40),
                              qRgb(0x20, 0x40, 0xc0)};
    LoopbackServer server;
    QList<QByteArray> list;
    for (int i = 0; i < colours.size(); ++i) {
        const QString path = QStringLiteral("/colour/%1").arg(i);
        server.setPage(path,
                       QStringLiteral("<!doctype html><title>colour</title>"
                                      "<body style='background:%1'>")
                               .arg(QColor(colours.at(i)).name())
                               .toUtf8());
        list.append(server.url(path).toEncoded());
    }
    setSurfList(list);
    clickRow(0);
    visitTimer()->setInterval(leftOnceShown ? UntilAdvancedMs : IntervalMs);
    const auto visits = [&] {
        return std::count_if(server.requests().cbegin(), server.requests().cend(),
                             [](const LoopbackServer::Request &request) {
                                 return request.path.startsWith(QLatin1String("/colour/"));
                             });
    };

    // Three points across the middle of the pane, in the display's pixels.
    toolkit::WebBrowser *browser = ::browser();
    const qreal ratio = browser->devicePixelRatioF();
    const QRect pane(browser->mapToGlobal(QPoint(0, 0)) * ratio, browser->size() * ratio);
    const int y = pane.center().y();
    DisplaySampler sampler({QPoint(pane.left() + pane.width() / 4, y), QPoint(pane.center().x(), y),
                            QPoint(pane.left() + pane.width() * 3 / 4, y)},
                           2);
    QTest::mouseClick(control<QPushButton>(Form1, "Button1"), Qt::LeftButton);
    bool visited = true;
    if (leftOnceShown) {
        for (int visit = 0; visit <= Changes && visited; ++visit) {
            const QColor colour(colours.at(visit % colours.size()));
            visited = waitInLoop([&] { return shownAtPaneCentre() == colour; });
            // The sampler's thread can be held off on a busy machine: the
            // page stays until the sampler too has read it, or a change goes
            // unseen.
            const int readings = sampler.readings();
            visited = visited && waitInLoop([&] { return sampler.readings() >= readings + 2; });
            if (visit < Changes)
                advanceRotation();
        }
    } else {
        // The page before the last one asked for has had a whole interval
        // to show.
        visited = waitInLoop([&] { return visits() >= Changes + 2; },
                             IntervalMs * (Changes + 2) + 10000);
    }
    QTest::mouseClick(control<QPushButton>(Form1, "Button4"), Qt::LeftButton);
    QVERIFY(sampler.stop());
    QVERIFY(visited);

    const QList<PageChange> changes = pageChanges(sampler.samples(), colours);
    QVERIFY2(changes.size() >= Changes, qPrintable(QString::number(changes.size())));
    for (const PageChange &change : changes)
        QVERIFY2(change.blankNs == 0,
                 qPrintable(QStringLiteral("%1 to %2: %3 ms of neither")
                                    .arg(QColor(change.from).name(), QColor(change.to).name())
                                    .arg(change.blankNs / 1e6, 0, 'f', 1)));
}

void tst_BrowserPane::aPageThatDrawsNothingShowsItsOwnStateInTheEnd_data()
{
    QTest::addColumn<Silence>("silence");
    QTest::newRow("its response held") << Silence::ResponseHeld;
    QTest::newRow("its address refused") << Silence::AddressRefused;
}

void tst_BrowserPane::aPageThatDrawsNothingShowsItsOwnStateInTheEnd()
{
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ScreenReading);
    QFETCH(Silence, silence);
    const QColor drawn(0x20, 0x40, 0xc0);
    LoopbackServer server;
    server.setPage(QStringLiteral("/drawn"),
                   "<!doctype html><title>drawn</title><body style='background:#2040c0'>");
    server.holdPath(QStringLiteral("/silent"));
    QUrl silent = server.url(QStringLiteral("/silent"));
    if (silence == Silence::AddressRefused) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        silent = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    }
    toolkit::WebBrowser *browser = ::browser();
    // Short, yet long enough for the checks below to see the page still
    // covered.
    browser->setNewContentWait(std::chrono::milliseconds(1500));
    const auto restoreWait = qScopeGuard(
            [browser] { browser->setNewContentWait(toolkit::WebBrowser::NewContentWait); });
    browser->VisitUrl(server.url(QStringLiteral("/drawn")).toString());
    QVERIFY(waitInLoop([&] { return shownAtPaneCentre() == drawn; }));
    QVERIFY(waitInLoop([&] { return picturedAtPaneCentre() == drawn; }));

    const QPointer<QWebEnginePage> drawnPage = browser->page();
    browser->VisitUrl(silent.toString());
    QVERIFY(waitInLoop([&] { return browser->page() != drawnPage; }));
    // The visit's page has taken the pane, and the last page drawn still shows.
    QCOMPARE(shownAtPaneCentre(), drawn);
    // Not for ever: then the visit's page shows what it has, its blank or
    // its error page.
    QVERIFY(waitInLoop([&] { return shownAtPaneCentre() != drawn; }, 15000));
}

void tst_BrowserPane::aTickRepaintsOnlyWhatItChanged()
{
    LoopbackServer server;
    QList<QByteArray> list;
    for (const QString &path : {QStringLiteral("/first"), QStringLiteral("/second")}) {
        server.setPage(path, "<!doctype html><title>page</title>page");
        list.append(server.url(path).toEncoded());
    }
    setSurfList(list);
    clickRow(0);
    // The tick comes once the window has settled after Go.
    visitTimer()->setInterval(UntilAdvancedMs);
    QTest::mouseClick(control<QPushButton>(Form1, "Button1"), Qt::LeftButton);
    QVERIFY(server.waitForPath(QStringLiteral("/first")));
    // The first visit's page in the pane, and what it asked the window to
    // paint painted, before the counting starts.
    auto *browser = ::browser();
    QVERIFY(waitInLoop([&] {
        return browser->url() == server.url(QStringLiteral("/first"))
                && browser->title() == QLatin1String("page");
    }));
    QCoreApplication::sendPostedEvents();

    PaintCount banner(control<QWidget>(Form1, "Image1"));
    PaintCount saveButton(control<QWidget>(Form1, "Button5"));
    PaintCount rows(listBox()->viewport());
    advanceRotation();
    QVERIFY(server.waitForPath(QStringLiteral("/second"), 5000));
    // The selection moved at the tick, and the window goes on painting once
    // the visit's page has taken the pane; what is still asked for then is
    // painted here. The controls the tick did not change are not painted
    // again.
    QVERIFY(waitInLoop(
            [&] {
                return rows.paints > 0 && browser->url() == server.url(QStringLiteral("/second"));
            },
            2000));
    QCoreApplication::sendPostedEvents();
    // The engine of Qt 6.8 and later asks the whole window to repaint when a
    // page takes the pane (it calls update() on the window itself), so
    // there every control is painted once more at each visit.
    const auto repaintedByTheEngine = [] {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QEXPECT_FAIL("", "the engine repaints the whole window when a page takes the pane",
                     Continue);
#endif
    };
    repaintedByTheEngine();
    QCOMPARE(banner.paints, 0);
    repaintedByTheEngine();
    QCOMPARE(saveButton.paints, 0);
    QTest::mouseClick(control<QPushButton>(Form1, "Button4"), Qt::LeftButton);
}

// A page opened in the pane right after a tick begins a second hold while
// the tick's is still on; the first one's end must not let the window paint.
void tst_BrowserPane::nestedHoldsKeepThePaintUntilTheLastEnds()
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window's first paint, asked for as it was shown, is over.
    QCoreApplication::sendPostedEvents();
    auto *hold = new toolkit::PaintHold(&window);
    PaintCount paints(&window);

    // Whatever would make the window paint is a posted request, delivered
    // here at once; a paint it brought would have happened by the check.
    hold->begin();
    hold->begin();
    window.update();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(paints.paints, 0);

    hold->end();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(paints.paints, 0);

    hold->end();
    QTRY_VERIFY(paints.paints > 0);
}

// A page that draws a new frame at every one of the display's refreshes.
constexpr char AnimatedPage[] = "<!doctype html><title>animated</title><body><script>"
                                "let n = 0;"
                                "function frame() {"
                                "  document.body.style.background = `hsl(${n++ % 360}, 80%, 50%)`;"
                                "  requestAnimationFrame(frame);"
                                "}"
                                "requestAnimationFrame(frame);"
                                "</script>";

void tst_BrowserPane::pagesLeftWhileDrawing_data()
{
    QTest::addColumn<bool>("paneDeleted"); // or the page replaced by the next visit's
    QTest::newRow("replaced by the next visit") << false;
    QTest::newRow("with the pane deleted") << true;
}

// Pages still drawing, one frame after another, when the rotation leaves
// them or the pane itself goes: the program goes on.
void tst_BrowserPane::pagesLeftWhileDrawing()
{
    QFETCH(bool, paneDeleted);
    constexpr int Rounds = 6;
    LoopbackServer server;
    server.setPage(QStringLiteral("/animated"), AnimatedPage);
    const QString address = server.url(QStringLiteral("/animated")).toString();
    // Frames are being drawn once the page's script has run a few of them.
    const auto drawing = [](toolkit::WebBrowser *pane) {
        const auto frames = std::make_shared<int>(0);
        pane->page()->runJavaScript(QStringLiteral("n"),
                                    [frames](const QVariant &n) { *frames = n.toInt(); });
        return waitInLoop([&] { return *frames > 0; }, 5000) && *frames > 0;
    };
    for (int round = 0; round < Rounds; ++round) {
        if (paneDeleted) {
            auto pane = std::make_unique<toolkit::WebBrowser>();
            pane->resize(PaneSize);
            pane->show();
            QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
            pane->VisitUrl(address);
            QVERIFY(waitInLoop([&] { return pane->title() == QLatin1String("animated"); }));
            QVERIFY(waitInLoop([&] { return drawing(pane.get()); }));
        } else {
            toolkit::WebBrowser *pane = ::browser();
            const QPointer<QWebEnginePage> before = pane->page();
            pane->VisitUrl(address);
            QVERIFY(waitInLoop([&] {
                return pane->page() != before && pane->title() == QLatin1String("animated");
            }));
            QVERIFY(waitInLoop([&] { return drawing(pane); }));
        }
    }
}

void tst_BrowserPane::newWindowFollowsTheCancelFlag_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("programHandler"); // the main window's, or one that leaves the flag
    for (const OpenerPage &opener : openerPages()) {
        QTest::addRow("%s, flag left alone", opener.name) << opener.html << false;
        QTest::addRow("%s, the main window's handler", opener.name) << opener.html << true;
    }
}

void tst_BrowserPane::newWindowFollowsTheCancelFlag()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, programHandler);
    LoopbackServer server;
    serveOpener(server, page);

    // A pane of its own, whose only handler leaves the flag as it is.
    toolkit::WebBrowser standalone;
    QObject context;
    QObject::connect(&standalone, &toolkit::WebBrowser::NewWindow2, &context,
                     [](bool *) { /* the flag left as it is */ });
    toolkit::WebBrowser *browser = ::browser();
    if (!programHandler) {
        standalone.resize(PaneSize);
        standalone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&standalone));
        browser = &standalone;
    }
    QSignalSpy requests(browser, &toolkit::WebBrowser::NewWindow2);
    const QStringList windowsBefore = shownWindows();

    browser->VisitUrl(server.url(QStringLiteral("/opener")).toString());
    // The request is decided when the page that asked has handed it on
    // unopened, after the program's answer; the visit's page is among the
    // pane's pages by now.
    int handedOn = 0;
    for (QWebEnginePage *onePage : browser->findChildren<QWebEnginePage *>())
        QObject::connect(onePage, &QWebEnginePage::newWindowRequested, &context,
                         [&handedOn] { ++handedOn; });
    QVERIFY2(server.waitForPath(QStringLiteral("/done"), 20000),
             qPrintable(server.pagePaths().join(u' ')));
    QVERIFY(waitInLoop([&] { return !requests.isEmpty(); }, 5000));
    if (programHandler) {
        QVERIFY(waitInLoop([&] { return handedOn > 0; }, 5000));
        // A navigation the answer let through would have been started by
        // now, in one of the pane's pages, and a window opened.
        const QUrl popup = server.url(QStringLiteral("/popup"));
        for (const QWebEnginePage *onePage : browser->findChildren<QWebEnginePage *>()) {
            QVERIFY2(onePage->url() != popup, qPrintable(onePage->url().toString()));
            QVERIFY2(onePage->requestedUrl() != popup,
                     qPrintable(onePage->requestedUrl().toString()));
        }
        QVERIFY2(!server.pagePaths().contains(QStringLiteral("/popup")),
                 qPrintable(server.pagePaths().join(u' ')));
        QVERIFY(waitInLoop([&] { return browser->title() == QLatin1String("opener"); }));
    } else {
        QVERIFY(server.waitForPath(QStringLiteral("/popup"), 10000));
        QVERIFY(waitInLoop([&] { return browser->title() == QLatin1String("popup"); }));
    }
    QCOMPARE(shownWindows(), windowsBefore);
}

void tst_BrowserPane::visitsWhileUnseen_data()
{
    QTest::addColumn<Unseen>("unseen");
    QTest::newRow("minimized") << Unseen::Minimized;
    QTest::newRow("covered by another window") << Unseen::Covered;
}

void tst_BrowserPane::visitsWhileUnseen()
{
    QFETCH(Unseen, unseen);
    LoopbackServer server;
    QList<QByteArray> list;
    for (int i = 0; i < Visits; ++i) {
        const QString n = QString::number(i);
        // The page reports itself once it has loaded.
        server.setPage(
                QStringLiteral("/v/") + n,
                QStringLiteral("<!doctype html><title>%1</title><body onload=\"fetch('/loaded/"
                               "%1')\">%1</body>")
                        .arg(n)
                        .toUtf8());
        server.setPage(QStringLiteral("/loaded/") + n, "", "text/plain");
        list.append(server.url(QStringLiteral("/v/") + n).toEncoded());
    }
    setSurfList(list);
    visitTimer()->setInterval(IntervalMs);

    QWidget cover;
    if (unseen == Unseen::Minimized) {
        CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::Restoring);
        Form1->showMinimized();
        if (!waitInLoop([] { return !Form1->windowHandle()->isExposed(); }, 5000))
            QSKIP("the window stays on screen: minimizing needs a window manager");
    } else {
        cover.setWindowTitle(QStringLiteral("cover"));
        cover.setGeometry(Form1->frameGeometry().adjusted(-20, -20, 20, 20));
        cover.show();
        cover.raise();
        cover.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
    }

    // Sent to the button itself: a minimized window takes no click from
    // the screen.
    QTest::mouseClick(control<QPushButton>(Form1, "Button1"), Qt::LeftButton);
    const auto visits = [&] {
        QList<qint64> arrivals;
        for (const LoopbackServer::Request &request : server.requests())
            if (request.path.startsWith(QLatin1String("/v/")))
                arrivals << request.arrivedNs;
        return arrivals;
    };
    QVERIFY(waitInLoop([&] { return visits().size() >= Visits; }, IntervalMs * Visits + 10000));
    QTest::mouseClick(control<QPushButton>(Form1, "Button4"), Qt::LeftButton);
    // Every page loaded, the last one included.
    for (int i = 0; i < Visits; ++i)
        QVERIFY2(server.waitForPath(QStringLiteral("/loaded/%1").arg(i), 5000),
                 qPrintable(server.pagePaths().join(u' ')));

    const QList<qint64> arrivals = visits();
    // Each tick's visit against the schedule that the Go visit started.
    QList<qint64> errorsMs;
    for (qsizetype k = 1; k < Visits; ++k)
        errorsMs << std::abs((arrivals.at(k) - arrivals.first()) / 1000000 - k * IntervalMs);
    const qint64 worstMs = *std::max_element(errorsMs.cbegin(), errorsMs.cend());
    qInfo("visit errors while unseen: median %.0f ms, worst %lld ms", median(errorsMs), worstMs);
    QVERIFY2(worstMs < LateMs, qPrintable(QStringLiteral("%1 ms off").arg(worstMs)));

    Form1->showNormal();
    cover.close();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

CYCLARA_TEST_MAIN(tst_BrowserPane)
#include "tst_browserpane.moc"
