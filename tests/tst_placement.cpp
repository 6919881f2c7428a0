// Where the program's windows open, seen from outside as the user sees them,
// frame included, over many fresh starts of the real program: when a window
// manager frames and places a window races with when the program learns of
// the frame, so one start proves nothing.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <memory>
#include <optional>

namespace {

constexpr int Starts = 20;
constexpr QRect MainFrame(192, 114, 786, 648);
constexpr QPoint AboutFramePosition(192, 114);

// A window can go between the finding and the reading of it; Xlib's own
// handler would end the suite for that.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

// The program's top-level windows as the X server and the window manager
// describe them to anyone: no more than a pager or a screenshot tool sees.
class X11Desktop final
{
public:
    X11Desktop() : m_display(XOpenDisplay(nullptr)) { XSetErrorHandler(ignoreXError); }

    bool isOpen() const { return m_display != nullptr; }

    // The name the window manager gives itself on its check window; empty
    // without one.
    QByteArray windowManagerName()
    {
        const std::optional<QVector<unsigned long>> check
                = cardinals(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        if (!check || check->isEmpty())
            return {};
        return text(Window(check->first()), "_NET_WM_NAME");
    }

    // Where the window manager lets windows go: its work area, else the
    // whole screen.
    QRect workArea()
    {
        const std::optional<QVector<unsigned long>> area
                = cardinals(root(), "_NET_WORKAREA", XA_CARDINAL);
        if (area && area->size() >= 4)
            return QRect(int(area->at(0)), int(area->at(1)), int(area->at(2)), int(area->at(3)));
        Screen *screen = DefaultScreenOfDisplay(m_display.get());
        return QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen));
    }

    // The viewable window of process `pid` with this caption; 0 when none.
    Window find(qint64 pid, const QByteArray &caption) { return findBelow(root(), pid, caption); }

    // The window's outer rectangle, frame included, as the window manager
    // publishes the frame; nothing while it has not yet done so.
    std::optional<QRect> frameGeometry(Window window)
    {
        const std::optional<QVector<unsigned long>> extents
                = cardinals(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        XWindowAttributes attributes;
        Window child = 0;
        int x = 0;
        int y = 0;
        if (!extents || extents->size() != 4
            || !XGetWindowAttributes(m_display.get(), window, &attributes)
            || !XTranslateCoordinates(m_display.get(), window, root(), 0, 0, &x, &y, &child))
            return std::nullopt;
        const int left = int(extents->at(0));
        const int right = int(extents->at(1));
        const int top = int(extents->at(2));
        const int bottom = int(extents->at(3));
        return QRect(x - left, y - top, attributes.width + left + right,
                     attributes.height + top + bottom);
    }

    // Whether the window manager names `window` the active one.
    bool isActive(Window window)
    {
        const std::optional<QVector<unsigned long>> active
                = cardinals(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active && !active->isEmpty() && Window(active->first()) == window;
    }

    // Asks the window manager to close `window`, as its close button or a
    // taskbar does.
    void close(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2; // from a pager or taskbar, as the user's own
        XSendEvent(m_display.get(), root(), False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &event);
        XFlush(m_display.get());
    }

private:
    Window root() const { return DefaultRootWindow(m_display.get()); }

    Window findBelow(Window parent, qint64 pid, const QByteArray &caption)
    {
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display.get(), parent, &rootReturn, &parentReturn, &children, &count))
            return 0;
        const std::unique_ptr<Window, int (*)(void *)> owned(children, XFree);
        for (unsigned int i = 0; i < count; ++i) {
            const Window window = children[i];
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display.get(), window, &attributes)
                || attributes.map_state != IsViewable)
                continue;
            const std::optional<QVector<unsigned long>> owner
                    = cardinals(window, "_NET_WM_PID", XA_CARDINAL);
            if (owner && !owner->isEmpty() && qint64(owner->first()) == pid
                && text(window, "_NET_WM_NAME") == caption)
                return window;
            if (const Window found = findBelow(window, pid, caption))
                return found;
        }
        return 0;
    }

    Atom atom(const char *name) { return XInternAtom(m_display.get(), name, False); }

    std::optional<QVector<unsigned long>> cardinals(Window window, const char *name, Atom type)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_display.get(), window, atom(name), 0, 64, False, type, &actualType,
                               &format, &count, &remaining, &data)
                    != Success
            || !data)
            return std::nullopt;
        const std::unique_ptr<unsigned char, int (*)(void *)> owned(data, XFree);
        if (actualType != type || format != 32)
            return std::nullopt;
        // Xlib hands 32-bit items over as longs.
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        return QVector<unsigned long>(items, items + count);
    }

    QByteArray text(Window window, const char *name)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_display.get(), window, atom(name), 0, 1024, False,
                               atom("UTF8_STRING"), &actualType, &format, &count, &remaining, &data)
                    != Success
            || !data)
            return {};
        const std::unique_ptr<unsigned char, int (*)(void *)> owned(data, XFree);
        return QByteArray(reinterpret_cast<const char *>(data), int(count));
    }

    std::unique_ptr<Display, DisplayCloser> m_display;
};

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
}

