#include "ProgressBar.h"

#include <algorithm>

namespace toolkit {

ProgressBar::ProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setTextVisible(false);
}

void ProgressBar::setPosition(int position)
{
    m_position = position;
    // QProgressBar repaints at once on a new value; in a window that holds
    // the web view, a repaint composes the whole window, which would hold
    // up the visit that the new value comes with. Disabled updates turn it
    // into an ordinary update that comes with the next frame.
    setUpdatesEnabled(false);
    setValue(std::clamp(position, minimum(), maximum()));
    setUpdatesEnabled(true);
}

} // namespace toolkit
