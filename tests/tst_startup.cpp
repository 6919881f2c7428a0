#include "Controls.h"
#include "ModalCatcher.h"
#include "ProgramFixture.h"
#include "Unit1.h"
#include "toolkit/browser/BrowserSandbox.h"
#include "toolkit/browser/WebBrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// With this first argument the suite's executable is a copy of the program
// instead: it starts as the program does, says on standard output what its
// error reports showed and which page it opened, and ends with the
// program's status.
constexpr char ChildArgument[] = "--as-program";

// Notes every error report as a line "REPORT title text" and closes it.
// Installed as the application object is made, so it sees the reports of
// start-up itself.
void catchReports()
{
    auto *catcher = new ModalCatcher(
            [](QWidget *dialog) {
                // The cast is used without a check: it relies on MessageBoxesOnly, given below, to
                // keep other dialogs out.
                auto *box = qobject_cast<QMessageBox *>(dialog);
                // Title and text must hold no tab or line break, because runCopy splits on both
                // and drops a line with the wrong number of fields.
                std::printf("REPORT\t%s\t%s\n", qPrintable(box->windowTitle()),
                            qPrintable(box->text()));
                // Standard output is a pipe here and so fully buffered; flushing hands the report
                // over even if the copy then ends abruptly.
                std::fflush(stdout);
                box->close();
            },
            ModalCatcher::Watch::MessageBoxesOnly);
    // The catcher has to outlive this function, so the application object takes it over and
    // deletes it at its own end.
    catcher->setParent(QCoreApplication::instance());
}

// The copy's system refuses it a system call from the moment its
// application object exists.
void refuseSystemCall(unsigned call, int error, const char *what)
{
    sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        qFatal("cannot refuse %s", what);
}

// With this variable set, the copy is refused a pair of sockets, as one out
// of file descriptors would be.
constexpr char RefuseSocketPairs[] = "CYCLARA_TEST_REFUSE_SOCKETPAIR";

void refuseSocketPairs()
{
    refuseSystemCall(__NR_socketpair, EMFILE, "socket pairs");
}

// With this variable set, the copy's locks fail as on a file system that
// has none (NFS without its lock service).
constexpr char RefuseLocks[] = "CYCLARA_TEST_REFUSE_FLOCK";

void refuseLocks()
{
    refuseSystemCall(__NR_flock, ENOLCK, "locks");
}

// With this variable "crash", the copy ends at once once it has opened its
// page, as a crash would, leaving its run folder; with "hold", it ends only
// once its standard input is closed.
constexpr char EndAs[] = "CYCLARA_TEST_END";

int runAsProgram(int &argc, char **argv)
{
    qAddPreRoutine(catchReports);
    if (qEnvironmentVariableIsSet(RefuseSocketPairs))
        qAddPreRoutine(refuseSocketPairs);
    if (qEnvironmentVariableIsSet(RefuseLocks))
        qAddPreRoutine(refuseLocks);
    return runWithProgram(argc, argv, [] {
        if (!waitForStartPage())
            return 3;
        const auto *pane = browser();
        std::printf("PAGE\t%s\t%s\n", pane->url().toEncoded().constData(),
                    qPrintable(pane->title()));
        std::printf("PLATFORM\t%s\n", qPrintable(QGuiApplication::platformName()));
        std::fflush(stdout);
        const QByteArray end = qgetenv(EndAs);
        if (end == "crash")
            std::_Exit(0);
        char ignored = 0;
        while (end == "hold" && ::read(STDIN_FILENO, &ignored, 1) > 0) { }
        return 0;
    });
}

struct Run
{
    // Stays -1 for a copy that did not start, crashed or ran too long. A normal exit gives 0 to
    // 255, so the two cannot be confused.
    int status = -1;
    QStringList reports; // "title: text"
    QString page;
    QString title;
    QString platform; // Qt's platform plugin
};

