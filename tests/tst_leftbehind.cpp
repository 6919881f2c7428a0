#include "Controls.h"
#include "Forbidden.h"
#include "LoopbackServer.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WaitInLoop.h"
#include "X11Desktop.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMultiHash>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <array>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longer than any case: the rotation moves on by a tick a case gives.
constexpr int IntervalMs = 60000;

// The home folder the program was started with, fresh for the suite, with
// the folders a desktop makes for a new user.
QString startHome;

// Every file and folder below `folder`.
QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries;
}

// What is written below a folder while the watch lasts, as inotifywait
// reports it: one line per file created, written, moved in or deleted,
// even one that is gone again before anyone could list it.
class FolderWatch final
{
public:
    explicit FolderWatch(const QString &folder)
    {
        m_process.start(QStringLiteral("inotifywait"),
                        {QStringLiteral("-m"), QStringLiteral("-r"), QStringLiteral("--format"),
                         QStringLiteral("%e %w%f"), QStringLiteral("-e"),
                         QStringLiteral("create,modify,moved_to,delete"), folder});
    }
    ~FolderWatch()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Whether every watch is set; inotifywait says so on its error output.
    bool waitForWatches()
    {
        QByteArray said;
        return waitInLoop([&] {
            said += m_process.readAllStandardError();
            return said.contains("Watches established");
        });
    }

    QStringList writes()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromLocal8Bit(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

QByteArray page(const char *title, const char *body = "")
{
    return QByteArray("<!doctype html><title>") + title + "</title><body>" + body + "</body>";
}

// When a case's signals come: once the program is up with its window
// shown, while it starts up, or while it ends after Exit.
enum class Moment { Up, StartingUp, Ending };

enum class Visit {
    Login, // a page that answers 401 with a Basic challenge
    RefusedCertificate, // an HTTPS page whose certificate is not trusted
    Attachment, // a 5 MB Content-Disposition: attachment answer
    ZipLink, // a page whose link to a 1 MB .zip is clicked
};

// Whether the program started as a child process shows its main window:
// a viewable window of the program's title and of its process id. Found in
// the window tree, as not every window manager lists its clients.
bool hasWindowOf(qint64 pid)
{
    X11Desktop *desktop = programDesktop();
    return desktop && desktop->find(pid, "Cyclara") != 0;
}

// The folders of a copy of the program started by a test, the test's own:
// its temporary folder, home and runtime folder. A desktop session has a
// runtime folder; without one Qt would make it in the temporary folder.
struct OwnFolders
{
    QTemporaryDir temporary;
    QTemporaryDir home;
    QTemporaryDir runtime;

    // The environment the copy runs in, with these folders.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The compositor's socket, named within the session's runtime folder.
        const QString socket = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
        if (!socket.isEmpty() && !QDir::isAbsolutePath(socket))
            environment.insert(
                    QStringLiteral("WAYLAND_DISPLAY"),
                    QDir(environment.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(socket));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        return environment;
    }
};

// The run folders in `temporary`.
QStringList runFoldersIn(const QString &temporary)
{
    QStringList folders;
    for (const QString &name :
         QDir(temporary).entryList({QStringLiteral("Cyclara-*")}, QDir::Dirs | QDir::Hidden))
        folders << QDir(temporary).filePath(name);
    return folders;
}

// The processes below `pid`, its children and theirs, by the parent each
// names in /proc.
QList<pid_t> descendantsOf(pid_t pid)
{
    QMultiHash<pid_t, pid_t> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...; the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(pid_t(fields.at(1).toInt()), pid_t(entry.toInt()));
    }
    QList<pid_t> found;
    QList<pid_t> parents{pid};
    while (!parents.isEmpty())
        for (const pid_t child : children.values(parents.takeFirst())) {
            found << child;
            parents << child;
        }
    return found;
}

// Whether one of these processes is still there, other than as a zombie
// that its parent has not reaped yet.
bool anyAlive(const QList<pid_t> &processes)
{
    for (const pid_t process : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            if (line.mid(line.lastIndexOf(')') + 2, 1) != "Z")
                return true;
        }
    }
    return false;
}

// Signals by their numbers.
using Signals = QList<int>;

