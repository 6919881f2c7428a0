#include "WindowFrame.h"

#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace toolkit {

namespace {

// The frame of an exposed window can still come a little later, with no
// event of its own: looked for again this often, for at most this long.
// Where none has come by then, the window manager publishes none and Qt
// cannot see one, and the watch ends.
constexpr int RecheckMs = 20;
constexpr int RechecksAfterExposure = 100;

class FrameWatch final : public QObject
{
public:
    FrameWatch(QWindow *window, std::function<void(const QMargins &)> framed)
        : QObject(window), m_window(window), m_framed(std::move(framed))
    {
        window->installEventFilter(this);
        m_recheck.setInterval(RecheckMs);
        connect(&m_recheck, &QTimer::timeout, this, [this] {
            check();
            if (m_framed && ++m_rechecks >= RechecksAfterExposure)
                end();
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_window
            && (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize))
            check();
        return false;
    }

private:
    void check()
    {
        // The window manager places a window before it maps it: framed but
        // not yet exposed, a position set now could still be overridden by
        // that placement.
        if (!m_framed || !m_window->isExposed())
            return;
        // Until the window manager publishes its frame, Qt reckons one from
        // the windows round the client, and one manager first holds the
        // client in a stand-in of 1x1: margins that do not go round the
        // window are no frame yet.
        const QMargins margins = m_window->frameMargins();
        if (margins.isNull() || margins.left() < 0 || margins.top() < 0 || margins.right() < 0
            || margins.bottom() < 0) {
            if (!m_recheck.isActive())
                m_recheck.start();
            return;
        }
        const auto framed = std::move(m_framed);
        end();
        framed(margins);
    }

    // Neither a frame that comes later nor a later move or resize of the
    // user's reaches `framed` any more.
    void end()
    {
        m_framed = nullptr;
        m_window->removeEventFilter(this);
        m_recheck.stop();
        deleteLater();
    }

    QWindow *m_window = nullptr;
    std::function<void(const QMargins &)> m_framed;
    QTimer m_recheck;
    int m_rechecks = 0;
};

} // namespace

void whenFramed(QWidget *window, std::function<void(const QMargins &)> framed)
{
    window->winId();
    new FrameWatch(window->windowHandle(), std::move(framed));
}

void setFrameGeometry(QWidget *window, const QRect &outer, const QMargins &frame)
{
    window->setGeometry(outer.marginsRemoved(frame));
}

} // namespace toolkit
