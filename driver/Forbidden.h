#pragma once

#include <QTest>

// What a Wayland client may not do and a test may need. The compositor
// alone places a client's windows, and tells it nothing of where; it
// activates a window only on the user's own input, so a window cannot
// activate itself, nor take back a minimized one; and a client cannot
// read the screen nor see another client's windows. Through XWayland the
// screen stays unreadable too, and weston's X window manager places and
// activates tool windows as it likes, ignoring the position asked and
// telling the client nothing of where it put them.
enum class Forbidden {
    Placement,
    ToolWindowPlacement,
    Activation,
    ToolWindowActivation,
    Restoring,
    ScreenReading,
    OthersWindows
};

// Why the window system the program runs on forbids `what`, for QSKIP;
// null where it allows it.
const char *forbiddenBecause(Forbidden what);

// Skips the rest of the test where the window system forbids `what`; the
// checks before it have run.
#define CYCLARA_SKIP_IF_FORBIDDEN(what) \
    do { \
        if (const char *reason = forbiddenBecause(what)) \
            QSKIP(reason); \
    } while (false)
