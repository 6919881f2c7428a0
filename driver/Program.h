#pragma once

#include "ProgramRun.h"

#include <QString>
#include <QStringList>
#include <functional>

class QPushButton;
class QWidget;

namespace toolkit {
class ListBox;
class Timer;
class WebBrowser;
} // namespace toolkit

// The program as the benchmarks and the screenshot tool drive it, from its
// windows and with a user's input wherever a user has a way: real clicks on
// the buttons, the file dialogs answered by typing a name. What they cannot
// go on without ends the run (abandonRun, ProgramRun.h).
class Program final
{
public:
    // Waits until the main window is shown and its start page loaded.
    Program();

    QWidget *mainWindow() const;
    QWidget *intervalWindow() const;
    QWidget *aboutWindow() const;

    toolkit::ListBox *listBox() const;
    toolkit::WebBrowser *browser() const;
    QPushButton *button(const char *name) const;
    // A real mouse click on a button of the main window.
    void click(const char *name) const;
    // A real mouse click on a row of the surf list, scrolled into view first.
    void clickRow(int row) const;

    // Load and Save with their buttons, the file name typed into the dialog
    // and confirmed with the Enter key; `confirming` runs just before that
    // key. An empty name cancels the dialog. Any other dialog they show,
    // such as an error report, ends the run.
    void load(const QString &fileName, const std::function<void()> &confirming = {}) const;
    void save(const QString &fileName, const std::function<void()> &confirming = {}) const;
    // The surf list as Load leaves it from a file of these addresses.
    void loadAddresses(const QStringList &addresses) const;

    // Sets the visit timer's interval: at 1 s as the user would, with the
    // interval window's slider, and on the visit timer itself otherwise,
    // since the window offers nothing shorter.
    void setVisitInterval(int intervalMs) const;
    // The timer that counts the interval's seconds on the progress bar.
    toolkit::Timer *secondsTimer() const;
    // The progress bar part-way through an interval, as a surfing program
    // shows it, without visiting anything.
    void showProgress(int percent) const;
};
