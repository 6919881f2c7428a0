#pragma once

#include "Startup.h"
#include "WaitInLoop.h"

#include <QPointer>
#include <QTest>
#include <QWidget>
#include <functional>

// The program as its users start it, for the code that drives it: the test
// suites, the benchmarks and the screenshot tool. Each one's main goes
// through runWithProgram, so that they all run the program's own start-up.

// Runs the program through runProgram and `work` once its windows are built
// and the main one shown, before the event loop starts; then ends the
// program. Returns work's status, or the program's own when start-up failed.
int runWithProgram(int &argc, char **argv, const std::function<int()> &work);

// Adds Chromium flags to those the browser's environment gives, before the
// browser starts.
void addChromiumFlags(const char *flags);

// A suite's own Chromium flags, built in by cyclara_add_test.
#ifndef CYCLARA_SUITE_CHROMIUM_FLAGS
#define CYCLARA_SUITE_CHROMIUM_FLAGS ""
#endif

// Runs a test suite inside the program, with its windows built by
// runProgram, and returns the suite's status. Sets what QTEST_MAIN sets,
// and the suite's own Chromium flags.
template <typename TestObject>
int runTestSuite(int &argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    addChromiumFlags(CYCLARA_SUITE_CHROMIUM_FLAGS);
    return runWithProgram(argc, argv, [&argc, argv] {
        TestObject suite;
        return QTest::qExec(&suite, argc, argv);
    });
}

// A suite's main, in place of QTEST_MAIN.
#define CYCLARA_TEST_MAIN(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        QTEST_SET_MAIN_SOURCE_PATH \
        return runTestSuite<TestObject>(argc, argv); \
    }

// Waits until the start page has loaded, which the windows asked for while
// they were built; false when it did not within the time.
bool waitForStartPage(int timeoutMs = 30000);

// What a suite does in initTestCase: the program on screen, ready for it.
class ProgramFixture final
{
public:
    // Waits until the main window is on screen and active. Fails the test
    // when the suite's main did not build the windows (CYCLARA_TEST_MAIN).
    void start();
    // Puts the program back between a suite's cases, as the user would find
    // it after Stop on an emptied list: surfing stopped with the Stop button,
    // the surf list empty. What a suite changes beyond that it puts back itself.
    void reset();
};

// What a Wayland client may not do and a test may need. The compositor
// alone places a client's windows, and tells it nothing of where; it
// activates a window only on the user's own input, so a window cannot
// activate itself, nor take back a minimized one; and a client cannot
// read the screen nor see another client's windows. Through XWayland the
// screen stays unreadable too, and weston's X window manager places and
// activates tool windows as it likes, ignoring the position asked and
// telling the client nothing of where it put them.
enum class Forbidden {
    Placement,
    ToolWindowPlacement,
    Activation,
    ToolWindowActivation,
    Restoring,
    ScreenReading,
    OthersWindows
};

// Why the window system the program runs on forbids `what`, for QSKIP;
// null where it allows it.
const char *forbiddenBecause(Forbidden what);

// Skips the rest of the test where the window system forbids `what`; the
// checks before it have run.
#define CYCLARA_SKIP_IF_FORBIDDEN(what) \
    do { \
        if (const char *reason = forbiddenBecause(what)) \
            QSKIP(reason); \
    } while (false)

// One of the program's windows by its name: "Form1", "Form2" or "Form3";
// fails the test on any other name.
QWidget *programWindow(const QString &name);

// Checks that `window` is one of the program's small windows as designed:
// its caption, a fixed client size, a caption bar with a close button only,
// and the shared look (white background, the dialog font).
void compareToolWindow(const QWidget *window, const QString &caption, const QSize &size);

// Whether a window the test held on to still exists once the deletions its
// commands left pending have run. A deleted window's global pointer would
// still compare equal to the one taken before.
template <typename T>
bool stillExists(const QPointer<T> &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !window.isNull();
}

// Stands in for a missing control, so that the test that asked for it
// fails and goes on to its end harmlessly instead of crashing: it is in no
// window and nothing looks at it.
template <typename T>
T *missingControl()
{
    static T *const standIn = new T;
    return standIn;
}

// Ends a run of the program driven outside a test (a benchmark, the
// screenshot tool) with a message, when something it relies on failed.
[[noreturn]] void abandonRun(const QString &why);

// A child control of a window by its name; fails the test it is in when
// there is none. Outside a test nothing can go on without it.
template <typename T>
T *control(QObject *window, const char *name)
{
    if (T *found = window->findChild<T *>(QString::fromLatin1(name)))
        return found;
    if (!QTest::currentTestFunction())
        abandonRun(QStringLiteral("no control %1").arg(QLatin1String(name)));
    QTest::qFail(qPrintable(QStringLiteral("no control %1 in %2")
                                    .arg(QLatin1String(name), window->objectName())),
                 __FILE__, __LINE__);
    return missingControl<T>();
}

// Compares a control of a window with its row of the designed layout: its
// class, the parent it sits in, its geometry and its caption (a button's or
// label's text, a group box's title). A label with text may be wider than
// designed, as labels grow to their text.
void compareControl(QWidget *window, const QString &name, const QString &kind,
                    const QString &parent, const QRect &geometry, const QString &caption);
