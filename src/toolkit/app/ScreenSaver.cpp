#include "ScreenSaver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace toolkit {

namespace {

const QString Service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString Path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString Interface = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

void sendUnInhibit(unsigned cookie)
{
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << cookie;
    // No answer is awaited: the message leaves at once, and the desktop
    // also drops every hold of a program that leaves the bus.
    QDBusConnection::sessionBus().send(call);
}

} // namespace

ScreenSaver::ScreenSaver(const QString &reason, QObject *parent) : QObject(parent), m_reason(reason)
{
}

ScreenSaver::~ScreenSaver()
{
    if (m_held) {
        sendUnInhibit(m_cookie);
    } else if (m_pending && QCoreApplication::instance()) {
        // The answer outlives this object: whatever hold it brings is given
        // back when it comes.
        m_pending->disconnect(this);
        m_pending->setParent(QCoreApplication::instance());
        QDBusPendingCallWatcher *pending = m_pending;
        connect(pending, &QDBusPendingCallWatcher::finished, pending, [pending] {
            const QDBusPendingReply<unsigned> reply = *pending;
            if (reply.isValid())
                sendUnInhibit(reply.value());
            pending->deleteLater();
        });
    }
}

void ScreenSaver::hold()
{
    if (m_wanted)
        return;
    m_wanted = true;
    if (m_held || m_pending)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << m_reason;
    m_pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &ScreenSaver::answered);
}

void ScreenSaver::release()
{
    m_wanted = false;
    if (!m_held)
        return;
    m_held = false;
    sendUnInhibit(m_cookie);
}

void ScreenSaver::answered(QDBusPendingCallWatcher *call)
{
    m_pending = nullptr;
    call->deleteLater();
    const QDBusPendingReply<unsigned> reply = *call;
    // A refusal is not retried: the screen may blank, surfing goes on.
    if (!reply.isValid())
        return;
    if (m_wanted) {
        m_held = true;
        m_cookie = reply.value();
    } else {
        sendUnInhibit(reply.value());
    }
}

} // namespace toolkit
