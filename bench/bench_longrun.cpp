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
// Usage: bench_longrun [VISITS [INTERVAL-MS]]  (VISITS a multiple of 100, above 200)
// Runs longer than the table's run measure the program alone, at the given
// interval only; from 3,000 visits on they judge its growth after visit
// 2,000 too.

#include "BenchSupport.h"
#include "ProcessStats.h"
#include "WaitInLoop.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>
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
// so the reading spans enough of them that one burst more or less hardly
// moves it, for the program and the bare view alike.
constexpr int IdleMs = 120000;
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
    bool idleMeasured = false;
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

// The CPU time of the tree over IdleMs on its start page, once it has
// settled.
void measureIdle(Run &run)
{
    runEventsFor(SettleMs);
    const double idleTicksFrom = run.tree.read().totalMs;
    const QHash<QString, qint64> idleFrom = run.tree.threadRunTimesNs();
    runEventsFor(IdleMs);
    const double idleTicksMs = run.tree.read().totalMs - idleTicksFrom;
    const QHash<QString, qint64> idleTo = run.tree.threadRunTimesNs();
    int threadsEnded = 0;
    for (auto thread = idleFrom.cbegin(); thread != idleFrom.cend(); ++thread) {
        if (!idleTo.contains(thread.key()))
            ++threadsEnded;
    }
    // A thread that started meanwhile counts with all its time.
    for (auto thread = idleTo.cbegin(); thread != idleTo.cend(); ++thread)
        run.idleCpuMs += double(thread.value() - idleFrom.value(thread.key(), 0)) / 1e6;
    run.idleMeasured = true;
    bench::printNote(QStringLiteral("long run, %1: idle on the start page, %2 threads, %3 of "
                                    "them ended during the reading (what they ran after its start "
                                    "is not counted); %4 in 10 ms ticks, all processes")
                             .arg(run.who)
                             .arg(idleTo.size())
                             .arg(threadsEnded)
                             .arg(bench::formatMs(idleTicksMs)));
}

enum class Idle { Measured, Skipped };

// Starts a side, measures it idle on its start page if asked to and then
// through the rotation, and ends it.
Run measure(const bench::ThreadedServer &server, const QString &who, const QString &executable,
            int visits, int intervalMs, Idle idle)
{
    const double reapedBefore = reapedChildrenMs();
    bench::Child child(executable);
    QStringList addresses;
    for (int i = 0; i < Pages; ++i)
        addresses << server.url(PagePrefix + QString::number(i)).toString();
    child.list(intervalMs, addresses);
    const auto running = [&] {
        if (!child.running())
            abandonRun(QStringLiteral("the %1 ended before its run was over").arg(who));
        return true;
    };

    Run run{who, false, 0, 0, {}, bench::ProcessTree(child.pid())};
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&run] { run.tree.read(); });
    poll.start(PollMs);
    if (idle == Idle::Measured)
        measureIdle(run);

    // Every sample falls on the same page, the last of the round (a page of
    // large images), since the spacing is a whole number of rounds; it is
    // taken most of an interval after that page was asked for, while it is
    // loaded and shown.
    const bench::CpuTime goCpu = run.tree.read();
    run.samples << sample(run, 0, {});
    noteSample(who, run.samples.last());
    int arrived = 0;
    QObject context;
    QObject::connect(server.server(), &LoopbackServer::requested, &context,
                     [&](const QString &path) {
                         if (path.startsWith(EndPrefix))
                             ++run.pagesEnded;
                         if (!path.startsWith(PagePrefix))
                             return;
                         ++arrived;
                         if (arrived % SampleEvery != 0)
                             return;
                         QTimer::singleShot(intervalMs * 3 / 4, &context, [&, visit = arrived] {
                             const bench::CpuTime cpu = run.tree.read() - goCpu;
                             run.samples << sample(run, visit, cpu);
                             noteSample(who, run.samples.last());
                         });
                     });
    child.go();
    // A loaded machine slows the rotation down, which changes nothing that
    // is measured here; only a rotation that has stopped ends the run.
    int lastArrived = -1;
    while (run.samples.last().visits < visits) {
        lastArrived = arrived;
        if (waitInLoop([&] { return running() && run.samples.last().visits >= visits; }, StallMs))
            break;
        if (arrived == lastArrived)
            abandonRun(QStringLiteral("the %1's rotation stopped after %2 of %3 visits")
                               .arg(who)
                               .arg(arrived)
                               .arg(visits));
    }
    poll.stop();
    QObject::disconnect(server.server(), nullptr, &context, nullptr);
    child.stop();
    const double treeMs = run.tree.read().totalMs;
    child.end();
    // This process is the subreaper of the child's tree, so whatever the
    // child leaves running as it ends comes here to be reaped.
    // Up to 10 s for the last of them to end.
    for (int round = 0; round < 100; ++round) {
        pid_t reaped = 0;
        while ((reaped = waitpid(-1, nullptr, WNOHANG)) > 0) { }
        if (reaped < 0)
            break; // none left
        runEventsFor(100);
    }
    // A check on the readings: once the whole tree has ended and been
    // reaped, the kernel's own count of its time, start-up and shutdown
    // included, can only be the larger.
    bench::printNote(QStringLiteral("long run, %1: the tree read %2 of CPU time at its end; the "
                                    "kernel counts %3 for the whole life of the child")
                             .arg(who, bench::formatMs(treeMs),
                                  bench::formatMs(reapedChildrenMs() - reapedBefore)));
    return run;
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
// would drown the growth of a slow leak; the median of ten does not.
void slopeRow(const Run &run)
{
    const int last = run.samples.last().visits;
    const int window = SlopeWindow * SampleEvery;
    const double from = medianKb(run, SlopeFromVisits - window + SampleEvery, SlopeFromVisits);
    const double to = medianKb(run, last - window + SampleEvery, last);
    const auto span = [&](int end) {
        return QStringLiteral("median of visits %1 to %2").arg(end - window + SampleEvery).arg(end);
    };
    // The render process is new at every visit, so what stays from one
    // visit to the next lives in the program's own process.
    bench::printNote(
            QStringLiteral("long run, program: its own process, %1 %2, %3 %4")
                    .arg(span(SlopeFromVisits),
                         bench::formatMb(medianKb(run, SlopeFromVisits - window + SampleEvery,
                                                  SlopeFromVisits, true)),
                         span(last),
                         bench::formatMb(medianKb(run, last - window + SampleEvery, last, true))));
    compareRow(QStringLiteral("long run: resident memory, all processes, %1").arg(span(last)),
               bench::formatMb(to),
               bench::formatMb(from) + QLatin1Char(' ') + span(SlopeFromVisits), to / from,
               SlopeTarget);
}

