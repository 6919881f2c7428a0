#include "Controls.h"
#include "DesignedLayout.h"
#include "Forbidden.h"
#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WaitInLoop.h"
#include "X11Desktop.h"
#include "toolkit/app/Timer.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/widgets/Picture.h"

#include <QAction>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <functional>

namespace {

// How a tool window is put away: by the user's hand, or closed by the
// program itself.
enum class Hiding { ClickOk, SpaceOnOk, CloseButton, Closing };

bool isCentred(const QRect &frame, const QRect &area)
{
    return qAbs((frame.left() - area.left()) - (area.right() - frame.right())) <= 1
            && qAbs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= 1;
}

// Whether the window's frame, as the user sees it, lies inside its
// screen's free area: with its corner at the designed `place` where the
// frame fits there, else as near it as the area lets the frame be (a
// desktop's panel lies over the place); with no place, centred.
bool isWhereDesigned(const QWidget *window, const QPoint &place)
{
    const QRect frame = frameOnScreen(window);
    const QRect area = window->screen()->availableGeometry();
    if (!area.contains(frame))
        return false;
    if (place.isNull())
        return isCentred(frame, area);
    const QPoint nearest(qBound(area.left(), place.x(), area.right() + 1 - frame.width()),
                         qBound(area.top(), place.y(), area.bottom() + 1 - frame.height()));
    return frame.topLeft() == nearest;
}

// Whether the window's frame, as the user sees it, has its corner at
// `corner`, where the user put it.
bool isAt(const QWidget *window, const QPoint &corner)
{
    return frameOnScreen(window).topLeft() == corner;
}

// Whether the keyboard focus is in `window`: Qt counts a tool window active
// while its parent is, so only the focus shows which of them the user types
// into.
bool hasKeyboard(const QWidget *window)
{
    return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle();
}

// Moves the window's frame to `corner` as the user's drag or a pager does:
// through the window manager. False where the window system offers no way.
bool moveByUser(const QWidget *window, const QPoint &corner)
{
    X11Desktop *desktop = programDesktop();
    if (!desktop || !window->windowHandle())
        return false;
    desktop->move(window->windowHandle()->winId(), corner * window->devicePixelRatio());
    return true;
}

// A screen the window is not on, else the window's own: where the mouse
// pointer is put to show that a dialog does not follow it.
QScreen *screenBeside(const QWidget *window)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != window->screen())
            return screen;
    }
    return window->screen();
}

// Waits for `holds` without running the event loop, so that the program
// reads no news of the window system meanwhile; whether it held within 5 s.
bool holdsUnseenByTheProgram(const std::function<bool()> &holds)
{
    QDeadlineTimer deadline(5000);
    while (!holds()) {
        if (deadline.hasExpired())
            return false;
        QTest::qSleep(5);
    }
    return true;
}

QString describeFrame(const QWidget *window)
{
    const QRect frame = frameOnScreen(window);
    return QStringLiteral("frame at %1,%2 %3x%4")
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height());
}

} // namespace

Q_DECLARE_METATYPE(Hiding)

// The program's three windows as designed, each behaviour one table with a
// window column. Run at the screen's own scale and at a scale of 2
// (tst_windows_hidpi): the windows keep their layout in logical pixels, and
// every picture is drawn from its variant for the scale; and on desktops a
// user may have: two monitors, a panel along the top, a dock on the left.
class tst_Windows final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void onTheDesktopAsked();
    void mainWindowWhereDesigned();
    void drawnAtTheScaleAsked();
    void toolWindowsStartHiddenAsDesigned_data();
    void toolWindowsStartHiddenAsDesigned();
    void firstShowing_data();
    void firstShowing();
    void hiding_data();
    void hiding();
    void dialogsCentredOnTheMainWindowsScreen_data();
    void dialogsCentredOnTheMainWindowsScreen();
    void choosingAgainLeavesOneWindow_data();
    void choosingAgainLeavesOneWindow();
    void controls_data();
    void controls();
    void picturesAtNaturalSize_data();
    void picturesAtNaturalSize();
    // Last: a window manager may leave behind what it makes of a window
    // unmapped and mapped again at once.
    void shownAgainAtOnce_data();
    void shownAgainAtOnce();

