#include "WindowFrame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>
// The replies taken as they come, by their requests' sequence numbers.
#include <xcb/xcbext.h>

namespace toolkit {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyOf = std::unique_ptr<Reply, FreeReply>;

xcb_connection_t *x11Connection()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The number of _NET_FRAME_EXTENTS's atom, asked once it is needed; a failed
// lookup is asked again at the next reading.
xcb_atom_t extentsAtom = XCB_ATOM_NONE;

// Takes the reply to `sequence` if it has come, or waits for it; true once
// answered, with `reply` set or left null where the server answered with an
// error.
template <typename Reply>
bool takeReply(xcb_connection_t *connection, unsigned int sequence, ReplyOf<Reply> &reply,
               bool wait)
{
    void *answer = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (wait) {
        answer = xcb_wait_for_reply(connection, sequence, &error);
    } else if (!xcb_poll_for_reply(connection, sequence, &answer, &error)) {
        return false;
    }
    std::free(error);
    reply.reset(static_cast<Reply *>(answer));
    return true;
}

// Hands the X server's news of a window to the frame reading it: Qt asks
// for the structure and property events of its windows, and passes every
// event through the native filters first.
class FrameNews final : public QAbstractNativeEventFilter
{
public:
    static FrameNews &instance()
    {
        static FrameNews news;
        return news;
    }

    void watch(xcb_window_t window, WindowFrame *frame)
    {
        if (m_frames.isEmpty())
            QCoreApplication::instance()->installNativeEventFilter(this);
        m_frames.insert(window, frame);
    }
    void unwatch(xcb_window_t window, const WindowFrame *frame)
    {
        if (m_frames.value(window) == frame)
            m_frames.remove(window);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY:
            tell(reinterpret_cast<const xcb_map_notify_event_t *>(event)->window, true);
            break;
        case XCB_UNMAP_NOTIFY:
            tell(reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window, false);
            break;
        case XCB_CONFIGURE_NOTIFY:
            tell(reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window);
            break;
        case XCB_REPARENT_NOTIFY:
            tell(reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window);
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (extentsAtom == XCB_ATOM_NONE || property->atom == extentsAtom)
                tell(property->window);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    void tell(xcb_window_t window, std::optional<bool> mapped = std::nullopt)
    {
        if (WindowFrame *frame = m_frames.value(window))
            frame->announced(mapped.value_or(false), mapped.has_value());
    }

    QHash<xcb_window_t, WindowFrame *> m_frames;
};

// Qt's own idea of a window's frame, for the platforms without X11.
class QtFrameNews final : public QObject
{
public:
    QtFrameNews(QWindow *window, WindowFrame *frame) : QObject(frame), m_frame(frame)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize)
            m_frame->announced(static_cast<QWindow *>(watched)->isExposed(), true);
        return false;
    }

private:
    WindowFrame *m_frame = nullptr;
};

// A reading left unanswered this long is given up; the next news asks again.
constexpr int ReplyPollMs = 2;
constexpr int RepliesAwaitedMs = 2000;

} // namespace

struct WindowFrame::Reading
{
    xcb_connection_t *connection = nullptr;
    std::optional<unsigned int> intern;
    unsigned int attributes = 0;
    unsigned int geometry = 0;
    unsigned int place = 0;
    std::optional<unsigned int> extents;
    ReplyOf<xcb_intern_atom_reply_t> internReply;
    ReplyOf<xcb_get_window_attributes_reply_t> attributesReply;
    ReplyOf<xcb_get_geometry_reply_t> geometryReply;
    ReplyOf<xcb_translate_coordinates_reply_t> placeReply;
    ReplyOf<xcb_get_property_reply_t> extentsReply;
    bool internDone = false;
    bool attributesDone = false;
    bool geometryDone = false;
    bool placeDone = false;
    bool extentsDone = false;
    int polls = 0;
};

WindowFrame::WindowFrame(QWindow *window, std::function<void()> changed)
    : QObject(window), m_window(window), m_changed(std::move(changed))
{
    m_mapped = window->isExposed();
    m_poll.setInterval(ReplyPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { takeReplies(false); });
    if (x11Connection()) {
        m_id = quintptr(window->winId());
        FrameNews::instance().watch(xcb_window_t(m_id), this);
    } else {
        new QtFrameNews(window, this);
    }
    read();
}

WindowFrame::~WindowFrame()
{
    if (m_id)
        FrameNews::instance().unwatch(xcb_window_t(m_id), this);
}

std::optional<QRect> WindowFrame::frame() const
{
    return m_frame;
}

std::optional<QRect> WindowFrame::frameNow()
{
    // The window manager's news of a move may not have been handled yet.
    read();
    while (m_reading)
        takeReplies(true);
    return m_frame;
}

std::optional<QMargins> WindowFrame::margins() const
{
    if (!m_frame || !m_client)
        return std::nullopt;
    return QMargins(m_client->left() - m_frame->left(), m_client->top() - m_frame->top(),
                    m_frame->right() - m_client->right(), m_frame->bottom() - m_client->bottom());
}