// What a copy's process does in itself before it becomes the program.
using ChildSetUp = std::function<void()>;

// A copy of the program, started as a user would start it: with the
// signals `ignored` ignored, as nohup or a shell may start it, and the
// others at their default action, whatever this suite was started with.
class ProgramCopy final
{
public:
    explicit ProgramCopy(const QProcessEnvironment &environment, const Signals &ignored = {},
                         const ChildSetUp &setUp = {})
    {
        struct Action
        {
            int signal;
            bool ignored;
        };
        std::array<Action, 4> actions
                = {{{SIGHUP, false}, {SIGINT, false}, {SIGQUIT, false}, {SIGTERM, false}}};
        for (Action &action : actions)
            action.ignored = ignored.contains(action.signal);
        m_process.setChildProcessModifier([actions, setUp] {
            for (const Action &action : actions) {
                struct sigaction disposition = {};
                disposition.sa_handler = action.ignored ? SIG_IGN : SIG_DFL;
                ::sigaction(action.signal, &disposition, nullptr);
            }
            if (setUp)
                setUp();
        });
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(CYCLARA_PROGRAM), {});
    }
    ~ProgramCopy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    ProgramCopy(const ProgramCopy &) = delete;
    ProgramCopy &operator=(const ProgramCopy &) = delete;

    pid_t pid() const { return pid_t(m_process.processId()); }
    // Up with its main window on screen: its run folder made, the browser
    // engine running, signals listened for.
    bool waitForWindow() const
    {
        return waitInLoop([this] { return hasWindowOf(m_process.processId()); }, 30000);
    }
    bool waitForEnd(int timeoutMs = 30000) const
    {
        return waitInLoop([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // Ended by its own return, with status 0.
    bool endedAsExit() const
    {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    bool endedBySignal() const { return m_process.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
};

// Ends these copies with SIGTERM, as a logout does; whether each has ended
// as Exit.
bool endAsExitOnSigterm(const QList<ProgramCopy *> &copies)
{
    for (const ProgramCopy *copy : copies)
        if (::kill(copy->pid(), SIGTERM) != 0)
            return false;
    for (const ProgramCopy *copy : copies)
        if (!copy->waitForEnd() || !copy->endedAsExit())
            return false;
    return true;
}

// The signals among SIGHUP, SIGINT and SIGTERM that wait for process `pid`.
int pendingEnds(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    quint64 pending = 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            pending |= line.mid(7).trimmed().toULongLong(nullptr, 16);
    int count = 0;
    for (const int signal : {SIGHUP, SIGINT, SIGTERM})
        count += (pending >> (signal - 1)) & 1 ? 1 : 0;
    return count;
}

// Waits until `done`, looking every 0.2 ms, without the event loop's naps:
// for a moment that passes quickly.
bool waitWithoutNaps(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        ::usleep(200);
    }
    return true;
}

// Whether every thread of process `pid` has stopped: a thread that has not
// yet may still take a signal.
bool isStopped(pid_t pid)
{
    const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            if (line.mid(line.lastIndexOf(')') + 2, 1) != "T")
                return false;
        }
    }
    return !threads.isEmpty();
}

// Stops process `pid`, and waits until it has.
bool stop(pid_t pid)
{
    return ::kill(pid, SIGSTOP) == 0 && waitWithoutNaps([pid] { return isStopped(pid); });
}

// Waits until a signal waits for the stopped process `pid` or, with
// `pending` false, for none.
bool waitForPending(pid_t pid, bool pending)
{
    return waitWithoutNaps([&] { return (pendingEnds(pid) != 0) == pending; });
}

// The program below process `pid`, or `pid` itself once it has become it.
pid_t programBelow(pid_t pid)
{
    for (const pid_t process : QList<pid_t>{pid} + descendantsOf(pid))
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(process))
                    .symLinkTarget()
                    .endsWith(QLatin1String("/cyclara")))
            return process;
    return 0;
}

