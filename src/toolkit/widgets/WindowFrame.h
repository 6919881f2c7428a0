#pragma once

#include <functional>

class QMargins;
class QRect;
class QWidget;
class QWindow;

namespace toolkit {

// Runs `framed` once, with the frame's margins, as soon as the window
// manager has framed, placed and mapped the shown top-level `window`: on the
// first exposure, move or resize of its platform window that finds it
// exposed with a frame round it. The frame may come well after the first showing,
// and QWidget says nothing when it does. The margins are those Qt learns:
// the ones the window manager publishes (_NET_FRAME_EXTENTS), else those
// of the frame window it put round the window, or on Wayland Qt's own
// decorations. Where none has come within two seconds of the first
// exposure (no window manager, or one whose frame Qt cannot see), the
// window keeps what it was shown with and `framed` never runs.
void whenFramed(QWidget *window, std::function<void(const QMargins &)> framed);

// Puts a framed top-level window's frame exactly on `outer`, by the client
// area inside `frame`. QWidget's own frame position and Qt's idea of where
// the client is may both still be those from before the window manager
// framed and placed the window, so neither is relied on. Through X11, where
// the window manager put the frame is read back once it has settled, and
// where that is elsewhere, it is asked again, a few times at most.
void setFrameGeometry(QWidget *window, const QRect &outer, const QMargins &frame);

// Where a shown top-level window's frame is on screen, as the window manager
// put it. Through X11 it is read from the X server: the client's place and
// the frame the window manager publishes (_NET_FRAME_EXTENTS), as any client
// sees it. Qt's own idea comes only from what the window manager tells it,
// and a passing place or frame it was told can outlast the window's settling.
// Elsewhere, and while no frame is published, it is Qt's idea.
QRect frameOnScreen(QWindow *window);

} // namespace toolkit
