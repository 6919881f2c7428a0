#include "Forbidden.h"

#include "X11Desktop.h"

#include <QGuiApplication>

namespace {

// Whether Qt's X server is an Xwayland.
bool throughXWayland()
{
    static const bool xwayland = [] {
        X11Desktop *desktop = programDesktop();
        return desktop && desktop->isXWayland();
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