// Starts a copy of the program and waits for its end.
Run runCopy(const QString &executable, const QStringList &arguments,
            const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    // Standard error goes on to the test's own output, so warnings stay readable and do not mix
    // with the lines parsed below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // ChildArgument must be first, as main() looks for it in argv[1] alone.
    child.start(executable, QStringList{QString::fromLatin1(ChildArgument)} + arguments);
    Run run;
    // Also false when the copy could not be started. The second wait lets the killed process end
    // before the QProcess goes, and the caller gets an untouched Run, without any lines already
    // printed.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // Other output is passed over, since a line counts only with a known label and the right
    // number of fields. "REPORT", "Cyclara" and "No page", parted by tabs, become the report
    // "Cyclara: No page".
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() == 3 && fields.first() == QLatin1String("REPORT"))
            run.reports << fields.at(1) + QStringLiteral(": ") + fields.at(2);
        else if (fields.size() == 3 && fields.first() == QLatin1String("PAGE"))
            std::tie(run.page, run.title) = std::make_pair(fields.at(1), fields.at(2));
        else if (fields.size() == 2 && fields.first() == QLatin1String("PLATFORM"))
            run.platform = fields.at(1);
    }
    return run;
}

// The tests' own environment without the browser's settings, which each
// case then makes its own.
QProcessEnvironment withoutBrowserSettings()
{
    // This is a copy, so the suite's own environment stays as it is. Left in, either variable
    // could decide the sandbox in place of the row's own settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    return environment;
}

// What a case needs of the session it runs in.
enum class Needs { Nothing, X11, Wayland };

// Has the shape runCopy gives a report, window title, colon and text, and must match the program's
// message word for word.
const QString RootRefusal = QStringLiteral(
        "Cyclara: The browser cannot run as the root user. Start Cyclara as a normal user.");

} // namespace

// Lets the test table carry the enum in its Needs column; the macro must stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Needs)

class tst_Startup final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_program.start(); }

    void sandboxRule_data();
    void sandboxRule();
    void asRootTheBrowserNeedsItsSandboxOff_data();
    void asRootTheBrowserNeedsItsSandboxOff();
    void opensTheStartPageFromAFolderWithAnOddName();
    void choosesTheWindowSystem_data();
    void choosesTheWindowSystem();
    void temporaryFolderThatCannotBeUsed_data();
    void temporaryFolderThatCannotBeUsed();
    void trustedCertificatesThatCannotBeCopied();
    void signalsThatCannotBeListenedFor();
    void temporaryFolderWithoutLocks();

private:
    ProgramFixture m_program;
};

void tst_Startup::sandboxRule_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("off");

    const QStringList none;
    QTest::newRow("nothing: on") << QStringList{"cyclara"} << none << false;
    QTest::newRow("QTWEBENGINE_DISABLE_SANDBOX=1")
            << QStringList{"cyclara"} << QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1"} << true;
    // Being set is what counts, not the value.
    QTest::newRow("QTWEBENGINE_DISABLE_SANDBOX set but empty")
            << QStringList{"cyclara"} << QStringList{"QTWEBENGINE_DISABLE_SANDBOX="} << true;
    QTest::newRow("--no-sandbox among the flags")
            << QStringList{"cyclara"}
            << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox"} << true;
    QTest::newRow("-no-sandbox, one dash")
            << QStringList{"cyclara"} << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=-no-sandbox"}
            << true;
    QTest::newRow("--no-sandbox in quotes")
            << QStringList{"cyclara"}
            << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=\"--no-sandbox\" --disable-gpu"} << true;
    // A lone "--" ends the switches, so what follows is a plain argument.
    QTest::newRow("--no-sandbox after a lone --")
            << QStringList{"cyclara"} << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=-- --no-sandbox"}
            << false;
    QTest::newRow("--no-sandboxes is another flag")
            << QStringList{"cyclara"} << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=--no-sandboxes"}
            << false;
    QTest::newRow("--no-sandbox after --webEngineArgs")
            << QStringList{"cyclara", "--webEngineArgs", "--no-sandbox"} << none << true;
    QTest::newRow("--no-sandbox before --webEngineArgs")
            << QStringList{"cyclara", "--no-sandbox", "--webEngineArgs"} << none << false;
    QTest::newRow("--no-sandbox without --webEngineArgs")
            << QStringList{"cyclara", "--no-sandbox"} << none << false;
    // The variable wins even though it says nothing of the sandbox, so the --no-sandbox in the
    // arguments is lost.
    QTest::newRow("the flags variable replaces the arguments")
            << QStringList{"cyclara", "--webEngineArgs", "--no-sandbox"}
            << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"} << false;
}

