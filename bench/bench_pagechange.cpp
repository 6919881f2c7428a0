// What the user sees between two pages: pages of one solid colour each,
// visited in turn at 1 s, while this process reads three points of the
// browser pane from the display every 2 ms; the same for the bare web view
// in the same run, each in a process of its own.

#include "BenchSupport.h"
#include "DisplaySampler.h"
#include "WaitInLoop.h"

#include <QColor>
#include <QCoreApplication>
#include <algorithm>

namespace {

constexpr int IntervalMs = 1000;
constexpr int SampleMs = 2;
constexpr int Visits = 16;
constexpr int LeastChanges = 12;
// The blank a change may show: one reading, and never more than one reading
// beyond the bare view's worst.
constexpr double BlankTargetMs = SampleMs;
constexpr int ScriptMs = 300;

const QList<QRgb> Colours{qRgb(0xc0, 0x20, 0x20), qRgb(0x20, 0xa0, 0x40), qRgb(0x20, 0x40, 0xc0)};

// A set of pages: one per colour, each drawn at once or only after a script
// has kept the page busy.
struct PageSet
{
    QString name;
    QString prefix;
    int scriptMs = 0;
};

QByteArray pageOf(QRgb colour, int scriptMs)
{
    const QString name = QColor(colour).name();
    // An icon of its own, so the browser asks for no favicon. The busy script
    // colours the page only as it ends, so nothing of it can be drawn before.
    if (scriptMs == 0)
        return QStringLiteral("<!DOCTYPE html><link rel=\"icon\" href=\"data:,\"><title>%1</title>"
                              "<body style=\"background:%1\">")
                .arg(name)
                .toUtf8();
    return QStringLiteral("<!DOCTYPE html><link rel=\"icon\" href=\"data:,\"><title>%1</title>"
                          "<script>const end = performance.now() + %2;"
                          "while (performance.now() < end);"
                          "document.documentElement.style.background = '%1';</script>")
            .arg(name)
            .arg(scriptMs)
            .toUtf8();
}

QString path(const PageSet &set, int colour)
{
    return set.prefix + QString::number(colour);
}

// One side's changes as read from the display, each with the time the new
// page was on screen after the server had its request.
struct Reading
{
    QList<double> blankMs;
    QList<double> shownAfterMs;
};

Reading readSide(const QString &executable, const PageSet &set, const bench::ThreadedServer &server)
{
    QStringList addresses;
    for (int colour = 0; colour < Colours.size(); ++colour)
        addresses << server.url(path(set, colour)).toString();
    bench::Child child(executable);
    child.list(IntervalMs, addresses);
    // Go's own visit should not share the child's event loop with the
    // repaints that Load's dialog has left.
    runEventsFor(1000);
    const QRect pane = child.pane();
    if (pane.isEmpty())
        abandonRun(QStringLiteral("%1 showed no pane").arg(child.name()));
    const int y = pane.center().y();
    DisplaySampler sampler({QPoint(pane.left() + pane.width() / 4, y), QPoint(pane.center().x(), y),
                            QPoint(pane.left() + pane.width() * 3 / 4, y)},
                           SampleMs);
    // The sampler is under way before the first visit.
    runEventsFor(300);
    child.go();
    runEventsFor(IntervalMs * Visits);
    child.stop();
    if (!sampler.stop())
        abandonRun(QStringLiteral("the display could not be read"));
    child.end();

    const QList<LoopbackServer::Request> requests = server.requests();
    Reading reading;
    for (const PageChange &change : pageChanges(sampler.samples(), Colours)) {
        reading.blankMs << change.blankNs / 1e6;
        // The last request for the new page before it showed.
        const QString wanted = path(set, int(Colours.indexOf(change.to)));
        qint64 requestedNs = 0;
        for (const LoopbackServer::Request &request : requests) {
            if (request.path == wanted && request.arrivedNs < change.firstNewNs)
                requestedNs = request.arrivedNs;
        }
        if (requestedNs > 0)
            reading.shownAfterMs << (change.firstNewNs - requestedNs) / 1e6;
    }
    if (reading.blankMs.size() < LeastChanges)
        abandonRun(QStringLiteral("%1 showed %2 page changes, fewer than %3")
                           .arg(child.name())
                           .arg(reading.blankMs.size())
                           .arg(LeastChanges));
    return reading;
}

double worstOf(const QList<double> &values)
{
    return *std::max_element(values.cbegin(), values.cend());
}

double leastOf(const QList<double> &values)
{
    return *std::min_element(values.cbegin(), values.cend());
}

QString worstAndMedian(const QList<double> &values)
{
    return QStringLiteral("worst %1, median %2")
            .arg(bench::formatMs(worstOf(values)), bench::formatMs(bench::median(values)));
}

QString allOf(const QList<double> &values)
{
    QStringList printed;
    for (double value : values)
        printed << QString::number(value, 'f', 0);
    return printed.join(QLatin1Char(' ')) + QStringLiteral(" ms");
}

QString leastAndMedian(const QList<double> &values)
{
    return QStringLiteral("least %1, median %2")
            .arg(bench::formatMs(leastOf(values)), bench::formatMs(bench::median(values)));
}

void report(const PageSet &set, const Reading &program, const Reading &reference)
{
    const QString name = QStringLiteral("page change%1: ").arg(set.name);
    const bench::Printed worst = bench::Printed::ms(worstOf(program.blankMs));
    const bench::Printed referenceWorst = bench::Printed::ms(worstOf(reference.blankMs));
    const bench::Target atMostOneReading = bench::atMost(worst, BlankTargetMs);
    const bench::Target target
            = bench::Target{QStringLiteral("worst ") + atMostOneReading.text, atMostOneReading.met}
            && bench::Target{QStringLiteral("<= reference worst + ") + worst.bound(SampleMs),
                             worst.value() <= referenceWorst.value() + SampleMs};
    bench::printRow(name + QStringLiteral("blank time per change"), worstAndMedian(program.blankMs),
                    worstAndMedian(reference.blankMs),
                    bench::Printed::ratio(worst.value() / referenceWorst.value()), target);

    const QString shownName = name + QStringLiteral("new page shown after its request");
    const bench::Printed ratio = bench::Printed::ratio(bench::median(program.shownAfterMs)
                                                       / bench::median(reference.shownAfterMs));
    if (set.scriptMs > 0) {
        // The old page holds until the new one has drawn, after its script.
        const bench::Target least
                = bench::atLeast(bench::Printed::ms(leastOf(program.shownAfterMs)), set.scriptMs);
        bench::printRow(shownName, leastAndMedian(program.shownAfterMs),
                        leastAndMedian(reference.shownAfterMs), ratio,
                        {QStringLiteral("least ") + least.text, least.met});
    } else {
        bench::printRow(shownName, leastAndMedian(program.shownAfterMs),
                        leastAndMedian(reference.shownAfterMs), ratio);
    }
    bench::printNote(QStringLiteral("%1%2 changes at %3 ms, the pane read every %4 ms; blank per "
                                    "change: program %5, reference %6")
                             .arg(name)
                             .arg(program.blankMs.size())
                             .arg(IntervalMs)
                             .arg(SampleMs)
                             .arg(allOf(program.blankMs), allOf(reference.blankMs)));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    return bench::endOnFailure([&] {
        bench::ThreadedServer server;
        const QList<PageSet> sets{
                {QString(), QStringLiteral("/solid/"), 0},
                {QStringLiteral(", pages drawn after %1 ms of script").arg(ScriptMs),
                 QStringLiteral("/script/"), ScriptMs},
        };
        for (const PageSet &set : sets) {
            for (int colour = 0; colour < Colours.size(); ++colour)
                server.setPage(path(set, colour), pageOf(Colours.at(colour), set.scriptMs));
        }
        for (const PageSet &set : sets) {
            const Reading program = readSide(bench::Child::program(), set, server);
            const Reading reference = readSide(bench::Child::bareView(), set, server);
            report(set, program, reference);
        }
        return 0;
    });
}
