// A long run: thousands of visits at a short interval over a rotation of
// local pages, some of them heavy (a large document, large images, scripts
// that allocate, a large canvas), with the resident memory of the program
// and all its browser processes taken every hundred visits. Before it, a
// shorter rotation at 1 s, where the program loads every page to its end,
// for the CPU time they all use per visit and per minute while idle on the
// start page. Beside each, in the same run, the bare web view driven the
// same way. This process serves the pages and takes every reading from
// outside; each side runs in a child of its own.
//
// Usage: bench_longrun [--reader | --idle | --memory] [VISITS [INTERVAL-MS]]
//   (VISITS a multiple of 100, above 200)
// Runs longer than the table's run are on demand: the program and the bare
// view rotate at once, at the given interval only, and their memory is
// shown at visits 2,000, 5,000 and 10,000 against visit 200; from 3,000
// visits on the growth after visit 2,000 is judged too. --reader measures
// CPU time and memory with a screen reader active (bench/reader-session.sh
// sets up its bus); --idle only the time idle on the start page; --memory
// only the table's memory rows.

#include "BenchSupport.h"
#include "ProcessStats.h"
#include "WaitInLoop.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

constexpr int Pages = 20;
constexpr int SampleEvery = 100;
// Growth is measured from here on: the first rounds fill caches that are
// meant to stay.
constexpr int BaselineVisits = 200;
constexpr double GrowthTarget = 1.10;
// The table's run. A longer one is on demand: it measures the program
// alone, and is judged from the end of the table's run on too, where only
// a slow leak is left to grow.
constexpr int TableVisits = 2000;
constexpr int SlopeFromVisits = TableVisits;
constexpr double SlopeTarget = 1.05;
constexpr int SlopeWindow = 10; // samples
// The on-demand run's memory rows: visits that take hours at the intervals
// users choose.
constexpr int LongRunVisits[] = {2000, 5000, 10000};
constexpr double CpuTarget = 1.20;
// CPU time is read over a rotation of its own at the shortest interval the
// program offers, where the program loads every page to its end. At the
// long run's 200 ms, pages are left before they have loaded, and how many
// each side finishes differs (a long-lived render process falls behind),
// so time per visit there would set unequal work side by side.
constexpr int CpuVisits = 200;
constexpr int CpuIntervalMs = 1000;
constexpr double MemoryTarget = 1.00;
// After its start page has loaded, a process is left alone a while before
// the idle reading starts, so that start-up work is not counted: the
// engine's compositor and GPU threads go on working for some seconds after
// a load, and the wait outlasts them with room to spare.
constexpr int SettleMs = 20000;
// An idle tree works in short bursts at no fixed time, only a few a minute,
// so a reading spans enough of them that one burst more or less hardly
// moves it. The program and the bare view are read over the same minutes,
// so that the rest of the machine's work falls on both alike, and the
// reading is made in several rounds with fresh processes, since what an
// idle tree runs differs a little from one start to the next.
constexpr int IdleMs = 60000;
constexpr int IdleRounds = 3;
// Idle, each side wakes only a few times a minute, on timers they share
// (the engine's network service, a timer of Qt's platform plugin), and one
// such wake costs each a tenth of a millisecond, give or take a few
// hundredths: a difference this small is the same wakes costing a little
// more or less, not a timer of the program's own, which at one wake every
// 20 s or more often would cost more.
constexpr double IdleFloorMs = 0.2;
// Often enough to see a process leave the tree between readings.
constexpr int PollMs = 500;
// A rotation with no visit for this long has stopped.
constexpr int StallMs = 60000;
constexpr int ImagesPerPage = 6;
const QString PagePrefix = QStringLiteral("/p/");
const QString EndPrefix = QStringLiteral("/end/");

QByteArray html(const QString &title, const QString &body)
{
    // An icon of its own, so the browser asks for no favicon.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<link rel=\"icon\" href=\"data:,\"><title>%1</title></head>"
                          "<body><h1>%1</h1>%2</body></html>")
            .arg(title, body)
            .toUtf8();
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray noisePng(quint32 seed)
{
    // Noise does not compress, so each image costs its full size to fetch
    // and to decode.
    QImage image(800, 600, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000;
    }
    return pngOf(image);
}

QString largeDocument()
{
    QString rows;
    for (int i = 0; i < 20000; ++i)
        rows += QStringLiteral("<div><span>Row %1</span> <a href=\"#r%1\">link</a> "
                               "<input value=\"%1\"></div>")
                        .arg(i);
    return rows;
}

