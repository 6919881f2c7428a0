// How well the rotation keeps time: Go with real timers against a loopback
// server that stamps each request as it arrives, beside a bare web view
// driven by a plain precise timer, each in a process of its own. Started
// without arguments it runs them all and prints the rows; "program" or
// "reference" with an interval and a number of visits is one such run.

#include "BenchSupport.h"
#include "PaneSize.h"
#include "WaitInLoop.h"
#include "toolkit/app/Timer.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Pages = 10;
constexpr int TickerMs = 1000;
const QString VisitPrefix = QStringLiteral("/v/");
const QString WarmPath = QStringLiteral("/warm");

struct Run
{
    QList<qint64> visitsNs; // arrivals at the server, from the first visit on
    QList<qint64> ticksNs; // seconds ticks, from the first on
};

QByteArray page(const QString &title)
{
    // An icon of its own, so the browser asks for no favicon.
    return QStringLiteral("<!DOCTYPE html><link rel=\"icon\" href=\"data:,\"><title>%1</title>"
                          "<p>%1</p>")
            .arg(title)
            .toUtf8();
}

void servePages(bench::ThreadedServer &server)
{
    server.setPage(WarmPath, page(QStringLiteral("Warm-up")));
    for (int i = 0; i < Pages; ++i)
        server.setPage(VisitPrefix + QString::number(i), page(QStringLiteral("Visit %1").arg(i)));
}

// The paths the server was asked for, as the user-interface thread hears
// of them.
class RequestLog final : public QObject
{
public:
    explicit RequestLog(const bench::ThreadedServer &server)
    {
        connect(server.server(), &LoopbackServer::requested, this,
                [this](const QString &path) { m_paths << path; });
    }

    int count(const QString &prefix) const
    {
        return int(std::count_if(m_paths.cbegin(), m_paths.cend(),
                                 [&](const QString &path) { return path.startsWith(prefix); }));
    }

    void waitFor(const QString &prefix, int n, int timeoutMs) const
    {
        if (!waitInLoop([&] { return count(prefix) >= n; }, timeoutMs))
            abandonRun(QStringLiteral("%1 of %2 requests for %3")
                               .arg(count(prefix))
                               .arg(n)
                               .arg(prefix));
    }

private:
    QStringList m_paths;
};

QList<qint64> visitArrivals(const bench::ThreadedServer &server, int visits)
{
    QList<qint64> arrivals;
    for (const LoopbackServer::Request &request : server.requests()) {
        if (request.path.startsWith(VisitPrefix))
            arrivals << request.arrivedNs;
    }
    return arrivals.first(std::min<qsizetype>(visits, arrivals.size()));
}

int waitMs(int intervalMs, int visits)
{
    return intervalMs * visits + 30000;
}

Run runProgram(int intervalMs, int visits)
{
    bench::ThreadedServer server;
    servePages(server);
    const RequestLog log(server);
    Program program;

    // One visit to the server first, so that the first visit of the run
    // does not alone pay for starting a render process for this site.
    program.loadAddresses({server.url(WarmPath).toString()});
    program.click("Button1");
    log.waitFor(WarmPath, 1, 30000);
    program.click("Button4");

    program.setVisitInterval(intervalMs);
    QStringList addresses;
    for (int i = 0; i < Pages; ++i)
        addresses << server.url(VisitPrefix + QString::number(i)).toString();
    program.loadAddresses(addresses);
    // Go's own visit should not share the event loop with the repaints that
    // closing the interval window and Load's dialog have left.
    runEventsFor(1000);

    Run run;
    QObject context;
    QObject::connect(program.secondsTimer(), &toolkit::Timer::tick, &context,
                     [&run] { run.ticksNs << bench::nowNs(); });
    program.click("Button1");
    log.waitFor(VisitPrefix, visits, waitMs(intervalMs, visits));
    program.click("Button4");
    run.visitsNs = visitArrivals(server, visits);
    return run;
}

