#pragma once

#include <functional>

class QMargins;
class QWidget;

namespace toolkit {

// Runs `framed` once, with the frame's margins, as soon as the window
// manager has framed, placed and mapped the shown top-level `window`: on the
// first exposure, move or resize of its platform window that finds it
// exposed with a frame. The frame may
// come well after the first showing, and QWidget says nothing when it
// does. Without a window manager there is no frame, and `framed` never runs.
void whenFramed(QWidget *window, std::function<void(const QMargins &)> framed);

} // namespace toolkit
