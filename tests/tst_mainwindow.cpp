#include "Controls.h"
#include "Forbidden.h"
#include "LoopbackServer.h"
#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "toolkit/app/Error.h"
#include "toolkit/app/ErrorReport.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/widgets/ProgressBar.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// A command that fails, wired the way the windows wire theirs.
class FailingCommands final : public QObject
{
    Q_OBJECT
public:
    int runs = 0;
    void fail()
    {
        ++runs;
        throw toolkit::Error(QStringLiteral("Disk not ready"));
    }
};

// Runs the application's event loop as main() does, does `action` from
// inside it and returns the loop's exit code, or 1 when it did not end
// within 5 s. The suite goes on after the loop has ended, so the
// application's signals are held meanwhile: in Qt 6.11 every end of a
// loop begun with exec() announces the application's end (aboutToQuit),
// on which the browser engine tears itself down, and a second teardown
// in the same process crashes.
int runEventLoopAndThen(const std::function<void()> &action)
{
    QTimer::singleShot(0, Form1, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    const QSignalBlocker applicationEndNotAnnounced(QCoreApplication::instance());
    return QApplication::exec();
}

// The windows activated while this lives, in order.
class ActivationLog final : public QObject
{
public:
    ActivationLog() { QCoreApplication::instance()->installEventFilter(this); }
    const QStringList &windows() const { return m_windows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            m_windows << watched->objectName();
        return false;
    }

private:
    QStringList m_windows;
};

QWidget *client()
{
    return Form1->centralWidget();
}

// Whether what the user types goes to `window`: Qt counts a tool window
// active while its parent is.
bool hasTheKeyboard(const QWidget *window)
{
    return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle();
}

} // namespace

class tst_MainWindow final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }

    void startsInItsDesignedState();
    void picturesLieBeneath_data();
    void picturesLieBeneath();
    void tabOrder();
    void menu();
    void opensTheStartPageFromItsOwnFolder();

    void reportPeriod_data();
    void reportPeriod();
    void errorsReachTheReport();

    void showsSecondaryWindowsOnce();
    void exitEndsTheEventLoopWithoutClosing();
    void closingTheMainWindowEndsTheEventLoop();

private:
    ProgramFixture m_program;
};

void tst_MainWindow::startsInItsDesignedState()
{
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Cyclara"));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Cyclara"));
    // What the user sees, frame included, once the window manager has framed
    // the window and it has been fitted.
    QTRY_COMPARE(frameOnScreen(Form1).size(), QSize(786, 648));
    QVERIFY(Form1->maximumSize().width() > 786); // sizeable
    QCOMPARE(Form1->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(Form1->font().pixelSize(), 11);
    QCOMPARE(Form1->font().family(), QStringLiteral("MS Sans Serif"));
    // The program's icon in every size it is drawn in, the small one with
    // a drawing of its own included.
    const QList<QSize> iconSizes = Form1->windowIcon().availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QVERIFY2(iconSizes.contains(QSize(size, size)), qPrintable(QString::number(size)));

    // Every control fits the client area below the menu bar.
    QVERIFY(client()->geometry().top() >= Form1->menuBar()->geometry().bottom());
    QVERIFY(client()->width() >= 777);
    QVERIFY(client()->height() >= 593);

    QCOMPARE(listBox()->count(), 0);
    QCOMPARE(listBox()->itemIndex(), -1);
    QCOMPARE(progressBar()->position(), 0);
    QVERIFY(!visitTimer()->enabled());
    QVERIFY(!secondsTimer()->enabled());
    QCOMPARE(visitTimer()->interval(), 35000u);
    QCOMPARE(secondsTimer()->interval(), 1000u);
    QVERIFY(Form2 && !Form2->isVisible());
    QVERIFY(Form3 && !Form3->isVisible());

    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::Activation);
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>(Form1, "Button2"));
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::Placement);
    QTRY_COMPARE(frameOnScreen(Form1).topLeft(), QPoint(192, 114));
}

void tst_MainWindow::picturesLieBeneath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QStringList>("picturesAbove"); // the pictures painted over it
    QTest::newRow("banner") << QStringLiteral("Image1") << QSize(780, 288) << QStringList{"Image2"};
    QTest::newRow("logo") << QStringLiteral("Image2") << QSize(269, 55) << QStringList{};
    QTest::newRow("address") << QStringLiteral("Image3") << QSize(567, 76) << QStringList{};
}

void tst_MainWindow::picturesLieBeneath()
{
    QFETCH(QString, name);
    QFETCH(QStringList, picturesAbove);

    auto *picture = control<QLabel>(Form1, name.toLatin1().constData());
    // Children paint in creation order: only pictures come before this one,
    // and those painted over it come after.
    const QObjectList children = client()->children();
    const qsizetype at = children.indexOf(picture);
    for (qsizetype i = 0; i < at; ++i)
        QVERIFY2(children.at(i)->objectName().startsWith(QLatin1String("Image")),
                 qPrintable(children.at(i)->objectName()));
    for (const QString &above : picturesAbove)
        QVERIFY(at < children.indexOf(control<QObject>(Form1, above.toLatin1().constData())));
}

void tst_MainWindow::tabOrder()
{
    const QStringList expected{"Button2", "Button3", "ListBox1", "Button5",
                               "Button6", "Button4", "Button1",  "WebBrowser1"};
    QStringList order;
    QWidget *widget = control<QWidget>(Form1, "Button2");
    do {
        if (expected.contains(widget->objectName()) && !order.contains(widget->objectName()))
            order << widget->objectName();
        else if (widget->focusPolicy() & Qt::TabFocus)
            QVERIFY2(!widget->objectName().startsWith(QLatin1String("ProgressBar"))
                             && !widget->objectName().startsWith(QLatin1String("GroupBox")),
                     qPrintable(widget->objectName()));
        widget = widget->nextInFocusChain();
    } while (widget != control<QWidget>(Form1, "Button2"));
    QCOMPARE(order, expected);
}