void tst_Startup::sandboxRule()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, off);

    // Starts empty, so the session's own browser settings cannot sway the result.
    QProcessEnvironment variables;
    // Only the first '=' parts name from value: "A=b=c" gives "A" and "b=c", and "A=" sets A to an
    // empty value.
    for (const QString &variable : environment)
        variables.insert(variable.section(QLatin1Char('='), 0, 0),
                         variable.section(QLatin1Char('='), 1));
    QCOMPARE(toolkit::browserSandboxIsOff(arguments, variables), off);
}

void tst_Startup::asRootTheBrowserNeedsItsSandboxOff_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("flags"); // QTWEBENGINE_CHROMIUM_FLAGS; none: unset
    QTest::addColumn<bool>("starts");

    // Each row passes these either in the variable or after --webEngineArgs, so in the last row
    // only the place of --no-sandbox keeps it from counting.
    const QStringList quiet{"--disable-gpu", "--disable-background-networking",
                            "--disable-component-update"};
    QTest::newRow("sandbox on: refused, in the program's words") << QStringList{} << quiet << false;
    QTest::newRow("--no-sandbox among the flags: starts")
            << QStringList{} << quiet + QStringList{"--no-sandbox"} << true;
    QTest::newRow("--no-sandbox after --webEngineArgs: starts")
            << QStringList{"--webEngineArgs", "--no-sandbox"} + quiet << QStringList{} << true;
    QTest::newRow("--no-sandbox before --webEngineArgs: refused")
            << QStringList{"--no-sandbox", "--webEngineArgs"} + quiet << QStringList{} << false;
}

void tst_Startup::asRootTheBrowserNeedsItsSandboxOff()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, flags);
    QFETCH(bool, starts);
    if (geteuid() != 0)
        QSKIP("only the root user needs the sandbox off");

    QProcessEnvironment environment = withoutBrowserSettings();
    // Rows that use arguments leave the variable unset, since once set it would replace them.
    if (!flags.isEmpty())
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                           flags.join(QLatin1Char(' ')));
    const Run run = runCopy(QCoreApplication::applicationFilePath(), arguments, environment);
    // Reports are compared first, so a failing copy shows its own words rather than a bare status.
    if (starts) {
        QCOMPARE(run.reports, QStringList{});
        QCOMPARE(run.status, 0);
        QVERIFY(run.title.contains(QLatin1String("Cyclara")));
    } else {
        QCOMPARE(run.reports, QStringList{RootRefusal});
        QCOMPARE(run.status, 1);
        // The refusal must come before any page opens: without a PAGE line the field stays empty.
        QCOMPARE(run.page, QString());
    }
}

void tst_Startup::opensTheStartPageFromAFolderWithAnOddName()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Unescaped in a URL, '#' would begin the fragment, '?' the query, and "%20" would be read as
    // a space. The folder must exist before canonicalFilePath is asked, which returns an empty
    // string for a missing path.
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("a#b?c%20d")));
    // The program finds its folder by its real path.
    const QString folder
            = QFileInfo(root.filePath(QStringLiteral("a#b?c%20d"))).canonicalFilePath();
    const QString executable = folder + QStringLiteral("/program");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), executable));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/index.html"),
                        folder + QStringLiteral("/index.html")));

    // The session's browser settings are kept here, so the copy runs its browser under the same
    // ones as the suite.
    const Run run = runCopy(executable, {}, QProcessEnvironment::systemEnvironment());
    QCOMPARE(run.reports, QStringList{});
    QCOMPARE(run.status, 0);
    const QUrl startPage = QUrl::fromLocalFile(folder + QStringLiteral("/index.html"));
    // The folder's name must arrive as "a%23b%3Fc%2520d"; the next check turns the address back
    // into the path.
    QCOMPARE(run.page, QString::fromLatin1(startPage.toEncoded()));
    QCOMPARE(QUrl(run.page).toLocalFile(), folder + QStringLiteral("/index.html"));
    QCOMPARE(run.title, QStringLiteral("Welcome to Cyclara"));
}

