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
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>

// Qt's hooks for tools that follow every object (qhooks_p.h).
QT_BEGIN_NAMESPACE
extern Q_CORE_EXPORT quintptr qtHookData[];
QT_END_NAMESPACE

namespace {

// At its start the program looks among the objects Qt makes for its
// accessibility bridge, while Qt's D-Bus thread may delete some of them
// (the watcher of a call it has answered). Here an object made at that
// moment is deleted by another thread while the program looks at another
// one; the deletion must wait until the program has looked at them all.
namespace lookup {

constexpr int AddQObject = 3;

std::atomic<bool> deleting{false};
std::atomic<bool> deleted{false};
bool seen = false;
bool deletedWhileLooking = false;
std::thread deleter;

// Its own memory stays, so that a program that reads it once deleted
// most likely fails the case rather than crashing.
class Deleted final : public QObject
{
public:
    static void *operator new(std::size_t);
    static void operator delete(void *) { }
};
alignas(Deleted) unsigned char deletedStorage[sizeof(Deleted)];
void *Deleted::operator new(std::size_t)
{
    return deletedStorage;
}

// When the program asks what it is, another thread deletes `other`; it
// waits a moment for that to have happened.
class Looked final : public QObject
{
public:
    explicit Looked(Deleted *other) : m_other(other) { }
    const QMetaObject *metaObject() const override
    {
        if (m_other) {
            deleter = std::thread([other = std::exchange(m_other, nullptr)] {
                deleting = true;
                delete other;
                deleted = true;
            });
            while (!deleting)
                std::this_thread::yield();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!deleted && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            deletedWhileLooking = deleted;
        }
        return QObject::metaObject();
    }

private:
    mutable Deleted *m_other;
};

// Called for every new object; through another hook only while the
// program looks, where it makes the two objects once.
void objectMade(QObject *)
{
    if (seen
        || QT_PREPEND_NAMESPACE(qtHookData)[AddQObject] == reinterpret_cast<quintptr>(&objectMade)
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    seen = true;
    new Looked(new Deleted);
}

void watch()
{
    QT_PREPEND_NAMESPACE(qtHookData)[AddQObject] = reinterpret_cast<quintptr>(&objectMade);
}

} // namespace lookup

} // namespace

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
    void startLooksOnlyAtObjectsStillThere();

private:
    ProgramFixture m_program;
};

void tst_Accessibility::controlsAreNamedAndDescribed_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    // The row's tag joins window and control, as in "Form1 Button2", since control names such as
    // Button1 recur between windows.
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

    // Looked up directly and not by control(), which would abort the whole run: a missing control
    // fails just its own row.
    auto *widget = programWindow(window)->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    // A label that is not an image is let off the description: Label2 of Form3 is checked by name
    // alone, Image1 by both.
    if (!qobject_cast<QLabel *>(widget) || control.startsWith(QLatin1String("Image")))
        QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), "no description");
}

void tst_Accessibility::menusOpenByTheirAccessKeys_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<char>("menuKey");
    QTest::addColumn<QStringList>("entries");
    // Entries are compared with their ampersands, so a changed access key fails the row too.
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
    // The popup may come only after more events have run, so it is polled for.
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(popup);
    // Some popup being open is not enough: it has to be the menu this key belongs to.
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

void tst_Accessibility::startLooksOnlyAtObjectsStillThere()
{
    if (!lookup::seen)
        QSKIP("This Qt follows the accessibility switch itself: the program looks for nothing.");
    lookup::deleter.join();
    QVERIFY(lookup::deleted);
    QVERIFY2(!lookup::deletedWhileLooking,
             "an object was deleted by another thread while the program was looking at the objects "
             "made with it");
}

int main(int argc, char *argv[])
{
    QTEST_SET_MAIN_SOURCE_PATH
    lookup::watch();
    return runTestSuite<tst_Accessibility>(argc, argv);
}
#include "tst_accessibility.moc"
