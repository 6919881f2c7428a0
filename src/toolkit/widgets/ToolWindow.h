#pragma once

class QWidget;

namespace toolkit {

// A small fixed-size window with a caption bar and a close button only; the
// close button hides it, as the window is kept for the whole run. Its
// designed size is its client area. Shown again, its frame is where it was
// when it was put away.
void makeToolWindow(QWidget *window);

} // namespace toolkit
