#include "X11Desktop.h"

#include <QGuiApplication>
#include <QPoint>
#include <QSize>
#include <QVector>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <iterator>

namespace {

// A window can go between the finding and the reading of it; Xlib's own
// handler would end the process for that.
int ignoreXError(Display *, XErrorEvent *)
{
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
    const std::unique_ptr<unsigned char, int (*)(void *)> owned(data, XFree);
    if (actualType != type || format != 32)
        return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    const auto *items = reinterpret_cast<const unsigned long *>(data);
    return QVector<unsigned long>(items, items + count);
}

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
        if (!XGetWindowAttributes(display, window, &attributes)
            || attributes.map_state != IsViewable)
            continue;
        const std::optional<QVector<unsigned long>> owner
                = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (owner && !owner->isEmpty() && qint64(owner->first()) == pid
            && text(display, window, "_NET_WM_NAME") == caption)
            return window;
        if (const Window found = findBelow(display, window, pid, caption))
            return found;
    }
    return 0;
}

} // namespace

struct X11Desktop::Connection
{
    explicit Connection(const QByteArray &name)
        : display(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()))
    {
    }
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Display *const display;
};

X11Desktop::X11Desktop(const QByteArray &displayName)
    : m_connection(std::make_unique<Connection>(displayName))
{
    XSetErrorHandler(ignoreXError);
}

X11Desktop::~X11Desktop() = default;

bool X11Desktop::isOpen() const
{
    return m_connection->display != nullptr;
}

QByteArray X11Desktop::windowManagerName()
{
    Display *display = m_connection->display;
    const std::optional<QVector<unsigned long>> check
            = cardinals(display, rootOf(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check || check->isEmpty())
        return {};
    return text(display, Window(check->first()), "_NET_WM_NAME");
}

QRect X11Desktop::workArea()
{
    Display *display = m_connection->display;
    const std::optional<QVector<unsigned long>> area
            = cardinals(display, rootOf(display), "_NET_WORKAREA", XA_CARDINAL);
    if (area && area->size() >= 4)
        return QRect(int(area->at(0)), int(area->at(1)), int(area->at(2)), int(area->at(3)));
    Screen *screen = DefaultScreenOfDisplay(display);
    return QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen));
}

X11Desktop::WindowId X11Desktop::find(qint64 pid, const QByteArray &caption)
{
    return findBelow(m_connection->display, rootOf(m_connection->display), pid, caption);
}

std::optional<QRect> X11Desktop::frameGeometry(WindowId window)
{
    Display *display = m_connection->display;
    const std::optional<QVector<unsigned long>> extents
            = cardinals(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0;
    int y = 0;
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
    askWindowManager(window, "_NET_CLOSE_WINDOW", {CurrentTime, FromPager});
}

void X11Desktop::resize(WindowId window, const QSize &size)
{
    // The window's own gravity; only the width and the height given.
    constexpr long WidthAndHeight = (1 << 10) | (1 << 11);
    askWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                     {WidthAndHeight | (FromPager << 12), 0, 0, size.width(), size.height()});
}

void X11Desktop::move(WindowId window, const QPoint &corner)
{
    // The frame's corner: north-west gravity, only x and y given.
    constexpr long NorthWest = 1;
    constexpr long XAndY = (1 << 8) | (1 << 9);
    askWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                     {NorthWest | XAndY | (FromPager << 12), corner.x(), corner.y(), 0, 0});
}

void X11Desktop::askWindowManager(WindowId window, const char *request, const long (&data)[5])
{
    Display *display = m_connection->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, request);
    event.xclient.format = 32;
    std::copy(std::begin(data), std::end(data), event.xclient.data.l);
    XSendEvent(display, rootOf(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
    XFlush(display);
}

X11Desktop *programDesktop()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return nullptr;
    static X11Desktop desktop(XDisplayString(x11->display()));
    return desktop.isOpen() ? &desktop : nullptr;
}