private:
    ProgramFixture m_program;
};

namespace {

// Why the desktop the suite was to run on could not be made; empty once it
// was, or where none was asked.
QByteArray desktopProblem;

} // namespace

void tst_Windows::initTestCase()
{
    if (!desktopProblem.isEmpty())
        QSKIP(desktopProblem.constData());
    m_program.start();
}

// The rows below run where a user's windows would: the arrangement asked is
// what Qt sees.
void tst_Windows::onTheDesktopAsked()
{
    const QByteArray desktop = qgetenv("CYCLARA_TEST_DESKTOP");
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect whole = QGuiApplication::primaryScreen()->geometry();
    if (desktop == "two-monitors") {
        QCOMPARE(screens.size(), 2);
        QCOMPARE(screens.at(1)->geometry().left(), whole.right() + 1);
        QCOMPARE(Form1->screen(), QGuiApplication::primaryScreen());
    } else if (desktop == "top-panel") {
        QCOMPARE(area.top(), whole.top() + 32);
    } else if (desktop == "left-panel") {
        QCOMPARE(area.left(), whole.left() + 150);
    } else if (desktop == "wide-left-panel") {
        QCOMPARE(area.left(), whole.left() + 240);
    }
}

// The main window opens where designed, frame included, as large as
// designed or cut to what the free area holds; where a panel lies over that
// place, or the window would reach past the area, as near it as the free
// area lets it be.
void tst_Windows::mainWindowWhereDesigned()
{
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::Placement);
    if (Form1->devicePixelRatio() != 1.0)
        QSKIP("The designed places are those of a screen at scale 1.");
    const QSize area = Form1->screen()->availableGeometry().size();
    QTRY_COMPARE(frameOnScreen(Form1).size(), QSize(786, 648).boundedTo(area));
    QTRY_VERIFY2(isWhereDesigned(Form1, QPoint(192, 114)), qPrintable(describeFrame(Form1)));
}

void tst_Windows::drawnAtTheScaleAsked()
{
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
            : 1.0;
    for (const char *window : {"Form1", "Form2", "Form3"})
        QCOMPARE(programWindow(QString::fromLatin1(window))->devicePixelRatio(), scale);
}

void tst_Windows::toolWindowsStartHiddenAsDesigned_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("size");
    QTest::newRow("interval") << "Form2"
                              << "Change Interval" << QSize(353, 179);
    QTest::newRow("about") << "Form3"
                           << "About" << QSize(402, 174);
}

void tst_Windows::toolWindowsStartHiddenAsDesigned()
{
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(QSize, size);
    QWidget *tool = programWindow(window);
    QVERIFY(QApplication::topLevelWidgets().contains(tool));
    QVERIFY(!tool->isVisible());
    compareToolWindow(tool, caption, size);
}

void tst_Windows::firstShowing_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("command"); // the main menu's entry that shows it
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QPoint>("place"); // of the frame's corner; none: centred on the screen
    QTest::newRow("interval") << "Form2"
                              << "ChangeInterval1"
                              << "TrackBar1" << QPoint();
    QTest::newRow("about") << "Form3"
                           << "About1"
                           << "Button1" << QPoint(192, 114);
}

// Shown the way the user does, through the main menu, for the first time:
// beside the main window, active, its control focused, where designed.
void tst_Windows::firstShowing()
{
    QFETCH(QString, window);
    QFETCH(QString, command);
    QFETCH(QString, focused);
    QFETCH(QPoint, place);

    QWidget *tool = programWindow(window);
    control<QAction>(Form1, command.toLatin1().constData())->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(tool));
    // Modeless: the main window stays usable beside it.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(Form1->isVisible() && Form1->isEnabled());

    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ToolWindowActivation);
    QTRY_VERIFY(hasKeyboard(tool));
    QTRY_COMPARE(QApplication::focusWidget(),
                 control<QWidget>(tool, focused.toLatin1().constData()));
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ToolWindowPlacement);
    if (tool->devicePixelRatio() != 1.0)
        QSKIP("The designed places are those of a screen at scale 1.");
    // By what the user sees, frame included, once the window manager has
    // framed it.
    QTRY_VERIFY2(isWhereDesigned(tool, place), qPrintable(describeFrame(tool)));
}

