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
    setValue(std::clamp(position, minimum(), maximum()));
}

} // namespace toolkit
