/*
 * Drives an X11 desktop from outside the program's own toolkit: it finds windows by process and
 * caption, measures them, and asks the window manager to close, move or resize them. State is read
 * from window properties through two helpers, one for 32-bit items and one for text, while changes
 * go out as client messages to the root window. Such requests return before the window manager has
 * acted, so a caller has to wait for the result. ArrangedDesktop builds on this to set up a panel
 * or two monitors and takes them down again when destroyed.
 */
#include "X11Desktop.h"

#include <QGuiApplication>
#include <QPoint>
#include <QSize>
#include <QVector>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>

namespace {

// A window can go between the finding and the reading of it; Xlib's own
// handler would end the process for that.
int ignoreXError(Display *, XErrorEvent *)
{
    // The return value means nothing to Xlib. What matters is coming back at all: the failed call
    // then reports its failure to the caller, who treats the window as gone.
    return 0;
}

// Who asks the window manager: a pager or taskbar, on the user's behalf.
constexpr long FromPager = 2;

Window rootOf(Display *display)
{
    return DefaultRootWindow(display);
}

Atom atom(Display *display, const char *name)
{
    return XInternAtom(display, name, False);
}

// Reads a property made of 32-bit items, at most 64 of them. Gives nullopt when the window is
// gone, the property is missing, or it has another type or format. A property that exists with no
// items gives an empty list instead, so callers check for both before taking the first item.
std::optional<QVector<unsigned long>> cardinals(Display *display, Window window, const char *name,
                                                Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, atom(display, name), 0, 64, False, type, &actualType,
                           &format, &count, &remaining, &data)
                != Success
        || !data)
        return std::nullopt;
    // Xlib allocated the data, so XFree has to release it, on the early return below as well.
    const std::unique_ptr<unsigned char, int (*)(void *)> owned(data, XFree);
    if (actualType != type || format != 32)
        return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    const auto *items = reinterpret_cast<const unsigned long *>(data);
    return QVector<unsigned long>(items, items + count);
}

// Reads a UTF-8 property. The length is counted in 32-bit units, so 1024 of them cut the text at
// 4096 bytes. A missing property and an empty one both give an empty array.
QByteArray text(Display *display, Window window, const char *name)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, atom(display, name), 0, 1024, False,
                           atom(display, "UTF8_STRING"), &actualType, &format, &count, &remaining,
                           &data)
                != Success
        || !data)
        return {};
    const std::unique_ptr<unsigned char, int (*)(void *)> owned(data, XFree);
    return QByteArray(reinterpret_cast<const char *>(data), int(count));
}

// Searches the window tree depth first, testing a window before its children. The descent is
// needed because a window manager usually puts a client window inside a frame of its own, so it is
// no direct child of the root. Gives 0 when nothing matches.
Window findBelow(Display *display, Window parent, qint64 pid, const QByteArray &caption)
{
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count))
        return 0;
    const std::unique_ptr<Window, int (*)(void *)> owned(children, XFree);
    for (unsigned int i = 0; i < count; ++i) {
        const Window window = children[i];
        XWindowAttributes attributes;
        // A window that is gone or not viewable is passed over with everything below it, since no
        // descendant of an unmapped window can be viewable.
        if (!XGetWindowAttributes(display, window, &attributes)
            || attributes.map_state != IsViewable)
            continue;
        const std::optional<QVector<unsigned long>> owner
                = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
        // Both must match: one process may own several windows, and windows of different processes
        // may share a caption.
        if (owner && !owner->isEmpty() && qint64(owner->first()) == pid
            && text(display, window, "_NET_WM_NAME") == caption)
            return window;
        if (const Window found = findBelow(display, window, pid, caption))
            return found;
    }
    return 0;
}

// xrandr, for the RandR monitors; true where it succeeded.
bool xrandr(const QByteArray &arguments)
{
    // For a pipeline the shell gives the status of its last command, so with "| grep -q" the
    // result says whether grep found the pattern.
    return std::system(("xrandr " + arguments + " >/dev/null 2>&1").constData()) == 0;
}

