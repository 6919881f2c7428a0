/*
 * Starts the real program in a process of its own and checks what it exposes over AT-SPI, asking
 * through a Python helper that answers in JSON. Each reading of the tree becomes a list of Node
 * copies; the tests poll such readings until something appears, then send actions back by the
 * node's path. The program and the reader started in readerTurnedOnAfterTheStart are shared by the
 * tests after it, which also build on the windows and addresses earlier ones left behind. The
 * loopback server's request times show whether surfing keeps the interval set through the reader.
 * main() first runs itself again under a private session bus.
 */
#include "LoopbackServer.h"
#include "WaitInLoop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

// The program as a screen reader user meets it: the real program, started
// as a desktop starts it, read and worked only through AT-SPI by a client
// of its own (tests/atspi/reader.py, on Debian's pyatspi, the library the
// GNOME reader uses), on the private session bus the suite runs on, with
// at-spi2-core's accessibility bus behind it.

namespace {

// One object of the program as the reader sees it.
struct Node
{
    // Child indexes joined by slashes, counted from the program down: 0/3/1 lies in the window
    // whose path is 0. Commands send it back to name the object they act on.
    QString path;
    QString role;
    QString name;
    QStringList states;
    QStringList actions;
    // Empty when the reader gave no value at all, which keeps such an object apart from one whose
    // value is 0.
    std::optional<double> value;
    QString text;
    // The name of the top-level window it is in.
    QString window;
};

// Carries only the interface name so far. GetAll needs no more; for Set the caller appends the
// property's name and its new value, in that order.
QDBusMessage statusCall(const char *method)
{
    return QDBusMessage::createMethodCall(
                   QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                   QStringLiteral("org.freedesktop.DBus.Properties"), QString::fromLatin1(method))
            << QStringLiteral("org.a11y.Status");
}

// The accessibility bus's switch that the desktop sets when the user turns
// a screen reader on: ScreenReaderEnabled, or IsEnabled where the bus has
// no other (at-spi2-core 2.62 has only IsEnabled).
QString readerSwitch()
{
    // A reply without arguments gives an empty map, so the answer is then IsEnabled.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(statusCall("GetAll"));
    const QVariantMap properties = reply.arguments().isEmpty()
            ? QVariantMap()
            : qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    return properties.contains(QLatin1String("ScreenReaderEnabled"))
            ? QStringLiteral("ScreenReaderEnabled")
            : QStringLiteral("IsEnabled");
}

bool setSwitch(const QString &name, bool on)
{
    // Set on the standard Properties interface takes its value as a D-Bus variant. A bare bool
    // would go out with another signature, hence the QDBusVariant around it.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
            statusCall("Set") << name << QVariant::fromValue(QDBusVariant(on)));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Turns the reader on, or every switch off.
bool setReader(bool on)
{
    // Turning on sets the one switch readerSwitch() picks. Turning off also clears IsEnabled, and
    // the result tells only of that last call; where the bus has no other switch, both calls clear
    // the same one.
    if (on)
        return setSwitch(readerSwitch(), true);
    setSwitch(readerSwitch(), false);
    return setSwitch(QStringLiteral("IsEnabled"), false);
}

// The AT-SPI client, one command at a time.
class Reader final
{
public:
    // The script's error output goes straight to the test's own, so that standard output carries
    // nothing but answers. A start that fails shows up later, when ask() finds no running process
    // and returns an empty object.
    Reader()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(CYCLARA_READER_SCRIPT)});
        m_process.waitForStarted();
    }
    ~Reader()
    {
        // End of input is the script's signal that no more commands come; after 5 s without an end
        // it is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        // Returns at once if the process has ended already. After a kill it lets the process
        // finish before the QProcess is destroyed.
        m_process.waitForFinished();
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // One command is one line of words parted by tabs, and one line of JSON comes back. Setting a
    // value of 3 on 0/2 sends the words set-value, 0/2 and 3. A word must therefore hold no tab or
    // line break. Each call waits for its answer before returning, so commands do not overlap.
    QJsonObject ask(const QStringList &words)
    {
        m_process.write(words.join(QLatin1Char('\t')).toUtf8() + '\n');
        const QDeadlineTimer deadline(60000);
        // Output may arrive in pieces, so one wake-up need not mean a whole line. The loop also
        // ends when the script does, and the lower bound of 1 ms keeps the wait positive as the
        // deadline runs out.
        while (!m_process.canReadLine() && !deadline.hasExpired()
               && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        // An empty or broken line parses to an empty object, so a time-out looks like any answer
        // without "ok".
        QJsonObject answer = QJsonDocument::fromJson(m_process.readLine()).object();
        // A refusal only leaves a warning in the log; whether it fails the test is for the caller
        // to say, since one test expects a refusal.
        if (!answer.value(QLatin1String("ok")).toBool())
            qWarning() << "reader:" << words << answer;
        return answer;
    }

    // ask() listens for 60 s at most, so a longer wait gains nothing.
    bool waitForProgram(int seconds)
    {
        return ask({QStringLiteral("wait-app"), QStringLiteral("Cyclara"),
                    QString::number(seconds)})
                .value(QLatin1String("ok"))
                .toBool();
    }

    // One reading of the whole tree, in the order the script lists it. The nodes are copies: they
    // do not follow the program afterwards.
    QList<Node> tree()
    {
        QList<Node> nodes;
        const QJsonArray read
                = ask({QStringLiteral("tree")}).value(QLatin1String("nodes")).toArray();
        for (const auto &item : read) {
            const QJsonObject object = item.toObject();
            Node node;
            node.path = object.value(QLatin1String("path")).toString();
            node.role = object.value(QLatin1String("role")).toString();
            node.name = object.value(QLatin1String("name")).toString();
            for (const auto &state : object.value(QLatin1String("states")).toArray())
                node.states << state.toString();
            for (const auto &action : object.value(QLatin1String("actions")).toArray())
                node.actions << action.toString();
            // The value comes as an array, of which only the first element is kept.
            const QJsonValue value = object.value(QLatin1String("value"));
            if (value.isArray())
                node.value = value.toArray().at(0).toDouble();
            node.text = object.value(QLatin1String("text")).toString();
            // The program's windows are its children: paths of one index.
            const QString top = node.path.section(QLatin1Char('/'), 0, 0);
            // Looks among the nodes already read, so a window has to be listed before the objects
            // inside it for them to get its name.
            for (const Node &window : std::as_const(nodes)) {
                if (window.path == top)
                    node.window = window.name;
            }
            nodes << node;
        }
        return nodes;
    }

    // Only the path is sent, not the role or name. Use a node from a recent tree, because indexes
    // shift when windows or list items come and go.
    bool act(const Node &node, const QString &action)
    {
        return ask({QStringLiteral("action"), node.path, action})
                .value(QLatin1String("ok"))
                .toBool();
    }
    // The number is sent as short text: 3.0 goes out as 3.
    bool setValue(const Node &node, double value)
    {
        return ask({QStringLiteral("set-value"), node.path, QString::number(value)})
                .value(QLatin1String("ok"))
                .toBool();
    }
    bool setText(const Node &node, const QString &text)
    {
        return ask({QStringLiteral("set-text"), node.path, text})
                .value(QLatin1String("ok"))
                .toBool();
    }

private:
    QProcess m_process;
};

// All three must match exactly, and the first match wins. None can be dropped: the "Cyclara logo"
// image is in both the main and the About window, and "Go" is both a push button and a menu item.
std::optional<Node> find(const QList<Node> &nodes, const QString &window, const QString &role,
                         const QString &name)
{
    for (const Node &node : nodes) {
        if (node.window == window && node.role == role && node.name == name)
            return node;
    }
    return std::nullopt;
}

// The real program, started afresh, as a desktop starts it: without any of
// Qt's accessibility variables.
class ProgramProcess final
{
public:
    // Left in the environment, one of these variables could settle accessibility by itself, and
    // the tests would no longer show the program following the bus's switch.
    ProgramProcess()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY",
                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"})
            environment.remove(QString::fromLatin1(name));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // Does not wait for the program to come up. Callers do that through the reader or through
        // waitForMainWindow().
        m_process.start(QStringLiteral(CYCLARA_PROGRAM), {});
    }
    // Blocks until the process has gone. The test after readerOnBeforeTheStart checks that no
    // program is on the bus, and one still closing down could be found there.
    ~ProgramProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished();
    }
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

