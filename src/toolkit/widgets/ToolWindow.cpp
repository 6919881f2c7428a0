#include "ToolWindow.h"

#include <QWidget>

namespace toolkit {

void makeToolWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint);
    window->setFixedSize(window->size());
}

} // namespace toolkit