// The depth of the panel an arrangement names; 0 where it names none.
int panelThickness(const QByteArray &arrangement)
{
    if (arrangement == "top-panel")
        return 32;
    if (arrangement == "left-panel")
        return 150;
    if (arrangement == "wide-left-panel")
        return 240;
    return 0;
}

} // namespace

struct X11Desktop::Connection
{
    // An empty name becomes null, which makes XOpenDisplay take the display from the DISPLAY
    // variable.
    explicit Connection(const QByteArray &name)
        : display(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()))
    {
    }
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
    // A copy would close the same display a second time.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Display *const display;
};

X11Desktop::X11Desktop(const QByteArray &displayName)
    : m_connection(std::make_unique<Connection>(displayName))
{
    // The handler belongs to the whole process, not to this connection, so it also takes over for
    // other Xlib connections in the process.
    XSetErrorHandler(ignoreXError);
}

// Defined here, where Connection is a complete type, as the owning pointer needs in order to
// delete it.
X11Desktop::~X11Desktop() = default;

bool X11Desktop::isOpen() const
{
    // To be asked before the other methods, which hand the display to Xlib without testing it for
    // null.
    return m_connection->display != nullptr;
}

// Takes two steps: the root window names a check window, and that window carries the window
// manager's name. Empty when no window manager has announced itself this way.
QByteArray X11Desktop::windowManagerName()
{
    Display *display = m_connection->display;
    const std::optional<QVector<unsigned long>> check
            = cardinals(display, rootOf(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check || check->isEmpty())
        return {};
    return text(display, Window(check->first()), "_NET_WM_NAME");
}

bool X11Desktop::isXWayland()
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    // Before its extension (Xwayland 23.1), XWayland named its outputs so.
    return XQueryExtension(m_connection->display, "XWAYLAND", &opcode, &event, &error)
            || xrandr("--listmonitors | grep -q XWAYLAND");
}

QRect X11Desktop::workArea()
{
    Display *display = m_connection->display;
    const std::optional<QVector<unsigned long>> area
            = cardinals(display, rootOf(display), "_NET_WORKAREA", XA_CARDINAL);
    // The property holds four numbers for each virtual desktop; the first four, those of the first
    // desktop, are used. Without them the whole screen counts as the work area.
    if (area && area->size() >= 4)
        return QRect(int(area->at(0)), int(area->at(1)), int(area->at(2)), int(area->at(3)));
    Screen *screen = DefaultScreenOfDisplay(display);
    return QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen));
}

X11Desktop::WindowId X11Desktop::find(qint64 pid, const QByteArray &caption)
{
    return findBelow(m_connection->display, rootOf(m_connection->display), pid, caption);
}

