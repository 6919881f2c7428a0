#include "ToolWindow.h"

#include "WindowFrame.h"

#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace toolkit {

namespace {

// Puts a tool window shown again back where its frame was when it was put
// away. Some window managers place a window shown again by its client's
// last position as though it were the frame's, a title bar higher every
// time; the frame is known again only once the window manager has framed it.
class ShownAgainInPlace final : public QObject
{
public:
    explicit ShownAgainInPlace(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Hide) {
            const QWindow *handle = m_window->windowHandle();
            if (handle && !handle->frameMargins().isNull())
                m_frame = handle->frameGeometry();
        } else if (event->type() == QEvent::Show && m_frame.isValid()) {
            const QPoint corner = m_frame.topLeft();
            QWidget *window = m_window;
            // Only a window the window manager put elsewhere is moved: one
            // put back by its client's position is already in place.
            whenFramed(window, [window, corner](const QMargins &frame) {
                if (window->windowHandle()->frameGeometry().topLeft() != corner)
                    setFrameGeometry(window, QRect(corner, window->size().grownBy(frame)), frame);
            });
        }
        return false;
    }

private:
    QWidget *m_window = nullptr;
    QRect m_frame;
};

} // namespace

void makeToolWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint);
    window->setFixedSize(window->size());
    new ShownAgainInPlace(window);
}

} // namespace toolkit