void tst_MainWindow::menu()
{
    QStringList seen;
    for (QAction *menuAction : Form1->menuBar()->actions()) {
        seen << menuAction->text();
        for (QAction *entry : menuAction->menu()->actions())
            seen << QStringLiteral("  ")
                            + (entry->isSeparator()
                                       ? QStringLiteral("-")
                                       : entry->objectName() + QLatin1Char('=') + entry->text());
    }
    QCOMPARE(seen,
             (QStringList{"&File", "  SaveSurflist1=&Save Surflist",
                          "  LoadSurflist1=&Load Surflist", "  -", "  Exit2=&Exit", "&Surf",
                          "  ChangeInterval1=&Change Interval", "  Go1=&Go", "&Help",
                          "  About1=&About"}));
    QCOMPARE(Form1->menuBar()->objectName(), QStringLiteral("MainMenu1"));
    for (QAction *menuAction : Form1->menuBar()->actions())
        for (QAction *entry : menuAction->menu()->actions())
            QVERIFY2(entry->shortcut().isEmpty(), qPrintable(entry->objectName()));
}

void tst_MainWindow::opensTheStartPageFromItsOwnFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    QCOMPARE(QDir::currentPath() + QLatin1Char('/'), folder);
    QCOMPARE(initialFolder(QStringLiteral("OpenDialog1")), QCoreApplication::applicationDirPath());
    QCOMPARE(initialFolder(QStringLiteral("SaveDialog1")), QCoreApplication::applicationDirPath());

    QCOMPARE(browser()->url(), QUrl::fromLocalFile(folder + QStringLiteral("index.html")));
    QTRY_VERIFY_WITH_TIMEOUT(browser()->title().contains(QLatin1String("Cyclara")), 20000);
}

void tst_MainWindow::reportPeriod_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "abc"
                            << "abc.";
    QTest::newRow("digit") << "1"
                           << "1.";
    QTest::newRow("closing parenthesis") << "x)"
                                         << "x)";
    QTest::newRow("period") << "a."
                            << "a.";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("accented letter") << QStringLiteral("caf\u00e9") << QStringLiteral("caf\u00e9.");
    QTest::newRow("hyphen, below the period") << "a-"
                                              << "a-";
    QTest::newRow("slash, above the period") << "a/"
                                             << "a/.";
    QTest::newRow("exclamation mark") << "a!"
                                      << "a!";
}

void tst_MainWindow::reportPeriod()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(toolkit::withReportPeriod(message), shown);
}

void tst_MainWindow::errorsReachTheReport()
{
    FailingCommands commands;
    QPushButton button(QStringLiteral("fail"));
    toolkit::connectReported(&button, &QPushButton::clicked, &commands, &FailingCommands::fail);
    toolkit::Timer timer(50, nullptr);
    toolkit::connectReported(&timer, &toolkit::Timer::tick, &commands, &FailingCommands::fail);

    ModalCatcher catcher([](QWidget *box) { QTest::keyClick(box, Qt::Key_Return); });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(commands.runs, 1);
    QCOMPARE(catcher.boxes().size(), 1);
    QCOMPARE(catcher.boxes().first(),
             ModalCatcher::Box::programMessage(QStringLiteral("Disk not ready."),
                                               QMessageBox::Critical));

    // The program still answers, and a failing tick leaves its timer running.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(commands.runs, 2);
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(commands.runs >= 4, 5000);
    QVERIFY(timer.enabled());
    timer.setEnabled(false);
    QCOMPARE(catcher.boxes().last().text, QStringLiteral("Disk not ready."));
}

void tst_MainWindow::showsSecondaryWindowsOnce()
{
    auto *changeInterval = control<QAction>(Form1, "ChangeInterval1");
    changeInterval->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ToolWindowActivation);
    QTRY_VERIFY(hasTheKeyboard(Form2));

    // A second request leaves the visible window as it is, not activated:
    // the window system answers requests in order, so an activation asked
    // now would come before that of the window shown next. How many
    // activations come with that window is the window manager's affair:
    // one may hand the focus to the new window, back to the main window and
    // to the new one again as it maps it. The interval window is never
    // among them.
    Form1->activateWindow();
    QTRY_VERIFY(hasTheKeyboard(Form1));
    const ActivationLog activations;
    changeInterval->trigger();
    QVERIFY(hasTheKeyboard(Form1));
    QCOMPARE(QApplication::topLevelWidgets().count(Form2), 1);

    control<QAction>(Form1, "About1")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form3));
    QTRY_VERIFY(hasTheKeyboard(Form3));
    QVERIFY2(activations.windows().contains(QStringLiteral("Form3"))
                     && !activations.windows().contains(QStringLiteral("Form2")),
             qPrintable(activations.windows().join(QStringLiteral(", "))));
    QVERIFY(Form1->isVisible() && Form1->isEnabled());
}

void tst_MainWindow::exitEndsTheEventLoopWithoutClosing()
{
    QCOMPARE(runEventLoopAndThen([] { control<QAction>(Form1, "Exit2")->trigger(); }), 0);
    // No close notification reached the window: it is still on screen.
    QVERIFY(Form1->isVisible());
}

void tst_MainWindow::closingTheMainWindowEndsTheEventLoop()
{
    Form2->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    QCOMPARE(runEventLoopAndThen([] { Form1->close(); }), 0);
    QVERIFY(!Form1->isVisible());
}

CYCLARA_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
