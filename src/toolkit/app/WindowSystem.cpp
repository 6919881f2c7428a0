#include "WindowSystem.h"

#include <QByteArray>

namespace toolkit {

void chooseWindowSystem()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            || qgetenv("XDG_SESSION_TYPE") == "wayland";
    // A list: Qt takes the first platform whose display answers. The choice
    // is the process's, so the engine's helper processes inherit it.
    if (wayland)
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
}

} // namespace toolkit
