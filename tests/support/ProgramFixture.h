#pragma once

#include "Startup.h"

#include <QWidget>
#include <functional>
#include <optional>

// The program as main() builds it: application settings and the three
// windows, the main one shown and exposed.
class ProgramFixture final
{
public:
    void start();
    void stop();

private:
    std::optional<ProgramWindows> m_windows;
};

// A child control of a window by its name; fails the test when missing.
template <typename T>
T *control(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Runs a real event loop until `done` holds or the time is up. QTest's own
// waits nap between rounds, which slows the browser's work to a crawl.
bool waitInLoop(const std::function<bool()> &done, int timeoutMs = 10000);

// Compares a control of a window with its row of the designed layout: its
// class, the parent it sits in, its geometry and its caption (a button's or
// label's text, a group box's title). A label with text may be wider than
// designed, as labels grow to their text.
void compareControl(QWidget *window, const QString &name, const QString &kind,
                    const QString &parent, const QRect &geometry, const QString &caption);
