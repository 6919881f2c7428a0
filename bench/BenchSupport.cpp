/*
 * Turns raw readings into judged table rows and supplies steps that benchmarks share. Event times
 * become errors, a worst event and a drift; figures become rounded text, and the number read back
 * from that text is what meets or misses a bound. Rows and notes go to standard output, flushed
 * line by line. The waiting and loading helpers go through abandonRun when their condition is not
 * met. The threaded server runs its LoopbackServer on a second thread and hands page changes and
 * request reads to it by blocking calls.
 */
#include "BenchSupport.h"

#include "toolkit/surflist/ListBox.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

Schedule scheduleOf(const QList<qint64> &timesNs, double periodMs)
{
    Schedule schedule;
    schedule.events = int(timesNs.size());
    // One event has no trend, and the variance below would be zero. The early result keeps the
    // count, an empty error list and worstEvent at -1.
    if (timesNs.size() < 2)
        return schedule;
    // With a period of 1000 ms, events at 0, 1010 and 1990 ms give offsets 0, 10 and -10. Their
    // median is 0, so the errors are the same three numbers and the median magnitude is 10.
    QList<double> offsets;
    for (qsizetype k = 0; k < timesNs.size(); ++k)
        offsets << (timesNs.at(k) - timesNs.first()) / 1e6 - double(k) * periodMs;
    // The schedule's origin is the median offset, not the first event's: a
    // request's own latency then moves no other event's error, and the first
    // event has an error like every other.
    const double origin = median(offsets);
    QList<double> errors;
    QList<double> magnitudes;
    for (double offset : offsets) {
        errors << offset - origin;
        magnitudes << std::abs(offset - origin);
    }
    schedule.medianErrorMs = median(magnitudes);
    // Of equal magnitudes the first wins: for errors 0, 10 and -10 the worst event is index 1.
    const auto worst = std::max_element(magnitudes.cbegin(), magnitudes.cend());
    schedule.worstErrorMs = *worst;
    schedule.worstEvent = worst - magnitudes.cbegin();
    schedule.errorsMs = errors;

    const double n = double(errors.size());
    const double meanK = (n - 1) / 2;
    double meanError = 0;
    for (double error : errors)
        meanError += error / n;
    double covariance = 0;
    double variance = 0;
    for (qsizetype k = 0; k < errors.size(); ++k) {
        covariance += (double(k) - meanK) * (errors.at(k) - meanError);
        variance += (double(k) - meanK) * (double(k) - meanK);
    }
    // The slope is in ms per event, so it is multiplied by the n - 1 steps of the run. Errors 0,
    // 10 and -10 give covariance -10 over variance 2, a slope of -5 and a drift of -10 ms.
    schedule.driftMs = covariance / variance * (n - 1);
    return schedule;
}

namespace {

// Ends an event loop as the widget it watches gets painted; the paint
// itself still runs to its end before the loop returns.
class PaintWatch final : public QObject
{
public:
    explicit PaintWatch(QEventLoop *loop) : m_loop(loop) { }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_loop->quit();
        return false;
    }

private:
    QEventLoop *m_loop = nullptr;
};

} // namespace

void waitForPaint(QWidget *widget)
{
    QEventLoop loop;
    PaintWatch watch(&loop);
    widget->installEventFilter(&watch);
    // The loop is the timer's context object, so its destruction on return cancels the timeout
    // after a paint that came in time.
    QTimer::singleShot(30000, &loop, [] { abandonRun(QStringLiteral("no paint within 30 s")); });
    loop.exec();
    widget->removeEventFilter(&watch);
}

void loadList(const Program &program, const QString &fileName, const QStringList &addresses)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        abandonRun(QStringLiteral("cannot write %1").arg(fileName));
    for (const QString &address : addresses)
        file.write(address.toUtf8().append("\r\n"));
    // Closing flushes the buffered writes, so that the load which follows reads the whole file.
    file.close();
    program.load(fileName);
    if (program.listBox()->count() != addresses.size())
        abandonRun(QStringLiteral("Load gave %1 entries of %2")
                           .arg(program.listBox()->count())
                           .arg(addresses.size()));
}

int endOnFailure(const std::function<int()> &measure)
{
    try {
        return measure();
    } catch (const std::exception &failure) {
        abandonRun(QString::fromStdString(failure.what()));
    }
}