void tst_Windows::hiding_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("command"); // the main menu's entry that shows it
    QTest::addColumn<Hiding>("how");
    QTest::addColumn<QPoint>("place"); // of the frame's corner; none: centred on the screen
    // Put away as soon as the window manager has shown it and the user has
    // moved it, before the program has read any news of either.
    QTest::addColumn<bool>("atOnce");
    const QPoint about(192, 114);
    QTest::newRow("interval: clicking ok")
            << "Form2"
            << "ChangeInterval1" << Hiding::ClickOk << QPoint() << false;
    QTest::newRow("interval: close button")
            << "Form2"
            << "ChangeInterval1" << Hiding::CloseButton << QPoint() << false;
    QTest::newRow("interval: closed") << "Form2"
                                      << "ChangeInterval1" << Hiding::Closing << QPoint() << false;
    QTest::newRow("interval: closed as soon as shown and moved")
            << "Form2"
            << "ChangeInterval1" << Hiding::Closing << QPoint() << true;
    QTest::newRow("about: clicking Ok") << "Form3"
                                        << "About1" << Hiding::ClickOk << about << false;
    QTest::newRow("about: clicking Ok as soon as shown and moved")
            << "Form3"
            << "About1" << Hiding::ClickOk << about << true;
    QTest::newRow("about: space on the focused Ok")
            << "Form3"
            << "About1" << Hiding::SpaceOnOk << about << false;
    QTest::newRow("about: close button") << "Form3"
                                         << "About1" << Hiding::CloseButton << about << false;
    QTest::newRow("about: closed") << "Form3"
                                   << "About1" << Hiding::Closing << about << false;
}

