// How well the rotation keeps time: Go with real timers against a loopback
// server that stamps each request as it arrives, beside the bare web view
// driven by a plain precise timer, each in a process of its own.

#include "BenchSupport.h"
#include "WaitInLoop.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

constexpr int Pages = 10;
constexpr int TickerMs = 1000;
const QString VisitPrefix = QStringLiteral("/v/");
const QString WarmPath = QStringLiteral("/warm");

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
            throw bench::ChildFailed(QStringLiteral("%1 of %2 requests for %3 came")
                                             .arg(count(prefix))
                                             .arg(n)
                                             .arg(prefix)
                                             .toStdString());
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

// One run of a side: its visits as the server received them, its seconds
// ticks, and where its worst visit lost its time.
struct SideRun
{
    bench::Schedule visits;
    bench::Schedule ticks;
    QString split;
};

// Where the visits' time went: Go's own visit comes first, then one visit
// a tick. A visit's error is its tick's own error, against the timer's
// schedule, plus the time its request took after the tick beyond the
// usual; the side's work on a tick is part of that time.
QString splitOf(const bench::Schedule &visits, const QList<qint64> &arrivals,
                const QList<bench::Child::Tick> &ticks, int intervalMs)
{
    QList<qint64> tickTimes;
    QList<double> workMs;
    QList<double> latencyMs;
    // Since the tick before, up to the end of the work on this one.
    QList<double> ranMs{0};
    QList<double> waitedMs{0};
    for (qsizetype k = 0; k < ticks.size() && k + 1 < arrivals.size(); ++k) {
        tickTimes << ticks.at(k).fromNs;
        workMs << (ticks.at(k).toNs - ticks.at(k).fromNs) / 1e6;
        latencyMs << (arrivals.at(k + 1) - ticks.at(k).fromNs) / 1e6;
        if (k > 0) {
            ranMs << (ticks.at(k).ranNs - ticks.at(k - 1).ranNs) / 1e6;
            waitedMs << (ticks.at(k).waitedNs - ticks.at(k - 1).waitedNs) / 1e6;
        }
    }
    if (tickTimes.size() < 2)
        return QStringLiteral("%1 ticks of its visit timer noted").arg(ticks.size());
    const bench::Schedule timer = bench::scheduleOf(tickTimes, intervalMs);
    // Which tick came latest, and what its thread did since the one before:
    // a thread kept busy runs late by its work, one that waited for a
    // processor by the machine's load.
    qsizetype latest = 0;
    for (qsizetype k = 0; k < timer.errorsMs.size(); ++k) {
        if (timer.errorsMs.at(k) > timer.errorsMs.at(latest))
            latest = k;
    }
    QString split = QStringLiteral("its timer's ticks: median error %1, worst %2; its work on a "
                                   "tick: median %3, longest %4; request after its tick: median "
                                   "%5, longest %6")
                            .arg(bench::formatMs(timer.medianErrorMs),
                                 bench::formatMs(timer.worstErrorMs),
                                 bench::formatMs(bench::median(workMs)),
                                 bench::formatMs(*std::max_element(workMs.cbegin(), workMs.cend())),
                                 bench::formatMs(bench::median(latencyMs)),
                                 bench::formatMs(
                                         *std::max_element(latencyMs.cbegin(), latencyMs.cend())));
    const auto thread = [&](qsizetype k) {
        return QStringLiteral("its thread ran %1 and waited %2 to run since the tick before")
                .arg(bench::formatMs(ranMs.value(k)), bench::formatMs(waitedMs.value(k)));
    };
    split += QStringLiteral("; its latest tick (%1), %2 late: %3; between ticks its thread waited "
                            "to run a median %4, at most %5")
                     .arg(latest + 1)
                     .arg(bench::formatMs(timer.errorsMs.at(latest)), thread(latest),
                          bench::formatMs(bench::median(waitedMs.mid(1))),
                          bench::formatMs(*std::max_element(waitedMs.cbegin(), waitedMs.cend())));
    const qsizetype worst = visits.worstEvent;
    if (worst >= 1 && worst - 1 < tickTimes.size())
        split += QStringLiteral("; its worst visit (%1 of %2), %3 off: its tick %4 off, %5, its "
                                "work on it %6, its request %7 after the tick")
                         .arg(worst + 1)
                         .arg(visits.events)
                         .arg(bench::formatMs(visits.errorsMs.at(worst)),
                              bench::formatMs(timer.errorsMs.at(worst - 1)), thread(worst - 1),
                              bench::formatMs(workMs.at(worst - 1)),
                              bench::formatMs(latencyMs.at(worst - 1)));
    else if (worst == 0)
        split += QStringLiteral("; its worst visit was Go's own");
    return split;
}