QString allocatingScript()
{
    // Kept reachable from the page, so only leaving the page frees it.
    return QStringLiteral(
            "<script>window.kept = [];"
            "for (let i = 0; i < 50; ++i) kept.push(new Array(100000).fill(i + 0.5));"
            "let text = ''; for (let i = 0; i < 100000; ++i) text += i;"
            "kept.push(text);"
            "for (let i = 0; i < 5000; ++i) {"
            "  const node = document.createElement('div'); node.textContent = 'node ' + i;"
            "  document.body.appendChild(node); }</script>");
}

QString largeCanvas()
{
    return QStringLiteral("<canvas id=\"c\" width=\"2000\" height=\"2000\"></canvas><script>"
                          "const g = document.getElementById('c').getContext('2d');"
                          "for (let i = 0; i < 2000; ++i) {"
                          "  g.fillStyle = 'hsl(' + (i % 360) + ',70%,50%)';"
                          "  g.fillRect((i * 37) % 1900, (i * 91) % 1900, 100, 100); }</script>");
}

// Every other page is heavy, in turn: a large document, large images,
// allocating scripts, a large canvas.
void servePages(bench::ThreadedServer &server)
{
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::white);
    const QByteArray endImage = pngOf(dot);
    for (int i = 0; i < Pages; ++i) {
        const QString title = QStringLiteral("Page %1").arg(i);
        QString body = QStringLiteral("<p>A light page.</p>");
        if (i % 2 == 1) {
            switch ((i / 2) % 4) {
            case 0:
                body = largeDocument();
                break;
            case 1:
                body.clear();
                for (int n = 0; n < ImagesPerPage; ++n) {
                    const QString path = QStringLiteral("/img/%1/%2.png").arg(i).arg(n);
                    server.setPage(path, noisePng(quint32(i * 100 + n)), "image/png");
                    body += QStringLiteral("<img src=\"%1\" width=\"400\">").arg(path);
                }
                break;
            case 2:
                body = allocatingScript();
                break;
            default:
                body = largeCanvas();
                break;
            }
        }
        // Asked for once the page has been parsed to its end: a background
        // image is fetched when its element's style is first worked out, and
        // the parser's look-ahead for resources does not read style attributes.
        const QString end = EndPrefix + QString::number(i);
        body += QStringLiteral("<div style=\"width: 1px; height: 1px; background: url(%1)\"></div>")
                        .arg(end);
        server.setPage(end, endImage, "image/png");
        server.setPage(PagePrefix + QString::number(i), html(title, body));
    }
}

struct Sample
{
    int visits = 0;
    qint64 totalKb = 0;
    bench::CpuTime cpu; // used by the tree since Go
    QList<bench::ProcessMemory> processes;
};

// One process measured through its whole run.
struct Run
{
    QString who;
    double idleCpuMs = 0; // over IdleMs on the start page
    int pagesEnded = 0; // visits whose page was parsed to its end
    QList<Sample> samples; // the first before Go
    bench::ProcessTree tree{0};
};

// The tree's memory as its CPU time was read.
Sample sample(const Run &run, int visits, const bench::CpuTime &cpu)
{
    Sample taken{visits, 0, cpu, run.tree.memory()};
    for (const bench::ProcessMemory &process : taken.processes)
        taken.totalKb += process.rssKb;
    return taken;
}

QString describe(const Sample &taken)
{
    QStringList parts;
    for (const bench::ProcessMemory &process : taken.processes)
        parts << QStringLiteral("%1 %2").arg(process.role, bench::formatMb(double(process.rssKb)));
    return QStringLiteral("visit %1: %2, CPU %3 since Go (%4)")
            .arg(taken.visits)
            .arg(bench::formatMb(double(taken.totalKb)), bench::formatMs(taken.cpu.totalMs),
                 parts.join(QStringLiteral(", ")));
}

// The CPU time of this process's children that have ended and been reaped,
// with all of their own reaped descendants.
double reapedChildrenMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval &time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Printed as it is taken, so that a run that fails later still shows how
// far its memory had come.
void noteSample(const QString &who, const Sample &taken)
{
    bench::printNote(QStringLiteral("long run, %1, ").arg(who) + describe(taken));
}

