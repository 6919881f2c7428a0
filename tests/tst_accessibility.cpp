#include "Controls.h"
#include "Forbidden.h"
#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "Unit1.h"
#include "WaitInLoop.h"
#include "toolkit/browser/WebBrowser.h"

#include <QAccessible>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <functional>

// What a screen reader and a keyboard-only user meet.
class tst_Accessibility final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }

    void controlsAreNamedAndDescribed_data();
    void controlsAreNamedAndDescribed();
    void menusOpenByTheirAccessKeys_data();
    void menusOpenByTheirAccessKeys();
    void pagesCostNothingWithoutAReader();

private:
    ProgramFixture m_program;
};

void tst_Accessibility::controlsAreNamedAndDescribed_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    const auto row = [](const char *window, const char *control, const char *name) {
        QTest::addRow("%s %s", window, control)
                << QString::fromLatin1(window) << QString::fromLatin1(control)
                << QString::fromLatin1(name);
    };
    row("Form1", "Button2", "Add");
    row("Form1", "Button3", "Delete");
    row("Form1", "ListBox1", "Surf list");
    row("Form1", "Button5", "Save");
    row("Form1", "Button6", "Load");
    row("Form1", "ProgressBar1", "Visit progress");
    row("Form1", "Button4", "Stop");
    row("Form1", "Button1", "Go");
    row("Form1", "GroupBox1", "Browser");
    row("Form1", "WebBrowser1", "Browser");
    row("Form1", "Image1", "Cyclara banner");
    row("Form1", "Image2", "Cyclara logo");
    row("Form1", "Image3", "Cyclara web address");
    row("Form2", "TrackBar1", "Interval in seconds");
    row("Form2", "Edit1", "Interval");
    row("Form2", "Button1", "ok");
    row("Form2", "Image1", "Interval");
    row("Form3", "Button1", "Ok");
    row("Form3", "Image1", "Cyclara logo");
    row("Form3", "Label2", "Version 1.0 - built 12/7/2005");
}

void tst_Accessibility::controlsAreNamedAndDescribed()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);

    auto *widget = programWindow(window)->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    if (!qobject_cast<QLabel *>(widget) || control.startsWith(QLatin1String("Image")))
        QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), "no description");
}

void tst_Accessibility::menusOpenByTheirAccessKeys_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<char>("menuKey");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("File") << "File1" << 'F'
                          << QStringList{"&Save Surflist", "&Load Surflist", "", "&Exit"};
    QTest::newRow("Surf") << "Surf1" << 'S' << QStringList{"&Change Interval", "&Go"};
    QTest::newRow("Help") << "Help1" << 'H' << QStringList{"&About"};
}

void tst_Accessibility::menusOpenByTheirAccessKeys()
{
    QFETCH(QString, menu);
    QFETCH(char, menuKey);
    QFETCH(QStringList, entries);

    // The menu bar's access keys reach the active window only.
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::Activation);
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QTest::keyClick(Form1, menuKey, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(popup);
    QCOMPARE(popup->objectName(), menu);
    QStringList seen;
    for (QAction *entry : popup->actions())
        seen << entry->text();
    QCOMPARE(seen, entries);
    QTest::keyClick(popup, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

// No assistive technology is active here. The engine is told to build the
// pages' accessibility tree, and builds it only while one is: a program
// with no reader pays nothing for it (tst_screenreader reads the same page
// with one).
void tst_Accessibility::pagesCostNothingWithoutAReader()
{
    QVERIFY(!QAccessible::isActive());
    QVERIFY(waitForStartPage());
    // With an assistive technology active, the page's heading is there a
    // tenth of a second after the page has loaded.
    runEventsFor(1000);
    QStringList headings;
    const std::function<void(QAccessibleInterface *, int)> walk
            = [&](QAccessibleInterface *node, int depth) {
                  if (!node || depth > 12)
                      return;
                  if (node->role() == QAccessible::Heading)
                      headings << node->text(QAccessible::Name);
                  for (int i = 0; i < node->childCount(); ++i)
                      walk(node->child(i), depth + 1);
              };
    walk(QAccessible::queryAccessibleInterface(browser()), 0);
    QCOMPARE(headings, QStringList());
}

CYCLARA_TEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