// Waits until the main window is on the display, as a user sees it start.
bool waitForMainWindow()
{
    // With --sync xdotool itself waits for a match, and the anchored pattern leaves out windows
    // that merely have the name in a longer title.
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"),
                  QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Cyclara$")});
    // The 60 s limit is set here. If it runs out, the QProcess kills the search as it goes out of
    // scope.
    return search.waitForFinished(60000) && search.exitCode() == 0;
}

} // namespace

// QTest runs the slots in the order declared, and these depend on it. oneFocusAndNoStrayWindow
// needs the main window alone on screen, so it precedes controlsByRoleAndName, which opens the
// other two. sliderByValueAndSteps needs the interval window opened there and the addresses added
// by goAndStopByAction.
class tst_ScreenReader final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void readerOnBeforeTheStart();
    void readerTurnedOnAfterTheStart();
    void oneFocusAndNoStrayWindow();
    void controlsByRoleAndName_data();
    void controlsByRoleAndName();
    void pageIsRead();
    void goAndStopByAction();
    void sliderByValueAndSteps_data();
    void sliderByValueAndSteps();

private:
    // The tree, read again until `done` holds of it or the time is up.
    QList<Node> treeWhen(const std::function<bool(const QList<Node> &)> &done,
                         int timeoutMs = 20000);
    // Empty when the node did not appear within treeWhen()'s default 20 s.
    std::optional<Node> awaitNode(const QString &window, const QString &role, const QString &name);
    // The gaps between the next `count` visits the server sees.
    QList<double> nextVisitGaps(int count, int timeoutMs);

    // Both stay empty until a test fills them. readerOnBeforeTheStart keeps its program in a local
    // variable, so the shared one is always a program that started with the reader off.
    std::optional<ProgramProcess> m_program;
    std::optional<Reader> m_reader;
    LoopbackServer m_server;
};

