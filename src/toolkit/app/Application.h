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
    // endRequested() says so. A signal once the program ends (a second one,
    // or any after endingBegins) ends the process at once by that signal,
    // after removing the run folders (RunFolder::removeAllAtOnce). A signal
    // the process was started with ignored stays ignored, as nohup and a
    // shell's background jobs ask. Raises "Cannot listen for signals (%s)"
    // with the system's reason when the signals cannot be taken. The
    // browser engine sets these signals to their default action in the
    // processes it starts, not in this one, so this comes before it starts.
    void endOnSignals();
    bool endRequested() const;
    // Says that the program ends (its event loop has returned, or start-up
    // has given up), when no signal asked it to: nothing reads the signals'
    // socket any more, so from now on a first signal ends the process at
    // once, as a second one does.
    void endingBegins();

private:
    void listenForSignals();

    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace toolkit