Run runReference(int intervalMs, int visits)
{
    bench::ThreadedServer server;
    servePages(server);
    const RequestLog log(server);

    QWebEngineView view;
    view.resize(PaneSize);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        abandonRun(QStringLiteral("the reference view was not shown"));
    view.setUrl(server.url(WarmPath));
    log.waitFor(WarmPath, 1, 30000);
    runEventsFor(1000);

    Run run;
    QTimer visitTimer;
    QTimer ticker;
    visitTimer.setTimerType(Qt::PreciseTimer);
    ticker.setTimerType(Qt::PreciseTimer);
    int next = 0;
    const auto visit
            = [&] { view.setUrl(server.url(VisitPrefix + QString::number(next++ % Pages))); };
    QObject::connect(&visitTimer, &QTimer::timeout, &view, visit);
    QObject::connect(&ticker, &QTimer::timeout, &view, [&run] { run.ticksNs << bench::nowNs(); });
    visit();
    visitTimer.start(intervalMs);
    ticker.start(TickerMs);
    log.waitFor(VisitPrefix, visits, waitMs(intervalMs, visits));
    visitTimer.stop();
    ticker.stop();
    run.visitsNs = visitArrivals(server, visits);
    return run;
}

// Prints a run's two schedules on one line for the parent.
int report(const Run &run, int intervalMs)
{
    const bench::Schedule visitSchedule = bench::scheduleOf(run.visitsNs, intervalMs);
    const bench::Schedule tickSchedule = bench::scheduleOf(run.ticksNs, TickerMs);
    std::printf("RESULT %f %f %f %d %f %f %f %d\n", visitSchedule.medianErrorMs,
                visitSchedule.worstErrorMs, visitSchedule.driftMs, visitSchedule.events,
                tickSchedule.medianErrorMs, tickSchedule.worstErrorMs, tickSchedule.driftMs,
                tickSchedule.events);
    std::fflush(stdout);
    return 0;
}

// One run in this process: the program started as main() starts it, or the
// reference with nothing of the program's.
int runOne(int argc, char *argv[])
{
    const bool program = qstrcmp(argv[1], "program") == 0;
    const bool reference = qstrcmp(argv[1], "reference") == 0;
    const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 0;
    const int visits = argc > 3 ? std::atoi(argv[3]) : 0;
    if ((!program && !reference) || intervalMs <= 0 || visits < 2)
        abandonRun(QStringLiteral("usage: bench_visits [program|reference INTERVAL-MS VISITS]"));
    if (program) {
        return runWithProgram(argc, argv,
                              [&] { return report(runProgram(intervalMs, visits), intervalMs); });
    }
    QApplication application(argc, argv);
    return report(runReference(intervalMs, visits), intervalMs);
}

std::pair<bench::Schedule, bench::Schedule> spawnRun(const QString &who, int intervalMs, int visits)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {who, QString::number(intervalMs), QString::number(visits)});
    if (!child.waitForFinished(waitMs(intervalMs, visits) + 60000) || child.exitCode() != 0)
        abandonRun(QStringLiteral("the %1 run failed").arg(who));
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.value(0) != "RESULT" || fields.size() != 9)
            continue;
        const auto schedule = [&](int first) {
            return bench::Schedule{fields.at(first).toDouble(), fields.at(first + 1).toDouble(),
                                   fields.at(first + 2).toDouble(), fields.at(first + 3).toInt()};
        };
        return {schedule(1), schedule(5)};
    }
    abandonRun(QStringLiteral("the %1 run gave no result").arg(who));
}

// What a schedule must keep to. A bound of 0 is not checked.
struct Targets
{
    double medianRatio = 0; // beside the reference's median
    double medianMs = 0;
    double worstMs = 0;
    double driftMs = 0; // either way
};
constexpr Targets VisitTargets{1.5, 2, 10, 1};
constexpr Targets TickTargets{0, 1, 5, 0};

// A figure as the table prints it, and the value read back from that text,
// so that pass or fail is judged on what the reader sees.
QString printedMs(double ms)
{
    return bench::formatMs(ms);
}

double readBack(const QString &printed)
{
    return printed.section(u' ', 0, 0).toDouble();
}

QString bound(double ms)
{
    return QString::number(ms, 'g', 3) + QStringLiteral(" ms");
}

