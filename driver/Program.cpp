/*
 * Drives the program through the driver's free functions and ends the process when a step it
 * checks fails, so callers get no error to handle. The constructor waits for the window and the
 * start page, so the later calls find a program that is ready. The start page is noticed only
 * through the connection runWithProgram() makes, so a Program must be made inside the work given
 * to it.
 */
#include "Program.h"

#include "Controls.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "UserInput.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

// Runs the command of `button`, which opens a file dialog, and answers it
// with `fileName`, or cancels it when that is empty.
void useFileDialog(const char *name, const QString &fileName,
                   const std::function<void()> &confirming)
{
    const FileDialogSeen seen = useFileDialog([name] { click(name); }, fileName, confirming);
    const QString command = button(name)->text();
    // Reports are looked at first, as their text tells more than a missing dialog would.
    // abandonRun() ends the process, so nothing after it runs.
    if (!seen.reports.isEmpty())
        abandonRun(QStringLiteral("%1 showed \"%2\"")
                           .arg(command, seen.reports.join(QLatin1Char(' '))));
    if (!seen.shown)
        abandonRun(QStringLiteral("%1 showed no file dialog").arg(command));
}

} // namespace

Program::Program()
{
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
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::listBox();
}

toolkit::WebBrowser *Program::browser() const
{
    return ::browser();
}

QPushButton *Program::button(const char *name) const
{
    return ::button(name);
}

void Program::click(const char *name) const
{
    ::click(name);
}

void Program::clickRow(int row) const
{
    ::clickRow(row);
}

void Program::load(const QString &fileName, const std::function<void()> &confirming) const
{
    useFileDialog("Button6", fileName, confirming);
}

void Program::save(const QString &fileName, const std::function<void()> &confirming) const
{
    useFileDialog("Button5", fileName, confirming);
}

void Program::loadAddresses(const QStringList &addresses) const
{
    if (!::loadAddresses(addresses))
        abandonRun(QStringLiteral("Load gave %1 entries of %2")
                           .arg(listBox()->count())
                           .arg(addresses.size()));
}

void Program::setVisitInterval(int intervalMs) const
{
    if (intervalMs != 1000) {
        // The value goes straight to the timer, so it must not be negative: the cast would turn it
        // into a huge interval.
        visitTimer()->setInterval(unsigned(intervalMs));
        return;
    }
    control<QAction>(mainWindow(), "ChangeInterval1")->trigger();
    // Home moves the slider to its lowest value, which must stand for 1 s; the check below ends
    // the run if the timer got anything else, such as 2000 ms.
    QTest::keyClick(control<QSlider>(intervalWindow(), "TrackBar1"), Qt::Key_Home);
    QTest::mouseClick(control<QPushButton>(intervalWindow(), "Button1"), Qt::LeftButton);
    if (visitTimer()->interval() != 1000)
        abandonRun(QStringLiteral("the interval window set %1 ms").arg(visitTimer()->interval()));
}

toolkit::Timer *Program::secondsTimer() const
{
    return ::secondsTimer();
}

void Program::showProgress(int percent) const
{
    setProgress(percent);
}