// A skip or a failure in here keeps all the test functions from running. The DISPLAY it looks at
// is the one main() has put back.
void tst_ScreenReader::initTestCase()
{
    // The program's window is awaited as any other client sees it, which
    // only X11 shows.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("a Wayland client cannot see another client's windows");
    // The bus a desktop session starts: asking for it starts it.
    const QDBusReply<QString> bus
            = QDBusInterface(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("org.a11y.Bus"))
                      .call(QStringLiteral("GetAddress"));
    QVERIFY2(bus.isValid(), "no accessibility bus: is at-spi2-core installed?");
    m_server.setPage(QStringLiteral("/a"), "<title>A</title><h1>Page A</h1>");
    m_server.setPage(QStringLiteral("/b"), "<title>B</title><h1>Page B</h1>");
}

// Resetting an empty optional does nothing, so this also works when no test got as far as starting
// a program or a reader.
void tst_ScreenReader::cleanupTestCase()
{
    m_program.reset();
    m_reader.reset();
    setReader(false);
}

// Returns the last tree read, whether `done` held or the time ran out, so callers have to check
// the result again. m_reader must be set.
QList<Node> tst_ScreenReader::treeWhen(const std::function<bool(const QList<Node> &)> &done,
                                       int timeoutMs)
{
    QList<Node> nodes;
    waitInLoop(
            [&] {
                nodes = m_reader->tree();
                return done(nodes);
            },
            timeoutMs);
    return nodes;
}

// Searches twice: inside the wait to know when to stop, then in the tree that came back, which
// yields nothing if the wait ran out.
std::optional<Node> tst_ScreenReader::awaitNode(const QString &window, const QString &role,
                                                const QString &name)
{
    return find(treeWhen([&](const QList<Node> &nodes) {
                    return find(nodes, window, role, name).has_value();
                }),
                window, role, name);
}

void tst_ScreenReader::readerOnBeforeTheStart()
{
    QVERIFY(setReader(true));
    ProgramProcess program;
    m_reader.emplace();
    QVERIFY(m_reader->waitForProgram(60));
    // The wait is for the heading, since page content may come later than the window's own
    // controls. The button is then looked up in the same tree.
    const QList<Node> nodes = treeWhen([](const QList<Node> &seen) {
        return find(seen, QStringLiteral("Cyclara"), QStringLiteral("heading"),
                    QStringLiteral("Welcome to Cyclara"))
                .has_value();
    });
    // The reader ends before the checks, which return at once on failure; the nodes are copies and
    // outlive it. The next test starts its own.
    m_reader.reset();
    QVERIFY(find(nodes, QStringLiteral("Cyclara"), QStringLiteral("push button"),
                 QStringLiteral("Add")));
    QVERIFY2(find(nodes, QStringLiteral("Cyclara"), QStringLiteral("heading"),
                  QStringLiteral("Welcome to Cyclara")),
             "the start page's heading is not read");
}

