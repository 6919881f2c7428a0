#pragma once

class QWidget;

namespace toolkit {

// The look every window of the program shares: a white window background
// and an 8-point sans-serif dialog font, 11 pixels high, falling back to the
// system's sans-serif face where the classic one is not installed.
void applyClassicLook(QWidget *window);

} // namespace toolkit