// A terminal of the suite's own: what is written to it is typed there.
class Terminal final
{
public:
    Terminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            ::ptsname_r(m_master, m_name.data(), m_name.size());
    }
    ~Terminal()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool isOpen() const { return m_name[0] != '\0'; }
    // Makes the calling process, just forked, a session of its own with
    // this terminal as its controlling one, and itself the foreground, as a
    // shell in a terminal window runs a command. Only calls a forked child
    // of a threaded process may make.
    void becomeForeground() const
    {
        ::setsid();
        const int terminal = ::open(m_name.data(), O_RDWR);
        ::ioctl(terminal, TIOCSCTTY, 0);
        ::dup2(terminal, STDIN_FILENO);
        ::close(terminal);
    }
    bool type(char key) const { return ::write(m_master, &key, 1) == 1; }

private:
    int m_master;
    std::array<char, 128> m_name = {};
};

} // namespace

class tst_LeftBehind final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { m_program.reset(); }

    void visitLeavesNothing_data();
    void visitLeavesNothing();
    void signalsEnd_data();
    void signalsEnd();
    void ctrlCThroughRunSh_data();
    void ctrlCThroughRunSh();
    void foldersOfEndedRunsAreRemoved_data();
    void foldersOfEndedRunsAreRemoved();
    void aFolderSwappedInIsNotRemoved();
    void twoCopiesAtOnce();
    void aFolderOfAnotherHostIsLeftAlone();

private:
    ProgramFixture m_program;
};

void tst_LeftBehind::initTestCase()
{
    m_program.start();
    visitTimer()->setInterval(IntervalMs);
    QVERIFY(waitForStartPage());
}

void tst_LeftBehind::visitLeavesNothing_data()
{
    QTest::addColumn<Visit>("visit");
    QTest::addColumn<int>("requests"); // how often the visited address is asked for

    // Asked again with empty credentials, the server would see a burst
    // of failed logins at every visit.
    QTest::newRow("401 with a Basic challenge: asked once, its own page shown")
            << Visit::Login << 1;
    // The engine's certificate store would be made in the home folder.
    QTest::newRow("certificate refused, nothing made in the home folder")
            << Visit::RefusedCertificate << 0;
    // The engine would begin the file in the home folder's Downloads.
    QTest::newRow("5 MB attachment refused, nothing written to the home folder")
            << Visit::Attachment << 1;
    QTest::newRow("clicked link to a 1 MB zip refused, nothing written to the home folder")
            << Visit::ZipLink << 1;
}

void tst_LeftBehind::visitLeavesNothing()
{
    QFETCH(Visit, visit);
    QFETCH(int, requests);

    LoopbackServer server;
    LoopbackServer tlsServer(nullptr, LoopbackServer::Transport::Https);
    server.setPage(QStringLiteral("/next"), page("next"));
    server.requireLogin(QStringLiteral("/visited"), page("login refused"));
    server.setAttachment(QStringLiteral("/attachment"), QByteArray(5 << 20, 'a'));
    server.setPage(QStringLiteral("/archive.zip"), QByteArray(1 << 20, 'z'), "application/zip");
    server.setPage(QStringLiteral("/links"),
                   page("links",
                        "<a id=a href=/archive.zip>zip</a>"
                        "<script>document.getElementById('a').click()</script>"));
    tlsServer.setPage(QStringLiteral("/visited"), page("secret"));

    QUrl visited = server.url(QStringLiteral("/visited"));
    QString path = QStringLiteral("/visited");
    switch (visit) {
    case Visit::Login:
        break;
    case Visit::RefusedCertificate:
        visited = tlsServer.url(path);
        break;
    case Visit::Attachment:
        path = QStringLiteral("/attachment");
        visited = server.url(path);
        break;
    case Visit::ZipLink:
        visited = server.url(QStringLiteral("/links"));
        path = QStringLiteral("/archive.zip");
        break;
    }
    QVERIFY(addEntry(QString::fromLatin1(visited.toEncoded())));
    QVERIFY(addEntry(QString::fromLatin1(server.url(QStringLiteral("/next")).toEncoded())));

    const QStringList homeBefore = entriesBelow(startHome);
    FolderWatch home(startHome);
    QVERIFY(home.waitForWatches());

    const LoopbackServer &target = visit == Visit::RefusedCertificate ? tlsServer : server;
    QSignalSpy loads(browser(), &QWebEngineView::loadFinished);
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    QObject downloadWatch;
    connect(browser()->page()->profile(), &QWebEngineProfile::downloadRequested, &downloadWatch,
            [&](QWebEngineDownloadRequest *download) { downloads << download; });
    click("Button1");
    // The visit has had its answer: its page or the refusal shown, or the
    // download turned down and done with. Then the rotation moves on, as
    // its next tick would.
    const bool answered = waitInLoop([&] {
        if (target.pagePaths().count(path) < requests)
            return false;
        switch (visit) {
        case Visit::Login:
            return browser()->title() == QLatin1String("login refused");
        case Visit::RefusedCertificate:
            return !loads.isEmpty();
        case Visit::Attachment:
        case Visit::ZipLink:
            break;
        }
        return !downloads.isEmpty() && (!downloads.first() || downloads.first()->isFinished());
    });
    QVERIFY2(answered,
             qPrintable(QStringLiteral("%1 loads, %2 downloads, %3 requests, title %4")
                                .arg(loads.size())
                                .arg(downloads.size())
                                .arg(target.pagePaths().count(path))
                                .arg(browser()->title())));
    emit visitTimer()->tick();
    QVERIFY(server.waitForPath(QStringLiteral("/next"), 10000));
    QVERIFY(waitInLoop([] { return browser()->title() == QLatin1String("next"); }));

    QCOMPARE(target.pagePaths().count(path), requests);
    QCOMPARE(home.writes(), QStringList());
    QCOMPARE(entriesBelow(startHome), homeBefore);
    QVERIFY(visitTimer()->enabled());
}

