#pragma once

#include <QApplication>

class QSocketNotifier;

namespace toolkit {

// The application object. Handlers are wired through connectReported, which
// catches at the slot boundary; this catch is the last resort for anything
// thrown straight out of an event handler.
class Application final : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // From now on SIGTERM, SIGINT and SIGHUP end the event loop as Exit
    // does, so the program ends the usual way and removes what it made for
    // the run. Called once the browser engine has started, since the engine
    // resets these signals to their default action as it starts.
    void endOnSignals();

private:
    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace toolkit
