/*
 * Checks the About window: its texts fit their labels, and its web address is plain text that does
 * nothing when clicked. The program is started once for the whole suite, and both tests look at
 * the same window. The text check measures the labels without opening the window, while the
 * address check opens it through the menu first, as it needs something to click.
 */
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

} // namespace

class tst_AboutWindow final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }

    void textsAreShownWhole_data();
    void textsAreShownWhole();
    void webAddressIsNoLink();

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
    // Measured in the label's own font: text 81 pixels wide fails in a label 80 wide, and the
    // message gives the width needed.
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
    // Compared again after the click, so a window of the program's own opened by it would show up.
    const QList<QWidget *> windowsBefore = QApplication::topLevelWidgets();

    QTest::mouseClick(address, Qt::LeftButton);
    QCOMPARE(links.count(), 0);
    QVERIFY(Form3->isVisible());
    QCOMPARE(QApplication::topLevelWidgets(), windowsBefore);
}

CYCLARA_TEST_MAIN(tst_AboutWindow)
#include "tst_aboutwindow.moc"
