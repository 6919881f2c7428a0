/*
 * Starts a measured process, waits for its ready line and then exchanges one line at a time with
 * it over its standard input and output. Every command takes the same path: write the line, run
 * the event loop until a line beginning with "done" arrives, and return its words for the caller
 * to parse. Failures travel as text that gathers what was awaited, the state of the display and
 * the child's last error lines. At start-up that text becomes a note for each failed try and,
 * after the last, the exception.
 */
#include "Child.h"

#include "BenchSupport.h"
#include "MonotonicClock.h"
#include "WaitInLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QStandardPaths>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bench {

namespace {

// Longer than the 60 s after which ChildSide gives up by itself, so a child stuck in that way
// normally ends with its own message before this wait runs out.
constexpr int ReadyMs = 90000;
constexpr int Attempts = 2;
constexpr qsizetype ErrorLinesKept = 3;

QString beside(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// A file that cannot be opened, such as that of a thread that has just ended, reads as an empty
// string.
QString readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed()
                                          : QString();
}

// An abstract name begins with a zero byte, which the zeroed address already holds at index 0, and
// is delimited by its length alone. A file path instead starts at index 0 and counts its
// terminating zero.
bool answers(const QByteArray &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.size() + offset >= qsizetype(sizeof address.sun_path))
        return false;
    std::copy(path.cbegin(), path.cend(), address.sun_path + offset);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The length must be exact, because surplus zero bytes would be part of an abstract name and
    // so name another socket.
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size()
                                + (abstract ? 0 : 1));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), size) == 0;
    ::close(fd);
    return connected;
}

// Whether the display the children are shown on still takes connections,
// by the abstract socket name clients try first and by the socket file: a
// later X server that chose its number by lock files can have taken the
// file, or removed it as stale.
QString displayState()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    // Takes the display number without host or screen: ":1.0" gives "1".
    const QString number = display.section(QLatin1Char(':'), 1).section(QLatin1Char('.'), 0, 0);
    if (number.isEmpty())
        return QStringLiteral("no X display named");
    const QByteArray path = "/tmp/.X11-unix/X" + number.toLatin1();
    const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
    return QStringLiteral("display %1: abstract socket %2, socket file %3, lock file %4")
            .arg(display,
                 answers(path, true) ? QStringLiteral("answers") : QStringLiteral("refuses"),
                 !QFileInfo::exists(QFile::decodeName(path)) ? QStringLiteral("missing")
                         : answers(path, false)              ? QStringLiteral("answers")
                                                             : QStringLiteral("refuses"),
                 QFileInfo::exists(lock) ? readProc(lock) : QStringLiteral("none"));
}

// What a child that has not said ready is doing: each thread's state and
// the kernel function it waits in, and its main thread's stack from gdb
// where gdb is installed. The stack goes to standard error, the benchmark's
// log; the threads' states are returned for a note.
QString describeStuck(qint64 pid)
{
    QStringList threads;
    const QString task = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = task + QLatin1Char('/') + tid;
        const QString stat = readProc(folder + QStringLiteral("/stat"));
        // The thread name in stat stands in parentheses and may itself hold spaces or parentheses,
        // so the state is read after the last one: "42 (a (b)) S 1" gives "S".
        const QString state = stat.section(QLatin1Char(')'), -1).trimmed().section(u' ', 0, 0);
        const QString wchan = readProc(folder + QStringLiteral("/wchan"));
        threads << QStringLiteral("%1 %2 %3")
                           .arg(readProc(folder + QStringLiteral("/comm")), state,
                                wchan.isEmpty() || wchan == QLatin1String("0") ? QStringLiteral("-")
                                                                               : wchan);
    }
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (!gdb.isEmpty()) {
        QProcess debugger;
        debugger.setProcessChannelMode(QProcess::MergedChannels);
        debugger.start(gdb,
                       {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                        QStringLiteral("-nx"), QStringLiteral("-ex"),
                        QStringLiteral("thread apply all bt 25")});
        // This wait does not run the event loop, so this process's timers stand still for as long
        // as gdb takes, up to two minutes.
        if (debugger.waitForFinished(120000))
            std::fprintf(stderr, "stack of the child that did not say ready (pid %lld):\n%s\n", pid,
                         debugger.readAll().constData());
        else
            debugger.kill();
    }
    return threads.join(QStringLiteral("; "));
}

} // namespace

QString Child::program()
{
    return beside("measured_program");
}

QString Child::bareView()
{
    return beside("bare_view");
}

Child::Child(const QString &executable, const std::function<void()> &whileStarting)
    : m_name(QFileInfo(executable).fileName())
{
    QString failed;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        failed = tryStart(executable, whileStarting);
        if (failed.isEmpty())
            return;
        printNote(QStringLiteral("%1, start %2 of %3: %4")
                          .arg(m_name)
                          .arg(attempt)
                          .arg(Attempts)
                          .arg(failed));
        // The same QProcess serves the next try and cannot be started while it still runs. After
        // the last try this also ends the child before the throw, since the destructor does not
        // run for a constructor that throws.
        m_process.kill();
        m_process.waitForFinished();
    }
    throw ChildFailed(failed.toStdString());
}