void tst_ScreenReader::readerTurnedOnAfterTheStart()
{
    // The usual order: the program runs, and the user turns the reader on
    // when it is needed.
    QVERIFY(setReader(false));
    m_program.emplace();
    // Without this wait the check for absence below would prove nothing: a program that has not
    // come up yet is not on the bus either.
    QVERIFY(waitForMainWindow());
    m_reader.emplace();
    QVERIFY2(!m_reader->waitForProgram(0), "on the bus with the reader off");
    QVERIFY(setReader(true));
    QVERIFY2(m_reader->waitForProgram(30), "never on the bus after the reader was turned on");
    // The rest of the suite works this program.
}

// Each row names one object by window, role and name, with the actions it must offer. An empty
// list demands none but does not forbid them.
void tst_ScreenReader::controlsByRoleAndName_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("actions");

    // What each push button row asks for: to be pressed and to take the focus.
    const QStringList press{QStringLiteral("Press"), QStringLiteral("SetFocus")};
    const auto row = [](const char *window, const char *role, const char *name,
                        const QStringList &actions) {
        QTest::addRow("%s: %s %s", window, role, name)
                << QString::fromLatin1(window) << QString::fromLatin1(role)
                << QString::fromLatin1(name) << actions;
    };
    row("Cyclara", "push button", "Add", press);
    row("Cyclara", "push button", "Delete", press);
    row("Cyclara", "push button", "Save", press);
    row("Cyclara", "push button", "Load", press);
    row("Cyclara", "push button", "Go", press);
    row("Cyclara", "push button", "Stop", press);
    row("Cyclara", "list", "Surf list", {});
    row("Cyclara", "image", "Cyclara banner", {});
    row("Cyclara", "image", "Cyclara logo", {});
    row("Cyclara", "image", "Cyclara web address", {});
    row("Cyclara", "panel", "Browser", {});
    // A menu on the bar opens, so it offers ShowMenu; the entries inside the menus offer Press.
    row("Cyclara", "menu item", "File", {QStringLiteral("ShowMenu")});
    row("Cyclara", "menu item", "Surf", {QStringLiteral("ShowMenu")});
    row("Cyclara", "menu item", "Help", {QStringLiteral("ShowMenu")});
    row("Cyclara", "menu item", "Save Surflist", {QStringLiteral("Press")});
    row("Cyclara", "menu item", "Load Surflist", {QStringLiteral("Press")});
    row("Cyclara", "menu item", "Exit", {QStringLiteral("Press")});
    row("Cyclara", "menu item", "Change Interval", {QStringLiteral("Press")});
    row("Cyclara", "menu item", "Go", {QStringLiteral("Press")});
    row("Cyclara", "menu item", "About", {QStringLiteral("Press")});
    row("Change Interval", "slider", "Interval in seconds",
        {QStringLiteral("Increase"), QStringLiteral("Decrease"), QStringLiteral("SetFocus")});
    row("Change Interval", "text", "Interval", {QStringLiteral("SetFocus")});
    // Names are compared with their case: this window's button reads "ok", the About window's
    // "Ok".
    row("Change Interval", "push button", "ok", press);
    row("Change Interval", "image", "Interval", {});
    row("About", "push button", "Ok", press);
    row("About", "image", "Cyclara logo", {});
    row("About", "label", "Version 1.0 - built 12/7/2005", {});
}

void tst_ScreenReader::controlsByRoleAndName()
{
    QFETCH(QString, window);
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QStringList, actions);
    // Empty when readerTurnedOnAfterTheStart stopped early or was not run; failing here avoids
    // using an empty optional.
    QVERIFY(m_reader);

    // The two other windows come with their menu entries, pressed by the reader.
    static const QHash<QString, QString> menuEntry{
            {QStringLiteral("Change Interval"), QStringLiteral("Change Interval")},
            {QStringLiteral("About"), QStringLiteral("About")}};
    if (menuEntry.contains(window)
        && !find(m_reader->tree(), window, QStringLiteral("frame"), window)) {
        const std::optional<Node> entry = awaitNode(
                QStringLiteral("Cyclara"), QStringLiteral("menu item"), menuEntry.value(window));
        QVERIFY(entry);
        QVERIFY(m_reader->act(*entry, QStringLiteral("Press")));
    }
    // Waits, because a window whose menu entry was just pressed may take a moment to enter the
    // tree.
    const std::optional<Node> node = awaitNode(window, role, name);
    QVERIFY2(node, "not read");
    // Newer releases may offer more (a list's SetFocus); these must be there.
    for (const QString &action : std::as_const(actions))
        QVERIFY2(node->actions.contains(action), qPrintable(node->actions.join(u',')));
}

