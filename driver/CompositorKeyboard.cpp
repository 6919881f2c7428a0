#include "CompositorKeyboard.h"

#include "WaitInLoop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QtGui/qguiapplication_platform.h>
#include <wayland-client.h>
#endif

namespace {

const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

// X keysyms, which the service takes, of the keys the suites press.
quint32 keysym(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_Shift:
        return 0xffe1;
    case Qt::Key_Control:
        return 0xffe3;
    case Qt::Key_Alt:
        return 0xffe9;
    default:
        break;
    }
    // Letters are their lower-case Latin-1 keysyms; digits and the space
    // their own.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key - Qt::Key_A + 'a');
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
        return quint32(key);
    return 0;
}

// One remote desktop session for the whole run: its virtual keyboard
// appears when the session starts and stays.
class Session final
{
public:
    static Session *instance()
    {
        static const std::unique_ptr<Session> session = start();
        return session.get();
    }

    bool press(quint32 sym, bool down)
    {
        const QDBusMessage reply
                = m_session->call(QStringLiteral("NotifyKeyboardKeysym"), sym, down);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    explicit Session(QDBusInterface *session) : m_session(session) { }

    static std::unique_ptr<Session> start()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return {};
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusInterface desktop(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                               QStringLiteral("org.gnome.Mutter.RemoteDesktop"), bus);
        if (!desktop.isValid())
            return {};
        const QDBusReply<QDBusObjectPath> path = desktop.call(QStringLiteral("CreateSession"));
        if (!path.isValid())
            return {};
        auto *session = new QDBusInterface(service, path.value().path(),
                                           QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                           bus, qApp);
        if (session->call(QStringLiteral("Start")).type() != QDBusMessage::ReplyMessage)
            return {};
        std::unique_ptr<Session> started(new Session(session));
        // The compositor drops the first key of a keyboard just come: a
        // modifier alone goes first, which no widget acts on.
        started->press(keysym(Qt::Key_Shift), true);
        started->press(keysym(Qt::Key_Shift), false);
        return started;
    }

    QDBusInterface *m_session;
};

// Whether a press of one key reached a widget from the window system. Its
// release may go elsewhere: the press may have closed the widget's window.
// A popup of the widget's own, such as the completion list a line edit
// shows while a name is typed, takes the keyboard and passes the keys on to
// the widget, not through the application: the press on it counts. A key
// that a shortcut takes (a menu's Alt key, say) comes as the shortcut's
// question to the focused widget, and not as a press: a target that is a
// window then counts it for any widget in it.
class PressSeen final : public QObject
{
public:
    PressSeen(QWidget *target, Qt::Key key) : m_target(target), m_key(key)
    {
        qApp->installEventFilter(this);
    }
    ~PressSeen() override { qApp->removeEventFilter(this); }

    bool seen() const { return m_seen; }
    // Whether any of the program's windows or widgets saw the press.
    bool seenAnywhere() const { return m_seenAnywhere; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool press = event->type() == QEvent::KeyPress;
        const bool shortcut = event->type() == QEvent::ShortcutOverride;
        if ((!press && !shortcut) || static_cast<QKeyEvent *>(event)->key() != m_key)
            return false;
        const auto *widget = qobject_cast<QWidget *>(watched);
        const bool toTarget = watched == m_target
                || (widget && widget->isWindow() && widget->focusProxy() == m_target)
                || (shortcut && widget && m_target && m_target->isWindow()
                    && widget->window() == m_target);
        // A press from the window system, not one a widget passes on.
        if (press ? event->spontaneous() : widget != nullptr) {
            m_seenAnywhere = true;
            m_seen = m_seen || toTarget;
        }
        return false;
    }

private:
    QPointer<QWidget> m_target;
    Qt::Key m_key;
    bool m_seen = false;
    bool m_seenAnywhere = false;
};

