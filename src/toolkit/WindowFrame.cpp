#include "WindowFrame.h"

#include <QEvent>
#include <QMargins>
#include <QWidget>
#include <QWindow>

namespace toolkit {

namespace {

class FrameWatch final : public QObject
{
public:
    FrameWatch(QWindow *window, std::function<void(const QMargins &)> framed)
        : QObject(window), m_window(window), m_framed(std::move(framed))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_window && m_framed
            && (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize)) {
            // The window manager places a window before it maps it: framed
            // but not yet exposed, a position set now could still be
            // overridden by that placement.
            const QMargins margins = m_window->frameMargins();
            if (!margins.isNull() && m_window->isExposed()) {
                const auto framed = std::move(m_framed);
                m_framed = nullptr;
                m_window->removeEventFilter(this);
                deleteLater();
                framed(margins);
            }
        }
        return false;
    }

private:
    QWindow *m_window = nullptr;
    std::function<void(const QMargins &)> m_framed;
};

} // namespace

void whenFramed(QWidget *window, std::function<void(const QMargins &)> framed)
{
    window->winId();
    new FrameWatch(window->windowHandle(), std::move(framed));
}

} // namespace toolkit
