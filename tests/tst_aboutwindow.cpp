#include "Controls.h"
#include "DesignedLayout.h"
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

    void startsHidden();
    void firstShowingIsWhereDesignedWithOkFocused();
    void windowProperties();
    void controls_data();
    void controls();
    void textsAreShownWhole_data();
    void textsAreShownWhole();
    void logoAtItsNaturalSize();
    void webAddressIsNoLink();
    void hiding_data();
    void hiding();

private:
    ProgramFixture m_program;
};

void tst_AboutWindow::startsHidden()
{
    QVERIFY(QApplication::topLevelWidgets().contains(Form3));
    QVERIFY(!Form3->isVisible());
}

void tst_AboutWindow::firstShowingIsWhereDesignedWithOkFocused()
{
    chooseAbout();
    // Modeless: the main window stays usable beside it.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(Form1->isVisible() && Form1->isEnabled());

    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ToolWindowActivation);
    QTRY_VERIFY(Form3->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(Form3, "Button1"));
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::ToolWindowPlacement);
    QCOMPARE(Form3->frameGeometry().topLeft(), QPoint(192, 114));
}

void tst_AboutWindow::windowProperties()
{
    compareToolWindow(Form3, QStringLiteral("About"), QSize(402, 174));
}

void tst_AboutWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    const auto row = [](const char *name, const char *kind, const char *parent, QRect geometry,
                        const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                            << QString::fromLatin1(parent) << geometry << text;
    };
    row("Button1", "QPushButton", "Form3", {311, 127, 89, 41}, "Ok");
    row("GroupBox1", "QGroupBox", "Form3", {8, 8, 393, 113}, "About");
    row("Image1", "toolkit::Picture", "GroupBox1", {8, 16, 145, 81}, "");
    row("Panel1", "QFrame", "GroupBox1", {152, 16, 233, 89}, "");
    row("Label1", "QLabel", "Panel1", {8, 8, 64, 13}, "Cyclara");
    row("Label2", "QLabel", "Panel1", {8, 24, 136, 13}, "Version 1.0 - built 12/7/2005");
    row("Label3", "QLabel", "Panel1", {8, 40, 209, 13},
        QStringLiteral("\u00a9 2026 The Cyclara developers"));
    row("Label8", "QLabel", "Panel1", {8, 56, 86, 13}, "Made with Qt");
    row("Label9", "QLabel", "Panel1", {8, 72, 130, 13}, "cyclara.example.org");
}

void tst_AboutWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    compareControl(Form3, name, kind, parent, geometry, text);
    if (QTest::currentTestFailed())
        return;
    auto *widget = control<QWidget>(Form3, name.toLatin1().constData());
    if (auto *label = qobject_cast<QLabel *>(widget); label && label->pixmap().isNull()) {
        QCOMPARE(label->font().bold(), name == QLatin1String("Label1"));
        QCOMPARE(label->font().pixelSize(), 11);
    }
    if (name == QLatin1String("Panel1")) {
        QCOMPARE(widget->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(widget->autoFillBackground());
    }
}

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

void tst_AboutWindow::logoAtItsNaturalSize()
{
    auto *picture = control<QLabel>(Form3, "Image1");
    QCOMPARE(picture->pixmap().deviceIndependentSize().toSize(), QSize(145, 81));
    QVERIFY(!picture->hasScaledContents());
    QCOMPARE(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);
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