QString Child::tryStart(const QString &executable, const std::function<void()> &whileStarting)
{
    m_errorLines.clear();
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Its standard error is this process's, and its last lines are kept to
    // say why it ended.
    QObject::disconnect(&m_process, &QProcess::readyReadStandardError, nullptr, nullptr);
    // The disconnect just before keeps a second try from adding another handler to the reused
    // process. The handler runs from the event loop, so the kept lines are filled in while this
    // side waits.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] {
        const QByteArray text = m_process.readAllStandardError();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        for (const QByteArray &line : text.split('\n')) {
            if (!line.trimmed().isEmpty())
                m_errorLines << QString::fromLocal8Bit(line.trimmed());
        }
        while (m_errorLines.size() > ErrorLinesKept)
            m_errorLines.removeFirst();
    });
    m_startedNs = monotonicNs();
    m_process.start(executable, {});
    // Runs straight after the start request, without waiting for the child to be up.
    if (whileStarting)
        whileStarting();
    QList<QByteArray> ready;
    // Taken afresh so that the time spent in whileStarting is not counted in the "after N s" of a
    // failure.
    const qint64 waitFromNs = monotonicNs();
    QString failed = tryAwaitLine("ready", ReadyMs, ready);
    if (failed.isEmpty() && ready.size() != 3)
        failed = QStringLiteral("said it was ready in a way not understood");
    if (!failed.isEmpty()) {
        QString why = QStringLiteral("%1 after %2 s; %3")
                              .arg(failed)
                              .arg((monotonicNs() - waitFromNs) / 1e9, 0, 'f', 1)
                              .arg(displayState());
        // Thread states and a stack can be read only while the process exists; for one that has
        // ended, the exit status and its last lines must do.
        if (running())
            why += QStringLiteral("; its threads: ") + describeStuck(pid());
        if (!m_errorLines.isEmpty())
            why += QStringLiteral("; it said last: ") + m_errorLines.join(QStringLiteral(" / "));
        return why;
    }
    m_shownNs = ready.at(1).toLongLong();
    m_loadedNs = ready.at(2).toLongLong();
    return {};
}

Child::~Child()
{
    end();
}

// The child splits the line at spaces, so an address must not contain one.
void Child::list(int intervalMs, const QStringList &addresses)
{
    command("list " + QByteArray::number(intervalMs) + ' ' + addresses.join(u' ').toUtf8());
}

QRect Child::pane()
{
    const QList<QByteArray> words = command("pane");
    // "done" and four numbers make five words.
    if (words.size() != 5)
        throw ChildFailed(QStringLiteral("%1 told of its pane in a way not understood")
                                  .arg(m_name)
                                  .toStdString());
    return {words.at(1).toInt(), words.at(2).toInt(), words.at(3).toInt(), words.at(4).toInt()};
}

void Child::go()
{
    command("go");
}

QList<qint64> Child::stop()
{
    QList<qint64> ticks;
    for (const QByteArray &word : command("stop").mid(1))
        ticks << word.toLongLong();
    return ticks;
}

QList<Child::Tick> Child::visitTicks()
{
    const QList<QByteArray> words = command("visits").mid(1);
    QList<Tick> ticks;
    // Four numbers make a tick, and an incomplete group at the end is dropped: nine words give two
    // ticks.
    for (qsizetype i = 0; i + 3 < words.size(); i += 4)
        ticks.append({words.at(i).toLongLong(), words.at(i + 1).toLongLong(),
                      words.at(i + 2).toLongLong(), words.at(i + 3).toLongLong()});
    return ticks;
}

void Child::end()
{
    if (!running())
        return;
    // The end of its input is the child's signal to finish. It gets 30 s, with the event loop
    // running here, before it is killed. A child that has already ended returns above, so calling
    // this again from the destructor does nothing.
    m_process.closeWriteChannel();
    if (!waitInLoop([this] { return !running(); }, 30000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString Child::tryAwaitLine(const QByteArray &first, int timeoutMs, QList<QByteArray> &words)
{
    bool ended = false;
    // Reads every buffered line before looking at the process state, so an answer given just
    // before the child exits still counts. Lines that start with another word are dropped. An
    // ended child also returns true, to stop the wait early, and `ended` then tells the two
    // outcomes apart.
    const auto heard = [&] {
        while (m_process.canReadLine()) {
            words = m_process.readLine().trimmed().split(' ');
            if (words.first() == first)
                return true;
        }
        ended = !running();
        return ended;
    };
    if (waitInLoop(heard, timeoutMs) && !ended)
        return {};
    if (ended)
        return QStringLiteral("%1 ended (status %2) before it said %3")
                .arg(m_name)
                .arg(m_process.exitCode())
                .arg(QString::fromLatin1(first));
    return QStringLiteral("%1 did not say %2 within %3 s")
            .arg(m_name, QString::fromLatin1(first))
            .arg(timeoutMs / 1000);
}

QList<QByteArray> Child::awaitLine(const QByteArray &first, int timeoutMs)
{
    QList<QByteArray> words;
    const QString failed = tryAwaitLine(first, timeoutMs, words);
    if (!failed.isEmpty()) {
        QString why = failed + QStringLiteral("; ") + displayState();
        if (!m_errorLines.isEmpty())
            why += QStringLiteral("; it said last: ") + m_errorLines.join(QStringLiteral(" / "));
        throw ChildFailed(why.toStdString());
    }
    return words;
}

// The answer does not say which command it belongs to, so the next command must wait for it. That
// includes calls from timers or slots that run in the event loop during the wait, which could take
// each other's "done".
QList<QByteArray> Child::command(const QByteArray &line, int timeoutMs)
{
    m_process.write(line + '\n');
    return awaitLine("done", timeoutMs);
}

} // namespace bench
