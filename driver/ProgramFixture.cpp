#include "ProgramFixture.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/surflist/SurfList.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool startPageLoaded = false;

} // namespace

int runWithProgram(int &argc, char **argv, const std::function<int()> &work)
{
    int status = 1;
    const int programStatus = runProgram(argc, argv, [&] {
        // The start page was asked for while the windows were built; its end
        // arrives from the event loop, which has not run since.
        QObject::connect(control<toolkit::WebBrowser>(Form1, "WebBrowser1"),
                         &QWebEngineView::loadFinished, Form1,
                         [](bool ok) { startPageLoaded = startPageLoaded || ok; });
        status = work();
        // The event loop ends as soon as it starts, with nothing after it.
        QTimer::singleShot(0, Form1, [] { QCoreApplication::exit(0); });
    });
    return programStatus != 0 ? programStatus : status;
}

void abandonRun(const QString &why)
{
    std::fprintf(stderr, "%s failed: %s\n", program_invocation_short_name,
                 why.toLocal8Bit().constData());
    std::fflush(stdout);
    // The browser engine's threads are running; a normal exit could hang
    // in their shutdown.
    std::_Exit(1);
}

void addChromiumFlags(const char *flags)
{
    if (!*flags)
        return;
    QByteArray all = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    all.append(all.isEmpty() ? "" : " ").append(flags);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", all);
}

bool waitForStartPage(int timeoutMs)
{
    return waitInLoop([] { return startPageLoaded; }, timeoutMs);
}

void ProgramFixture::reset()
{
    QTest::mouseClick(control<QPushButton>(Form1, "Button4"), Qt::LeftButton);
    control<toolkit::ListBox>(Form1, "ListBox1")->replaceAll(toolkit::SurfList());
}

void ProgramFixture::start()
{
    QVERIFY2(Form1, "no windows: the suite's main must be CYCLARA_TEST_MAIN");
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Activated or not as the compositor chose.
    if (forbiddenBecause(Forbidden::Activation))
        return;
    // A window manager activates a newly shown window itself, a bare display
    // does not: asked either way, so the suites start from an active window.
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

namespace {

QByteArray xprop(const QStringList &arguments)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), arguments);
    return xprop.waitForFinished() ? xprop.readAllStandardOutput() : QByteArray();
}

// Whether the X window manager is weston's, by the name on the check window
// it publishes.
bool westonManagesX11()
{
    static const bool weston = [] {
        const QByteArray check = xprop({QStringLiteral("-root"), QStringLiteral("-notype"),
                                        QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        const QByteArray id = check.mid(check.lastIndexOf('#') + 1).trimmed();
        return !id.isEmpty()
                && xprop({QStringLiteral("-id"), QString::fromLatin1(id), QStringLiteral("-notype"),
                          QStringLiteral("_NET_WM_NAME")})
                           .contains("\"Weston WM\"");
    }();
    return weston;
}

const char *forbiddenThroughXWayland(Forbidden what)
{
    switch (what) {
    case Forbidden::ToolWindowPlacement:
        if (westonManagesX11())
            return "weston's X window manager places tool windows itself and does not say where";
        return nullptr;
    case Forbidden::ToolWindowActivation:
        if (westonManagesX11())
            return "weston's X window manager activates tool windows as it likes";
        return nullptr;
    case Forbidden::ScreenReading:
        return "an X client of XWayland cannot read the screen: the root window holds nothing";
    default:
        return nullptr;
    }
}

} // namespace

const char *forbiddenBecause(Forbidden what)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")
        && QGuiApplication::primaryScreen()->name().startsWith(QLatin1String("XWAYLAND")))
        return forbiddenThroughXWayland(what);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    switch (what) {
    case Forbidden::Placement:
    case Forbidden::ToolWindowPlacement:
        return "a Wayland client cannot place its windows nor learn where they are";
    case Forbidden::Activation:
    case Forbidden::ToolWindowActivation:
        return "a Wayland client cannot activate its windows; the compositor does, on the "
               "user's input";
    case Forbidden::Restoring:
        return "a Wayland client cannot restore a window it minimized; only the user can";
    case Forbidden::ScreenReading:
        return "a Wayland client cannot read the screen";
    case Forbidden::OthersWindows:
        return "a Wayland client cannot see another client's windows";
    }
    return nullptr;
}

QWidget *programWindow(const QString &name)
{
    if (name == QLatin1String("Form1"))
        return Form1;
    if (name == QLatin1String("Form2"))
        return Form2;
    if (name == QLatin1String("Form3"))
        return Form3;
    QTest::qFail(qPrintable(QStringLiteral("no window ") + name), __FILE__, __LINE__);
    return missingControl<QWidget>();
}

void compareToolWindow(const QWidget *window, const QString &caption, const QSize &size)
{
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->size(), size);
    QCOMPARE(window->minimumSize(), size);
    QCOMPARE(window->maximumSize(), size);
    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(window->autoFillBackground());
    QCOMPARE(window->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(window->font().pixelSize(), 11);
}

void compareControl(QWidget *window, const QString &name, const QString &kind,
                    const QString &parent, const QRect &geometry, const QString &caption)
{
    auto *widget = control<QWidget>(window, name.toLatin1().constData());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    auto *label = qobject_cast<QLabel *>(widget);
    if (label && label->pixmap().isNull()) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->height(), geometry.height());
        QVERIFY(widget->width() >= geometry.width());
        QCOMPARE(label->text(), caption);
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), caption);
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(group->title(), caption);
}