// Put away, a tool window is hidden, not closed: the same window shows
// again, as the user left it (the interval window's slider too) and where
// the user had moved it, with the main window on screen all along.
void tst_Windows::hiding()
{
    QFETCH(QString, window);
    QFETCH(QString, command);
    QFETCH(Hiding, how);
    QFETCH(QPoint, place);
    QFETCH(bool, atOnce);
    if (atOnce && (!programDesktop() || programDesktop()->isXWayland()))
        QSKIP("A compositor shows a window only once the program has drawn it, which takes the "
              "event loop that this row holds back.");

    QWidget *tool = programWindow(window);
    QAction *show = control<QAction>(Form1, command.toLatin1().constData());
    tool->hide();
    // The window manager may pass over one activation request that comes
    // as a window goes away; asked again, it activates the main window. A
    // window with the keyboard is not asked: the request itself can take it
    // away. A Wayland client cannot ask at all: the compositor hands the
    // keyboard over as it likes, and shows the tool window active anyway.
    if (!forbiddenBecause(Forbidden::Activation)) {
        QVERIFY(waitInLoop(
                [] {
                    if (hasKeyboard(Form1))
                        return true;
                    Form1->activateWindow();
                    return false;
                },
                5000));
    }
    // Each row shows a new window: one hidden and shown again at once keeps
    // its platform window, which a window manager may leave unframed.
    QTRY_VERIFY(!tool->windowHandle() || !tool->windowHandle()->handle());
    show->trigger();
    const bool placed
            = !forbiddenBecause(Forbidden::ToolWindowPlacement) && tool->devicePixelRatio() == 1.0;
    if (atOnce && !placed)
        QSKIP("The designed places are those of a screen at scale 1.");
    // Framed by the window manager, by the server's own word: the program's
    // idea of the new window is only what it asked.
    const auto framed = [&] {
        return programDesktop()->frameGeometry(tool->windowHandle()->winId()).has_value();
    };
    const bool activated = !forbiddenBecause(Forbidden::ToolWindowActivation);
    auto *ok = control<QPushButton>(tool, "Button1");
    auto *slider = window == QLatin1String("Form2") && !atOnce ? control<QSlider>(tool, "TrackBar1")
                                                               : nullptr;
    if (!atOnce) {
        // A window closed through the platform is made anew, and the window
        // manager may be slow to map it again on a busy machine.
        QVERIFY(QTest::qWaitForWindowExposed(tool, 15000));
        if (activated)
            QTRY_VERIFY_WITH_TIMEOUT(hasKeyboard(tool), 10000);
        if (slider)
            pressKey(slider, Qt::Key_Home);
    }
    const QPointer<QWidget> before = tool;
    // By what the user sees, once the window manager has framed it; then
    // moved by the user, so that where it shows again can only be where the
    // user left it.
    QPoint designed = place;
    QPoint left = place;
    if (atOnce) {
        QVERIFY2(holdsUnseenByTheProgram([&] { return framed() && isWhereDesigned(tool, place); }),
                 qPrintable(describeFrame(tool)));
        designed = frameOnScreen(tool).topLeft();
        left = designed + QPoint(61, 47);
        QVERIFY(moveByUser(tool, left));
        QVERIFY2(holdsUnseenByTheProgram([&] { return framed() && isAt(tool, left); }),
                 qPrintable(describeFrame(tool)));
    } else if (placed) {
        QTRY_VERIFY2(isWhereDesigned(tool, place), qPrintable(describeFrame(tool)));
        designed = frameOnScreen(tool).topLeft();
        left = designed + QPoint(61, 47);
        if (moveByUser(tool, left))
            QTRY_VERIFY2(isAt(tool, left), qPrintable(describeFrame(tool)));
        else
            left = frameOnScreen(tool).topLeft();
    }

    switch (how) {
    case Hiding::ClickOk:
        QTest::mouseClick(ok, Qt::LeftButton);
        // The click is delivered through the window's platform window,
        // which is not given up while the click is on its way.
        QVERIFY(tool->windowHandle() && tool->windowHandle()->handle());
        break;
    case Hiding::SpaceOnOk:
        // Where the compositor hands the keyboard over as it likes, the key
        // goes to Ok itself.
        ok->setFocus();
        if (activated)
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), ok, 10000);
        QTest::keyClick(ok, Qt::Key_Space);
        QVERIFY(tool->windowHandle() && tool->windowHandle()->handle());
        break;
    case Hiding::CloseButton:
        // What the caption button sends: a close request through the platform.
        QVERIFY(tool->windowHandle()->close());
        break;
    case Hiding::Closing:
        QVERIFY(tool->close());
        break;
    }
    QVERIFY(!tool->isVisible());
    QVERIFY(stillExists(before));
    QCOMPARE(programWindow(window), before.data());
    QVERIFY(Form1->isVisible());
    // Given up once the event is over: shown again, it is a new window.
    QVERIFY(!tool->windowHandle() || !tool->windowHandle()->handle());

    show->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(tool, 15000));
    if (slider) {
        QCOMPARE(slider->value(), 1);
        QCOMPARE(visitTimer()->interval(), 1000u);
    }
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ToolWindowPlacement);
    if (!placed)
        QSKIP("The designed places are those of a screen at scale 1.");
    QTRY_VERIFY2(isAt(tool, left), qPrintable(describeFrame(tool)));
    // Back where designed, by the user's hand again, for the rows after.
    if (moveByUser(tool, designed))
        QTRY_VERIFY2(isWhereDesigned(tool, place), qPrintable(describeFrame(tool)));
}

void tst_Windows::shownAgainAtOnce_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("command"); // the main menu's entry that shows it
    QTest::newRow("interval") << "Form2"
                              << "ChangeInterval1";
    QTest::newRow("about") << "Form3"
                           << "About1";
}