void tst_LeftBehind::signalsEnd_data()
{
    QTest::addColumn<Moment>("moment"); // when the signals are sent
    QTest::addColumn<Signals>("ignored"); // by the one who starts it
    QTest::addColumn<Signals>("sent"); // one after the other
    QTest::addColumn<bool>("atOnce"); // ended by the last signal, not as Exit

    for (const Moment moment : {Moment::Up, Moment::StartingUp}) {
        const char *when = moment == Moment::Up ? "up" : "starting up";
        QTest::addRow("%s, SIGTERM as from a logout or a service manager: as Exit", when)
                << moment << Signals{} << Signals{SIGTERM} << false;
        QTest::addRow("%s, SIGINT as from Ctrl+C: as Exit", when)
                << moment << Signals{} << Signals{SIGINT} << false;
        QTest::addRow("%s, SIGHUP as from a closed terminal: as Exit", when)
                << moment << Signals{} << Signals{SIGHUP} << false;
        // A signal the program was started with ignored is not its first:
        // were it taken, the SIGTERM after it would end it at once.
        QTest::addRow("%s under nohup: SIGHUP ignored, the hangup kept through, "
                      "then SIGTERM as Exit",
                      when)
                << moment << Signals{SIGHUP} << Signals{SIGHUP, SIGTERM} << false;
        // As a shell without job control starts a background job.
        QTest::addRow("%s as a script's background job: SIGINT and SIGQUIT ignored, "
                      "SIGINT kept through, then SIGTERM as Exit",
                      when)
                << moment << Signals{SIGINT, SIGQUIT} << Signals{SIGINT, SIGTERM} << false;
    }
    // The second comes while the program is still ending from the first:
    // the process ends by it, without waiting for the browser engine's
    // shutdown. Two different signals, as two of one kind sent at once
    // arrive as one.
    QTest::newRow("up, SIGINT then SIGTERM: at once")
            << Moment::Up << Signals{} << Signals{SIGINT, SIGTERM} << true;
    QTest::newRow("up, SIGTERM then SIGINT: at once")
            << Moment::Up << Signals{} << Signals{SIGTERM, SIGINT} << true;
    // Its event loop has returned, and nothing reads the signals' socket.
    QTest::newRow("ending after Exit, the engine shutting down: SIGTERM at once")
            << Moment::Ending << Signals{} << Signals{SIGTERM} << true;
}

