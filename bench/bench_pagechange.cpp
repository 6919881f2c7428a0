// What the user sees between two pages: pages of one solid colour each,
// visited in turn at 1 s, while this process reads three points of the
// browser pane from the display every 2 ms; the same for a bare web view in
// the same run. Started without arguments it runs both sides for each set of
// pages and prints the rows; "program" or "reference" with a number of
// visits and the pages' addresses is one such run.

#include "BenchSupport.h"
#include "DisplaySampler.h"
#include "PaneSize.h"
#include "WaitInLoop.h"
#include "toolkit/browser/WebBrowser.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// Tells the driver where on the screen the pane is, in the display's own
// coordinates.
void announcePane(const QWidget *pane)
{
    const QPoint origin = pane->mapToGlobal(QPoint(0, 0));
    std::printf("PANE %d %d %d %d\n", origin.x(), origin.y(), pane->width(), pane->height());
    std::fflush(stdout);
}

int runProgram(const QStringList &addresses)
{
    Program program;
    program.setVisitInterval(IntervalMs);
    program.loadAddresses(addresses);
    runEventsFor(1000);
    announcePane(program.browser());
    // The driver starts reading as it hears of the pane.
    runEventsFor(300);
    program.click("Button1");
    runEventsFor(IntervalMs * Visits);
    program.click("Button4");
    return 0;
}

int runReference(const QStringList &addresses)
{
    QWebEngineView view;
    view.setGeometry(QRect(QPoint(100, 100), PaneSize));
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        abandonRun(QStringLiteral("the reference view was not shown"));
    runEventsFor(1000);
    announcePane(&view);
    runEventsFor(300);
    QTimer visitTimer;
    visitTimer.setTimerType(Qt::PreciseTimer);
    qsizetype next = 0;
    const auto visit = [&] { view.setUrl(QUrl(addresses.at(next++ % addresses.size()))); };
    QObject::connect(&visitTimer, &QTimer::timeout, &view, visit);
    visit();
    visitTimer.start(IntervalMs);
    runEventsFor(IntervalMs * Visits);
    visitTimer.stop();
    return 0;
}

int runOne(int argc, char *argv[])
{
    const bool program = qstrcmp(argv[1], "program") == 0;
    QStringList addresses;
    for (int i = 2; i < argc; ++i)
        addresses << QString::fromLocal8Bit(argv[i]);
    if (addresses.isEmpty())
        abandonRun(QStringLiteral("usage: bench_pagechange [program|reference ADDRESS...]"));
    if (program)
        return runWithProgram(argc, argv, [&] { return runProgram(addresses); });
    QApplication application(argc, argv);
    return runReference(addresses);
}

// One side's changes as read from the display, each with the time the new
// page was on screen after the server had its request.
struct Reading
{
    QList<double> blankMs;
    QList<double> shownAfterMs;
};

Reading readSide(const QString &who, const PageSet &set, const bench::ThreadedServer &server)
{
    QStringList addresses;
    for (int colour = 0; colour < Colours.size(); ++colour)
        addresses << server.url(path(set, colour)).toString();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{who} + addresses);
    QRect pane;
    while (pane.isEmpty() && child.waitForReadyRead(60000)) {
        while (child.canReadLine()) {
            const QList<QByteArray> fields = child.readLine().trimmed().split(' ');
            if (fields.value(0) == "PANE" && fields.size() == 5)
                pane = QRect(fields.at(1).toInt(), fields.at(2).toInt(), fields.at(3).toInt(),
                             fields.at(4).toInt());
        }
    }
    if (pane.isEmpty())
        abandonRun(QStringLiteral("the %1 run did not show its pane").arg(who));
    const int y = pane.center().y();
    DisplaySampler sampler({QPoint(pane.left() + pane.width() / 4, y), QPoint(pane.center().x(), y),
                            QPoint(pane.left() + pane.width() * 3 / 4, y)},
                           SampleMs);
    if (!child.waitForFinished(IntervalMs * Visits + 60000) || child.exitCode() != 0)
        abandonRun(QStringLiteral("the %1 run failed").arg(who));
    if (!sampler.stop())
        abandonRun(QStringLiteral("the display could not be read"));

    const QList<LoopbackServer::Request> requests = server.requests();
    const qint64 originNs = server.clockOriginNs();
    Reading reading;
    for (const PageChange &change : pageChanges(sampler.samples(), Colours)) {
        reading.blankMs << change.blankNs / 1e6;
        // The last request for the new page before it showed.
        const QString wanted = path(set, int(Colours.indexOf(change.to)));
        qint64 requestedNs = 0;
        for (const LoopbackServer::Request &request : requests) {
            if (request.path == wanted && originNs + request.arrivedNs < change.firstNewNs)
                requestedNs = originNs + request.arrivedNs;
        }
        if (requestedNs > 0)
            reading.shownAfterMs << (change.firstNewNs - requestedNs) / 1e6;
    }
    if (reading.blankMs.size() < LeastChanges)
        abandonRun(QStringLiteral("the %1 run showed %2 page changes, fewer than %3")
                           .arg(who)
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

// Pass or fail is judged on the figures as printed.
double printed(double ms)
{
    return bench::formatMs(ms).section(u' ', 0, 0).toDouble();
}

void report(const PageSet &set, const Reading &program, const Reading &reference)
{
    const QString name = QStringLiteral("page change%1: ").arg(set.name);
    const double worst = printed(worstOf(program.blankMs));
    const double referenceWorst = printed(worstOf(reference.blankMs));
    bench::printRow(name + QStringLiteral("blank time per change"), worstAndMedian(program.blankMs),
                    worstAndMedian(reference.blankMs), worst / referenceWorst,
                    QStringLiteral("worst <= %1 and <= reference worst + %2")
                            .arg(bench::formatMs(BlankTargetMs), bench::formatMs(SampleMs)),
                    worst <= BlankTargetMs && worst <= referenceWorst + SampleMs);
    const QString shownName = name + QStringLiteral("new page shown after its request");
    const QString shown = QStringLiteral("least %1, median %2")
                                  .arg(bench::formatMs(leastOf(program.shownAfterMs)),
                                       bench::formatMs(bench::median(program.shownAfterMs)));
    const QString referenceShown
            = QStringLiteral("least %1, median %2")
                      .arg(bench::formatMs(leastOf(reference.shownAfterMs)),
                           bench::formatMs(bench::median(reference.shownAfterMs)));
    const double ratio
            = bench::median(program.shownAfterMs) / bench::median(reference.shownAfterMs);
    if (set.scriptMs > 0)
        // The old page holds until the new one has drawn, after its script.
        bench::printRow(shownName, shown, referenceShown, ratio,
                        QStringLiteral("least >= %1").arg(bench::formatMs(set.scriptMs)),
                        printed(leastOf(program.shownAfterMs)) >= set.scriptMs);
    else
        bench::printInfoRow(shownName, shown, referenceShown, ratio);
    bench::printNote(QStringLiteral("%1%2 changes at %3 ms, the pane read every %4 ms; blank per "
                                    "change: program %5, reference %6")
                             .arg(name)
                             .arg(program.blankMs.size())
                             .arg(IntervalMs)
                             .arg(SampleMs)
                             .arg(allOf(program.blankMs), allOf(reference.blankMs)));
}

int driveAll(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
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
        const Reading program = readSide(QStringLiteral("program"), set, server);
        const Reading reference = readSide(QStringLiteral("reference"), set, server);
        report(set, program, reference);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return argc == 1 ? driveAll(argc, argv) : runOne(argc, argv);
}