// Put away and shown again before the event loop runs, a tool window keeps
// the platform window it has. (Where it then opens is the window manager's
// affair: one unmapped and mapped again at once, openbox now and then
// leaves unframed.)
void tst_Windows::shownAgainAtOnce()
{
    QFETCH(QString, window);
    QFETCH(QString, command);

    QWidget *tool = programWindow(window);
    control<QAction>(Form1, command.toLatin1().constData())->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(tool, 15000));
    const QWindow *handle = tool->windowHandle();
    tool->hide();
    tool->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(tool->isVisible());
    QCOMPARE(tool->windowHandle(), handle);
    QVERIFY(handle->handle());
    QVERIFY(QTest::qWaitForWindowExposed(tool, 15000));
    // Put away again the user's way, so that the rows after find it new.
    tool->hide();
    QVERIFY(stillExists(QPointer<QWidget>(tool)));
    QVERIFY(!tool->windowHandle() || !tool->windowHandle()->handle());
}

void tst_Windows::dialogsCentredOnTheMainWindowsScreen_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("mainWindowDragged");
    for (const bool dragged : {false, true}) {
        const char *where = dragged ? ", main window dragged to the other monitor" : "";
        QTest::addRow("no URLs message%s", where) << "Button1"
                                                  << "Cyclara" << dragged;
        QTest::addRow("Add prompt%s", where) << "Button2"
                                             << "URL" << dragged;
    }
}

// A Qt dialog without a parent opens on the screen under the mouse pointer,
// centred by a guess made before its frame is known; the program's message
// and prompt open centred frame included on the main window's screen,
// wherever the pointer is; also once the user has dragged the main window
// to the other monitor, where the dialog follows it and not the pointer.
void tst_Windows::dialogsCentredOnTheMainWindowsScreen()
{
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(bool, mainWindowDragged);
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::Placement);
    QCOMPARE(listBox()->count(), 0);
    QScreen *const firstScreen = Form1->screen();
    const QPoint firstCorner = frameOnScreen(Form1).topLeft();
    const auto dragTo = [&](QScreen *screen, const QPoint &corner) {
        QVERIFY(moveByUser(Form1, corner));
        QVERIFY2(waitInLoop([&] {
                     return Form1->screen() == screen && frameOnScreen(Form1).topLeft() == corner;
                 }),
                 qPrintable(describeFrame(Form1)));
    };
    // Back where it was whatever the row's end, for the rows after.
    const auto dragBack = qScopeGuard([&] {
        if (mainWindowDragged && Form1->screen() != firstScreen)
            dragTo(firstScreen, firstCorner);
    });
    if (mainWindowDragged) {
        QScreen *const other = screenBeside(Form1);
        if (other == firstScreen)
            QSKIP("One monitor: there is no other to drag the main window to.");
        const QPoint offset = firstCorner - firstScreen->availableGeometry().topLeft();
        dragTo(other, other->availableGeometry().topLeft() + offset);
        if (QTest::currentTestFailed())
            return;
    }
    const QRect pointerScreen = screenBeside(Form1)->geometry();
    QCursor::setPos(pointerScreen.bottomRight() - QPoint(5, 5));

    QRect seen;
    QString title;
    ModalCatcher catcher([&](QWidget *dialog) {
        title = dialog->windowTitle();
        const QRect area = Form1->screen()->availableGeometry();
        waitInLoop([&] { return isCentred(frameOnScreen(dialog), area); }, 5000);
        seen = frameOnScreen(dialog);
        qobject_cast<QDialog *>(dialog)->reject();
    });
    QTest::mouseClick(control<QPushButton>(Form1, button.toLatin1().constData()), Qt::LeftButton);
    QTRY_COMPARE(catcher.dialogsSeen(), 1);
    QCOMPARE(title, caption);
    const QRect area = Form1->screen()->availableGeometry();
    QVERIFY2(area.contains(seen) && isCentred(seen, area),
             qPrintable(QStringLiteral("frame at %1,%2 %3x%4 on %5,%6 %7x%8")
                                .arg(seen.x())
                                .arg(seen.y())
                                .arg(seen.width())
                                .arg(seen.height())
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height())));
}

void tst_Windows::choosingAgainLeavesOneWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("command"); // the main menu's entry that shows it
    QTest::addColumn<QPoint>("place"); // of the frame's corner; none: centred on the screen
    QTest::newRow("interval") << "Form2"
                              << "ChangeInterval1" << QPoint();
    QTest::newRow("about") << "Form3"
                           << "About1" << QPoint(192, 114);
}

