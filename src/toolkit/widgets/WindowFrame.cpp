#include "WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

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

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyOf = std::unique_ptr<Reply, FreeReply>;

// The frame round an X11 window, in the display's pixels, as the X server
// and the window manager give it; nothing while no frame is published.
std::optional<QRect> x11Frame(xcb_connection_t *connection, xcb_window_t window)
{
    // The program keeps one connection for its whole run, so the atom's
    // number, once known, stays.
    static const xcb_atom_t extentsAtom = [connection] {
        static constexpr char ExtentsName[] = "_NET_FRAME_EXTENTS";
        const ReplyOf<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, sizeof ExtentsName - 1, ExtentsName),
                nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }();
    const ReplyOf<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (extentsAtom == XCB_ATOM_NONE || !geometry)
        return std::nullopt;
    const xcb_translate_coordinates_cookie_t placeAsked
            = xcb_translate_coordinates(connection, window, geometry->root, 0, 0);
    const xcb_get_property_cookie_t extentsAsked
            = xcb_get_property(connection, 0, window, extentsAtom, XCB_ATOM_CARDINAL, 0, 4);
    const ReplyOf<xcb_translate_coordinates_reply_t> place(
            xcb_translate_coordinates_reply(connection, placeAsked, nullptr));
    const ReplyOf<xcb_get_property_reply_t> extents(
            xcb_get_property_reply(connection, extentsAsked, nullptr));
    if (!place || !extents || extents->type != XCB_ATOM_CARDINAL || extents->format != 32
        || xcb_get_property_value_length(extents.get()) != 4 * 4)
        return std::nullopt;
    // Left, right, top and bottom.
    const auto *frame = static_cast<const quint32 *>(xcb_get_property_value(extents.get()));
    const int left = int(frame[0]);
    const int top = int(frame[2]);
    return QRect(place->dst_x - left, place->dst_y - top, geometry->width + left + int(frame[1]),
                 geometry->height + top + int(frame[3]));
}

// The X11 frame of `window` in the program's units; nothing on another
// platform, or while no frame is published.
std::optional<QRect> x11FrameOnScreen(QWindow *window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const std::optional<QRect> frame
            = x11 ? x11Frame(x11->connection(), xcb_window_t(window->winId())) : std::nullopt;
    if (!frame)
        return std::nullopt;
    // The display's pixels, in the program's own units.
    const qreal ratio = window->devicePixelRatio();
    return QRect(qRound(frame->x() / ratio), qRound(frame->y() / ratio),
                 qRound(frame->width() / ratio), qRound(frame->height() / ratio));
}

// Reads where a window manager put a frame once it has settled, and where
// that is not where it was asked to go, asks it again. One window manager
// now and then reads a request made while it is still setting a new window
// up by another gravity than the window's, and puts the client where the
// frame belongs; asked again once the window has settled, it reads it right.
class FrameSettle final : public QObject
{
public:
    FrameSettle(QWindow *window, const QRect &outer)
        : QObject(window), m_window(window), m_outer(outer)
    {
        m_check.setInterval(SettleCheckMs);
        connect(&m_check, &QTimer::timeout, this, [this] { check(); });
        m_check.start();
    }

private:
    static constexpr int SettleCheckMs = 100;
    static constexpr int Checks = 30;
    static constexpr int Asks = 3;

    void check()
    {
        const std::optional<QRect> frame = x11FrameOnScreen(m_window);
        // Settled: the same twice running.
        const bool settled = frame && frame == m_lastReading;
        m_lastReading = frame;
        if (settled && frame->topLeft() == m_outer.topLeft()) {
            deleteLater();
            return;
        }
        if (settled && m_asks < Asks) {
            ++m_asks;
            // Qt passes over a request for the place it believes the
            // window has; the frame's position it always sends.
            m_window->setFramePosition(m_outer.topLeft());
            m_lastReading.reset();
        }
        if (++m_checks >= Checks) {
            m_check.stop();
            deleteLater();
        }
    }

    QWindow *m_window = nullptr;
    QRect m_outer;
    QTimer m_check;
    std::optional<QRect> m_lastReading;
    int m_checks = 0;
    int m_asks = 0;
};

} // namespace

void whenFramed(QWidget *window, std::function<void(const QMargins &)> framed)
{
    window->winId();
    new FrameWatch(window->windowHandle(), std::move(framed));
}

QRect frameOnScreen(QWindow *window)
{
    return x11FrameOnScreen(window).value_or(window->frameGeometry());
}

void setFrameGeometry(QWidget *window, const QRect &outer, const QMargins &frame)
{
    window->setGeometry(outer.marginsRemoved(frame));
    // A frame that does not fit the screen's free area the window manager
    // puts where it fits, however often it is asked.
    if (window->screen()->availableGeometry().contains(outer)
        && x11FrameOnScreen(window->windowHandle()))
        new FrameSettle(window->windowHandle(), outer);
}

} // namespace toolkit