// Up: with its main window on screen. Starting up: from the moment its run
// folder exists, long before the browser engine is up and the window
// shown. However it ends, its run folder goes, as do the engine's
// processes, and nothing is written to the home folder it was started with.
void tst_LeftBehind::signalsEnd()
{
    QFETCH(Moment, moment);
    QFETCH(Signals, ignored);
    QFETCH(Signals, sent);
    QFETCH(bool, atOnce);
    // The program is seen to be up by its window.
    if (moment != Moment::StartingUp)
        CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::OthersWindows);
    OwnFolders folders;
    FolderWatch homeWatch(folders.home.path());
    QVERIFY(homeWatch.waitForWatches());

    ProgramCopy program(folders.environment(), ignored);
    if (moment == Moment::StartingUp)
        QVERIFY(waitInLoop([&] { return !runFoldersIn(folders.temporary.path()).isEmpty(); },
                           30000));
    else
        QVERIFY(program.waitForWindow());
    const QList<pid_t> helpers = descendantsOf(program.pid());
    if (moment == Moment::Ending) {
        X11Desktop *desktop = programDesktop();
        desktop->close(desktop->find(program.pid(), "Cyclara"));
        // Held still once its run folder has gone, after its windows: what
        // is left of its end is the engine's shutdown.
        QVERIFY(waitWithoutNaps([&] { return runFoldersIn(folders.temporary.path()).isEmpty(); }));
        QCOMPARE(::kill(program.pid(), SIGSTOP), 0);
    }
    for (const int signal : sent)
        QCOMPARE(::kill(program.pid(), signal), 0);
    if (moment == Moment::Ending)
        QCOMPARE(::kill(program.pid(), SIGCONT), 0);

    QVERIFY(program.waitForEnd());
    if (atOnce)
        QVERIFY(program.endedBySignal());
    else
        QVERIFY2(program.endedAsExit(),
                 qPrintable(QStringLiteral("exit code %1").arg(program.exitCode())));
    QVERIFY(waitInLoop([&] { return entriesBelow(folders.temporary.path()).isEmpty(); }));
    QVERIFY(waitInLoop([&] { return !anyAlive(helpers); }));
    QCOMPARE(homeWatch.writes(), QStringList());
}

void tst_LeftBehind::ctrlCThroughRunSh_data()
{
    QTest::addColumn<int>("presses");
    QTest::newRow("once: one orderly end, status 0") << 1;
    QTest::newRow("twice: the second ends it at once") << 2;
}

// Ctrl+C typed in the terminal that scripts/run.sh runs in: the terminal
// sends SIGINT to its foreground, run.sh and all it started, and run.sh
// passes a stop on to the program. The program takes one signal, whichever
// reaches it, and ends once; it ends at once on a second press. Nothing is
// left: no process, no folder.
void tst_LeftBehind::ctrlCThroughRunSh()
{
    QFETCH(int, presses);
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::OthersWindows);
    OwnFolders folders;
    // As root, run.sh starts the program as an account of no rights,
    // which must reach its copy in run.sh's folder there.
    QVERIFY(QFile::setPermissions(folders.temporary.path(),
                                  QFile::permissions(folders.temporary.path())
                                          | QFileDevice::ExeOther | QFileDevice::ExeGroup));
    Terminal terminal;
    QVERIFY(terminal.isOpen());

    QProcessEnvironment environment = folders.environment();
    environment.insert(QStringLiteral("CYCLARA_BUILD_DIR"),
                       QFileInfo(QStringLiteral(CYCLARA_PROGRAM)).absolutePath());
    QProcess runSh;
    runSh.setProcessEnvironment(environment);
    runSh.setProcessChannelMode(QProcess::ForwardedChannels);
    runSh.setChildProcessModifier([&terminal] {
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
            struct sigaction byDefault = {};
            byDefault.sa_handler = SIG_DFL;
            ::sigaction(signal, &byDefault, nullptr);
        }
        terminal.becomeForeground();
    });
    runSh.start(QStringLiteral(CYCLARA_RUN_SH), {QStringLiteral("--no-build")});
    QVERIFY(runSh.waitForStarted());
    pid_t program = 0;
    QVERIFY(waitInLoop(
            [&] {
                program = programBelow(pid_t(runSh.processId()));
                return program && hasWindowOf(program);
            },
            60000));
    const QList<pid_t> processes = descendantsOf(pid_t(runSh.processId()));
    // A case that fails leaves no program behind, stopped or running: it
    // runs in a session of its own, which run.sh's end does not reach.
    const auto endProgram = qScopeGuard([program] {
        if (::kill(program, SIGKILL) == 0)
            ::kill(program, SIGCONT);
    });

    if (presses == 1) {
        QVERIFY(terminal.type('\x03'));
    } else {
        // Held still until what the first press sends has reached it, let
        // take it and held again at once, so that the second comes while
        // it ends from the first.
        QVERIFY(stop(program));
        QVERIFY(terminal.type('\x03'));
        QVERIFY(waitForPending(program, true));
        QVERIFY(waitWithoutNaps([program] {
            ::kill(program, SIGCONT);
            return stop(program) && pendingEnds(program) == 0;
        }));
        QVERIFY(terminal.type('\x03'));
        QVERIFY(waitForPending(program, true));
        QCOMPARE(::kill(program, SIGCONT), 0);
    }

    QVERIFY(waitInLoop([&] { return runSh.state() == QProcess::NotRunning; }, 30000));
    // run.sh ends with the program's status, or by the signal that ended it
    // when it is the program.
    const bool asExit = runSh.exitStatus() == QProcess::NormalExit && runSh.exitCode() == 0;
    const bool bySignal = runSh.exitStatus() == QProcess::CrashExit || runSh.exitCode() > 128;
    QVERIFY2(presses == 1 ? asExit : bySignal,
             qPrintable(QStringLiteral("run.sh ended %1 %2")
                                .arg(runSh.exitStatus() == QProcess::NormalExit ? "with status"
                                                                                : "by signal")
                                .arg(runSh.exitCode())));
    QVERIFY(waitInLoop([&] { return !anyAlive(processes); }));
    QVERIFY(waitInLoop([&] { return entriesBelow(folders.temporary.path()).isEmpty(); }));
}