// One side, started on construction with its list given, measured idle on
// its start page if asked to and then through its rotation. Two sides can
// rotate at once, each against a server of its own.
class Side final
{
public:
    Side(const bench::ThreadedServer &server, const QString &who, const QString &executable,
         int visits, int intervalMs)
        : m_server(server), m_visits(visits), m_intervalMs(intervalMs),
          m_reapedBeforeMs(reapedChildrenMs()), m_child(executable),
          // The child's tree is followed from its pid: the child comes first.
          m_run{who, 0, 0, {}, bench::ProcessTree(m_child.pid())}
    {
        QStringList addresses;
        for (int i = 0; i < Pages; ++i)
            addresses << server.url(PagePrefix + QString::number(i)).toString();
        m_child.list(intervalMs, addresses);
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { m_run.tree.read(); });
        m_poll.start(PollMs);
    }

    // The CPU time of the tree over IdleMs on its start page, read from
    // beginIdle to endIdle, so that sides read at once share their minutes.
    void beginIdle()
    {
        m_idleTicksFrom = m_run.tree.read().totalMs;
        m_idleFrom = m_run.tree.threads();
        // Where asked, the main thread's system calls over the reading are
        // kept, to tell what wakes it; they slow it a little, so a reading
        // made so is for finding a cause, not for the table.
        if (!traceFolder().isEmpty()) {
            m_trace.start(QStringLiteral("strace"),
                          {QStringLiteral("-tt"), QStringLiteral("-o"),
                           traceFolder() + QStringLiteral("/idle-%1.strace").arg(m_run.who),
                           QStringLiteral("-p"), QString::number(m_child.pid())});
            m_trace.waitForStarted();
        }
    }

    void endIdle()
    {
        if (m_trace.state() != QProcess::NotRunning) {
            m_trace.terminate();
            m_trace.waitForFinished();
            QFile descriptors(traceFolder() + QStringLiteral("/idle-%1.fds").arg(m_run.who));
            if (descriptors.open(QIODevice::WriteOnly)) {
                const QString folder = QStringLiteral("/proc/%1/fd").arg(m_child.pid());
                for (const QString &fd : QDir(folder).entryList(QDir::Files | QDir::System))
                    descriptors.write(QStringLiteral("%1 %2\n")
                                              .arg(fd, QFile::symLinkTarget(folder + u'/' + fd))
                                              .toUtf8());
            }
        }
        const double idleTicksMs = m_run.tree.read().totalMs - m_idleTicksFrom;
        const QHash<QString, bench::ProcessTree::Thread> idleTo = m_run.tree.threads();
        int threadsEnded = 0;
        for (auto thread = m_idleFrom.cbegin(); thread != m_idleFrom.cend(); ++thread) {
            if (!idleTo.contains(thread.key()))
                ++threadsEnded;
        }
        // A thread that started meanwhile counts with all its time. Threads
        // of one name are summed, to tell where the time went.
        QHash<QString, std::pair<qint64, qint64>> byName;
        for (auto thread = idleTo.cbegin(); thread != idleTo.cend(); ++thread) {
            const bench::ProcessTree::Thread before = m_idleFrom.value(thread.key());
            m_run.idleCpuMs += double(thread->runNs - before.runNs) / 1e6;
            auto &[runNs, runs] = byName[thread->name];
            runNs += thread->runNs - before.runNs;
            runs += thread->runs - before.runs;
        }
        bench::printNote(QStringLiteral("long run, %1: idle on the start page, %2 threads, %3 of "
                                        "them ended during the reading (what they ran after its "
                                        "start is not counted); %4 in 10 ms ticks, all processes")
                                 .arg(m_run.who)
                                 .arg(idleTo.size())
                                 .arg(threadsEnded)
                                 .arg(bench::formatMs(idleTicksMs)));
        QList<std::pair<qint64, QString>> busiest;
        for (auto name = byName.cbegin(); name != byName.cend(); ++name) {
            if (name->second > 0)
                busiest.append({name->first,
                                QStringLiteral("%1 %2, run %3 times")
                                        .arg(name.key(), bench::formatMs(name->first / 1e6))
                                        .arg(name->second)});
        }
        std::sort(busiest.begin(), busiest.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList shown;
        for (const auto &thread : busiest)
            shown << thread.second;
        bench::printNote(QStringLiteral("long run, %1: idle on the start page for %2 s, by "
                                        "thread: %3")
                                 .arg(m_run.who)
                                 .arg(IdleMs / 1000)
                                 .arg(shown.join(QStringLiteral("; "))));
        QStringList timers;
        for (const QByteArray &timer : m_child.timers())
            timers << QString::fromUtf8(timer) + QStringLiteral(" ms");
        bench::printNote(QStringLiteral("long run, %1: timers running idle on the start page: %2")
                                 .arg(m_run.who,
                                      timers.isEmpty() ? QStringLiteral("none")
                                                       : timers.join(QStringLiteral(", "))));
    }

    // Every sample falls on the same page, the last of the round (a page
    // of large images), since the spacing is a whole number of rounds; it
    // is taken most of an interval after that page was asked for, while it
    // is loaded and shown.
    void go()
    {
        m_goCpu = m_run.tree.read();
        m_run.samples << sample(m_run, 0, {});
        noteSample(m_run.who, m_run.samples.last());
        QObject::connect(m_server.server(), &LoopbackServer::requested, &m_context,
                         [this](const QString &path) { requested(path); });
        m_child.go();
    }

    bool done() const { return m_run.samples.last().visits >= m_visits; }
    bool running() const { return m_child.running(); }
    int arrived() const { return m_arrived; }
    const QString &who() const { return m_run.who; }

    // Stops and ends the child; the CPU time its tree read last.
    double end()
    {
        m_poll.stop();
        QObject::disconnect(m_server.server(), nullptr, &m_context, nullptr);
        m_child.stop();
        const double treeMs = m_run.tree.read().totalMs;
        m_child.end();
        return treeMs;
    }

    // A check on the readings, for a side that ran alone: once the whole
    // tree has ended and been reaped, the kernel's own count of its time,
    // start-up and shutdown included, can only be the larger.
    void noteKernelCount(double treeMs) const
    {
        bench::printNote(QStringLiteral("long run, %1: the tree read %2 of CPU time at its end; "
                                        "the kernel counts %3 for the whole life of the child")
                                 .arg(m_run.who, bench::formatMs(treeMs),
                                      bench::formatMs(reapedChildrenMs() - m_reapedBeforeMs)));
    }

    const Run &run() const { return m_run; }

private:
    void requested(const QString &path)
    {
        if (path.startsWith(EndPrefix))
            ++m_run.pagesEnded;
        if (!path.startsWith(PagePrefix))
            return;
        ++m_arrived;
        if (m_arrived % SampleEvery != 0)
            return;
        QTimer::singleShot(m_intervalMs * 3 / 4, &m_context, [this, visit = m_arrived] {
            const bench::CpuTime cpu = m_run.tree.read() - m_goCpu;
            m_run.samples << sample(m_run, visit, cpu);
            noteSample(m_run.who, m_run.samples.last());
        });
    }

    static QString traceFolder() { return qEnvironmentVariable("CYCLARA_BENCH_IDLE_TRACE"); }

    const bench::ThreadedServer &m_server;
    int m_visits = 0;
    int m_intervalMs = 0;
    double m_reapedBeforeMs = 0;
    bench::Child m_child;
    Run m_run;
    QTimer m_poll;
    QObject m_context;
    bench::CpuTime m_goCpu;
    int m_arrived = 0;
    double m_idleTicksFrom = 0;
    QHash<QString, bench::ProcessTree::Thread> m_idleFrom;
    QProcess m_trace;
};

