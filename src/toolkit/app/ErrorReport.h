#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace toolkit {

// The report text: a period is added when the message is not empty and its
// last character sorts above '.', so "abc" gets one and "x)" or "a." do not.
QString withReportPeriod(const QString &message);

// Runs a command and turns anything it throws into the error report, so the
// event loop carries on. This is the one place where errors are caught. The
// report is a modal message box with the application title, a stop icon
// and one OK button; other windows are blocked while it is open, timers
// are not.
void runReported(const std::function<void()> &command);

// Connects a signal to a handler of the receiver through runReported, so an
// error from the handler never unwinds into Qt (which, for some WebEngine
// signals, would end the process). The handler takes the leading arguments
// of the signal it wants, often none.
template <typename Sender, typename Signal, typename Receiver, typename... Args>
QMetaObject::Connection connectReported(Sender *sender, Signal signal, Receiver *receiver,
                                        void (Receiver::*handler)(Args...))
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](Args... args) {
        runReported([&] { (receiver->*handler)(args...); });
    });
}

} // namespace toolkit