void tst_LeftBehind::foldersOfEndedRunsAreRemoved_data()
{
    QTest::addColumn<int>("mode"); // of the temporary folder
    QTest::newRow("the user's own temporary folder") << 0700;
    QTest::newRow("a shared one, sticky as /tmp") << 01777;
    // Where others may rename what is in it.
    QTest::newRow("a shared one, not sticky") << 0777;
}

// The run folders of runs that were killed go at the next start, and so
// do a folder that lost its lock file long ago and an earlier version's;
// those of copies still running, another user's, and a folder that only
// looks like an earlier version's (it has no lock file) stay.
void tst_LeftBehind::foldersOfEndedRunsAreRemoved()
{
    QFETCH(int, mode);
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::OthersWindows);
    OwnFolders folders;
    QCOMPARE(::chmod(QFile::encodeName(folders.temporary.path()).constData(), mode_t(mode)), 0);
    const QProcessEnvironment environment = folders.environment();
    const auto killedRunFolder = [&] {
        ProgramCopy program(environment);
        const QStringList before = runFoldersIn(folders.temporary.path());
        if (!program.waitForWindow() || ::kill(program.pid(), SIGKILL) != 0
            || !program.waitForEnd())
            return QString();
        const QStringList after = runFoldersIn(folders.temporary.path());
        for (const QString &folder : after)
            if (!before.contains(folder))
                return folder;
        return QString();
    };

    const QString killed = killedRunFolder();
    QVERIFY(!killed.isEmpty());
    // Its lock file gone, as a removal cut short on NFS may leave it, and
    // untouched for an hour.
    const QString lockless = killedRunFolder();
    QVERIFY(!lockless.isEmpty());
    QVERIFY(QFile::remove(lockless + QStringLiteral("/lock")));
    const timespec anHourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(lockless).constData(), anHourAgo, 0), 0);
    // As the root user, the folder of another user's killed run too.
    QString othersKilled;
    const passwd *other = ::getpwnam("nobody");
    if (::geteuid() == 0 && other) {
        othersKilled = killedRunFolder();
        QVERIFY(!othersKilled.isEmpty());
        QStringList entries = entriesBelow(othersKilled);
        entries << othersKilled;
        for (const QString &entry : entries)
            QCOMPARE(::lchown(QFile::encodeName(entry).constData(), other->pw_uid, other->pw_gid),
                     0);
    }
    const QString lookalike
            = QDir(folders.temporary.path()).filePath(QStringLiteral("Cyclara-A1b2C3"));
    QVERIFY(QDir().mkpath(lookalike + QStringLiteral("/home")));
    // An earlier version's killed run: the folder's name and an empty lock
    // file, which no one holds.
    const QString earlier
            = QDir(folders.temporary.path()).filePath(QStringLiteral("Cyclara-E4r1eR"));
    QVERIFY(QDir().mkpath(earlier + QStringLiteral("/home")));
    QFile earlierLock(earlier + QStringLiteral("/lock"));
    QVERIFY(earlierLock.open(QIODevice::WriteOnly));
    earlierLock.close();
    ProgramCopy running(environment);
    QVERIFY(running.waitForWindow());
    const QStringList beforeNext = runFoldersIn(folders.temporary.path());

    ProgramCopy next(environment);
    QVERIFY(next.waitForWindow());

    QStringList kept = beforeNext;
    kept.removeOne(killed);
    kept.removeOne(lockless);
    kept.removeOne(earlier);
    const QStringList now = runFoldersIn(folders.temporary.path());
    for (const QString &ended : {killed, lockless, earlier})
        QVERIFY2(!now.contains(ended), qPrintable(ended));
    for (const QString &folder : kept)
        QVERIFY2(now.contains(folder), qPrintable(folder));
    QCOMPARE(now.size(), kept.size() + 1);

    QVERIFY(endAsExitOnSigterm({&running, &next}));
    QStringList left{lookalike};
    if (!othersKilled.isEmpty())
        left << othersKilled;
    left.sort();
    QStringList remaining = runFoldersIn(folders.temporary.path());
    remaining.sort();
    QCOMPARE(remaining, left);
}