void tst_ScreenReader::oneFocusAndNoStrayWindow()
{
    QVERIFY(m_reader);
    // Focus, windows and the bar's first value all come from this one reading, so they describe
    // the same moment.
    const QList<Node> nodes = m_reader->tree();
    QStringList focused;
    QStringList pageFocused;
    QStringList windows;
    for (const Node &node : nodes) {
        // A page's document is listed apart, so that the failure expected of it below cannot cover
        // up a wrong focus among the program's own controls.
        if (node.states.contains(QLatin1String("focused")))
            (node.role.startsWith(QLatin1String("document")) ? pageFocused : focused)
                    << node.role + QLatin1Char(' ') + node.name;
        // A path without a slash is a top-level window: 0 counts, 0/2 does not.
        if (!node.path.isEmpty() && !node.path.contains(QLatin1Char('/')))
            windows << node.name;
    }
    // The keyboard is where a sighted user sees it.
    QCOMPARE(focused, QStringList{QStringLiteral("push button Add")});
    // Applies to the comparison right after it, so nothing may come between them. Continue lets
    // the remaining checks run, and should the comparison ever succeed, QTest reports that as a
    // failure too.
    QEXPECT_FAIL("",
                 "Qt WebEngine calls a page's document focused whenever nothing inside it "
                 "has the focus, wherever the keyboard is (BrowserAccessibilityInterface::state)",
                 Continue);
    QCOMPARE(pageFocused, QStringList());
    // The program's one window on screen, and none of the engine's own.
    QCOMPARE(windows, QStringList{QStringLiteral("Cyclara")});
    // The bar shows how far the interval has gone; the reader cannot move it.
    const std::optional<Node> bar
            = find(nodes, QStringLiteral("Cyclara"), QStringLiteral("progress bar"),
                   QStringLiteral("Visit progress"));
    QVERIFY(bar);
    QVERIFY(bar->value.has_value());
    // Qt's bridge offers Increase and Decrease on every object with a value
    // (QAccessibleBridgeUtils::effectiveActionNames), so the bar has them
    // too; they change nothing.
    if (bar->actions.contains(QLatin1String("Increase")))
        QVERIFY(m_reader->act(*bar, QStringLiteral("Increase")));
    // Read anew, since `bar` still holds the value from before the action.
    const std::optional<Node> after
            = find(m_reader->tree(), QStringLiteral("Cyclara"), QStringLiteral("progress bar"),
                   QStringLiteral("Visit progress"));
    QVERIFY(after && after->value);
    // Holds only while no surfing moves the bar, which is one more reason to run this before the
    // tests that press Go.
    QCOMPARE(*after->value, *bar->value);
}

// The same heading as in readerOnBeforeTheStart, but here in a program that was already running
// when the reader was turned on. No visit has been made yet, so the start page is still showing.
void tst_ScreenReader::pageIsRead()
{
    QVERIFY(m_reader);
    QVERIFY2(awaitNode(QStringLiteral("Cyclara"), QStringLiteral("heading"),
                       QStringLiteral("Welcome to Cyclara")),
             "the start page's heading is not read");
}

// Leaves out the gap that was already under way at the call. With 5 pages seen and a count of 2 it
// waits for 8; the visits at indexes 5, 6 and 7 then give the gaps 5 to 6 and 6 to 7, while 4 to 5
// is not measured because the interval may have changed during it.
QList<double> tst_ScreenReader::nextVisitGaps(int count, int timeoutMs)
{
    const qsizetype seen = m_server.pagePaths().size();
    m_server.waitForPages(int(seen) + count + 1, timeoutMs);
    QList<double> gaps;
    const QList<LoopbackServer::Request> &requests = m_server.requests();
    QList<qint64> times;
    // `seen` comes from pagePaths() but is used as an index into `times`, so both must leave out
    // the same requests. An icon counted as a visit would also split a gap in two.
    for (const LoopbackServer::Request &request : requests) {
        if (!request.path.endsWith(QLatin1String(".ico")))
            times << request.arrivedNs;
    }
    for (qsizetype i = seen + 1; i < times.size() && gaps.size() < count; ++i)
        gaps << double(times.at(i) - times.at(i - 1)) / 1e9;
    // Holds fewer than `count` gaps when the wait ran out, so the caller checks the size first.
    return gaps;
}

