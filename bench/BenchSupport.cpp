#include "BenchSupport.h"

#include "Unit1.h"
#include "Unit2.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bench {

qint64 nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

Schedule scheduleOf(const QList<qint64> &timesNs, double periodMs)
{
    Schedule schedule;
    schedule.events = int(timesNs.size());
    if (timesNs.size() < 2)
        return schedule;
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
    schedule.worstErrorMs = *std::max_element(magnitudes.cbegin(), magnitudes.cend());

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
    schedule.driftMs = covariance / variance * (n - 1);
    return schedule;
}

namespace {

QByteArray readProcFile(const QString &pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readProcFile(qint64 pid, const char *name)
{
    return readProcFile(QString::number(pid), name);
}

// A "Name:   123 kB" line of a status file; -1 when there is none.
qint64 kbField(const QByteArray &status, const char *field)
{
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 parentOf(qint64 pid)
{
    // The command name in parentheses may hold blanks; the fields after it
    // are state and parent id.
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    return stat.mid(close + 2).split(' ').value(1).toLongLong();
}

QString roleOf(qint64 pid)
{
    const QList<QByteArray> arguments = readProcFile(pid, "cmdline").split('\0');
    QString role = QFileInfo(QString::fromLocal8Bit(arguments.value(0))).fileName();
    for (const QByteArray &argument : arguments) {
        if (argument.startsWith("--type="))
            role += QLatin1Char(' ') + QString::fromLatin1(argument.mid(7));
    }
    return role;
}

} // namespace

qint64 statusKb(const char *field)
{
    const qint64 kb = kbField(readProcFile(QStringLiteral("self"), "status"), field);
    if (kb < 0)
        fail(QStringLiteral("no %1 in /proc/self/status").arg(QLatin1String(field)));
    return kb;
}

void resetPeak()
{
    // Linux resets the peak resident size when 5 is written here.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        fail(QStringLiteral("cannot reset the peak resident size"));
}

QList<ProcessMemory> processTree(qint64 rootPid)
{
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid)
            children.insert(parentOf(pid), pid);
    }
    QList<ProcessMemory> tree;
    QList<std::pair<qint64, QString>> pending{{rootPid, QString()}}; // with the parent's role
    while (!pending.isEmpty()) {
        const auto [pid, parentRole] = pending.takeFirst();
        QString role = roleOf(pid);
        // A process that has ended since the listing has no command line.
        if (role.isEmpty())
            continue;
        // Chromium's zygote forks the render processes, which keep its
        // command line.
        if (parentRole.endsWith(QLatin1String("zygote")))
            role = role.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" renderer");
        tree.append(ProcessMemory{
                pid, role, std::max<qint64>(0, kbField(readProcFile(pid, "status"), "VmRSS"))});
        for (const qint64 child : children.values(pid))
            pending.append({child, role});
    }
    return tree;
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
    QTimer::singleShot(30000, &loop, [] { fail(QStringLiteral("no paint within 30 s")); });
    loop.exec();
    widget->removeEventFilter(&watch);
}

namespace {

void printLine(const QStringList &fields)
{
    std::fputs(fields.join(QLatin1Char('\t')).toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

QString formatRatio(double ratio)
{
    return std::isfinite(ratio) ? QString::number(ratio, 'f', 2) + QLatin1Char('x')
                                : QStringLiteral("-");
}

double asPrinted(double ratio)
{
    return std::isfinite(ratio) ? QString::number(ratio, 'f', 2).toDouble() : ratio;
}

void printRow(const QString &benchmark, const QString &figure, const QString &reference,
              double ratio, const QString &target, bool pass)
{
    printLine({QStringLiteral("ROW"), benchmark, figure, reference, formatRatio(ratio), target,
               pass ? QStringLiteral("pass") : QStringLiteral("FAIL")});
}

void printInfoRow(const QString &benchmark, const QString &figure, const QString &reference,
                  double ratio)
{
    printLine({QStringLiteral("ROW"), benchmark, figure, reference, formatRatio(ratio),
               QStringLiteral("-"), QStringLiteral("info")});
}

void printNote(const QString &note)
{
    printLine({QStringLiteral("NOTE"), note});
}

QString formatMs(double ms)
{
    return QString::number(ms, 'f', std::abs(ms) < 10 ? 2 : 1) + QStringLiteral(" ms");
}

QString formatMb(double kb)
{
    return QString::number(kb / 1024, 'f', 1) + QStringLiteral(" MB");
}

void fail(const QString &why)
{
    std::fprintf(stderr, "benchmark failed: %s\n", why.toLocal8Bit().constData());
    std::fflush(stdout);
    // The browser engine's threads are running; a normal exit could hang
    // in their shutdown.
    std::_Exit(1);
}

Program::Program()
{
    if (!QTest::qWaitForWindowExposed(Form1))
        fail(QStringLiteral("the main window was not shown"));
    if (!waitForStartPage())
        fail(QStringLiteral("the start page did not load"));
}

toolkit::ListBox *Program::listBox() const
{
    return control<toolkit::ListBox>(Form1, "ListBox1");
}

toolkit::WebBrowser *Program::browser() const
{
    return control<toolkit::WebBrowser>(Form1, "WebBrowser1");
}

QPushButton *Program::button(const char *name) const
{
    return control<QPushButton>(Form1, name);
}

void Program::click(const char *name) const
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

void setVisitInterval(int intervalMs)
{
    if (intervalMs != 1000) {
        Form1->Timer1->setInterval(unsigned(intervalMs));
        return;
    }
    control<QAction>(Form1, "ChangeInterval1")->trigger();
    QTest::keyClick(control<QSlider>(Form2, "TrackBar1"), Qt::Key_Home);
    QTest::mouseClick(control<QPushButton>(Form2, "Button1"), Qt::LeftButton);
    if (Form1->Timer1->interval() != 1000)
        fail(QStringLiteral("the interval window set %1 ms").arg(Form1->Timer1->interval()));
}

ThreadedServer::ThreadedServer() : m_context(new QObject)
{
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
    onServerThread([this] { m_server = new LoopbackServer(m_context); });
}

ThreadedServer::~ThreadedServer()
{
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
    onServerThread([&] { copy = m_server->requests(); });
    return copy;
}

qint64 ThreadedServer::clockOriginNs() const
{
    qint64 origin = 0;
    onServerThread([&] { origin = nowNs() - m_server->nowNs(); });
    return origin;
}

void ThreadedServer::onServerThread(const std::function<void()> &work) const
{
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

} // namespace bench