// Whether the compositor has answered a popup (a menu) that opened in place
// of `before`, by showing it or by closing it; true where none opened.
bool popupAnswered(const QPointer<QWidget> &before)
{
    const QWidget *popup = QApplication::activePopupWidget();
    return !popup || popup == before || !popup->isVisible()
            || (popup->windowHandle() && popup->windowHandle()->isExposed());
}

QList<quint32> modifierSyms(Qt::KeyboardModifiers modifiers)
{
    QList<quint32> syms;
    if (modifiers & Qt::ShiftModifier)
        syms << keysym(Qt::Key_Shift);
    if (modifiers & Qt::ControlModifier)
        syms << keysym(Qt::Key_Control);
    if (modifiers & Qt::AltModifier)
        syms << keysym(Qt::Key_Alt);
    return syms;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
void callbackDone(void *data, wl_callback * /*callback*/, uint32_t /*serial*/)
{
    *static_cast<bool *>(data) = true;
}

// One round trip of the program's Wayland connection: true once the
// compositor has answered a request sent after all of the program's own.
// The answer comes on a queue of its own, so Qt's queue is dispatched by Qt
// alone, in its own time, while events run here.
bool roundTrip(wl_display *display)
{
    static const wl_callback_listener listener = {callbackDone};
    wl_event_queue *queue = wl_display_create_queue(display);
    void *wrapper = wl_proxy_create_wrapper(display);
    wl_proxy_set_queue(static_cast<wl_proxy *>(wrapper), queue);
    wl_callback *callback = wl_display_sync(static_cast<wl_display *>(wrapper));
    wl_proxy_wrapper_destroy(wrapper);
    bool done = false;
    wl_callback_add_listener(callback, &listener, &done);
    wl_display_flush(display);
    const bool answered = waitInLoop(
            [&] {
                wl_display_dispatch_queue_pending(display, queue);
                return done;
            },
            5000);
    wl_callback_destroy(callback);
    wl_event_queue_destroy(queue);
    return answered;
}
#endif

} // namespace

bool compositorSettled()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    auto *wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    if (!wayland || !wayland->display())
        return false;
    // Three round trips: the first brings the answers to what was asked (a
    // token for an activation), which Qt follows with requests of its own
    // as it reads them (the activation itself); the second brings what
    // those did (the keyboard's move, the windows' new states); the third
    // lets Qt take those in before the program's state is read.
    for (int trip = 0; trip < 3; ++trip) {
        if (!roundTrip(wayland->display()))
            return false;
        QCoreApplication::processEvents();
    }
    return true;
#else
    return false;
#endif
}

bool compositorKeysAvailable()
{
    return Session::instance() != nullptr;
}

bool compositorKeyClick(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    Session *session = Session::instance();
    const quint32 sym = keysym(key);
    if (!session || !sym)
        return false;
    PressSeen press(target, key);
    const QList<quint32> held = modifierSyms(modifiers);
    bool sent = true;
    // The compositor may deliver a key to none of the program's surfaces,
    // as it does the first keys of a keyboard just come, whatever surface
    // has the keyboard. A key that reached nothing is pressed again; one
    // that reached another widget is not.
    // A key is held until the program has seen it and the compositor has
    // answered a popup the press opened, as a user's finger is still on the
    // key while a menu comes up. The program asks for a popup's grab with
    // the serial of the press that opened it, and mutter 48 grants it only
    // while that key is still down (or was the last one let go), closing
    // the popup at once otherwise; a key let go at once is up before the
    // program has even read the press. It is held no longer than a short
    // press, well below the delay of the program's own key repeat.
    for (int attempt = 0; attempt < 3 && sent && !press.seenAnywhere(); ++attempt) {
        const QPointer<QWidget> popupBefore = QApplication::activePopupWidget();
        for (quint32 modifier : held)
            sent = session->press(modifier, true) && sent;
        sent = session->press(sym, true) && sent;
        if (waitInLoop([&] { return press.seenAnywhere(); }, 2000))
            waitInLoop([&] { return popupAnswered(popupBefore); }, 250);
        sent = session->press(sym, false) && sent;
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            sent = session->press(*it, false) && sent;
    }
    return sent && press.seen();
}