void tst_ScreenReader::goAndStopByAction()
{
    QVERIFY(m_reader);
    // Two addresses, added as a reader adds them: Add pressed, the address
    // typed into the prompt, OK pressed.
    for (const QString &path : {QStringLiteral("/a"), QStringLiteral("/b")}) {
        const std::optional<Node> add = awaitNode(
                QStringLiteral("Cyclara"), QStringLiteral("push button"), QStringLiteral("Add"));
        QVERIFY(add);
        QVERIFY(m_reader->act(*add, QStringLiteral("Press")));
        // The prompt's window is called "Cyclara" like the main one, so its field is known by
        // being an editable text that has the focus.
        const QList<Node> prompt = treeWhen([](const QList<Node> &nodes) {
            return std::any_of(nodes.begin(), nodes.end(), [](const Node &node) {
                return node.window == QLatin1String("Cyclara") && node.role == QLatin1String("text")
                        && node.path.count(QLatin1Char('/')) > 0
                        && node.states.contains(QLatin1String("editable"))
                        && node.states.contains(QLatin1String("focused"));
            });
        });
        const auto field = std::find_if(prompt.begin(), prompt.end(), [](const Node &node) {
            return node.role == QLatin1String("text")
                    && node.states.contains(QLatin1String("focused"));
        });
        // Also reached when the wait above ran out, as the last tree then has no such field.
        QVERIFY2(field != prompt.end(), "no prompt");
        QVERIFY(m_reader->setText(*field, m_server.url(path).toString()));
        // Looked up in the same tree as the field, and in a window of the same name.
        const auto ok = std::find_if(prompt.begin(), prompt.end(), [&](const Node &node) {
            return node.window == field->window && node.role == QLatin1String("push button")
                    && node.name == QLatin1String("OK");
        });
        QVERIFY(ok != prompt.end());
        QVERIFY(m_reader->act(*ok, QStringLiteral("Press")));
        // The new list item shows that the prompt's address was taken before the next round
        // presses Add again.
        QVERIFY(awaitNode(QStringLiteral("Cyclara"), QStringLiteral("list item"),
                          m_server.url(path).toString()));
    }

    const std::optional<Node> go = awaitNode(QStringLiteral("Cyclara"),
                                             QStringLiteral("push button"), QStringLiteral("Go"));
    QVERIFY(go);
    QVERIFY(m_reader->act(*go, QStringLiteral("Press")));
    // The limit of 15 s is shorter than the 35 s the visit timer is set to at the start, so the
    // first visit has to come from pressing Go and not from the timer running out.
    QVERIFY(m_server.waitForPath(QStringLiteral("/a"), 15000));
    const std::optional<Node> stop = awaitNode(
            QStringLiteral("Cyclara"), QStringLiteral("push button"), QStringLiteral("Stop"));
    QVERIFY(stop);
    // Leaves the program idle, with both addresses still in the list for the slider test.
    QVERIFY(m_reader->act(*stop, QStringLiteral("Press")));
}

// The rows build on one another: the first sets 3, Increase makes it 3 + 1 = 4, Decrease 4 - 1 =
// 3. A later row run alone would start from another value and miss its number.
void tst_ScreenReader::sliderByValueAndSteps_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("seconds");
    QTest::newRow("set to 3 through its value") << "value" << 3;
    QTest::newRow("then Increase") << "Increase" << 4;
    QTest::newRow("then Decrease") << "Decrease" << 3;
}