// One run of a side, the program or the bare view.
SideRun runSide(const QString &executable, int intervalMs, int visits)
{
    bench::ThreadedServer server;
    servePages(server);
    const RequestLog log(server);
    bench::Child child(executable);

    // One visit to the server first, so that the first visit of the run
    // does not alone pay for starting a render process for this site.
    child.list(intervalMs, {server.url(WarmPath).toString()});
    child.go();
    log.waitFor(WarmPath, 1, 30000);
    child.stop();

    QStringList addresses;
    for (int i = 0; i < Pages; ++i)
        addresses << server.url(VisitPrefix + QString::number(i)).toString();
    child.list(intervalMs, addresses);
    // Go's own visit should not share the child's event loop with the
    // repaints that closing the interval window and Load's dialog have left.
    runEventsFor(1000);
    child.go();
    log.waitFor(VisitPrefix, visits, waitMs(intervalMs, visits));
    const QList<qint64> ticks = child.stop();
    const QList<bench::Child::Tick> visitTicks = child.visitTicks();
    child.end();
    const QList<qint64> arrivals = visitArrivals(server, visits);
    const bench::Schedule schedule = bench::scheduleOf(arrivals, intervalMs);
    return {schedule, bench::scheduleOf(ticks, TickerMs),
            splitOf(schedule, arrivals, visitTicks, intervalMs)};
}

// What a schedule must keep to. A bound of 0 is not checked.
struct Targets
{
    double medianRatio = 0; // beside the reference's median
    // A median this small meets the ratio whatever the reference's: a few
    // hundredths of a millisecond either way are the scheduler's, not the
    // rotation's.
    double medianRatioFloorMs = 0;
    double medianMs = 0;
    double worstMs = 0;
    double driftMs = 0; // either way
};
constexpr Targets VisitTargets{1.5, 0.5, 2, 10, 1};
constexpr Targets TickTargets{0, 0, 1, 5, 0};

void printSchedule(const QString &name, const bench::Schedule &figure,
                   const bench::Schedule &reference, const Targets &targets)
{
    const auto ratio
            = [](double a, double b) { return bench::Printed::ratio(std::abs(a) / std::abs(b)); };

    const bench::Printed median = bench::Printed::ms(figure.medianErrorMs);
    const bench::Printed medianRatio = ratio(figure.medianErrorMs, reference.medianErrorMs);
    bench::Target medianTarget = bench::atMost(median, targets.medianMs);
    if (targets.medianRatio > 0) {
        const bench::Target ratioMet = bench::atMost(medianRatio, targets.medianRatio);
        const bench::Target floorMet = bench::atMost(median, targets.medianRatioFloorMs);
        medianTarget = medianTarget
                && bench::Target{QStringLiteral("(%1 or %2)").arg(ratioMet.text, floorMet.text),
                                 ratioMet.met || floorMet.met};
    }
    bench::printRow(name + QStringLiteral(": median error"), median.text(),
                    bench::formatMs(reference.medianErrorMs), medianRatio, medianTarget);

    // One late event decides the worst error, and on a loaded machine the
    // bare view has its own: the bound stays, and a row that misses it says
    // when the bare view missed it too in the same rounds, which is the
    // machine's load (the notes split each side's worst visit into its
    // timer's lateness and its request's path).
    const bench::Printed worst = bench::Printed::ms(figure.worstErrorMs);
    bench::Target worstTarget = bench::atMost(worst, targets.worstMs);
    if (!worstTarget.met
        && !bench::atMost(bench::Printed::ms(reference.worstErrorMs), targets.worstMs).met)
        worstTarget.text += QStringLiteral(" (missed by the bare view too: load)");
    bench::printRow(name + QStringLiteral(": worst error"), worst.text(),
                    bench::formatMs(reference.worstErrorMs),
                    ratio(figure.worstErrorMs, reference.worstErrorMs), worstTarget);

    const QString driftName = name + QStringLiteral(": drift over the run");
    const QString drift = bench::formatMs(figure.driftMs);
    const bench::Printed driftRatio = ratio(figure.driftMs, reference.driftMs);
    if (targets.driftMs > 0) {
        // Early or late alike.
        const bench::Target within
                = bench::atMost(bench::Printed::ms(std::abs(figure.driftMs)), targets.driftMs);
        bench::printRow(driftName, drift, bench::formatMs(reference.driftMs), driftRatio,
                        {QStringLiteral("|drift| ") + within.text, within.met});
    } else {
        bench::printRow(driftName, drift, bench::formatMs(reference.driftMs), driftRatio);
    }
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
    bench::Schedule all;
    all.medianErrorMs = bench::median(medians);
    all.worstErrorMs = worst;
    all.driftMs = bench::median(drifts);
    all.events = runs.first().events;
    return all;
}

