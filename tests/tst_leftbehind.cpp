#include "Controls.h"
#include "Forbidden.h"
#include "LoopbackServer.h"
#include "ProgramFixture.h"
#include "ProgramInside.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WaitInLoop.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/surflist/SurfList.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

constexpr int IntervalMs = 1500;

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

enum class Visit {
    Login, // a page that answers 401 with a Basic challenge
    RefusedCertificate, // an HTTPS page whose certificate is not trusted
    Attachment, // a 5 MB Content-Disposition: attachment answer
    ZipLink, // a page whose link to a 1 MB .zip is clicked
};

QByteArray outputOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished() ? process.readAllStandardOutput() : QByteArray();
}

// Whether the program started as a child process shows its main window:
// a mapped window of the program's title and of its process id. Found in
// the window tree, as not every window manager lists its clients.
bool hasWindowOf(qint64 pid)
{
    const QByteArray tree = outputOf(QStringLiteral("xwininfo"),
                                     {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (const QByteArray &line : tree.split('\n')) {
        if (!line.contains(" \"Cyclara\": "))
            continue;
        const QString id = QString::fromLatin1(line.trimmed().split(' ').first());
        if (outputOf(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
                    .contains("Map State: IsViewable")
            && outputOf(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), id, QStringLiteral("-notype"),
                         QStringLiteral("_NET_WM_PID")})
                       .trimmed()
                       .endsWith(" " + QByteArray::number(pid)))
            return true;
    }
    return false;
}

} // namespace

class tst_LeftBehind final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { m_program.reset(); }

    void visitLeavesNothing_data();
    void visitLeavesNothing();
    void signalEndsAsExit_data();
    void signalEndsAsExit();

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
    toolkit::SurfList list;
    list.append(visited.toEncoded());
    list.append(server.url(QStringLiteral("/next")).toEncoded());
    listBox()->replaceAll(std::move(list));

    const QStringList homeBefore = entriesBelow(startHome);
    FolderWatch home(startHome);
    QVERIFY(home.waitForWatches());

    click("Button1");
    if (visit == Visit::Login)
        QVERIFY(waitInLoop([] { return browser()->title() == QLatin1String("login refused"); }));
    QVERIFY(server.waitForPath(QStringLiteral("/next"), 10000));
    QVERIFY(waitInLoop([] { return browser()->title() == QLatin1String("next"); }));

    const LoopbackServer &target = visit == Visit::RefusedCertificate ? tlsServer : server;
    QCOMPARE(target.pagePaths().count(path), requests);
    QCOMPARE(home.writes(), QStringList());
    QCOMPARE(entriesBelow(startHome), homeBefore);
    QVERIFY(visitTimer()->enabled());
}

void tst_LeftBehind::signalEndsAsExit_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM, as from a logout or a service manager") << int(SIGTERM);
    QTest::newRow("SIGINT, as from Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGHUP, as from a closed terminal") << int(SIGHUP);
}

void tst_LeftBehind::signalEndsAsExit()
{
    QFETCH(int, signal);
    // The program is seen to be up by its window.
    CYCLARA_SKIP_IF_FORBIDDEN(Forbidden::OthersWindows);

    // The program's run folder is made in its temporary folder, and that
    // folder, like its home, is one of this test's own.
    // A desktop session has a runtime folder; without one Qt would make
    // it in the temporary folder.
    QTemporaryDir temporary;
    QTemporaryDir home;
    QTemporaryDir runtime;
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
    FolderWatch homeWatch(home.path());
    QVERIFY(homeWatch.waitForWatches());

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(CYCLARA_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // The main window is shown once the program has begun to listen for
    // signals, with its run folder made and the browser engine running.
    QVERIFY(waitInLoop([&] { return hasWindowOf(program.processId()); }, 30000));
    QCOMPARE(entriesBelow(temporary.path()).filter(QStringLiteral("/Cyclara-")).isEmpty(), false);

    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(waitInLoop([&] { return program.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(entriesBelow(temporary.path()), QStringList());
    QCOMPARE(homeWatch.writes(), QStringList());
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