// In a temporary folder that others may write (not sticky), another user
// can rename the folder a start has found ended and put another folder of
// this user's under its name while the start checks it. The start removes
// what it checked, never the folder swapped in. The swap is made while the
// start opens the ended run's lock file, held there by fanotify.
void tst_LeftBehind::aFolderSwappedInIsNotRemoved()
{
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::OthersWindows);
    OwnFolders folders;
    const QString temporary = folders.temporary.path();
    QCOMPARE(::chmod(QFile::encodeName(temporary).constData(), 0777), 0);
    const QProcessEnvironment environment = folders.environment();
    QString ended;
    {
        ProgramCopy killed(environment);
        QVERIFY(killed.waitForWindow());
        ended = runFoldersIn(temporary).value(0);
        QCOMPARE(::kill(killed.pid(), SIGKILL), 0);
        QVERIFY(killed.waitForEnd());
    }
    QVERIFY(!ended.isEmpty());
    const QString precious = QDir(temporary).filePath(QStringLiteral("precious"));
    QVERIFY(QDir().mkpath(precious + QStringLiteral("/home")));
    const QString movedAway = ended + QStringLiteral("-moved");

    const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (watch < 0)
        QSKIP("fanotify's permission events are not this user's (the root user's alone)");
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QCOMPARE(::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                             QFile::encodeName(ended + QStringLiteral("/lock")).constData()),
             0);

    ProgramCopy next(environment);
    pollfd waiting = {watch, POLLIN, 0};
    QCOMPARE(::poll(&waiting, 1, 30000), 1);
    fanotify_event_metadata event = {};
    QCOMPARE(::read(watch, &event, sizeof event), ssize_t(sizeof event));
    QVERIFY(event.fd >= 0);
    const bool swapped = QDir().rename(ended, movedAway) && QDir().rename(precious, ended);
    const fanotify_response allow = {event.fd, FAN_ALLOW};
    QCOMPARE(::write(watch, &allow, sizeof allow), ssize_t(sizeof allow));
    ::close(event.fd);
    QVERIFY(swapped);

    QVERIFY(next.waitForWindow());
    QVERIFY2(QFileInfo(ended + QStringLiteral("/home")).isDir(), qPrintable(ended));
    QCOMPARE(entriesBelow(movedAway), QStringList());
    QVERIFY(endAsExitOnSigterm({&next}));
}

