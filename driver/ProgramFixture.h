#pragma once

#include "ProgramRun.h"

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