// Adds the frame's borders to the client area. With extents 5, 5, 30, 5 and an 800x600 client
// whose corner is at 105,130 on the root, the result is 810x635 at 100,100. Gives nullopt when the
// window is gone or has no frame extents.
std::optional<QRect> X11Desktop::frameGeometry(WindowId window)
{
    Display *display = m_connection->display;
    const std::optional<QVector<unsigned long>> extents
            = cardinals(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0;
    int y = 0;
    // The window's own x and y are relative to its parent, often the frame, so its origin is
    // translated to root coordinates.
    if (!extents || extents->size() != 4 || !XGetWindowAttributes(display, window, &attributes)
        || !XTranslateCoordinates(display, window, rootOf(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    const int left = int(extents->at(0));
    const int right = int(extents->at(1));
    const int top = int(extents->at(2));
    const int bottom = int(extents->at(3));
    return QRect(x - left, y - top, attributes.width + left + right,
                 attributes.height + top + bottom);
}

bool X11Desktop::isActive(WindowId window)
{
    Display *display = m_connection->display;
    const std::optional<QVector<unsigned long>> active
            = cardinals(display, rootOf(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active && !active->isEmpty() && Window(active->first()) == window;
}

void X11Desktop::close(WindowId window)
{
    // The three values not given here are filled with zeros.
    askWindowManager(window, "_NET_CLOSE_WINDOW", {CurrentTime, FromPager});
}

void X11Desktop::resize(WindowId window, const QSize &size)
{
    // The window's own gravity; only the width and the height given.
    constexpr long WidthAndHeight = (1 << 10) | (1 << 11);
    // The first value packs gravity in the low byte, the flags for the given fields from bit 8,
    // and the source from bit 12: here 0xC00 | 0x2000 = 0x2C00. The zeros for x and y are ignored,
    // as their flags are unset.
    askWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                     {WidthAndHeight | (FromPager << 12), 0, 0, size.width(), size.height()});
}

void X11Desktop::move(WindowId window, const QPoint &corner)
{
    // The frame's corner: north-west gravity, only x and y given.
    constexpr long NorthWest = 1;
    // With gravity and source the first value becomes 1 | 0x300 | 0x2000 = 0x2301.
    constexpr long XAndY = (1 << 8) | (1 << 9);
    askWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                     {NorthWest | XAndY | (FromPager << 12), corner.x(), corner.y(), 0, 0});
}

void X11Desktop::askWindowManager(WindowId window, const char *request, const long (&data)[5])
{
    Display *display = m_connection->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // Names the window the request is about; the event itself is sent to the root.
    event.xclient.window = window;
    event.xclient.message_type = atom(display, request);
    event.xclient.format = 32;
    std::copy(std::begin(data), std::end(data), event.xclient.data.l);
    // The window manager listens on the root with these masks, so they are what brings the message
    // to it.
    XSendEvent(display, rootOf(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
    // Without the flush the request could stay in Xlib's buffer, as nothing here waits for an
    // answer.
    XFlush(display);
}

// Makes a dock along the top or, for another edge, the left side, and returns it once the work
// area has shrunk to make room. Gives 0, with the window destroyed again, when that does not
// happen within about five seconds.
X11Desktop::WindowId X11Desktop::addPanel(Qt::Edge edge, int thickness)
{
    Display *display = m_connection->display;
    const QRect whole = QRect(0, 0, WidthOfScreen(DefaultScreenOfDisplay(display)),
                              HeightOfScreen(DefaultScreenOfDisplay(display)));
    const bool top = edge == Qt::TopEdge;
    const QRect strip
            = top ? QRect(0, 0, whole.width(), thickness) : QRect(0, 0, thickness, whole.height());
    const Window panel
            = XCreateSimpleWindow(display, rootOf(display), strip.x(), strip.y(),
                                  unsigned(strip.width()), unsigned(strip.height()), 0, 0, 0);
    // Format 32 makes Xlib read an array of longs, whatever their size, hence the QVector<long>.
    const auto cardinals32 = [&](const char *name, Atom type, const QVector<long> &values) {
        XChangeProperty(display, panel, atom(display, name), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(values.constData()),
                        int(values.size()));
    };
    // Type and struts are set before the window is mapped, so that the window manager finds them
    // when it first handles the dock.
    const Atom dock = atom(display, "_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(display, panel, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&dock), 1);
    // Left, right, top, bottom; then the start and end of each strip.
    QVector<long> partial(12, 0);
    // A top panel of 32 on a screen 2560 wide sets item 2 to 32 and item 9 to 2559, its last
    // column; its start stays 0.
    if (top) {
        partial[2] = thickness;
        partial[9] = whole.width() - 1;
    } else {
        partial[0] = thickness;
        partial[5] = whole.height() - 1;
    }
    cardinals32("_NET_WM_STRUT_PARTIAL", XA_CARDINAL, partial);
    cardinals32("_NET_WM_STRUT", XA_CARDINAL, partial.mid(0, 4));
    XMapWindow(display, panel);
    XSync(display, False);
    // The window manager recomputes the work area in its own time, so it is polled: 250 tries, 20
    // ms apart.
    for (int tries = 0; tries < 250; ++tries) {
        const QRect area = workArea();
        if ((top && area.top() >= thickness) || (!top && area.left() >= thickness))
            return panel;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(display, panel);
    XSync(display, False);
    return 0;
}

void X11Desktop::remove(WindowId window)
{
    XDestroyWindow(m_connection->display, window);
    XSync(m_connection->display, False);
}

ArrangedDesktop::ArrangedDesktop(const QByteArray &arrangement)
{
    if (arrangement.isEmpty())
        return;
    // Problems are recorded in m_problem rather than thrown.
    if (!m_desktop.isOpen()) {
        m_problem = "the desktop is arranged through X11, and there is no X display";
        return;
    }
    if (arrangement == "two-monitors" && m_desktop.isXWayland()) {
        // A compositor started with two outputs gives XWayland two monitors
        // of its own, which is the arrangement asked.
        if (!xrandr("--listmonitors | grep -q '^Monitors: 2$'"))
            m_problem
                    = "XWayland's monitors are the compositor's outputs: monitors added to the X "
                      "server alone the compositor does not know, and it places windows by its own";
    } else if (arrangement == "two-monitors") {
        // A connection of its own, opened just to read the screen's size and closed at once.
        Display *display = XOpenDisplay(nullptr);
        const int width = WidthOfScreen(DefaultScreenOfDisplay(display));
        const int height = HeightOfScreen(DefaultScreenOfDisplay(display));
        XCloseDisplay(display);
        // Two monitors as a user has them, each as large as the one display
        // the other suites have (scripts/desktop-session.sh --outputs 2).
        if (width < 2 * 1280 || height < 1024) {
            m_problem = "two monitors side by side need a display of 2560x1024 or more";
            return;
        }
        // Pixels and millimetres at 96 dots an inch, then the corner.
        const auto millimetres = [](int pixels) { return QByteArray::number(pixels * 254 / 960); };
        // On a 2560x1024 display this gives "1280/338x1024/270+", to which the left monitor adds
        // "0+0" and the right one "1280+0".
        const QByteArray size = QByteArray::number(width / 2) + '/' + millimetres(width / 2) + 'x'
                + QByteArray::number(height) + '/' + millimetres(height) + '+';
        m_monitors = xrandr("--setmonitor cyclara-left " + size + "0+0 screen")
                && xrandr("--setmonitor cyclara-right " + size + QByteArray::number(width / 2)
                          + "+0 none");
        if (!m_monitors)
            m_problem = "the X server would not take two RandR monitors (xrandr --setmonitor)";
    } else if (const int thickness = panelThickness(arrangement)) {
        // The other arrangements that have a thickness are both panels on the left.
        const bool top = arrangement == "top-panel";
        m_panel = m_desktop.addPanel(top ? Qt::TopEdge : Qt::LeftEdge, thickness);
        if (!m_panel)
            m_problem = "the window manager kept no room for a dock (_NET_WM_STRUT_PARTIAL)";
    } else {
        m_problem = "no desktop arrangement " + arrangement;
    }
}

// Undoes just what the constructor recorded as set up. The panel can still be removed here because
// m_desktop, a member, closes its connection after this body has run.
ArrangedDesktop::~ArrangedDesktop()
{
    if (m_panel)
        m_desktop.remove(m_panel);
    if (m_monitors) {
        xrandr("--delmonitor cyclara-right");
        xrandr("--delmonitor cyclara-left");
    }
}

X11Desktop *programDesktop()
{
    // Null when Qt runs on a platform other than X11, such as Wayland.
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return nullptr;
    // Opened once, on the first call that gets here, as a second connection to the display Qt
    // uses; later calls share it.
    static X11Desktop desktop(XDisplayString(x11->display()));
    return desktop.isOpen() ? &desktop : nullptr;
}