void WindowFrame::announced(bool mapped, bool mapChanged)
{
    if (mapChanged) {
        m_mapped = mapped;
        m_mappedAgain = mapped;
    }
    read();
}

void WindowFrame::read()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        const QMargins frame = m_window->frameMargins();
        const bool framed = m_mapped && !frame.isNull() && frame.left() >= 0 && frame.top() >= 0
                && frame.right() >= 0 && frame.bottom() >= 0;
        const std::optional<QRect> before = m_frame;
        m_frame = framed ? std::optional<QRect>(m_window->frameGeometry()) : std::nullopt;
        m_client = m_window->geometry();
        if (m_frame != before)
            m_changed();
        return;
    }
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    const auto window = xcb_window_t(m_id);
    m_reading = std::make_unique<Reading>();
    Reading &reading = *m_reading;
    reading.connection = connection;
    if (extentsAtom == XCB_ATOM_NONE) {
        static constexpr char ExtentsName[] = "_NET_FRAME_EXTENTS";
        reading.intern
                = xcb_intern_atom(connection, 0, sizeof ExtentsName - 1, ExtentsName).sequence;
    } else {
        reading.extents
                = xcb_get_property(connection, 0, window, extentsAtom, XCB_ATOM_CARDINAL, 0, 4)
                          .sequence;
    }
    // Whether the window is on screen, asked with the rest: the news of its
    // mapping may not have been handled yet (a window shown again at once,
    // then moved and put away, is on screen while the last news handled
    // says it went).
    reading.attributes = xcb_get_window_attributes(connection, window).sequence;
    reading.geometry = xcb_get_geometry(connection, window).sequence;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    reading.place = xcb_translate_coordinates(connection, window, root, 0, 0).sequence;
    xcb_flush(connection);
    m_poll.start();
}

void WindowFrame::takeReplies(bool wait)
{
    Reading &reading = *m_reading;
    xcb_connection_t *connection = reading.connection;
    if (reading.intern && !reading.internDone)
        reading.internDone = takeReply(connection, *reading.intern, reading.internReply, wait);
    if (!reading.attributesDone)
        reading.attributesDone
                = takeReply(connection, reading.attributes, reading.attributesReply, wait);
    if (!reading.geometryDone)
        reading.geometryDone = takeReply(connection, reading.geometry, reading.geometryReply, wait);
    if (!reading.placeDone)
        reading.placeDone = takeReply(connection, reading.place, reading.placeReply, wait);
    if (reading.extents && !reading.extentsDone)
        reading.extentsDone = takeReply(connection, *reading.extents, reading.extentsReply, wait);
    const bool answered = (!reading.intern || reading.internDone) && reading.attributesDone
            && reading.geometryDone && reading.placeDone
            && (!reading.extents || reading.extentsDone);
    if (!answered) {
        if (++reading.polls * ReplyPollMs < RepliesAwaitedMs)
            return;
        m_poll.stop();
        m_reading.reset();
        return;
    }
    m_poll.stop();
    const std::unique_ptr<Reading> done = std::move(m_reading);
    if (done->internReply && done->internReply->atom != XCB_ATOM_NONE) {
        // Now known, the extents are read at once.
        extentsAtom = done->internReply->atom;
        m_readAgain = true;
    }
    const xcb_get_property_reply_t *extents = done->extentsReply.get();
    std::optional<QRect> frame;
    const bool onScreen
            = done->attributesReply && done->attributesReply->map_state == XCB_MAP_STATE_VIEWABLE;
    if (onScreen && done->geometryReply && done->placeReply && extents
        && extents->type == XCB_ATOM_CARDINAL && extents->format == 32
        && xcb_get_property_value_length(extents) == 4 * 4) {
        // Left, right, top and bottom, in the display's pixels, turned into
        // the program's units.
        const auto *edges = static_cast<const quint32 *>(xcb_get_property_value(extents));
        const qreal ratio = m_window->devicePixelRatio();
        const auto units = [ratio](int x, int y, int width, int height) {
            return QRect(qRound(x / ratio), qRound(y / ratio), qRound(width / ratio),
                         qRound(height / ratio));
        };
        const int x = done->placeReply->dst_x;
        const int y = done->placeReply->dst_y;
        const int width = done->geometryReply->width;
        const int height = done->geometryReply->height;
        m_client = units(x, y, width, height);
        frame = units(x - int(edges[0]), y - int(edges[2]), width + int(edges[0] + edges[1]),
                      height + int(edges[2] + edges[3]));
    }
    // A window mapped again is news even where its frame is as it was.
    const bool changed = frame != m_frame || (frame && std::exchange(m_mappedAgain, false));
    m_frame = frame;
    if (changed)
        m_changed();
    if (std::exchange(m_readAgain, false))
        read();
}

} // namespace toolkit