// This process is the subreaper of the children's trees, so whatever a
// child leaves running as it ends comes here to be reaped. Up to 10 s for
// the last of them to end.
void reapLeftBehind()
{
    for (int round = 0; round < 100; ++round) {
        pid_t reaped = 0;
        while ((reaped = waitpid(-1, nullptr, WNOHANG)) > 0) { }
        if (reaped < 0)
            break; // none left
        runEventsFor(100);
    }
}

// Runs the sides' rotations at once until each has made its visits. A
// loaded machine slows a rotation down, which changes nothing that is
// measured here; only a rotation that has stopped, or a side that has
// ended, ends the run.
void rotate(const QList<Side *> &sides)
{
    for (Side *side : sides)
        side->go();
    QString failed;
    const auto over = [&] {
        for (const Side *side : sides) {
            if (!side->running() && !side->done())
                failed = QStringLiteral("the %1 ended before its run was over").arg(side->who());
        }
        return !failed.isEmpty() || std::all_of(sides.cbegin(), sides.cend(), [](const Side *s) {
            return s->done();
        });
    };
    for (;;) {
        QList<int> before;
        for (const Side *side : sides)
            before << side->arrived();
        if (waitInLoop(over, StallMs))
            break;
        for (qsizetype i = 0; i < sides.size(); ++i) {
            if (!sides.at(i)->done() && sides.at(i)->arrived() == before.at(i))
                failed = QStringLiteral("the %1's rotation stopped after %2 visits")
                                 .arg(sides.at(i)->who())
                                 .arg(sides.at(i)->arrived());
        }
        if (!failed.isEmpty())
            break;
    }
    if (!failed.isEmpty())
        throw bench::ChildFailed(failed.toStdString());
}

