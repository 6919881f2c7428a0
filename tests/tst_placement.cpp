// Where the program's windows open, seen from outside as the user sees them,
// frame included, over many fresh starts of the real program: when a window
// manager frames and places a window races with when the program learns of
// the frame, so one start proves nothing.

#include "X11Desktop.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <memory>
#include <optional>

namespace {

constexpr int Starts = 20;
constexpr QRect MainFrame(192, 114, 786, 648);
constexpr QPoint AboutFramePosition(192, 114);

// Keys typed as the user types them, to whichever window has the focus.
void typeKeys(const QStringList &keys)
{
    for (const QString &key : keys)
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

// Polls `reading` until `holds` says yes, for at most this long; the last
// reading either way.
template <typename Reading, typename Holds>
auto readUntil(Reading reading, Holds holds, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    auto last = reading();
    while (!holds(last) && !deadline.hasExpired()) {
        QTest::qSleep(20);
        last = reading();
    }
    return last;
}

QString describe(const std::optional<QRect> &frame)
{
    if (!frame)
        return QStringLiteral("not framed");
    return QStringLiteral("frame at %1,%2 %3x%4")
            .arg(frame->x())
            .arg(frame->y())
            .arg(frame->width())
            .arg(frame->height());
}

bool isCentred(const QRect &frame, const QRect &area)
{
    return qAbs((frame.left() - area.left()) - (area.right() - frame.right())) <= 1
            && qAbs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= 1;
}

} // namespace

class tst_Placement final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyStartPlacesAsDesigned_data();
    void everyStartPlacesAsDesigned();

private:
    X11Desktop m_desktop;
    // The desktop CYCLARA_TEST_DESKTOP names, as a user may have it.
    std::unique_ptr<ArrangedDesktop> m_arranged;
};

void tst_Placement::initTestCase()
{
    if (!m_desktop.isOpen())
        QSKIP("the windows are seen from outside through X11, and there is no X display");
    if (m_desktop.windowManagerName() == "Weston WM")
        QSKIP("weston's X window manager places tool windows itself and publishes no frame");
    QVERIFY2(!m_desktop.windowManagerName().isEmpty(), "no window manager frames the windows");
    QVERIFY2(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) == 0,
             "xdotool is missing: run scripts/install-deps.sh first");
    m_arranged = std::make_unique<ArrangedDesktop>(qgetenv("CYCLARA_TEST_DESKTOP"));
    if (!m_arranged->problem().isEmpty())
        QSKIP(m_arranged->problem().constData());
}

void tst_Placement::everyStartPlacesAsDesigned_data()
{
    QTest::addColumn<int>("start");
    for (int start = 1; start <= Starts; ++start)
        QTest::addRow("start %d", start) << start;
}