// Two copies started at once on one temporary folder, each making its run
// folder while the other looks for folders of ended runs: neither takes the
// other's, and both end as Exit with nothing left.
void tst_LeftBehind::twoCopiesAtOnce()
{
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::OthersWindows);
    OwnFolders folders;
    const QProcessEnvironment environment = folders.environment();
    ProgramCopy first(environment);
    ProgramCopy second(environment);
    QVERIFY(first.waitForWindow());
    QVERIFY(second.waitForWindow());
    QCOMPARE(runFoldersIn(folders.temporary.path()).size(), 2);
    for (const QString &folder : runFoldersIn(folders.temporary.path()))
        QVERIFY2(QFile::exists(folder + QStringLiteral("/home")), qPrintable(folder));

    QVERIFY(endAsExitOnSigterm({&first, &second}));
    QCOMPARE(entriesBelow(folders.temporary.path()), QStringList());
}

// A temporary folder shared with another machine whose locks this one does
// not see: the folder of a run there, killed or not, looks to this host like
// one whose lock is free. Another host is a copy with a host name of its own
// (a UTS namespace), on no display, as a display's cookie is kept by host.
void tst_LeftBehind::aFolderOfAnotherHostIsLeftAlone()
{
    OwnFolders folders;
    QProcessEnvironment elsewhere = folders.environment();
    elsewhere.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const bool asRoot = ::geteuid() == 0;
    const QByteArray uidMap
            = QByteArray::number(::geteuid()) + ' ' + QByteArray::number(::geteuid()) + " 1";
    const QByteArray gidMap
            = QByteArray::number(::getegid()) + ' ' + QByteArray::number(::getegid()) + " 1";
    const auto writeTo = [](const char *file, const QByteArray &text) {
        const int fd = ::open(file, O_WRONLY);
        const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) >= 0;
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    constexpr int Refused = 77;
    ProgramCopy other(elsewhere, {}, [&] {
        // Only calls a forked child of a threaded process may make.
        static const char name[] = "cyclara-elsewhere";
        const bool own = asRoot ? ::unshare(CLONE_NEWUTS) == 0
                                : ::unshare(CLONE_NEWUSER | CLONE_NEWUTS) == 0
                        && writeTo("/proc/self/setgroups", "deny")
                        && writeTo("/proc/self/gid_map", gidMap)
                        && writeTo("/proc/self/uid_map", uidMap);
        if (!own || ::sethostname(name, sizeof name - 1) != 0)
            ::_exit(Refused);
    });
    const auto lockedFolders = [&] {
        QStringList locked;
        for (const QString &folder : runFoldersIn(folders.temporary.path()))
            if (QFile::exists(folder + QStringLiteral("/lock")))
                locked << folder;
        return locked;
    };
    QVERIFY(waitInLoop([&] { return !lockedFolders().isEmpty() || other.waitForEnd(0); }, 30000));
    if (lockedFolders().isEmpty() && other.exitCode() == Refused)
        QSKIP("the system refuses this user a host name of its own (no UTS namespace)");
    const QString othersFolder = lockedFolders().value(0);
    QVERIFY(!othersFolder.isEmpty());
    QCOMPARE(::kill(other.pid(), SIGKILL), 0);
    QVERIFY(other.waitForEnd());

    ProgramCopy here(folders.environment());
    // Its own folder locked: it has looked for ended runs' folders.
    QVERIFY(waitInLoop(
            [&] {
                const QStringList locked = lockedFolders();
                return locked.size() > 1
                        || (locked.size() == 1 && locked != QStringList{othersFolder})
                        || here.waitForEnd(0);
            },
            30000));
    QVERIFY2(QFile::exists(othersFolder + QStringLiteral("/lock")), qPrintable(othersFolder));
    QVERIFY(endAsExitOnSigterm({&here}));
    QCOMPARE(runFoldersIn(folders.temporary.path()), QStringList{othersFolder});
}

int main(int argc, char *argv[])
{
    QTEST_SET_MAIN_SOURCE_PATH
    // A new user's home, in place before the program and its browser start.
    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkdir(QStringLiteral("Downloads"))
        || !QDir(home.path()).mkpath(QStringLiteral(".local/share")))
        qFatal("cannot make the test's home folder");
    startHome = home.path();
    qputenv("HOME", QFile::encodeName(startHome));
    return runTestSuite<tst_LeftBehind>(argc, argv);
}

#include "tst_leftbehind.moc"