void tst_Placement::everyStartPlacesAsDesigned_data()
{
    QTest::addColumn<int>("start");
    for (int start = 1; start <= Starts; ++start)
        QTest::addRow("start %d", start) << start;
}

// The main window's frame where and as large as designed, the interval
// window centred frame included at its first showing and where it was when
// shown again after its close button, the about window's frame where
// designed: each as the window manager shows it once it has settled.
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
                         [](Window found) { return found != 0; }, timeoutMs);
    };
    QStringList seen;
    QStringList designed;

    const Window main = window("Cyclara");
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
        Window opened = 0;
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
    QVERIFY(mainIsActive());
    const Window interval
            = openFromMenu({QStringLiteral("alt+s"), QStringLiteral("c")}, "Change Interval");
    QVERIFY2(interval, "the interval window did not show");
    const QRect area = m_desktop.workArea();
    const auto intervalFrame = readUntil(
            [&] { return m_desktop.frameGeometry(interval); },
            [&](const std::optional<QRect> &frame) { return frame && isCentred(*frame, area); });
    seen << QStringLiteral("interval window: ")
                    + (intervalFrame && isCentred(*intervalFrame, area) ? QStringLiteral("centred")
                                                                        : describe(intervalFrame));
    designed << QStringLiteral("interval window: centred");

    // Closed with its close button, the window goes, and the one shown
    // from the menu again opens where it was.
    m_desktop.close(interval);
    const Window left = readUntil([&] { return m_desktop.find(pid, "Change Interval"); },
                                  [](Window found) { return found == 0; });
    QVERIFY2(!left, "the interval window did not close");
    QVERIFY(activateMain());
    const Window reopened
            = openFromMenu({QStringLiteral("alt+s"), QStringLiteral("c")}, "Change Interval");
    QVERIFY2(reopened, "the interval window did not show again");
    const auto reopenedFrame
            = readUntil([&] { return m_desktop.frameGeometry(reopened); },
                        [&](const std::optional<QRect> &frame) { return frame == intervalFrame; });
    seen << QStringLiteral("interval window again: ")
                    + (reopenedFrame == intervalFrame ? QStringLiteral("where it was")
                                                      : describe(reopenedFrame));
    designed << QStringLiteral("interval window again: where it was");

    // The program activates the window it showed; the user clicks the main
    // window after that.
    readUntil([&] { return m_desktop.isActive(reopened); }, [](bool active) { return active; },
              5000);
    QVERIFY(activateMain());
    const Window about = openFromMenu({QStringLiteral("alt+h"), QStringLiteral("a")}, "About");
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

    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(seen, designed);
}

QTEST_GUILESS_MAIN(tst_Placement)
#include "tst_placement.moc"
