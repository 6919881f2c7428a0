#pragma once

// How a benchmark drives the process it measures, the program or the bare
// web view beside it, so that every side of every row is driven alike and
// the benchmark takes its readings from outside. One line each way at a
// time, each command answered once it has been carried out:
//
//   the child says  ready SHOWN-NS LOADED-NS   once its window has first been
//                                              exposed and its start page has
//                                              loaded, on the monotonic clock
//   list INTERVAL-MS ADDRESS...  -> done       the surf list and the interval
//   pane                         -> done X Y W H   the pane on the screen
//   go                           -> done       the rotation starts
//   stop                         -> done TICK-NS...   it stops; the seconds
//                                              ticks since go
//   timers                       -> done TIMER...   the timers running on
//                                              the objects of its windows and
//                                              application, CLASS/NAME:MS each
//   visits                       -> done FROM TO RAN WAITED...   for each
//                                              tick of the visit timer since
//                                              go, when its event began and
//                                              when the side's own work on it
//                                              was over, and then how long
//                                              its thread had run and waited
//                                              to run in all, in ns each
//
// The end of its input ends the child, so a benchmark that dies takes its
// children with it. The driver's side is bench::Child (Child.h).

#include "MonotonicClock.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

class ChildSide final : public QObject
{
public:
    // What the side does for each command. One left empty ends the child if
    // it is asked for; `ended` runs at the end of the input, and by default
    // ends the application.
    struct Commands
    {
        std::function<void(int intervalMs, const QStringList &addresses)> list;
        std::function<void()> go;
        std::function<QList<qint64>()> stop;
        std::function<void()> ended = [] { QCoreApplication::exit(0); };
    };

    // Watches `window` for its first exposure and `view`, the pane, for its
    // first page loaded. Both come from the event loop, so this is made
    // before it runs, while the window is being shown.
    ChildSide(QWidget *window, QWebEngineView *view, QObject *parent = nullptr)
        : QObject(parent), m_window(window), m_view(view),
          m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        m_input.setEnabled(false);
        connect(&m_input, &QSocketNotifier::activated, this, [this] { read(); });
        // The window's native window exists only once it is shown, so every
        // event is looked at, not those of one object.
        QCoreApplication::instance()->installEventFilter(this);
        connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (ok && m_loadedNs == 0)
                m_loadedNs = monotonicNs();
            sayReadyWhenDone();
        });
        QTimer::singleShot(60000, this, [this] {
            if (!m_ready)
                fail("the window was not shown with its start page within 60 s");
        });
    }

    // Notes each tick of the timer that visits: as its event comes, before
    // any work of the side's, and once the work connected to it before this
    // call is over, with the thread's own count of the time it has run and
    // waited to run (schedstat). Where the time of a visit's request goes
    // is then split between the timer's own lateness, with whether its
    // thread was busy or waiting for a processor, and what the tick runs.
    void watchVisitTimer(QTimer *timer)
    {
        m_visitTimer = timer;
        timer->installEventFilter(this);
        connect(timer, &QTimer::timeout, this, [this] {
            if (m_visitTicks.size() % 4 != 1)
                return;
            m_visitTicks << monotonicNs();
            qint64 ranNs = 0;
            qint64 waitedNs = 0;
            char text[128] = {};
            const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
            if (file >= 0) {
                if (::read(file, text, sizeof text - 1) > 0) {
                    const QList<QByteArray> fields = QByteArray(text).split(' ');
                    ranNs = fields.value(0).toLongLong();
                    waitedNs = fields.value(1).toLongLong();
                }
                ::close(file);
            }
            m_visitTicks << ranNs << waitedNs;
        });
    }

    // Takes commands from here on: says ready once the window is shown and
    // its start page loaded, then carries out each command as it comes.
    void serve(Commands commands)
    {
        m_commands = std::move(commands);
        m_serving = true;
        sayReadyWhenDone();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_visitTimer && event->type() == QEvent::Timer) {
            if (m_visitTicks.size() % 4 == 0)
                m_visitTicks << monotonicNs();
            return false;
        }
        if (m_shownNs == 0 && event->type() == QEvent::Expose && watched == m_window->windowHandle()
            && m_window->windowHandle()->isExposed()) {
            m_shownNs = monotonicNs();
            QCoreApplication::instance()->removeEventFilter(this);
            sayReadyWhenDone();
        }
        return false;
    }

