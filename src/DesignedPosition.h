#pragma once

#include <QPoint>

// Where the main window and the about window are designed to open, frame
// included. A form file's own position is not applied to a top-level
// window, so each of them is placed there by its toolkit::Placement.
inline constexpr QPoint DesignedPosition(192, 114);
