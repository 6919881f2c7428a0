#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QWidget>
#include <QWindow>

#include <QDBusConnection>
#include <functional>

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
#include <QDBusArgument>
#include <QDBusMessage>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
#endif

namespace toolkit {
namespace {

// The application as a reader sees it: its windows, without the windows in
// which the browser engine's widgets render off screen (Qt Quick widgets
// each keep one, titled "Offscreen"), which the user never sees.
class ApplicationAccessible final : public QAccessibleApplication
{
public:
    int childCount() const override { return int(windows().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> shown = windows();
        return index >= 0 && index < shown.size() ? shown.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(windows().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

private:
    // As Qt lists them (QAccessibleApplication: every top-level window but
    // popups, by its root object; Qt 6 has no desktop window), less the windows the
    // engine's widgets render into: Qt Quick windows driven for a widget,
    // whose root is the window itself (Qt 6.4, 6.8) or the widget inside
    // another window (Qt 6.11).
    static QList<QAccessibleInterface *> windows()
    {
        QList<QAccessibleInterface *> shown;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->type() == Qt::Popup)
                continue;
            auto *quick = qobject_cast<QQuickWindow *>(window);
            if (quick && QQuickRenderControl::renderWindowFor(quick))
                continue;
            QAccessibleInterface *root = window->accessibleRoot();
            QObject *object = root ? root->object() : nullptr;
            auto *widget = qobject_cast<QWidget *>(object);
            if (!object || (widget && !widget->isWindow()))
                continue;
            shown << QAccessible::queryAccessibleInterface(object);
        }
        return shown;
    }
};

QAccessibleInterface *accessibleFor(const QString &, QObject *object)
{
    if (object && object == QCoreApplication::instance())
        return new ApplicationAccessible;
    return nullptr;
}

// Calls `changed` whenever the accessibility bus's switches change
// (org.a11y.Status's properties IsEnabled and ScreenReaderEnabled).
class SwitchWatch final : public QObject
{
    Q_OBJECT
public:
    SwitchWatch(std::function<void()> changed, QObject *parent)
        : QObject(parent), m_changed(std::move(changed))
    {
        QDBusConnection::sessionBus().connect(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &, const QStringList &)
    {
        if (interface == QLatin1String("org.a11y.Status"))
            m_changed();
    }

private:
    std::function<void()> m_changed;
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
} // namespace
} // namespace toolkit

// Qt's hooks for tools that follow every object (qhooks_p.h): a stable
// table, the same since Qt 5.
QT_BEGIN_NAMESPACE
extern Q_CORE_EXPORT quintptr qtHookData[];
QT_END_NAMESPACE

namespace toolkit {
namespace {

// Qt 6.4's AT-SPI bridge asks the accessibility bus whether it is wanted
// only when the bus appears (DBusConnection::serviceRegistered in
// src/gui/accessible/linux/dbusconnection.cpp: "QtDbus doesn't support
// notifications for property changes yet"). Where X11 gives the bus's
// address (the launcher's AT_SPI_BUS root property), it connects at once
// and says so before the bridge listens, so the bridge stays off even when
// the switch is on at the start. The bridge's own slots are asked here:
// DBusConnection::serviceRegistered reads the switch again and connects;
// once connected, QSpiAccessibleBridge::enabledChanged turns the bridge on
// or off. Both objects are found while Qt makes them. Retire with Qt 6.4.
namespace bridge {

enum HookIndex { AddQObject = 3, RemoveQObject = 4 };
using ObjectHook = void (*)(QObject *);

QMutex made;
QSet<QObject *> objects;
ObjectHook nextAdd = nullptr;
ObjectHook nextRemove = nullptr;
QPointer<QObject> connection;
QPointer<QObject> bridge;

void added(QObject *object)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        const QMutexLocker lock(&made);
        objects.insert(object);
    }
    if (nextAdd)
        nextAdd(object);
}

void removed(QObject *object)
{
    {
        const QMutexLocker lock(&made);
        objects.remove(object);
    }
    if (nextRemove)
        nextRemove(object);
}

bool is(const QObject *object, const char *className, const char *slot)
{
    return qstrcmp(object->metaObject()->className(), className) == 0
            && object->metaObject()->indexOfSlot(slot) >= 0;
}

// Makes Qt's bridge, as the first question about accessibility does, and
// notes it and the object that watches the bus for it.
void find()
{
    // The table holds the hooks' addresses as integers.
    // NOLINTBEGIN(performance-no-int-to-ptr)
    nextAdd = reinterpret_cast<ObjectHook>(QT_PREPEND_NAMESPACE(qtHookData)[AddQObject]);
    nextRemove = reinterpret_cast<ObjectHook>(QT_PREPEND_NAMESPACE(qtHookData)[RemoveQObject]);
    // NOLINTEND(performance-no-int-to-ptr)
    QT_PREPEND_NAMESPACE(qtHookData)[AddQObject] = reinterpret_cast<quintptr>(&added);
    QT_PREPEND_NAMESPACE(qtHookData)[RemoveQObject] = reinterpret_cast<quintptr>(&removed);
    QAccessible::isActive();
    {
        // Qt's D-Bus thread deletes objects made here for the calls it
        // answers (a reply's watcher), whenever the reply comes: with the
        // hooks still in place, such a deletion waits for the lock, so
        // every object looked at is still there.
        const QMutexLocker lock(&made);
        for (QObject *object : std::as_const(objects)) {
            if (is(object, "DBusConnection", "serviceRegistered()"))
                connection = object;
            else if (is(object, "QSpiAccessibleBridge", "enabledChanged(bool)"))
                bridge = object;
        }
        objects.clear();
    }
    QT_PREPEND_NAMESPACE(qtHookData)[AddQObject] = reinterpret_cast<quintptr>(nextAdd);
    QT_PREPEND_NAMESPACE(qtHookData)[RemoveQObject] = reinterpret_cast<quintptr>(nextRemove);
}

bool switchedOn()
{
    const auto on = [](const char *name) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall(
                        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
                << QStringLiteral("org.a11y.Status") << QString::fromLatin1(name));
        return !reply.arguments().isEmpty()
                && qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
    };
    return on("ScreenReaderEnabled") || on("IsEnabled");
}

void follow()
{
    const bool wanted = switchedOn();
    if (wanted == QAccessible::isActive() || !connection || !bridge)
        return;
    // The bridge's connection to the accessibility bus, by the name Qt
    // gives it.
    if (QDBusConnection(QStringLiteral("a11y")).isConnected())
        QMetaObject::invokeMethod(bridge, "enabledChanged", Q_ARG(bool, wanted));
    else
        QMetaObject::invokeMethod(connection, "serviceRegistered");
}

} // namespace bridge

void followSwitch(QApplication *application)
{
    bridge::find();
    if (bridge::connection && bridge::bridge)
        new SwitchWatch(&bridge::follow, application);
}
#else
// Qt follows the bus's switch itself (QAtSpiDBusConnection subscribes to
// org.a11y.Status's PropertiesChanged).
void followSwitch(QApplication *) { }
#endif

} // namespace

void prepareAccessibility(QApplication *application)
{
    // Read once, when the engine starts; it then builds the pages' tree
    // whenever Qt's accessibility is active, and only then.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    QAccessible::installFactory(accessibleFor);
    followSwitch(application);
}

} // namespace toolkit

#include "Accessibility.moc"
