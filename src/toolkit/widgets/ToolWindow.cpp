#include "ToolWindow.h"

#include "WindowFrame.h"

#include <QWindow>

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
    const std::optional<QPoint> shownAgainAt
            = visible && !isVisible() ? m_frameCorner : std::nullopt;
    const bool puttingAway = !visible && isVisible();
    if (puttingAway) {
        if (QWindow *handle = windowHandle())
            m_frameCorner = frameOnScreen(handle).topLeft();
    }
    QWidget::setVisible(visible);
    // A window manager places a window it has mapped before by what the
    // client asked when it was new, read against the gravity the client
    // has now, and window managers read that differently: shown again, one
    // puts the frame where the client was, a title bar lower, another the
    // client where the frame was. Only a new window is placed alike by
    // all, as its frame's corner is given before it exists; so the window
    // put away gives up its platform window, and is shown again as a new
    // one, whose frame goes where this one's was.
    if (puttingAway && m_frameCorner && testAttribute(Qt::WA_WState_Created)) {
        const QPoint corner = *m_frameCorner;
        destroy();
        move(corner);
    }
    // One window manager now and then still puts a new window's frame a
    // pixel or so from the corner given: where it went is read as the
    // window manager shows it, and the window asked again to go there.
    if (shownAgainAt) {
        whenFramed(this, [this, corner = *shownAgainAt](const QMargins &frame) {
            if (frameOnScreen(windowHandle()).topLeft() != corner)
                setFrameGeometry(this, QRect(corner, size().grownBy(frame)), frame);
        });
    }
}

} // namespace toolkit