// The menu entry chosen while its window is on screen makes no second
// window and leaves the one there where it is.
void tst_Windows::choosingAgainLeavesOneWindow()
{
    QFETCH(QString, window);
    QFETCH(QString, command);
    QFETCH(QPoint, place);

    QWidget *tool = programWindow(window);
    QAction *show = control<QAction>(Form1, command.toLatin1().constData());
    show->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(tool, 15000));
    const bool placed
            = !forbiddenBecause(Forbidden::ToolWindowPlacement) && tool->devicePixelRatio() == 1.0;
    if (placed)
        QTRY_VERIFY2(isWhereDesigned(tool, place), qPrintable(describeFrame(tool)));
    const QRect where = frameOnScreen(tool);

    show->trigger();
    const QByteArray kind = tool->metaObject()->className();
    int windows = 0;
    for (QWidget *topLevel : QApplication::topLevelWidgets())
        windows += topLevel->metaObject()->className() == kind;
    QCOMPARE(windows, 1);
    QCOMPARE(programWindow(window), tool);
    QVERIFY(tool->isVisible());
    QCOMPARE(frameOnScreen(tool), where);
}

void tst_Windows::controls_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    const auto row = [](const char *window, const char *name, const char *kind, const char *parent,
                        QRect geometry, const QString &caption) {
        QTest::addRow("%s %s", window, name)
                << QString::fromLatin1(window) << QString::fromLatin1(name)
                << QString::fromLatin1(kind) << QString::fromLatin1(parent) << geometry << caption;
    };
    const char *area = "ClientArea";
    row("Form1", "Image1", "toolkit::Picture", area, {0, 0, 777, 289}, "");
    row("Form1", "Image2", "toolkit::Picture", area, {504, 248, 265, 65}, "");
    row("Form1", "Image3", "toolkit::Picture", area, {208, 520, 569, 73}, "");
    row("Form1", "Button2", "QPushButton", area, {216, 184, 81, 25}, "Add");
    row("Form1", "Button3", "QPushButton", area, {216, 215, 81, 25}, "Delete");
    row("Form1", "ListBox1", "toolkit::ListBox", area, {303, 183, 194, 106}, "");
    row("Form1", "Button5", "QPushButton", area, {503, 184, 73, 25}, "Save");
    row("Form1", "Button6", "QPushButton", area, {503, 215, 73, 25}, "Load");
    row("Form1", "ProgressBar1", "toolkit::ProgressBar", area, {303, 303, 194, 17}, "");
    row("Form1", "Button4", "QPushButton", area, {8, 342, 121, 41}, "Stop");
    row("Form1", "Button1", "QPushButton", area, {8, 295, 121, 41}, "Go");
    row("Form1", "GroupBox1", "QGroupBox", area, {136, 320, 633, 201}, "Browser");
    row("Form1", "WebBrowser1", "toolkit::WebBrowser", "GroupBox1", {8, 19, 617, 174}, "");
    row("Form2", "GroupBox1", "QGroupBox", "Form2", {0, 0, 353, 177}, "Change Interval");
    row("Form2", "Image1", "toolkit::Picture", "GroupBox1", {160, 25, 41, 41}, "");
    row("Form2", "TrackBar1", "QSlider", "GroupBox1", {24, 72, 297, 33}, "");
    row("Form2", "Edit1", "QLineEdit", "GroupBox1", {144, 111, 73, 21}, "");
    row("Form2", "Button1", "QPushButton", "GroupBox1", {240, 144, 105, 25}, "ok");
    row("Form3", "Button1", "QPushButton", "Form3", {311, 127, 89, 41}, "Ok");
    row("Form3", "GroupBox1", "QGroupBox", "Form3", {8, 8, 393, 113}, "About");
    row("Form3", "Image1", "toolkit::Picture", "GroupBox1", {8, 16, 145, 81}, "");
    row("Form3", "Panel1", "QFrame", "GroupBox1", {152, 16, 233, 89}, "");
    row("Form3", "Label1", "QLabel", "Panel1", {8, 8, 64, 13}, "Cyclara");
    row("Form3", "Label2", "QLabel", "Panel1", {8, 24, 136, 13}, "Version 1.0 - built 12/7/2005");
    row("Form3", "Label3", "QLabel", "Panel1", {8, 40, 209, 13},
        QStringLiteral("\u00a9 2026 The Cyclara developers"));
    row("Form3", "Label8", "QLabel", "Panel1", {8, 56, 86, 13}, "Made with Qt");
    row("Form3", "Label9", "QLabel", "Panel1", {8, 72, 130, 13}, "cyclara.example.org");
}

