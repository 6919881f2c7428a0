#pragma once

#include "ProgramRun.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

class QPushButton;

namespace toolkit {
class ListBox;
class ProgressBar;
class WebBrowser;
} // namespace toolkit

// One of the program's windows by its name: "Form1", "Form2" or "Form3";
// fails the test on any other name.
QWidget *programWindow(const QString &name);

// Where a shown top-level window is on screen, frame included, as the user
// sees it. Through X11 it is read from the X server and the frame the window
// manager publishes, as any other client sees it: Qt's own idea of where
// its window is comes only from what the window manager tells it, and can
// be stale. Elsewhere, and until the window manager has framed the window,
// it is Qt's idea, asked afresh of the platform window.
QRect frameOnScreen(const QWidget *window);

// Whether a window the test held on to still exists once the deletions its
// commands left pending have run. A deleted window's global pointer would
// still compare equal to the one taken before.
template <typename T>
bool stillExists(const QPointer<T> &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !window.isNull();
}

// Stands in for a missing control, so that the test that asked for it
// fails and goes on to its end harmlessly instead of crashing: it is in no
// window and nothing looks at it.
template <typename T>
T *missingControl()
{
    static T *const standIn = new T;
    return standIn;
}

// A child control of a window by its name; fails the test it is in when
// there is none. Outside a test nothing can go on without it.
template <typename T>
T *control(QObject *window, const char *name)
{
    if (T *found = window->findChild<T *>(QString::fromLatin1(name)))
        return found;
    if (!QTest::currentTestFunction())
        abandonRun(QStringLiteral("no control %1").arg(QLatin1String(name)));
    QTest::qFail(qPrintable(QStringLiteral("no control %1 in %2")
                                    .arg(QLatin1String(name), window->objectName())),
                 __FILE__, __LINE__);
    return missingControl<T>();
}

// The main window's controls a user works and watches.
toolkit::ListBox *listBox();
toolkit::WebBrowser *browser();
toolkit::ProgressBar *progressBar();
QPushButton *button(const char *name);
