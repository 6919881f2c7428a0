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
    // the run. One that comes before the loop runs is kept for it, and
    // endRequested() says so. A second one while the program ends ends the
    // process at once by that signal, after removing the run folder
    // (RunFolder::removeAtOnce). Raises "Cannot listen for signals (%s)"
    // with the system's reason when the signals cannot be taken.
    // The browser engine sets these signals to their default action in the
    // processes it starts, not in this one, so this may come before it
    // starts; a call once it has started takes them back should an engine
    // ever reset them here too.
    void endOnSignals();
    bool endRequested() const;

private:
    void listenForSignals();

    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace toolkit
