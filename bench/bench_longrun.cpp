// A long run: thousands of visits at a short interval over a rotation of
// local pages, some of them heavy (a large document, large images, scripts
// that allocate, a large canvas), with the resident memory of the program
// and all its browser processes taken every hundred visits.
//
// Usage: bench_longrun [VISITS [INTERVAL-MS]]  (VISITS a multiple of 100, above 200)

#include "BenchSupport.h"
#include "Unit1.h"
#include "toolkit/Application.h"
#include "toolkit/ListBox.h"
#include "toolkit/SurfList.h"
#include "toolkit/Timer.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace {

constexpr int Pages = 20;
constexpr int SampleEvery = 100;
// Growth is measured from here on: the first rounds fill caches that are
// meant to stay.
constexpr int BaselineVisits = 200;
constexpr double GrowthTarget = 1.10;
// A longer run is judged from here on, past the table's whole run.
constexpr int SlopeFromVisits = 2000;
constexpr double SlopeTarget = 1.05;
constexpr int ImagesPerPage = 6;
const QString PagePrefix = QStringLiteral("/p/");

QByteArray html(const QString &title, const QString &body)
{
    // An icon of its own, so the browser asks for no favicon.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<link rel=\"icon\" href=\"data:,\"><title>%1</title></head>"
                          "<body><h1>%1</h1>%2</body></html>")
            .arg(title, body)
            .toUtf8();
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
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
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
        server.setPage(PagePrefix + QString::number(i), html(title, body));
    }
}

struct Sample
{
    int visits = 0;
    qint64 totalKb = 0;
    QList<bench::ProcessMemory> processes;
};

Sample sample(int visits)
{
    Sample taken{visits, 0, bench::processTree(getpid())};
    for (const bench::ProcessMemory &process : taken.processes)
        taken.totalKb += process.rssKb;
    return taken;
}

QString describe(const Sample &taken)
{
    QStringList parts;
    for (const bench::ProcessMemory &process : taken.processes)
        parts << QStringLiteral("%1 %2").arg(process.role, bench::formatMb(double(process.rssKb)));
    return QStringLiteral("visit %1: %2 (%3)")
            .arg(taken.visits)
            .arg(bench::formatMb(double(taken.totalKb)), parts.join(QStringLiteral(", ")));
}


// Pass or fail is judged on the ratio as printed, to its two decimals, so
// the row never contradicts itself.
double asPrinted(double ratio)
{
    return std::round(ratio * 100) / 100;
}

QString atMost(double target)
{
    return QStringLiteral("<= %1x").arg(target, 0, 'f', 2);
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
    const double growth = asPrinted(double(last.totalKb) / double(baseline.totalKb));
    bench::printRow(
            QStringLiteral("long run: resident memory, all processes, visit %1").arg(last.visits),
            bench::formatMb(double(last.totalKb)), reference, growth, atMost(target),
            growth <= target);
    const double highest = asPrinted(double(highestKb) / double(baseline.totalKb));
    bench::printRow(
            QStringLiteral("long run: highest resident memory after visit %1").arg(baseline.visits),
            bench::formatMb(double(highestKb)), reference, highest, atMost(target),
            highest <= target);
}

} // namespace

int main(int argc, char *argv[])
{
    prepareApplication();
    toolkit::Application application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int visits = arguments.size() > 1 ? arguments.at(1).toInt() : 2000;
    const int intervalMs = arguments.size() > 2 ? arguments.at(2).toInt() : 200;
    if (visits <= BaselineVisits || visits % SampleEvery != 0 || intervalMs <= 0)
        bench::fail(QStringLiteral("usage: bench_longrun [VISITS [INTERVAL-MS]], VISITS a "
                                   "multiple of %1 above %2")
                            .arg(SampleEvery)
                            .arg(BaselineVisits));

    bench::ThreadedServer server;
    servePages(server);
    const bench::Program program;

    toolkit::SurfList list;
    for (int i = 0; i < Pages; ++i)
        list.append(server.url(PagePrefix + QString::number(i)).toString().toLocal8Bit());
    program.listBox()->replaceAll(std::move(list));
    Form1->Timer1->setInterval(unsigned(intervalMs));

    // Every sample falls on the same page, the last of the round (a page of
    // large images), since the spacing is a whole number of rounds; it is
    // taken most of an interval after that page was asked for, while it is
    // loaded and shown.
    QList<Sample> samples{sample(0)};
    int arrived = 0;
    QObject context;
    QObject::connect(server.server(), &LoopbackServer::requested, &context,
                     [&](const QString &path) {
                         if (!path.startsWith(PagePrefix))
                             return;
                         ++arrived;
                         if (arrived % SampleEvery == 0)
                             QTimer::singleShot(intervalMs * 3 / 4, &context,
                                                [&, visit = arrived] { samples << sample(visit); });
                     });
    program.click("Button1");
    if (!waitInLoop([&] { return samples.last().visits >= visits; }, visits * intervalMs + 120000))
        bench::fail(QStringLiteral("only %1 of %2 visits arrived").arg(arrived).arg(visits));
    program.click("Button4");

    for (const Sample &taken : samples)
        bench::printNote(QStringLiteral("long run, ") + describe(taken));
    const auto at = [&](int visit) {
        for (const Sample &taken : samples) {
            if (taken.visits == visit)
                return taken;
        }
        bench::fail(QStringLiteral("no sample at visit %1").arg(visit));
    };
    const Sample last = samples.last();
    growthRows(samples, at(BaselineVisits), GrowthTarget);
    // Only a run well past the table's length can tell a step in the first
    // rounds from a slow leak.
    if (last.visits > SlopeFromVisits)
        growthRows(samples, at(SlopeFromVisits), SlopeTarget);
    return 0;
}