// Starts a side, measures it through the rotation, and ends it.
Run measure(const bench::ThreadedServer &server, const QString &who, const QString &executable,
            int visits, int intervalMs)
{
    Side side(server, who, executable, visits, intervalMs);
    rotate({&side});
    const double treeMs = side.end();
    reapLeftBehind();
    side.noteKernelCount(treeMs);
    return side.run();
}

// A figure against its reference, the ratio at most `target`.
void compareRow(const QString &benchmark, const QString &figure, const QString &reference,
                double ratio, double target)
{
    const bench::Printed printed = bench::Printed::ratio(ratio);
    bench::printRow(benchmark, figure, reference, printed, bench::atMost(printed, target));
}

// The last sample and the highest from the baseline on, each against the
// baseline.
void growthRows(const QList<Sample> &samples, const Sample &baseline, double target)
{
    const Sample &last = samples.last();
    qint64 highestKb = 0;
    for (const Sample &taken : samples) {
        if (taken.visits >= baseline.visits)
            highestKb = std::max(highestKb, taken.totalKb);
    }
    const QString reference = bench::formatMb(double(baseline.totalKb))
            + QStringLiteral(" at visit %1").arg(baseline.visits);
    compareRow(
            QStringLiteral("long run: resident memory, all processes, visit %1").arg(last.visits),
            bench::formatMb(double(last.totalKb)), reference,
            double(last.totalKb) / double(baseline.totalKb), target);
    compareRow(
            QStringLiteral("long run: highest resident memory after visit %1").arg(baseline.visits),
            bench::formatMb(double(highestKb)), reference,
            double(highestKb) / double(baseline.totalKb), target);
}

Sample at(const Run &run, int visit)
{
    for (const Sample &taken : run.samples) {
        if (taken.visits == visit)
            return taken;
    }
    abandonRun(QStringLiteral("no sample of the %1 at visit %2").arg(run.who).arg(visit));
}

double cpuPerVisitMs(const Run &run)
{
    return run.samples.last().cpu.totalMs / run.samples.last().visits;
}

double idleCpuPerMinuteMs(const Run &run)
{
    return run.idleCpuMs * 60000 / IdleMs;
}

// What the rotation holds in memory once its caches have filled: the
// median of the samples from the baseline on.
// Of the whole tree, or of its root process alone.
double medianKb(const Run &run, int fromVisit, int toVisit, bool rootOnly = false)
{
    QList<double> totals;
    for (const Sample &taken : run.samples) {
        if (taken.visits >= fromVisit && taken.visits <= toVisit)
            totals << double(rootOnly ? taken.processes.value(0).rssKb : taken.totalKb);
    }
    return bench::median(totals);
}

double settledKb(const Run &run)
{
    return medianKb(run, BaselineVisits, run.samples.last().visits);
}

// Growth after the table's run, of the median of the last samples against
// that of the samples up to visit 2,000. A single sample moves by tens of
// megabytes with how far the render process has come with its page, which
// would drown the growth of a slow leak; the median of ten does not. The
// program's is judged, the bare view's shown beside it.
void slopeRow(const Run &run, const QString &name, bool judged)
{
    const int last = run.samples.last().visits;
    const int window = SlopeWindow * SampleEvery;
    const double from = medianKb(run, SlopeFromVisits - window + SampleEvery, SlopeFromVisits);
    const double to = medianKb(run, last - window + SampleEvery, last);
    const auto span = [&](int end) {
        return QStringLiteral("median of visits %1 to %2").arg(end - window + SampleEvery).arg(end);
    };
    // The render process is new at every visit, so what stays from one
    // visit to the next lives in the root process.
    bench::printNote(
            QStringLiteral("long run, %1: its own process, %2 %3, %4 %5")
                    .arg(run.who, span(SlopeFromVisits),
                         bench::formatMb(medianKb(run, SlopeFromVisits - window + SampleEvery,
                                                  SlopeFromVisits, true)),
                         span(last),
                         bench::formatMb(medianKb(run, last - window + SampleEvery, last, true))));
    const QString row
            = QStringLiteral("%1: resident memory, all processes, %2").arg(name, span(last));
    const QString reference = bench::formatMb(from) + QLatin1Char(' ') + span(SlopeFromVisits);
    if (judged)
        compareRow(row, bench::formatMb(to), reference, to / from, SlopeTarget);
    else
        bench::printRow(row, bench::formatMb(to), reference, bench::Printed::ratio(to / from));
}

