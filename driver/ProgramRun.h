#pragma once

#include "Startup.h"

#include <QString>
#include <QTest>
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

// Ends a run of the program driven outside a test (a benchmark, the
// screenshot tool) with a message, when something it relies on failed.
[[noreturn]] void abandonRun(const QString &why);
