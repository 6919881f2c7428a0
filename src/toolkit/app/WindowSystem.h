#pragma once

namespace toolkit {

// On a Wayland session that also offers X11 (DISPLAY set), Qt's X11 client
// is preferred to its Wayland one: a Wayland client can neither place its
// windows nor learn where they are, nor raise and activate a window it
// shows, so the designed positions and the first activation of the
// secondary windows can hold only through X11. Should the X server not answer,
// Qt goes on to its Wayland client. A platform chosen through
// QT_QPA_PLATFORM or -platform is left alone; on any other session Qt's own
// choice stays.
//
// To be called before the application object exists.
void chooseWindowSystem();

} // namespace toolkit