// The on-demand run's rows: each side's memory at the visits that show
// growth over hours, against its own at the baseline, the program's judged
// and the bare view's beside it.
void longRunRows(const Run &program, const Run &reference, int visits, int intervalMs)
{
    const QString name = QStringLiteral("long run, %1 visits at %2 ms").arg(visits).arg(intervalMs);
    for (const int visit : LongRunVisits) {
        if (visit > visits)
            break;
        for (const Run *run : {&program, &reference}) {
            const Sample baseline = at(*run, BaselineVisits);
            const Sample taken = at(*run, visit);
            const QString row = QStringLiteral("%1: resident memory, all processes, visit %2, %3")
                                        .arg(name)
                                        .arg(visit)
                                        .arg(run == &program ? QStringLiteral("program")
                                                             : QStringLiteral("bare view"));
            const QString against = bench::formatMb(double(baseline.totalKb))
                    + QStringLiteral(" at visit %1").arg(BaselineVisits);
            const double ratio = double(taken.totalKb) / double(baseline.totalKb);
            if (run == &program)
                compareRow(row, bench::formatMb(double(taken.totalKb)), against, ratio,
                           GrowthTarget);
            else
                bench::printRow(row, bench::formatMb(double(taken.totalKb)), against,
                                bench::Printed::ratio(ratio));
        }
    }
    if (visits >= SlopeFromVisits + SlopeWindow * SampleEvery) {
        slopeRow(program, name + QStringLiteral(", program"), true);
        slopeRow(reference, name + QStringLiteral(", bare view"), false);
    }
}

void printNotes(const Run &run, int intervalMs)
{
    const Sample &last = run.samples.last();
    bench::printNote(QStringLiteral("long run, %1, %2 visits at %3 ms: CPU %4 per visit; %5 "
                                    "processes seen, %6 ended, %7 left the tree while running; "
                                    "%8 pages parsed to their end")
                             .arg(run.who)
                             .arg(last.visits)
                             .arg(intervalMs)
                             .arg(bench::formatMs(cpuPerVisitMs(run)))
                             .arg(run.tree.seen())
                             .arg(run.tree.ended())
                             .arg(run.tree.escaped())
                             .arg(run.pagesEnded));
    // Where the time of a visit goes: a render process started and ended
    // for every page shows in the engine's share and in the kernel's.
    const auto perVisit = [&](double ms) { return bench::formatMs(ms / last.visits); };
    bench::printNote(QStringLiteral("long run, %1, %2 ms: of the CPU time per visit, %3 in its "
                                    "own process, %4 in the browser engine's other processes; %5 "
                                    "of all in the kernel")
                             .arg(run.who)
                             .arg(intervalMs)
                             .arg(perVisit(last.cpu.rootMs),
                                  perVisit(last.cpu.totalMs - last.cpu.rootMs),
                                  perVisit(last.cpu.kernelMs)));
}

// The rows with a screen reader active are named as those without, after
// this.
const QString WithReader = QStringLiteral("with a screen reader: ");

QString cpuPerVisitRow(const QString &prefix)
{
    return prefix
            + QStringLiteral("visits at %1 ms: CPU time per visit, all processes")
                      .arg(CpuIntervalMs);
}

QString idleRow(const QString &prefix)
{
    return prefix + QStringLiteral("idle on the start page: CPU time per minute, all processes");
}

QString memoryRowName()
{
    return QStringLiteral("long run: resident memory, all processes, median from visit %1")
            .arg(BaselineVisits);
}

QString readerMemoryRowName()
{
    return WithReader
            + QStringLiteral("visits at %1 ms: resident memory, all processes, median of the "
                             "samples from visit 0 to %2")
                      .arg(CpuIntervalMs)
                      .arg(CpuVisits);
}

void cpuRow(const Run &program, const Run &reference, const QString &prefix)
{
    compareRow(cpuPerVisitRow(prefix), bench::formatMs(cpuPerVisitMs(program)),
               bench::formatMs(cpuPerVisitMs(reference)),
               cpuPerVisitMs(program) / cpuPerVisitMs(reference), CpuTarget);
}

void memoryRow(const Run &program, const Run &reference)
{
    compareRow(memoryRowName(), bench::formatMb(settledKb(program)),
               bench::formatMb(settledKb(reference)), settledKb(program) / settledKb(reference),
               MemoryTarget);
}

void readerMemoryRow(const Run &program, const Run &reference)
{
    const double programKb = medianKb(program, 0, CpuVisits);
    const double referenceKb = medianKb(reference, 0, CpuVisits);
    compareRow(readerMemoryRowName(), bench::formatMb(programKb), bench::formatMb(referenceKb),
               programKb / referenceKb, MemoryTarget);
}