void printSchedule(const QString &name, const bench::Schedule &figure,
                   const bench::Schedule &reference, const Targets &targets)
{
    const auto ratio = [](double a, double b) { return std::abs(a) / std::abs(b); };

    const QString median = printedMs(figure.medianErrorMs);
    const double medianRatio
            = ratio(readBack(median), readBack(printedMs(reference.medianErrorMs)));
    QString medianTarget = QStringLiteral("<= ") + bound(targets.medianMs);
    bool medianPass = readBack(median) <= targets.medianMs;
    if (targets.medianRatio > 0) {
        medianTarget += QStringLiteral(" and <= %1x").arg(targets.medianRatio);
        medianPass = medianPass && bench::asPrinted(medianRatio) <= targets.medianRatio;
    }
    bench::printRow(name + QStringLiteral(": median error"), median,
                    printedMs(reference.medianErrorMs), medianRatio, medianTarget, medianPass);

    const QString worst = printedMs(figure.worstErrorMs);
    bench::printRow(
            name + QStringLiteral(": worst error"), worst, printedMs(reference.worstErrorMs),
            ratio(figure.worstErrorMs, reference.worstErrorMs),
            QStringLiteral("<= ") + bound(targets.worstMs), readBack(worst) <= targets.worstMs);

    const QString drift = printedMs(figure.driftMs);
    const QString driftName = name + QStringLiteral(": drift over the run");
    const double driftRatio = ratio(figure.driftMs, reference.driftMs);
    if (targets.driftMs > 0)
        bench::printRow(driftName, drift, printedMs(reference.driftMs), driftRatio,
                        QStringLiteral("|drift| <= ") + bound(targets.driftMs),
                        std::abs(readBack(drift)) <= targets.driftMs);
    else
        bench::printInfoRow(driftName, drift, printedMs(reference.driftMs), driftRatio);
}

// Each interval is run this many times, the program and the reference in
// turn. The table shows the median over the runs of each run's median error
// and drift, and the worst error of all runs.
constexpr int Rounds = 3;

bench::Schedule combined(const QList<bench::Schedule> &runs)
{
    QList<double> medians;
    QList<double> drifts;
    double worst = 0;
    for (const bench::Schedule &run : runs) {
        medians << run.medianErrorMs;
        drifts << run.driftMs;
        worst = std::max(worst, run.worstErrorMs);
    }
    return {bench::median(medians), worst, bench::median(drifts), runs.first().events};
}

QString mediansOf(const QList<bench::Schedule> &runs)
{
    QStringList medians;
    for (const bench::Schedule &run : runs)
        medians << QString::number(run.medianErrorMs, 'f', 2);
    return medians.join(QStringLiteral(", ")) + QStringLiteral(" ms");
}

int driveAll(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    struct Plan
    {
        int intervalMs;
        int visits;
    };
    for (const Plan plan : {Plan{1000, 61}, Plan{200, 151}}) {
        QList<bench::Schedule> programRuns;
        QList<bench::Schedule> programTickRuns;
        QList<bench::Schedule> referenceRuns;
        QList<bench::Schedule> referenceTickRuns;
        for (int round = 0; round < Rounds; ++round) {
            const auto [visits, ticks]
                    = spawnRun(QStringLiteral("program"), plan.intervalMs, plan.visits);
            programRuns << visits;
            programTickRuns << ticks;
            const auto [referenceVisits, referenceTicks]
                    = spawnRun(QStringLiteral("reference"), plan.intervalMs, plan.visits);
            referenceRuns << referenceVisits;
            referenceTickRuns << referenceTicks;
        }
        const bench::Schedule program = combined(programRuns);
        const bench::Schedule programTicks = combined(programTickRuns);
        const bench::Schedule reference = combined(referenceRuns);
        const bench::Schedule referenceTicks = combined(referenceTickRuns);
        const QString run
                = QStringLiteral("%1 visits at %2 ms").arg(program.events).arg(plan.intervalMs);
        printSchedule(QStringLiteral("visits, %1").arg(run), program, reference, VisitTargets);
        printSchedule(QStringLiteral("seconds ticks, %1").arg(run), programTicks, referenceTicks,
                      TickTargets);
        bench::printNote(QStringLiteral("%1: %2 seconds ticks; reference: a bare web view and "
                                        "precise timers, %3 visits")
                                 .arg(run)
                                 .arg(programTicks.events)
                                 .arg(reference.events));
        bench::printNote(QStringLiteral("%1, the median of %2 runs each; the runs' median "
                                        "visit errors: program %3, reference %4")
                                 .arg(run)
                                 .arg(Rounds)
                                 .arg(mediansOf(programRuns), mediansOf(referenceRuns)));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return argc == 1 ? driveAll(argc, argv) : runOne(argc, argv);
}
