#include "LoopbackServer.h"
#include "ProgramFixture.h"
#include "Unit1.h"
#include "toolkit/ListBox.h"
#include "toolkit/PaintHold.h"
#include "toolkit/SurfList.h"
#include "toolkit/Timer.h"
#include "toolkit/WebBrowser.h"

#include <QPushButton>
#include <QQuickWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace {

constexpr int IntervalMs = 1000;
constexpr int Visits = 12;
// A visit later than this was held back; a throttled page is a second or
// more behind.
constexpr qint64 LateMs = 250;

toolkit::WebBrowser *programBrowser()
{
    return control<toolkit::WebBrowser>(Form1, "WebBrowser1");
}

QByteArray newWindowPage(const char *opener)
{
    return QByteArray("<!doctype html><title>opener</title><body>") + opener + "</body>";
}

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

double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

class tst_BrowserPane final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }
    void cleanupTestCase() { m_program.stop(); }

    void pagesAreDrawn();
    void aTickRepaintsOnlyWhatItChanged();
    void nestedHoldsKeepThePaintUntilTheLastEnds();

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
    toolkit::WebBrowser *browser = programBrowser();
    browser->VisitUrl(server.url(QStringLiteral("/colour")).toString());
    QVERIFY(waitInLoop([&] { return browser->title() == QLatin1String("colour"); }));

    // What the display shows at the pane's centre, as the user sees it.
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ScreenReading);
    const QPoint centre = browser->mapTo(Form1, browser->rect().center());
    QColor shown;
    const auto pageShown = [&] {
        const QImage image = Form1->screen()->grabWindow(Form1->winId()).toImage();
        shown = image.pixelColor(centre * image.devicePixelRatio());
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

void tst_BrowserPane::aTickRepaintsOnlyWhatItChanged()
{
    LoopbackServer server;
    toolkit::SurfList list;
    for (const QString &path : {QStringLiteral("/first"), QStringLiteral("/second")}) {
        server.setPage(path, "<!doctype html><title>page</title>page");
        list.append(server.url(path).toEncoded());
    }
    auto *listBox = control<toolkit::ListBox>(Form1, "ListBox1");
    listBox->replaceAll(std::move(list));
    listBox->setItemIndex(0);
    // Long enough for the window to settle between Go and the tick.
    Form1->Timer1->setInterval(3000);
    QTest::mouseClick(control<QPushButton>(Form1, "Button1"), Qt::LeftButton);
    QVERIFY(server.waitForPath(QStringLiteral("/first")));
    QTest::qWait(1500);

    PaintCount banner(control<QWidget>(Form1, "Image1"));
    PaintCount saveButton(control<QWidget>(Form1, "Button5"));
    PaintCount rows(listBox->viewport());
    QVERIFY(server.waitForPath(QStringLiteral("/second"), 5000));
    // The selection moved at the tick, and the window goes on painting
    // after the visit; the controls the tick did not change are not
    // painted again.
    QVERIFY(waitInLoop([&] { return rows.paints > 0; }, 2000));
    QTest::qWait(300);
    QCOMPARE(banner.paints, 0);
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
    QTest::qWait(100);
    auto *hold = new toolkit::PaintHold(&window);
    PaintCount paints(&window);

    hold->begin();
    hold->begin();
    window.update();
    QTest::qWait(100);
    QCOMPARE(paints.paints, 0);

    hold->end();
    QTest::qWait(100);
    QCOMPARE(paints.paints, 0);

    hold->end();
    QTRY_VERIFY(paints.paints > 0);
}

void tst_BrowserPane::newWindowFollowsTheCancelFlag_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("programHandler"); // the main window's, or one that leaves the flag
    const QList<std::pair<const char *, QByteArray>> openers{
            {"window.open on load",
             newWindowPage("<script>window.open('/popup');fetch('/done')</script>")},
            {"target=_blank link clicked",
             newWindowPage("<a id=a target=_blank href=/popup>x</a><script>"
                           "document.getElementById('a').click();fetch('/done')</script>")},
            {"target=_blank form submitted",
             newWindowPage("<form id=f target=_blank action=/popup></form><script>"
                           "document.getElementById('f').submit();fetch('/done')</script>")},
    };
    for (const auto &[name, page] : openers) {
        QTest::addRow("%s, flag left alone", name) << page << false;
        QTest::addRow("%s, the main window's handler", name) << page << true;
    }
}

void tst_BrowserPane::newWindowFollowsTheCancelFlag()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, programHandler);
    LoopbackServer server;
    server.setPage(QStringLiteral("/opener"), page);
    server.setPage(QStringLiteral("/done"), "ok", "text/plain");
    server.setPage(QStringLiteral("/popup"), "<!doctype html><title>popup</title>popup");

    // A pane of its own, whose only handler leaves the flag as it is.
    toolkit::WebBrowser standalone;
    QObject context;
    QObject::connect(&standalone, &toolkit::WebBrowser::NewWindow2, &context, [](bool *) {});
    toolkit::WebBrowser *browser = programBrowser();
    if (!programHandler) {
        standalone.resize(617, 174);
        standalone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&standalone));
        browser = &standalone;
    }
    QSignalSpy requests(browser, &toolkit::WebBrowser::NewWindow2);
    const QList<QWidget *> windowsBefore = QApplication::topLevelWidgets();

    browser->VisitUrl(server.url(QStringLiteral("/opener")).toString());
    QVERIFY(server.waitForPath(QStringLiteral("/done"), 20000));
    QVERIFY(waitInLoop([&] { return !requests.isEmpty(); }, 5000));
    if (programHandler) {
        // Give an escaped window or navigation time to show itself.
        QTest::qWait(500);
        QVERIFY2(!server.pagePaths().contains(QStringLiteral("/popup")),
                 qPrintable(server.pagePaths().join(u' ')));
        QCOMPARE(browser->title(), QStringLiteral("opener"));
    } else {
        QVERIFY(server.waitForPath(QStringLiteral("/popup"), 10000));
        QVERIFY(waitInLoop([&] { return browser->title() == QLatin1String("popup"); }));
    }
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore.size());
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
    toolkit::SurfList list;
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
    control<toolkit::ListBox>(Form1, "ListBox1")->replaceAll(std::move(list));
    Form1->Timer1->setInterval(IntervalMs);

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
    for (int k = 1; k < Visits; ++k)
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