namespace {

void printLine(const QStringList &fields)
{
    std::fputs(fields.join(QLatin1Char('\t')).toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

// Text that does not end with the unit leaves the value NaN. Every comparison with NaN is false,
// so such a figure misses both atMost and atLeast. Otherwise rounding counts: 16.04 ms prints as
// "16.0 ms", reads back as 16.0 and meets a bound of 16.
Printed::Printed(const QString &text, const char *unit)
    : m_text(text), m_unit(QLatin1String(unit)), m_value(std::nan(""))
{
    if (text.endsWith(m_unit))
        m_value = text.chopped(m_unit.size()).toDouble();
}

Printed Printed::ms(double ms)
{
    return {formatMs(ms), " ms"};
}

Printed Printed::mb(double kb)
{
    return {formatMb(kb), " MB"};
}

Printed Printed::ratio(double ratio)
{
    return {std::isfinite(ratio) ? QString::number(ratio, 'f', 2) + QLatin1Char('x')
                                 : QStringLiteral("-"),
            "x"};
}

QString Printed::bound(double value) const
{
    return QString::number(value) + m_unit;
}

Target atMost(const Printed &figure, double bound)
{
    return {QStringLiteral("<= ") + figure.bound(bound), figure.value() <= bound};
}

Target atLeast(const Printed &figure, double bound)
{
    return {QStringLiteral(">= ") + figure.bound(bound), figure.value() >= bound};
}

Target operator&&(const Target &one, const Target &other)
{
    return {one.text + QStringLiteral(" and ") + other.text, one.met && other.met};
}

void printRow(const QString &benchmark, const QString &figure, const QString &reference,
              const Printed &ratio, const Target &target)
{
    printLine({QStringLiteral("ROW"), benchmark, figure, reference, ratio.text(), target.text,
               target.met ? QStringLiteral("pass") : QStringLiteral("FAIL")});
}

void printRow(const QString &benchmark, const QString &figure, const QString &reference,
              const Printed &ratio)
{
    printLine({QStringLiteral("ROW"), benchmark, figure, reference, ratio.text(),
               QStringLiteral("-"), QStringLiteral("info")});
}

void printNote(const QString &note)
{
    printLine({QStringLiteral("NOTE"), note});
}

void printNotMeasured(const QStringList &rows, const QString &why)
{
    for (const QString &row : rows) {
        printLine({QStringLiteral("ROW"), row, QStringLiteral("not measured"), QStringLiteral("-"),
                   QStringLiteral("-"), QStringLiteral("measured"), QStringLiteral("FAIL")});
    }
    printNote(rows.join(QStringLiteral(", ")) + QStringLiteral(": not measured: ") + why);
}

// The decimals are chosen before rounding, so 9.996 prints as "10.00 ms" but 10.04 as "10.0 ms".
QString formatMs(double ms)
{
    return QString::number(ms, 'f', std::abs(ms) < 10 ? 2 : 1) + QStringLiteral(" ms");
}

QString formatMb(double kb)
{
    return QString::number(kb / 1024, 'f', 1) + QStringLiteral(" MB");
}

ThreadedServer::ThreadedServer() : m_context(new QObject)
{
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
    // A QObject and its parent must belong to the same thread, so the server is made over there,
    // after the context has moved. The call blocks, so m_server is set once the constructor
    // returns.
    onServerThread([this] { m_server = new LoopbackServer(m_context); });
}

ThreadedServer::~ThreadedServer()
{
    // The thread must have finished before its QThread member is destroyed, hence the wait.
    m_thread.quit();
    m_thread.wait();
}

void ThreadedServer::setPage(const QString &path, const QByteArray &body,
                             const QByteArray &mimeType)
{
    onServerThread([&] { m_server->setPage(path, body, mimeType); });
}

QUrl ThreadedServer::url(const QString &path) const
{
    return m_server->url(path);
}

QList<LoopbackServer::Request> ThreadedServer::requests() const
{
    QList<LoopbackServer::Request> copy;
    // Capturing the local by reference works because this thread is blocked until the copy has
    // been made.
    onServerThread([&] { copy = m_server->requests(); });
    return copy;
}

// Must not be called from the server's own thread: a blocking queued call to the current thread
// deadlocks.
void ThreadedServer::onServerThread(const std::function<void()> &work) const
{
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

} // namespace bench