QString mediansOf(const QList<bench::Schedule> &runs)
{
    QStringList medians;
    for (const bench::Schedule &run : runs)
        medians << QString::number(run.medianErrorMs, 'f', 2);
    return medians.join(QStringLiteral(", ")) + QStringLiteral(" ms");
}

// Both sides at one interval, in turn, Rounds times, and the rows.
void measurePlan(int intervalMs, int visits)
{
    QList<bench::Schedule> programRuns;
    QList<bench::Schedule> programTickRuns;
    QList<bench::Schedule> referenceRuns;
    QList<bench::Schedule> referenceTickRuns;
    const QString plan = QStringLiteral("visits at %1 ms").arg(intervalMs);
    for (int round = 0; round < Rounds; ++round) {
        const QString load = bench::loadAverage();
        const SideRun programRun = runSide(bench::Child::program(), intervalMs, visits);
        programRuns << programRun.visits;
        programTickRuns << programRun.ticks;
        const SideRun referenceRun = runSide(bench::Child::bareView(), intervalMs, visits);
        referenceRuns << referenceRun.visits;
        referenceTickRuns << referenceRun.ticks;
        for (const auto &[who, side] : {std::pair{QStringLiteral("program"), &programRun},
                                        std::pair{QStringLiteral("reference"), &referenceRun}})
            bench::printNote(QStringLiteral("%1, run %2 (load %3), %4: worst error %5; %6")
                                     .arg(plan)
                                     .arg(round + 1)
                                     .arg(load, who, bench::formatMs(side->visits.worstErrorMs),
                                          side->split));
    }
    const bench::Schedule program = combined(programRuns);
    const bench::Schedule programTicks = combined(programTickRuns);
    const bench::Schedule reference = combined(referenceRuns);
    const bench::Schedule referenceTicks = combined(referenceTickRuns);
    const QString run = QStringLiteral("%1 visits at %2 ms").arg(program.events).arg(intervalMs);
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    struct Plan
    {
        int intervalMs;
        int visits;
    };
    for (const Plan plan : {Plan{1000, 61}, Plan{200, 151}}) {
        const QString run
                = QStringLiteral("%1 visits at %2 ms").arg(plan.visits).arg(plan.intervalMs);
        try {
            measurePlan(plan.intervalMs, plan.visits);
        } catch (const bench::ChildFailed &failure) {
            // The other interval's rows stand.
            QStringList rows;
            for (const QString &what : {QStringLiteral("visits"), QStringLiteral("seconds ticks")})
                rows << QStringLiteral("%1, %2").arg(what, run);
            bench::printNotMeasured(rows, QString::fromStdString(failure.what()));
        }
    }
    return 0;
}
