#include "Controls.h"
#include "Forbidden.h"
#include "ProgramFixture.h"
#include "Unit1.h"
#include "Unit3.h"
#include "WaitInLoop.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

// Opens the window the way the user does, through the main menu.
void chooseAbout()
{
    control<QAction>(Form1, "About1")->trigger();
    // A window closed through the platform is made anew, and the window
    // manager may be slow to map it again on a busy machine.
    QVERIFY(QTest::qWaitForWindowExposed(Form3, 15000));
}

// How the user puts the window away.
enum class Hiding { ClickOk, SpaceOnOk, CloseButton };

} // namespace

Q_DECLARE_METATYPE(Hiding)

class tst_AboutWindow final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }

    void textsAreShownWhole_data();
    void textsAreShownWhole();
    void webAddressIsNoLink();
    void hiding_data();
    void hiding();

private:
    ProgramFixture m_program;
};

void tst_AboutWindow::textsAreShownWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("product name") << "Label1";
    QTest::newRow("version") << "Label2";
    QTest::newRow("first line of the notice") << "Label3";
    QTest::newRow("second line of the notice") << "Label8";
    QTest::newRow("web address") << "Label9";
}

void tst_AboutWindow::textsAreShownWhole()
{
    QFETCH(QString, name);
    auto *label = control<QLabel>(Form3, name.toLatin1().constData());
    const int width = label->fontMetrics().horizontalAdvance(label->text());
    QVERIFY2(width <= label->width(), qPrintable(QString::number(width)));
}

void tst_AboutWindow::webAddressIsNoLink()
{
    chooseAbout();
    auto *address = control<QLabel>(Form3, "Label9");
    QCOMPARE(address->textFormat(), Qt::PlainText);
    QVERIFY(!address->openExternalLinks());
    QSignalSpy links(address, &QLabel::linkActivated);
    const QList<QWidget *> windowsBefore = QApplication::topLevelWidgets();

    QTest::mouseClick(address, Qt::LeftButton);
    QCOMPARE(links.count(), 0);
    QVERIFY(Form3->isVisible());
    QCOMPARE(QApplication::topLevelWidgets(), windowsBefore);
}

void tst_AboutWindow::hiding_data()
{
    QTest::addColumn<Hiding>("how");
    QTest::newRow("clicking Ok") << Hiding::ClickOk;
    QTest::newRow("space on the focused Ok") << Hiding::SpaceOnOk;
    QTest::newRow("close button") << Hiding::CloseButton;
}

void tst_AboutWindow::hiding()
{
    QFETCH(Hiding, how);
    Form3->hide();
    // The window manager may pass over one activation request that comes
    // as a window goes away; asked again, it activates the main window. An
    // active window is not asked: the request itself can take focus away.
    QVERIFY(waitInLoop(
            [] {
                if (Form1->isActiveWindow())
                    return true;
                Form1->activateWindow();
                return false;
            },
            5000));
    chooseAbout();
    QTRY_VERIFY(Form3->isActiveWindow());
    auto *ok = control<QPushButton>(Form3, "Button1");
    const QPointer<TForm3> before = Form3;

    switch (how) {
    case Hiding::ClickOk:
        QTest::mouseClick(ok, Qt::LeftButton);
        break;
    case Hiding::SpaceOnOk:
        // A tool window counts as active while the main window is, so the
        // keyboard focus itself is waited for: a Wayland compositor hands it
        // over in its own time.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), ok, 10000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        break;
    case Hiding::CloseButton:
        // What the caption button sends: a close request through the platform.
        QVERIFY(Form3->windowHandle()->close());
        break;
    }
    QVERIFY(!Form3->isVisible());
    QVERIFY(stillExists(before));
    QCOMPARE(Form3, before.data());
    QVERIFY(Form1->isVisible());

    // Shown again in the same place, once the window manager has framed it.
    chooseAbout();
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ToolWindowPlacement);
    QTRY_COMPARE(Form3->frameGeometry().topLeft(), QPoint(192, 114));
}

CYCLARA_TEST_MAIN(tst_AboutWindow)
#include "tst_aboutwindow.moc"