void tst_Startup::choosesTheWindowSystem_data()
{
    QTest::addColumn<QStringList>("environment"); // VARIABLE=value, or VARIABLE= to remove it
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Needs>("needs");
    QTest::addColumn<QString>("platform");

    const QStringList wayland{"XDG_SESSION_TYPE=wayland"};
    QTest::newRow("a Wayland session that offers X11: X11")
            << wayland << QStringList{} << Needs::X11 << "xcb";
    // DISPLAY is set here, so its mere presence must not be enough to choose X11.
    QTest::newRow("an X server that does not answer: Wayland")
            << wayland + QStringList{"DISPLAY=:64999"} << QStringList{} << Needs::Wayland
            << "wayland";
    QTest::newRow("a Wayland session without X11: Wayland")
            << wayland + QStringList{"DISPLAY="} << QStringList{} << Needs::Wayland << "wayland";
    QTest::newRow("QT_QPA_PLATFORM stays") << wayland + QStringList{"QT_QPA_PLATFORM=offscreen"}
                                           << QStringList{} << Needs::Nothing << "offscreen";
    QTest::newRow("-platform stays")
            << wayland << QStringList{"-platform", "offscreen"} << Needs::Nothing << "offscreen";
}

void tst_Startup::choosesTheWindowSystem()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(Needs, needs);
    QFETCH(QString, platform);

    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    if (needs == Needs::X11 && variables.value(QStringLiteral("DISPLAY")).isEmpty())
        QSKIP("this session has no X server");
    // Both checks read the session's own values, so they must come before the made-up compositor
    // name and the row's changes go in.
    if (needs == Needs::Wayland && variables.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        QSKIP("this session has no Wayland compositor");
    // A name that no compositor answers to, where none was given: Qt's
    // Wayland client would fail on it.
    if (variables.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        variables.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("cyclara-none"));
    // Removed before the row is applied: a value from the session would settle the choice, while a
    // row may still set its own.
    variables.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString &variable : environment) {
        const QString name = variable.section(QLatin1Char('='), 0, 0);
        const QString value = variable.section(QLatin1Char('='), 1);
        // An empty value removes the variable here, unlike in sandboxRule, where it is set to
        // empty.
        if (value.isEmpty())
            variables.remove(name);
        else
            variables.insert(name, value);
    }

    const Run run = runCopy(QCoreApplication::applicationFilePath(), arguments, variables);
    QCOMPARE(run.reports, QStringList{});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.platform, platform);
    // The title shows that the page really loaded on the chosen platform, not just that the plugin
    // started.
    QCOMPARE(run.title, QStringLiteral("Welcome to Cyclara"));
}

void tst_Startup::temporaryFolderThatCannotBeUsed_data()
{
    QTest::addColumn<QString>("name"); // below a folder of the test's own
    QTest::addColumn<int>("error");

    QTest::newRow("a folder that does not exist") << "missing" << ENOENT;
    QTest::newRow("a file") << "file" << ENOTDIR;
    if (::geteuid() != 0)
        QTest::newRow("a folder the user may not write") << "read-only" << EACCES;
}

// Said before any window, and the program ends: it never runs without the
// folder where its home and its dialogs' history are kept.
void tst_Startup::temporaryFolderThatCannotBeUsed()
{
    QFETCH(QString, name);
    QFETCH(int, error);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QFile file(root.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("read-only")));
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("read-only")),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString temporary = root.filePath(name);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    const Run run = runCopy(QCoreApplication::applicationFilePath(), {}, environment);
    QCOMPARE(run.reports,
             QStringList{QStringLiteral("Cyclara: Cannot create a temporary folder in %1 (%2)")
                                 .arg(temporary, QString::fromLocal8Bit(std::strerror(error)))});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.page, QString());
}

