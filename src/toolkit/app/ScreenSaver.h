#pragma once

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace toolkit {

// Asks the desktop not to blank the screen while held, through the session
// bus's org.freedesktop.ScreenSaver service. Nothing here ever waits on the
// bus: without a session bus, or when the desktop refuses or does not
// answer, the screen may blank and nothing else happens. A second hold
// while one is held or asked for asks nothing more; a release before the
// desktop has answered gives the hold back as soon as the answer comes.
// Destroying the object releases the hold.
class ScreenSaver final : public QObject
{
    Q_OBJECT
public:
    // The reason is what the desktop may show for the hold.
    ScreenSaver(const QString &reason, QObject *parent);
    ~ScreenSaver() override;

    void hold();
    void release();
    // Whether the desktop has granted the hold and it has not been given back.
    bool isHeld() const { return m_held; }

private:
    void answered(QDBusPendingCallWatcher *call);

    QString m_reason;
    // What the program wants, whatever the desktop has answered so far.
    bool m_wanted = false;
    // The request the desktop has not answered yet, if any.
    QDBusPendingCallWatcher *m_pending = nullptr;
    bool m_held = false;
    unsigned m_cookie = 0;
};

} // namespace toolkit