void printNotes(const Run &run, int intervalMs)
{
    const Sample &last = run.samples.last();
    const QString idle = run.idleMeasured ? QStringLiteral(", %1 per minute idle on the start page")
                                                    .arg(bench::formatMs(idleCpuPerMinuteMs(run)))
                                          : QString();
    bench::printNote(QStringLiteral("long run, %1, %2 visits at %3 ms: CPU %4 per visit%5; %6 "
                                    "processes seen, %7 ended, %8 left the tree while running; "
                                    "%9 pages parsed to their end")
                             .arg(run.who)
                             .arg(last.visits)
                             .arg(intervalMs)
                             .arg(bench::formatMs(cpuPerVisitMs(run)), idle)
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

void cpuRows(const Run &program, const Run &reference)
{
    compareRow(
            QStringLiteral("visits at %1 ms: CPU time per visit, all processes").arg(CpuIntervalMs),
            bench::formatMs(cpuPerVisitMs(program)), bench::formatMs(cpuPerVisitMs(reference)),
            cpuPerVisitMs(program) / cpuPerVisitMs(reference), CpuTarget);
    compareRow(QStringLiteral("idle on the start page: CPU time per minute, all processes"),
               bench::formatMs(idleCpuPerMinuteMs(program)),
               bench::formatMs(idleCpuPerMinuteMs(reference)),
               idleCpuPerMinuteMs(program) / idleCpuPerMinuteMs(reference), CpuTarget);
}

void memoryRow(const Run &program, const Run &reference)
{
    compareRow(QStringLiteral("long run: resident memory, all processes, median from visit %1")
                       .arg(BaselineVisits),
               bench::formatMb(settledKb(program)), bench::formatMb(settledKb(reference)),
               settledKb(program) / settledKb(reference), MemoryTarget);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // Processes of the measured tree whose parent ends first come to this
    // process, not to init, so that their time still reaches this
    // process's count of its reaped children.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const QStringList arguments = QCoreApplication::arguments();
    const int visits = arguments.size() > 1 ? arguments.at(1).toInt() : TableVisits;
    const int intervalMs = arguments.size() > 2 ? arguments.at(2).toInt() : 200;
    if (visits <= BaselineVisits || visits % SampleEvery != 0 || intervalMs <= 0)
        abandonRun(QStringLiteral("usage: bench_longrun [VISITS [INTERVAL-MS]], VISITS a "
                                  "multiple of %1 above %2")
                           .arg(SampleEvery)
                           .arg(BaselineVisits));

    bench::ThreadedServer server;
    servePages(server);
    bench::printNote(
            QStringLiteral("long run: load average at start %1").arg(bench::loadAverage()));

    // Each side runs in a process of its own for each rotation.
    const auto run = [&](const QString &who, int count, int everyMs, Idle idle) {
        const QString executable = who == QLatin1String("program") ? bench::Child::program()
                                                                   : bench::Child::bareView();
        Run measured = measure(server, who, executable, count, everyMs, idle);
        printNotes(measured, everyMs);
        return measured;
    };
    const QString program = QStringLiteral("program");
    const QString reference = QStringLiteral("reference");
    const bool table = visits <= TableVisits;
    if (table) {
        const Run programCpu = run(program, CpuVisits, CpuIntervalMs, Idle::Measured);
        const Run referenceCpu = run(reference, CpuVisits, CpuIntervalMs, Idle::Measured);
        cpuRows(programCpu, referenceCpu);
    }
    const Run programRun = run(program, visits, intervalMs, Idle::Skipped);
    if (table)
        memoryRow(programRun, run(reference, visits, intervalMs, Idle::Skipped));
    bench::printNote(QStringLiteral("long run: load average at end %1").arg(bench::loadAverage()));
    growthRows(programRun.samples, at(programRun, BaselineVisits), GrowthTarget);
    // Only a run well past the table's length can tell a step in the first
    // rounds from a slow leak.
    if (visits >= SlopeFromVisits + SlopeWindow * SampleEvery)
        slopeRow(programRun);
    return 0;
}
