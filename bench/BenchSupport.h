#pragma once

#include "Child.h"
#include "LoopbackServer.h"
#include "Median.h"
#include "MonotonicClock.h"
#include "ProcessStats.h"
#include "Program.h"
#include "ProgramFixture.h"

#include <QList>
#include <QString>
#include <QThread>
#include <functional>

class QWidget;

namespace bench {

// The middle value (the driver's Median.h).
using ::median;

// How a series of event times keeps to the schedule origin + k * period,
// its origin the one that puts half the events early and half late: each
// event's error against its ideal time, and the least-squares trend of
// those errors across the run, which is the drift.
struct Schedule
{
    double medianErrorMs = 0;
    double worstErrorMs = 0;
    double driftMs = 0;
    int events = 0;
    // Each event's error, late positive, and which one was the worst.
    QList<double> errorsMs;
    qsizetype worstEvent = -1;
};
Schedule scheduleOf(const QList<qint64> &timesNs, double periodMs);

// Runs the event loop until the widget has been painted once more.
void waitForPaint(QWidget *widget);

// Load of a file of these addresses, written under `fileName`; ends the run
// when the list box does not then hold them.
void loadList(const Program &program, const QString &fileName, const QStringList &addresses);

// Runs a benchmark's measurements; a failure it did not catch itself ends
// the run with its message, as abandonRun does.
int endOnFailure(const std::function<int()> &measure);

// A number as the table prints it. Every target is judged on the number
// read back from the text, so that a row never fails beside a figure that
// meets its target as printed.
class Printed final
{
public:
    static Printed ms(double ms); // "0.33 ms", "181.5 ms"
    static Printed mb(double kb); // "54.0 MB"
    static Printed ratio(double ratio); // "1.20x", or "-" when there is none

    const QString &text() const { return m_text; }
    double value() const { return m_value; }
    // A bound in the same unit, as a target names it: "16 ms", "1.5x".
    QString bound(double value) const;

private:
    Printed(const QString &text, const char *unit);

    QString m_text;
    QString m_unit;
    double m_value = 0;
};

// What a row must keep to, as the table names it, and whether it does.
struct Target
{
    QString text;
    bool met = false;
};
Target atMost(const Printed &figure, double bound);
Target atLeast(const Printed &figure, double bound);
// Both, named "one and the other".
Target operator&&(const Target &one, const Target &other);

// A result row of the table the runner prints: tab-separated on one line
// starting with ROW, beside free-form NOTE lines that explain it. A row
// without a target is shown for the trend.
void printRow(const QString &benchmark, const QString &figure, const QString &reference,
              const Printed &ratio, const Target &target);
void printRow(const QString &benchmark, const QString &figure, const QString &reference,
              const Printed &ratio);
void printNote(const QString &note);
// Rows that could not be measured, each saying so, and a note of why.
void printNotMeasured(const QStringList &rows, const QString &why);
// Times and sizes as the rows print them.
QString formatMs(double ms);
QString formatMb(double kb);

// The driver's loopback server on a thread of its own: a request is stamped
// when it arrives, not when a busy user-interface thread gets round to it.
class ThreadedServer final
{
public:
    ThreadedServer();
    ~ThreadedServer();

    void setPage(const QString &path, const QByteArray &body,
                 const QByteArray &mimeType = "text/html");
    QUrl url(const QString &path) const;
    QList<LoopbackServer::Request> requests() const;
    // Emits requested(path) on the server's thread; connect with a context
    // object on the receiving thread.
    LoopbackServer *server() const { return m_server; }

private:
    void onServerThread(const std::function<void()> &work) const;

    QThread m_thread;
    // Lives on the server's thread as the server's parent; the thread deletes
    // it as it finishes.
    QObject *m_context = nullptr;
    LoopbackServer *m_server = nullptr;
};

} // namespace bench