// The user's store of trusted certificates, where a database cannot be read:
// said at start, and the program runs on.
void tst_Startup::trustedCertificatesThatCannotBeCopied()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString database = home.filePath(QStringLiteral(".pki/nssdb/cert9.db"));
    QVERIFY(QDir().mkpath(database));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    const Run run = runCopy(QCoreApplication::applicationFilePath(), {}, environment);
    QCOMPARE(run.reports,
             QStringList{QStringLiteral("Cyclara: Cannot open file %1.").arg(database)});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.title, QStringLiteral("Welcome to Cyclara"));
}

// Without them a signal would end the program by its default action and
// leave the run folder behind; said before any window, and the program ends.
void tst_Startup::signalsThatCannotBeListenedFor()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(RefuseSocketPairs), QStringLiteral("1"));
    const Run run = runCopy(QCoreApplication::applicationFilePath(), {}, environment);
    QCOMPARE(run.reports,
             QStringList{QStringLiteral("Cyclara: Cannot listen for signals (%1)")
                                 .arg(QString::fromLocal8Bit(std::strerror(EMFILE)))});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.page, QString());
}

// The run folders in `temporary`.
QStringList runFoldersIn(const QString &temporary)
{
    return QDir(temporary).entryList({QStringLiteral("Cyclara-*")}, QDir::Dirs | QDir::Hidden);
}

// On a file system without locks the program runs, and tells the folders
// of ended runs from those of running copies by their processes: the
// folder of a run that crashed goes at the next start, that of a copy
// still running stays.
void tst_Startup::temporaryFolderWithoutLocks()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QString::fromLatin1(RefuseLocks), QStringLiteral("1"));
    const QString program = QCoreApplication::applicationFilePath();

    QProcessEnvironment crashing = environment;
    crashing.insert(QString::fromLatin1(EndAs), QStringLiteral("crash"));
    const Run crashed = runCopy(program, {}, crashing);
    QCOMPARE(crashed.reports, QStringList{});
    QCOMPARE(crashed.title, QStringLiteral("Welcome to Cyclara"));
    const QStringList crashedFolders = runFoldersIn(temporary.path());
    QCOMPARE(crashedFolders.size(), 1);

    QProcess holding;
    QProcessEnvironment held = environment;
    held.insert(QString::fromLatin1(EndAs), QStringLiteral("hold"));
    holding.setProcessEnvironment(held);
    holding.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holding.start(program, {QString::fromLatin1(ChildArgument)});
    QByteArray said;
    while (!said.contains("PAGE\t") && holding.waitForReadyRead(60000))
        said += holding.readAllStandardOutput();
    QVERIFY(said.contains("PAGE\t"));
    QStringList runningFolders = runFoldersIn(temporary.path());
    runningFolders.removeOne(crashedFolders.first());
    QCOMPARE(runningFolders.size(), 1);

    const Run run = runCopy(program, {}, environment);
    QCOMPARE(run.reports, QStringList{});
    QCOMPARE(run.status, 0);
    QCOMPARE(runFoldersIn(temporary.path()), runningFolders);

    holding.closeWriteChannel();
    QVERIFY(holding.waitForFinished(60000));
    QCOMPARE(holding.exitStatus(), QProcess::NormalExit);
    QCOMPARE(holding.exitCode(), 0);
    QCOMPARE(runFoldersIn(temporary.path()), QStringList());
}

int main(int argc, char *argv[])
{
    // Decided before any application object exists, because runAsProgram must register its routine
    // first.
    if (argc > 1 && qstrcmp(argv[1], ChildArgument) == 0)
        return runAsProgram(argc, argv);
    return runTestSuite<tst_Startup>(argc, argv);
}

#include "tst_startup.moc"
