#pragma once

#include <QByteArray>
#include <QRect>
#include <QtGlobal>
#include <memory>
#include <optional>

// The top-level windows of the X display as the X server and the window
// manager describe them to any client: no more than a pager or a screenshot
// tool sees. Where windows are as the user sees them, whatever the program
// believes of its own.
class X11Desktop final
{
public:
    // An X window's id, as QWindow::winId() gives it.
    using WindowId = unsigned long;

    // Connects to the display named, or without a name to the one DISPLAY
    // names.
    explicit X11Desktop(const QByteArray &displayName = {});
    ~X11Desktop();

    bool isOpen() const;

    // The name the window manager gives itself on its check window; empty
    // without one.
    QByteArray windowManagerName();

    // Whether the display is a compositor's XWayland, which shows a window
    // only once its client has drawn it.
    bool isXWayland();

    // Where the window manager lets windows go: its work area, else the
    // whole screen.
    QRect workArea();

    // The viewable window of process `pid` with this caption; 0 when none.
    WindowId find(qint64 pid, const QByteArray &caption);

    // The window's outer rectangle, frame included, in the display's
    // pixels, as the window manager publishes the frame; nothing while it
    // has not yet done so.
    std::optional<QRect> frameGeometry(WindowId window);

    // Whether the window manager names `window` the active one.
    bool isActive(WindowId window);

    // Asks the window manager to close `window`, as its close button or a
    // taskbar does.
    void close(WindowId window);

    // Asks the window manager to give `window` this client size, in the
    // display's pixels, as a pager does for the user; the window manager
    // then resizes it as it does at the end of a drag of its edge.
    void resize(WindowId window, const QSize &size);

    // A panel of the desktop along the top or the left edge, `thickness`
    // pixels deep: a dock window that reserves its strip of the screen
    // (_NET_WM_STRUT_PARTIAL), as a desktop's bar or side dock does. Waits
    // until the window manager's work area leaves the strip out; 0 where it
    // did not within 5 s. The panel stays while this connection does.
    WindowId addPanel(Qt::Edge edge, int thickness);
    // Takes away a window this connection made.
    void remove(WindowId window);

    // Asks the window manager to put the frame of `window` with its corner
    // at `corner`, in the display's pixels, as a pager does for the user or
    // as the window manager itself does at the end of a drag.
    void move(WindowId window, const QPoint &corner);

private:
    // A request of the user's to the window manager about `window`.
    void askWindowManager(WindowId window, const char *request, const long (&data)[5]);

    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

// The display DISPLAY names arranged for a test as a user's desktop may be,
// before the program connects to it, and put back as it was at the end:
//   "two-monitors": two RandR monitors side by side on the one screen, each
//     half its width, the left one primary (Qt sees two screens); through
//     XWayland only the compositor's own two outputs, as compositor-session.sh
//     --outputs 2 starts it;
//   "top-panel": a 32 px panel along the top, as GNOME's bar;
//   "left-panel": a 150 px dock along the left edge;
//   "wide-left-panel": a 240 px dock along the left edge, over the designed
//     corner of the main and the about window;
//   empty: the display as it is.
// Its connection is kept for the test's life: it holds the panel, and a
// server that resets after its last client would drop the monitors.
class ArrangedDesktop final
{
public:
    explicit ArrangedDesktop(const QByteArray &arrangement);
    ~ArrangedDesktop();
    ArrangedDesktop(const ArrangedDesktop &) = delete;
    ArrangedDesktop &operator=(const ArrangedDesktop &) = delete;

    // Why the arrangement could not be made, for QSKIP; empty once made.
    const QByteArray &problem() const { return m_problem; }

private:
    X11Desktop m_desktop;
    X11Desktop::WindowId m_panel = 0;
    bool m_monitors = false;
    QByteArray m_problem;
};

// The display the program's windows are on, the one Qt connected to, where
// they are X11 windows; null on any other platform, or where the display
// cannot be reached.
X11Desktop *programDesktop();
