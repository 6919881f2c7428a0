#include "ProgramFixture.h"

#include "Unit1.h"

#include <QTest>

void ProgramFixture::start()
{
    setUpApplication();
    m_windows.emplace();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The test display has no window manager to activate a new window.
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void ProgramFixture::stop()
{
    m_windows.reset();
}