QStringList growthRowNames(int visits)
{
    return {QStringLiteral("long run: resident memory, all processes, visit %1").arg(visits),
            QStringLiteral("long run: highest resident memory after visit %1").arg(BaselineVisits)};
}

// Variables set for the children started while it lives, as they were
// before once it ends.
class ScopedEnvironment final
{
public:
    explicit ScopedEnvironment(const QList<std::pair<const char *, QByteArray>> &variables)
    {
        for (const auto &[name, value] : variables) {
            m_before.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qputenv(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const Before &variable : m_before) {
            if (variable.set)
                qputenv(variable.name, variable.value);
            else
                qunsetenv(variable.name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    struct Before
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    QList<Before> m_before;
};

// Idle on the start page, the program and the bare view at once, read over
// the same minutes, IdleRounds times with fresh processes, who starts first
// taking turns; the row gives the median of each side's rounds. The bare
// view is started with `referenceVariables` set. A traced reading, for
// finding a cause, is made once.
void idleRounds(const bench::ThreadedServer &server, const QString &prefix,
                const QList<std::pair<const char *, QByteArray>> &referenceVariables = {})
{
    const int rounds = qEnvironmentVariableIsEmpty("CYCLARA_BENCH_IDLE_TRACE") ? IdleRounds : 1;
    QList<double> programMs;
    QList<double> referenceMs;
    QStringList readings;
    for (int round = 0; round < rounds; ++round) {
        const QString load = bench::loadAverage();
        std::unique_ptr<Side> programSide;
        std::unique_ptr<Side> referenceSide;
        const auto startProgram = [&] {
            programSide = std::make_unique<Side>(server, QStringLiteral("program"),
                                                 bench::Child::program(), CpuVisits, CpuIntervalMs);
        };
        const auto startReference = [&] {
            const ScopedEnvironment variables(referenceVariables);
            referenceSide
                    = std::make_unique<Side>(server, QStringLiteral("reference"),
                                             bench::Child::bareView(), CpuVisits, CpuIntervalMs);
        };
        if (round % 2 == 0) {
            startProgram();
            startReference();
        } else {
            startReference();
            startProgram();
        }
        Side &program = *programSide;
        Side &reference = *referenceSide;
        runEventsFor(SettleMs);
        program.beginIdle();
        reference.beginIdle();
        runEventsFor(IdleMs);
        program.endIdle();
        reference.endIdle();
        program.end();
        reference.end();
        reapLeftBehind();
        programMs << idleCpuPerMinuteMs(program.run());
        referenceMs << idleCpuPerMinuteMs(reference.run());
        readings << QStringLiteral("%1 against %2 (load %3)")
                            .arg(bench::formatMs(programMs.last()),
                                 bench::formatMs(referenceMs.last()), load);
    }
    bench::printNote(QStringLiteral("%1idle on the start page, both at once, per minute, round by "
                                    "round, %2 s each: %3")
                             .arg(prefix)
                             .arg(IdleMs / 1000)
                             .arg(readings.join(QStringLiteral("; "))));
    const bench::Printed program = bench::Printed::ms(bench::median(programMs));
    const bench::Printed reference = bench::Printed::ms(bench::median(referenceMs));
    const bench::Printed ratio = bench::Printed::ratio(program.value() / reference.value());
    const bench::Target ratioMet = bench::atMost(ratio, CpuTarget);
    const bool floorMet = program.value() - reference.value() <= IdleFloorMs;
    bench::printRow(idleRow(prefix), program.text(), reference.text(), ratio,
                    {QStringLiteral("%1 or <= reference + %2")
                             .arg(ratioMet.text, program.bound(IdleFloorMs)),
                     ratioMet.met || floorMet});
}

// Runs `measure`; when a child it needs could not be started or ended
// early, or anything else kept it from its end, the rows it would have
// printed say so, and the run goes on.
template <typename Measure>
void measuredOr(const QStringList &rows, Measure measure)
{
    try {
        measure();
    } catch (const std::exception &failure) {
        bench::printNotMeasured(rows, QString::fromStdString(failure.what()));
    }
}

} // namespace

// Everything after the application object, with its arguments.
int measureAll(QStringList arguments)
{
    // Processes of the measured tree whose parent ends first come to this
    // process, not to init, so that their time still reaches this
    // process's count of its reaped children.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // With a screen reader active, on an accessibility bus the caller has
    // set up: the bare view with Qt's bridge and the engine's accessibility
    // on, the program with whatever it turns on itself for a reader.
    const bool reader = arguments.removeAll(QStringLiteral("--reader")) > 0;
    // Only idle on the start page: where the idle time goes, thread by
    // thread, with the timers each side runs.
    const bool idleOnly = arguments.removeAll(QStringLiteral("--idle")) > 0;
    // Only the memory rows of the table's run, for a change to the pages'
    // lifetimes.
    const bool memoryOnly = arguments.removeAll(QStringLiteral("--memory")) > 0;
    const int visits = !arguments.isEmpty() ? arguments.at(0).toInt() : TableVisits;
    const int intervalMs = arguments.size() > 1 ? arguments.at(1).toInt() : 200;
    if (visits <= BaselineVisits || visits % SampleEvery != 0 || intervalMs <= 0)
        abandonRun(QStringLiteral("usage: bench_longrun [--reader | --idle | --memory] [VISITS "
                                  "[INTERVAL-MS]], VISITS a multiple of %1 above %2")
                           .arg(SampleEvery)
                           .arg(BaselineVisits));

    bench::ThreadedServer server;
    servePages(server);
    bench::printNote(
            QStringLiteral("long run: load average at start %1").arg(bench::loadAverage()));

    const QString program = QStringLiteral("program");
    const QString reference = QStringLiteral("reference");
    const auto executable = [&](const QString &who) {
        return who == program ? bench::Child::program() : bench::Child::bareView();
    };
    // Each side runs in a process of its own for each rotation.
    const auto run = [&](const QString &who, int count, int everyMs) {
        Run measured = measure(server, who, executable(who), count, everyMs);
        printNotes(measured, everyMs);
        return measured;
    };

    if (idleOnly) {
        measuredOr({idleRow({})}, [&] { idleRounds(server, {}); });
    } else if (reader) {
        const QList<std::pair<const char *, QByteArray>> accessibility{
                {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                {"QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1"}};
        measuredOr({idleRow(WithReader)}, [&] { idleRounds(server, WithReader, accessibility); });
        measuredOr({cpuPerVisitRow(WithReader), readerMemoryRowName()}, [&] {
            const Run programCpu = run(program, CpuVisits, CpuIntervalMs);
            const ScopedEnvironment accessible(accessibility);
            const Run referenceCpu = run(reference, CpuVisits, CpuIntervalMs);
            cpuRow(programCpu, referenceCpu, WithReader);
            readerMemoryRow(programCpu, referenceCpu);
        });
    } else if (visits <= TableVisits) {
        if (!memoryOnly) {
            measuredOr({idleRow({})}, [&] { idleRounds(server, {}); });
            measuredOr({cpuPerVisitRow({})}, [&] {
                const Run programCpu = run(program, CpuVisits, CpuIntervalMs);
                const Run referenceCpu = run(reference, CpuVisits, CpuIntervalMs);
                cpuRow(programCpu, referenceCpu, {});
            });
        }
        std::optional<Run> programRun;
        measuredOr(growthRowNames(visits), [&] {
            programRun = run(program, visits, intervalMs);
            growthRows(programRun->samples, at(*programRun, BaselineVisits), GrowthTarget);
        });
        measuredOr({memoryRowName()}, [&] {
            const Run referenceRun = run(reference, visits, intervalMs);
            if (!programRun)
                throw bench::ChildFailed("the program's run above was not measured");
            memoryRow(*programRun, referenceRun);
        });
    } else {
        // The on-demand run: both sides rotate at once, each against a
        // server of its own, since only their memory is compared and one
        // after the other would take twice as long.
        const QString name
                = QStringLiteral("long run, %1 visits at %2 ms").arg(visits).arg(intervalMs);
        measuredOr({name}, [&] {
            bench::ThreadedServer referenceServer;
            servePages(referenceServer);
            Side programSide(server, program, executable(program), visits, intervalMs);
            Side referenceSide(referenceServer, reference, executable(reference), visits,
                               intervalMs);
            rotate({&programSide, &referenceSide});
            programSide.end();
            referenceSide.end();
            reapLeftBehind();
            printNotes(programSide.run(), intervalMs);
            printNotes(referenceSide.run(), intervalMs);
            longRunRows(programSide.run(), referenceSide.run(), visits, intervalMs);
        });
    }
    bench::printNote(QStringLiteral("long run: load average at end %1").arg(bench::loadAverage()));
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    return bench::endOnFailure([] { return measureAll(QCoreApplication::arguments().mid(1)); });
}