void tst_ScreenReader::sliderByValueAndSteps()
{
    QFETCH(QString, how);
    QFETCH(int, seconds);
    QVERIFY(m_reader);

    // Surfing, while the reader moves the slider: the text says the new
    // interval, and the visits come at it.
    const std::optional<Node> go = awaitNode(QStringLiteral("Cyclara"),
                                             QStringLiteral("push button"), QStringLiteral("Go"));
    QVERIFY(go);
    // Go comes before the slider is moved, so the new interval has to reach a visit timer that is
    // already running.
    QVERIFY(m_reader->act(*go, QStringLiteral("Press")));
    const std::optional<Node> slider
            = awaitNode(QStringLiteral("Change Interval"), QStringLiteral("slider"),
                        QStringLiteral("Interval in seconds"));
    QVERIFY(slider);
    // The first row writes the value directly; in the others `how` is itself the name of the
    // action.
    if (how == QLatin1String("value"))
        QVERIFY(m_reader->setValue(*slider, seconds));
    else
        QVERIFY(m_reader->act(*slider, how));
    const QString text = QString::number(seconds) + QStringLiteral(" Seconds");
    const QList<Node> nodes = treeWhen([&](const QList<Node> &seen) {
        const std::optional<Node> box = find(seen, QStringLiteral("Change Interval"),
                                             QStringLiteral("text"), QStringLiteral("Interval"));
        return box && box->text == text;
    });
    // Taken from the tree in which the text was awaited, so slider and text are compared at one
    // moment. If the text never changed, the comparison below shows what it said instead.
    const std::optional<Node> moved
            = find(nodes, QStringLiteral("Change Interval"), QStringLiteral("slider"),
                   QStringLiteral("Interval in seconds"));
    QVERIFY(moved && moved->value);
    QCOMPARE(int(*moved->value), seconds);
    const std::optional<Node> box = find(nodes, QStringLiteral("Change Interval"),
                                         QStringLiteral("text"), QStringLiteral("Interval"));
    QVERIFY(box);
    QCOMPARE(box->text, text);

    // Real seconds, as the interval is the point.
    const QList<double> gaps = nextVisitGaps(2, (seconds + 2) * 3 * 1000);
    // Three visits make two gaps. The time allowed for them is two seconds more than the interval
    // for each visit: (3 + 2) * 3 = 15 s for an interval of 3, and 18 s for 4.
    QCOMPARE(gaps.size(), 2);
    // Half a second either way still tells neighbouring settings apart: for 3 a gap must lie
    // between 2.5 and 3.5 s, which a timer left at 4 would miss.
    for (double gap : gaps)
        QVERIFY2(qAbs(gap - seconds) < 0.5, qPrintable(QString::number(gap)));

    const std::optional<Node> stop = awaitNode(
            QStringLiteral("Cyclara"), QStringLiteral("push button"), QStringLiteral("Stop"));
    QVERIFY(stop);
    // Each row presses Go for itself, so surfing must have stopped before the next one.
    QVERIFY(m_reader->act(*stop, QStringLiteral("Press")));
}

// Runs twice. The first pass replaces itself with dbus-run-session, which starts the same binary
// with the same arguments; the second finds the variable set and runs the suite.
int main(int argc, char *argv[])
{
    // On a session bus of its own, which ends with the run, so that the
    // switches it turns reach no desktop's reader.
    // The bus's launcher starts without the X display, as on a Wayland
    // desktop, so it publishes no address on the display: there Qt 6.8 and
    // later would join its bus at the start whatever the switches say.
    if (!qEnvironmentVariableIsSet("CYCLARA_SCREENREADER_BUS")) {
        // The variable marks the second pass and carries the display's name across it. It counts
        // as set even when DISPLAY was empty, so the program does not start itself over and over;
        // initTestCase() then skips the suite.
        qputenv("CYCLARA_SCREENREADER_BUS", qgetenv("DISPLAY"));
        qunsetenv("DISPLAY");
        std::vector<char *> arguments{const_cast<char *>("dbus-run-session"),
                                      const_cast<char *>("--")};
        arguments.insert(arguments.end(), argv, argv + argc);
        // execvp() finds the end of the arguments by this null pointer.
        arguments.push_back(nullptr);
        ::execvp("dbus-run-session", arguments.data());
        // Reached only if execvp() failed, since on success it does not return.
        std::perror("dbus-run-session");
        return 1;
    }
    // Has to come before any child is started: the program, the reader script and xdotool inherit
    // this environment.
    qputenv("DISPLAY", qgetenv("CYCLARA_SCREENREADER_BUS"));
    // Enough for processes, D-Bus and the event loop; the suite shows no window of its own.
    QCoreApplication application(argc, argv);
    tst_ScreenReader suite;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&suite, argc, argv);
}
#include "tst_screenreader.moc"
