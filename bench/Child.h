#pragma once

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace bench {

// A measured child that could not be started or stopped answering; what
// says why. Thrown only outside the event loop, so a benchmark can mark the
// rows that needed the child as not measured and go on with the others.
class ChildFailed final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A measured process, the program (measured_program) or the bare web view
// (bare_view), or the program's start-up harness, started beside this
// executable and driven through the commands of ChildSide.h. It ends at the
// latest with this process, whose standard error is its own. While a
// command is answered the event loop runs, so this process's timers and
// servers go on.
class Child final
{
public:
    // The executables beside this one that every benchmark drives.
    static QString program();
    static QString bareView();

    // Starts the executable, runs `whileStarting` at once and then waits
    // until the child is ready. A start that fails is noted, with what the
    // child was doing and whether the display still answers, and tried once
    // more; a second failure throws ChildFailed.
    explicit Child(const QString &executable, const std::function<void()> &whileStarting = {});
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Its name, for messages: the executable's.
    QString name() const { return m_name; }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // On the monotonic clock: just before it was started, as its window was
    // first exposed, and as its start page had loaded.
    qint64 startedNs() const { return m_startedNs; }
    qint64 shownNs() const { return m_shownNs; }
    qint64 loadedNs() const { return m_loadedNs; }

    void list(int intervalMs, const QStringList &addresses);
    // Where its pane is on the screen, in the display's coordinates.
    QRect pane();
    void go();
    // The timers running on the objects of its windows and application,
    // CLASS/NAME:MS each.
    QList<QByteArray> timers() { return command("timers").mid(1); }
    // Its seconds ticks since go, on the monotonic clock.
    QList<qint64> stop();
    // Each tick of its visit timer since go: when the timer's event began
    // and when the child's work on it was over, on the monotonic clock, and
    // then how long the child's thread had run and waited to run in all.
    struct Tick
    {
        qint64 fromNs = 0;
        qint64 toNs = 0;
        qint64 ranNs = 0;
        qint64 waitedNs = 0;
    };
    QList<Tick> visitTicks();
    // Ends it with the end of its input and waits until it has ended.
    void end();

private:
    // Starts the process and waits for its ready; what failed, if it did.
    QString tryStart(const QString &executable, const std::function<void()> &whileStarting);
    // The words of the next line that starts with `first`; throws
    // ChildFailed when none came within the time.
    QList<QByteArray> awaitLine(const QByteArray &first, int timeoutMs);
    // The same, or what failed.
    QString tryAwaitLine(const QByteArray &first, int timeoutMs, QList<QByteArray> &words);
    QList<QByteArray> command(const QByteArray &line, int timeoutMs = 120000);

    QString m_name;
    QProcess m_process;
    QStringList m_errorLines; // its standard error's last lines
    qint64 m_startedNs = 0;
    qint64 m_shownNs = 0;
    qint64 m_loadedNs = 0;
};

} // namespace bench