private:
    [[noreturn]] static void fail(const char *why)
    {
        std::fprintf(stderr, "%s failed: %s\n", program_invocation_short_name, why);
        std::_Exit(1);
    }

    static void say(const QByteArray &line)
    {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    // The timers of every object reachable from the application and its
    // windows. Qt's single-shot timers and the browser engine's own message
    // pump belong to objects of no parent, and are not among them.
    static QList<QByteArray> runningTimers()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        QList<QObject *> pending{QCoreApplication::instance()};
        for (QWidget *widget : QApplication::topLevelWidgets())
            pending << widget;
        for (QWindow *window : QGuiApplication::allWindows())
            pending << window;
        QSet<QObject *> seen;
        QList<QByteArray> timers;
        while (!pending.isEmpty()) {
            QObject *object = pending.takeLast();
            if (!object || seen.contains(object))
                continue;
            seen.insert(object);
            pending << object->children();
            const QByteArray name = QByteArray(object->metaObject()->className()) + '/'
                    + object->objectName().toUtf8().replace(' ', '_') + ':';
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
            auto *timed = qobject_cast<QAbstractEventDispatcherV2 *>(dispatcher);
            if (!timed)
                return {"unknown"};
            for (const auto &timer : timed->timersForObject(object))
                timers << name
                                + QByteArray::number(
                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                                timer.interval)
                                                .count());
#else
            for (const auto &timer : dispatcher->registeredTimers(object))
                timers << name + QByteArray::number(timer.interval);
#endif
        }
        return timers;
    }

    void sayReadyWhenDone()
    {
        if (m_ready || !m_serving || m_shownNs == 0 || m_loadedNs == 0)
            return;
        m_ready = true;
        say("ready " + QByteArray::number(m_shownNs) + ' ' + QByteArray::number(m_loadedNs));
        m_input.setEnabled(true);
    }

    void read()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_input.setEnabled(false);
            m_commands.ended();
            return;
        }
        m_pending.append(buffer, n);
        // A command may run an event loop of its own; the next one waits
        // until it has been answered, as the driver does.
        m_input.setEnabled(false);
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QList<QByteArray> words = m_pending.left(end).split(' ');
            m_pending.remove(0, end + 1);
            carryOut(words);
        }
        m_input.setEnabled(true);
    }

    void carryOut(const QList<QByteArray> &words)
    {
        const QByteArray &command = words.first();
        QByteArray answer = "done";
        if (command == "list" && m_commands.list && words.size() >= 2) {
            QStringList addresses;
            for (qsizetype i = 2; i < words.size(); ++i)
                addresses << QString::fromUtf8(words.at(i));
            m_commands.list(words.at(1).toInt(), addresses);
        } else if (command == "pane") {
            const QPoint origin = m_view->mapToGlobal(QPoint(0, 0));
            answer += ' ' + QByteArray::number(origin.x()) + ' ' + QByteArray::number(origin.y())
                    + ' ' + QByteArray::number(m_view->width()) + ' '
                    + QByteArray::number(m_view->height());
        } else if (command == "go" && m_commands.go) {
            m_visitTicks.clear();
            m_commands.go();
        } else if (command == "stop" && m_commands.stop) {
            for (qint64 tick : m_commands.stop())
                answer += ' ' + QByteArray::number(tick);
        } else if (command == "visits") {
            for (qint64 time : m_visitTicks)
                answer += ' ' + QByteArray::number(time);
        } else if (command == "timers") {
            for (const QByteArray &timer : runningTimers())
                answer += ' ' + timer;
        } else {
            fail("a command this side does not take");
        }
        say(answer);
    }

    QWidget *m_window = nullptr;
    QWebEngineView *m_view = nullptr;
    QTimer *m_visitTimer = nullptr;
    QList<qint64> m_visitTicks; // from, to, ran, waited, from...
    QSocketNotifier m_input;
    Commands m_commands;
    QByteArray m_pending;
    qint64 m_shownNs = 0;
    qint64 m_loadedNs = 0;
    bool m_serving = false;
    bool m_ready = false;
};
