#include "Forbidden.h"

#include "X11Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// Whether Qt's X server is an Xwayland. Xwayland 23.1 and later say so with
// an extension of their own, and may name their outputs as the compositor
// names its own; older ones have no such extension and name every output
// XWAYLAND and a number.
bool throughXWayland()
{
    static const bool xwayland = [] {
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return false;
        static constexpr char name[] = "XWAYLAND";
        const xcb_query_extension_cookie_t asked
                = xcb_query_extension(connection, sizeof name - 1, name);
        const std::unique_ptr<xcb_query_extension_reply_t, void (*)(void *)> reply(
                xcb_query_extension_reply(connection, asked, nullptr), std::free);
        if (reply && reply->present)
            return true;
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen && screen->name().startsWith(QLatin1String("XWAYLAND"));
    }();
    return xwayland;
}

// Whether the X window manager is weston's, by the name on the check window
// it publishes.
bool westonManagesX11()
{
    static const bool weston = [] {
        X11Desktop *desktop = programDesktop();
        return desktop && desktop->windowManagerName() == "Weston WM";
    }();
    return weston;
}

const char *forbiddenThroughXWayland(Forbidden what)
{
    switch (what) {
    case Forbidden::ToolWindowPlacement:
        if (westonManagesX11())
            return "weston's X window manager places tool windows itself and does not say where";
        return nullptr;
    case Forbidden::ToolWindowActivation:
        if (westonManagesX11())
            return "weston's X window manager activates tool windows as it likes";
        return nullptr;
    case Forbidden::ScreenReading:
        return "an X client of XWayland cannot read the screen: the root window holds nothing";
    default:
        return nullptr;
    }
}

} // namespace

const char *forbiddenBecause(Forbidden what)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb") && throughXWayland())
        return forbiddenThroughXWayland(what);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    switch (what) {
    case Forbidden::Placement:
    case Forbidden::ToolWindowPlacement:
        return "a Wayland client cannot place its windows nor learn where they are";
    case Forbidden::Activation:
    case Forbidden::ToolWindowActivation:
        return "a Wayland client cannot activate its windows; the compositor does, on the "
               "user's input";
    case Forbidden::Restoring:
        return "a Wayland client cannot restore a window it minimized; only the user can";
    case Forbidden::ScreenReading:
        return "a Wayland client cannot read the screen";
    case Forbidden::OthersWindows:
        return "a Wayland client cannot see another client's windows";
    }
    return nullptr;
}