void tst_Windows::controls()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    QWidget *designed = programWindow(window);
    compareControl(designed, name, kind, parent, geometry, caption);
    if (QTest::currentTestFailed())
        return;
    auto *widget = control<QWidget>(designed, name.toLatin1().constData());
    if (auto *label = qobject_cast<QLabel *>(widget); label && label->pixmap().isNull()) {
        QCOMPARE(label->font().bold(), name == QLatin1String("Label1"));
        QCOMPARE(label->font().pixelSize(), 11);
    }
    if (name == QLatin1String("Panel1")) {
        QCOMPARE(widget->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(widget->autoFillBackground());
    }
    if (designed != Form1)
        return;
    // Nothing follows the main window's edges when the user resizes it. The
    // client size is put back as it was (786 x 648 is the size with the
    // frame), so the later cases run in the designed window. A window
    // manager keeps a window within the screen: where a size does not fit,
    // as at a high scale, the user sees it cut to fit.
    const QSize size = Form1->size();
    const QSize area = Form1->screen()->availableGeometry().size();
    const QSize frame = frameOnScreen(Form1).size() - size;
    const QSize larger = QSize(1000, 800).boundedTo(area - frame);
    resizeWindow(Form1, larger);
    QTRY_COMPARE(Form1->size(), larger);
    QCOMPARE(widget->geometry(), geometry);
    resizeWindow(Form1, size);
    QTRY_COMPARE(Form1->size(), size);
    if (area.width() >= 786 && area.height() >= 648)
        QTRY_COMPARE(frameOnScreen(Form1).size(), QSize(786, 648));
}

void tst_Windows::picturesAtNaturalSize_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("size");
    QTest::newRow("banner") << "Form1"
                            << "Image1" << QSize(780, 288);
    QTest::newRow("logo") << "Form1"
                          << "Image2" << QSize(269, 55);
    QTest::newRow("address") << "Form1"
                             << "Image3" << QSize(567, 76);
    QTest::newRow("interval icon") << "Form2"
                                   << "Image1" << QSize(32, 32);
    QTest::newRow("about logo") << "Form3"
                                << "Image1" << QSize(145, 81);
}

// Each picture at its natural size from the top left corner, never scaled,
// drawn from the variant made for the window's scale.
void tst_Windows::picturesAtNaturalSize()
{
    QFETCH(QString, window);
    QFETCH(QString, picture);
    QFETCH(QSize, size);

    QWidget *designed = programWindow(window);
    auto *label = control<toolkit::Picture>(designed, picture.toLatin1().constData());
    const qreal scale = designed->devicePixelRatio();
    QCOMPARE(label->pixmap().devicePixelRatio(), scale);
    QCOMPARE(label->pixmap().size(), (QSizeF(size) * scale).toSize());
    QCOMPARE(label->pixmap().deviceIndependentSize().toSize(), size);
    QVERIFY(!label->hasScaledContents());
    QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

// On the desktop CYCLARA_TEST_DESKTOP names (see ArrangedDesktop), made
// before the program connects to the display.
int main(int argc, char *argv[])
{
    QTEST_SET_MAIN_SOURCE_PATH
    const ArrangedDesktop desktop(qgetenv("CYCLARA_TEST_DESKTOP"));
    desktopProblem = desktop.problem();
    return runTestSuite<tst_Windows>(argc, argv);
}
#include "tst_windows.moc"
