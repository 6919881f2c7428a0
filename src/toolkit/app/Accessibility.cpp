#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QQuickRenderControl>
#include <QQuickWindow>

#include <QDBusConnection>
#include <functional>

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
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
    QList<QAccessibleInterface *> windows() const
    {
        QList<QAccessibleInterface *> shown;
        for (int i = 0; i < QAccessibleApplication::childCount(); ++i) {
            QAccessibleInterface *window = QAccessibleApplication::child(i);
            auto *quick = qobject_cast<QQuickWindow *>(window ? window->object() : nullptr);
            if (window && !(quick && QQuickRenderControl::renderWindowFor(quick)))
                shown << window;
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
// notifications for property changes yet"). That slot asks again, and
// connects or disconnects as the answer says; the bridge's object is found
// while it is made. Retire with Qt 6.4.
namespace bridge {

enum HookIndex { AddQObject = 3, RemoveQObject = 4 };
using ObjectHook = void (*)(QObject *);

QMutex made;
QSet<QObject *> objects;
ObjectHook nextAdd = nullptr;
ObjectHook nextRemove = nullptr;
QPointer<QObject> connection;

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

// Makes Qt's bridge, as the first question about accessibility does, and
// notes the object that watches the bus for it.
void findConnection()
{
    nextAdd = reinterpret_cast<ObjectHook>(QT_PREPEND_NAMESPACE(qtHookData)[AddQObject]);
    nextRemove = reinterpret_cast<ObjectHook>(QT_PREPEND_NAMESPACE(qtHookData)[RemoveQObject]);
    QT_PREPEND_NAMESPACE(qtHookData)[AddQObject] = reinterpret_cast<quintptr>(&added);
    QT_PREPEND_NAMESPACE(qtHookData)[RemoveQObject] = reinterpret_cast<quintptr>(&removed);
    QAccessible::isActive();
    QT_PREPEND_NAMESPACE(qtHookData)[AddQObject] = reinterpret_cast<quintptr>(nextAdd);
    QT_PREPEND_NAMESPACE(qtHookData)[RemoveQObject] = reinterpret_cast<quintptr>(nextRemove);
    const QMutexLocker lock(&made);
    for (QObject *object : std::as_const(objects)) {
        if (qstrcmp(object->metaObject()->className(), "DBusConnection") == 0
            && object->metaObject()->indexOfSlot("serviceRegistered()") >= 0)
            connection = object;
    }
    objects.clear();
}

} // namespace bridge

void followSwitch(QApplication *application)
{
    bridge::findConnection();
    if (bridge::connection)
        new SwitchWatch([] { QMetaObject::invokeMethod(bridge::connection, "serviceRegistered"); },
                        application);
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
