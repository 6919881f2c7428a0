#include "ToolWindow.h"

#include "Placement.h"

namespace toolkit {

ToolWindow::ToolWindow(QWidget *parent) : QWidget(parent)
{
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
}

void ToolWindow::fixAtDesignedSize()
{
    setFixedSize(size());
}

void ToolWindow::setVisible(bool visible)
{
    const bool puttingAway = !visible && isVisible();
    Placement *placement = Placement::of(this);
    if (puttingAway && placement)
        placement->puttingAway();
    QWidget::setVisible(visible);
    m_releaseDue = puttingAway || (m_releaseDue && !visible);
    if (!puttingAway || !testAttribute(Qt::WA_WState_Created))
        return;
    // The click or key that put the window away may still be on its way
    // through the window's platform window, and Qt guards only its close
    // path against that window going: it is given up once that event has
    // been delivered. A deferred deletion waits for exactly that, also
    // where a handler of the event runs a loop of its own. Without a
    // parent, so that it cannot outlive the window's own destruction.
    auto *afterEvent = new QObject;
    connect(afterEvent, &QObject::destroyed, this, &ToolWindow::release);
    afterEvent->deleteLater();
}

void ToolWindow::release()
{
    // Shown again in the meantime, it keeps the window it has.
    if (!m_releaseDue || isVisible() || !testAttribute(Qt::WA_WState_Created))
        return;
    m_releaseDue = false;
    destroy();
    if (Placement *placement = Placement::of(this))
        placement->released();
}

} // namespace toolkit
