#include "ProgramFixture.h"

#include "Controls.h"
#include "Forbidden.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "UserInput.h"

void ProgramFixture::reset()
{
    click("Button4");
    setSurfList({});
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
