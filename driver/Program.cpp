#include "Program.h"

#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "Unit1.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/widgets/ProgressBar.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

// Runs the command of `button`, which opens a file dialog, and answers it
// with `fileName`, or cancels it when that is empty.
void useFileDialog(QPushButton *button, const QString &fileName,
                   const std::function<void()> &confirming)
{
    ModalCatcher catcher([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            abandonRun(QStringLiteral("%1 showed \"%2\"")
                               .arg(button->text(), box ? box->text() : modal->windowTitle()));
        }
        if (fileName.isEmpty())
            dialog->reject();
        else
            enterFileName(dialog, fileName, confirming);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    if (catcher.dialogsSeen() == 0)
        abandonRun(QStringLiteral("%1 showed no file dialog").arg(button->text()));
}

} // namespace

Program::Program()
{
    if (!m_files.isValid())
        abandonRun(QStringLiteral("no temporary folder: %1").arg(m_files.errorString()));
    if (!Form1 || !QTest::qWaitForWindowExposed(Form1))
        abandonRun(QStringLiteral("the main window was not shown"));
    if (!waitForStartPage())
        abandonRun(QStringLiteral("the start page did not load"));
}

QWidget *Program::mainWindow() const
{
    return programWindow(QStringLiteral("Form1"));
}

QWidget *Program::intervalWindow() const
{
    return programWindow(QStringLiteral("Form2"));
}

QWidget *Program::aboutWindow() const
{
    return programWindow(QStringLiteral("Form3"));
}

toolkit::ListBox *Program::listBox() const
{
    return control<toolkit::ListBox>(mainWindow(), "ListBox1");
}

toolkit::WebBrowser *Program::browser() const
{
    return control<toolkit::WebBrowser>(mainWindow(), "WebBrowser1");
}

QPushButton *Program::button(const char *name) const
{
    return control<QPushButton>(mainWindow(), name);
}

void Program::click(const char *name) const
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

void Program::clickRow(int row) const
{
    toolkit::ListBox *box = listBox();
    const QModelIndex index = box->model()->index(row, 0);
    box->scrollTo(index);
    const QPoint at = box->visualRect(index).center();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, at);
}

void Program::load(const QString &fileName, const std::function<void()> &confirming) const
{
    useFileDialog(button("Button6"), fileName, confirming);
}

void Program::save(const QString &fileName, const std::function<void()> &confirming) const
{
    useFileDialog(button("Button5"), fileName, confirming);
}

void Program::loadAddresses(const QStringList &addresses)
{
    QFile file(m_files.filePath(QStringLiteral("list-%1.txt").arg(++m_listsWritten)));
    if (!file.open(QIODevice::WriteOnly))
        abandonRun(QStringLiteral("cannot write %1").arg(file.fileName()));
    for (const QString &address : addresses)
        file.write(address.toLocal8Bit().append("\r\n"));
    file.close();
    load(file.fileName());
    if (listBox()->count() != addresses.size())
        abandonRun(QStringLiteral("Load gave %1 entries of %2")
                           .arg(listBox()->count())
                           .arg(addresses.size()));
}

void Program::setVisitInterval(int intervalMs) const
{
    if (intervalMs != 1000) {
        Form1->Timer1->setInterval(unsigned(intervalMs));
        return;
    }
    control<QAction>(mainWindow(), "ChangeInterval1")->trigger();
    QTest::keyClick(control<QSlider>(intervalWindow(), "TrackBar1"), Qt::Key_Home);
    QTest::mouseClick(control<QPushButton>(intervalWindow(), "Button1"), Qt::LeftButton);
    if (Form1->Timer1->interval() != 1000)
        abandonRun(QStringLiteral("the interval window set %1 ms").arg(Form1->Timer1->interval()));
}

toolkit::Timer *Program::secondsTimer() const
{
    return Form1->Timer2;
}

void Program::showProgress(int percent) const
{
    control<toolkit::ProgressBar>(mainWindow(), "ProgressBar1")->setPosition(percent);
}
