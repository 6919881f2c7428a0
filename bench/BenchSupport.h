#pragma once

#include "LoopbackServer.h"
#include "Median.h"
#include "ProcessStats.h"
#include "Program.h"
#include "ProgramFixture.h"

#include <QList>
#include <QString>
#include <QThread>
#include <functional>

class QWidget;

namespace bench {

// Nanoseconds on the monotonic clock that every process on the machine
// shares, so a parent and its child can compare their readings.
qint64 nowNs();

// The middle value (tests/support/Median.h).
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
};
Schedule scheduleOf(const QList<qint64> &timesNs, double periodMs);

// Runs the event loop until the widget has been painted once more.
void waitForPaint(QWidget *widget);

// A result row of the table the runner prints: tab-separated on one line
// starting with ROW, beside free-form NOTE lines that explain it.
void printRow(const QString &benchmark, const QString &figure, const QString &reference,
              double ratio, const QString &target, bool pass);
void printInfoRow(const QString &benchmark, const QString &figure, const QString &reference,
                  double ratio);
void printNote(const QString &note);
// A ratio as the table prints it, "1.20x"; targets are judged on the figure
// as printed (asPrinted), so a row never fails beside a figure that meets
// its target.
QString formatRatio(double ratio);
double asPrinted(double ratio);
QString formatMs(double ms);
QString formatMb(double kb);

// The tests' loopback server on a thread of its own: a request is stamped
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
    // Where the server's clock started, on nowNs()'s: a request arrived at
    // clockOriginNs() + arrivedNs.
    qint64 clockOriginNs() const;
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
