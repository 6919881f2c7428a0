#include "Controls.h"
#include "ProgramFixture.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "toolkit/widgets/Picture.h"

#include <QTest>

// Run at a scale factor of 2: the windows keep their layout in logical
// pixels and every picture is drawn from its sharp variant.
class tst_HiDpi final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }

    void windowsKeepTheirLayout();
    void picturesAreSharp_data();
    void picturesAreSharp();

private:
    ProgramFixture m_program;
};

void tst_HiDpi::windowsKeepTheirLayout()
{
    QCOMPARE(Form1->devicePixelRatio(), 2.0);
    // The outer size is fitted once the window manager has framed the
    // window, which may come after the window is first shown.
    QTRY_COMPARE(Form1->frameGeometry().size(), QSize(786, 648));
    QCOMPARE(Form1->findChild<QWidget *>("ListBox1")->geometry(), QRect(303, 183, 194, 106));
    QCOMPARE(Form1->findChild<QWidget *>("WebBrowser1")->geometry(), QRect(8, 19, 617, 174));
    QCOMPARE(Form2->size(), QSize(353, 179));
    QCOMPARE(Form3->size(), QSize(402, 174));
}

void tst_HiDpi::picturesAreSharp_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("size");
    QTest::newRow("banner") << "Form1"
                            << "Image1" << QSize(780, 288);
    QTest::newRow("logo") << "Form1"
                          << "Image2" << QSize(269, 55);
    QTest::newRow("address") << "Form1"
                             << "Image3" << QSize(567, 76);
    QTest::newRow("interval icon") << "Form2"
                                   << "Image1" << QSize(32, 32);
    QTest::newRow("about logo") << "Form3"
                                << "Image1" << QSize(145, 81);
}

void tst_HiDpi::picturesAreSharp()
{
    QFETCH(QString, window);
    QFETCH(QString, picture);
    QFETCH(QSize, size);

    auto *label = programWindow(window)->findChild<toolkit::Picture *>(picture);
    QVERIFY(label);
    QCOMPARE(label->pixmap().devicePixelRatio(), 2.0);
    QCOMPARE(label->pixmap().size(), size * 2);
    QCOMPARE(label->pixmap().deviceIndependentSize().toSize(), size);
}

CYCLARA_TEST_MAIN(tst_HiDpi)
#include "tst_hidpi.moc"