// The main window's frame where and as large as designed, the interval
// window centred frame included at its first showing and where the user
// left it when shown again after its close button, the about window's frame
// where designed and again where the user left it: each as the window
// manager shows it once it has settled.
void tst_Placement::everyStartPlacesAsDesigned()
{
    QProcess program;
    // What the program and its browser say is of no interest here.
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(CYCLARA_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const qint64 pid = program.processId();
    const auto window = [&](const char *caption, int timeoutMs = 30000) {
        return readUntil([&] { return m_desktop.find(pid, caption); },
                         [](X11Desktop::WindowId found) { return found != 0; }, timeoutMs);
    };
    QStringList seen;
    QStringList designed;

    const X11Desktop::WindowId main = window("Cyclara");
    QVERIFY2(main, "the main window did not show");
    const auto mainFrame
            = readUntil([&] { return m_desktop.frameGeometry(main); },
                        [](const std::optional<QRect> &frame) { return frame == MainFrame; });
    seen << QStringLiteral("main window: ") + describe(mainFrame);
    designed << QStringLiteral("main window: ") + describe(MainFrame);

    // The menus answer only the active window's keys.
    const auto mainIsActive = [&] {
        return readUntil([&] { return m_desktop.isActive(main); },
                         [](bool active) { return active; });
    };
    // Back to the main window, as the user would click it.
    const auto activateMain = [&] {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QString::number(main)});
        return mainIsActive();
    };
    // A key typed as the window becomes active may still go to the one
    // before it, and the program's own activation of a window it showed
    // may come after the user's click elsewhere: the menu is closed, the
    // main window clicked again and the menu asked again. Where the window
    // opens is what counts here, not how the keys got there.
    const auto openFromMenu = [&](const QStringList &keys, const char *caption) {
        X11Desktop::WindowId opened = 0;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            if (attempt > 0) {
                typeKeys({QStringLiteral("Escape"), QStringLiteral("Escape")});
                if (!m_desktop.isActive(main))
                    activateMain();
            }
            typeKeys(keys);
            opened = window(caption, 5000);
        }
        return opened;
    };
    const QStringList changeInterval{QStringLiteral("alt+s"), QStringLiteral("c")};
    const QStringList about1{QStringLiteral("alt+h"), QStringLiteral("a")};
    QVERIFY(mainIsActive());
    const X11Desktop::WindowId interval = openFromMenu(changeInterval, "Change Interval");
    QVERIFY2(interval, "the interval window did not show");
    const QRect area = m_desktop.workArea();
    const auto intervalFrame = readUntil(
            [&] { return m_desktop.frameGeometry(interval); },
            [&](const std::optional<QRect> &frame) { return frame && isCentred(*frame, area); });
    seen << QStringLiteral("interval window: ")
                    + (intervalFrame && isCentred(*intervalFrame, area) ? QStringLiteral("centred")
                                                                        : describe(intervalFrame));
    designed << QStringLiteral("interval window: centred");

    // Moved by the user through the window manager, as a drag or a pager
    // moves it, then closed with its close button, the window goes, and the
    // one shown from the menu again opens where the user left it: not where
    // it first opened, nor pulled back there while the user moved it.
    const auto closeAndShowAgain = [&](X11Desktop::WindowId shown, const QStringList &keys,
                                       const char *caption) -> QString {
        const std::optional<QRect> first = m_desktop.frameGeometry(shown);
        if (!first)
            return QStringLiteral("not framed");
        const QPoint left = first->topLeft() + QPoint(61, 47);
        m_desktop.move(shown, left);
        const std::optional<QRect> was = readUntil([&] { return m_desktop.frameGeometry(shown); },
                                                   [&](const std::optional<QRect> &frame) {
                                                       return frame && frame->topLeft() == left;
                                                   });
        if (!was || was->topLeft() != left)
            return QStringLiteral("not moved by the window manager: ") + describe(was);
        // Still there a moment later: the program did not pull it back.
        QTest::qSleep(500);
        if (m_desktop.frameGeometry(shown) != was)
            return QStringLiteral("moved back from where the user left it: ")
                    + describe(m_desktop.frameGeometry(shown));
        m_desktop.close(shown);
        if (readUntil([&] { return m_desktop.find(pid, caption); },
                      [](X11Desktop::WindowId found) { return found == 0; }))
            return QStringLiteral("did not close");
        if (!activateMain())
            return QStringLiteral("the main window did not become active again");
        const X11Desktop::WindowId again = openFromMenu(keys, caption);
        if (!again)
            return QStringLiteral("did not show again");
        const auto frame
                = readUntil([&] { return m_desktop.frameGeometry(again); },
                            [&](const std::optional<QRect> &frame) { return frame == was; });
        // The program activates the window it showed; the user clicks the
        // main window after that.
        readUntil([&] { return m_desktop.isActive(again); }, [](bool active) { return active; },
                  5000);
        return frame == was ? QStringLiteral("where the user left it") : describe(frame);
    };
    seen << QStringLiteral("interval window again: ")
                    + closeAndShowAgain(interval, changeInterval, "Change Interval");
    designed << QStringLiteral("interval window again: where the user left it");

    QVERIFY(activateMain());
    const X11Desktop::WindowId about = openFromMenu(about1, "About");
    QVERIFY2(about, "the about window did not show");
    const auto aboutFrame = readUntil([&] { return m_desktop.frameGeometry(about); },
                                      [](const std::optional<QRect> &frame) {
                                          return frame && frame->topLeft() == AboutFramePosition;
                                      });
    seen << QStringLiteral("about window: ")
                    + (aboutFrame ? QStringLiteral("frame at %1,%2")
                                            .arg(aboutFrame->x())
                                            .arg(aboutFrame->y())
                                  : describe(aboutFrame));
    designed << QStringLiteral("about window: frame at %1,%2")
                        .arg(AboutFramePosition.x())
                        .arg(AboutFramePosition.y());
    seen << QStringLiteral("about window again: ") + closeAndShowAgain(about, about1, "About");
    designed << QStringLiteral("about window again: where the user left it");

    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(seen, designed);
}

QTEST_GUILESS_MAIN(tst_Placement)
#include "tst_placement.moc"
