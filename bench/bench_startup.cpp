// Start-up: the time from starting a process to its main window shown and
// to its start page loaded, for the program and for the bare web view,
// started in turn several times each. The program is timed through a
// harness that runs the program's own start-up, runProgram, and says when
// it is ready as every measured child does (ChildSide.h); the real
// executable, whose code cannot say when it is done, is watched from
// outside through the X server, which reports the moment its window is
// mapped, and compared with the bare view watched the same way.
//
// Usage: bench_startup PATH-OF-CYCLARA

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <poll.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace {

constexpr int Rounds = 7;
constexpr int TimeoutMs = 60000;
constexpr double Target = 1.2;

// Tells when the next top-level window is mapped on the X server.
class MapWatch final
{
public:
    MapWatch()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            abandonRun(QStringLiteral("no X display to watch"));
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        // Windows that are children of the root are the top-level ones.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screens.data->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    void forgetEarlierMaps()
    {
        while (takeMap()) { }
    }

    // When the next window was mapped, or 0 when none was within the time.
    qint64 waitForMap(int timeoutMs)
    {
        const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1000000;
        for (;;) {
            if (takeMap())
                return monotonicNs();
            const qint64 leftMs = (deadline - monotonicNs()) / 1000000;
            if (leftMs <= 0)
                return 0;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&descriptor, 1, int(leftMs));
        }
    }

private:
    // Takes the events that have arrived; true if one was a map.
    bool takeMap()
    {
        bool mapped = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            mapped = mapped || (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped)
                break;
        }
        return mapped;
    }

    xcb_connection_t *m_connection = nullptr;
};

struct Launch
{
    double mappedMs = 0;
    double shownMs = 0; // only from the measured children
    double loadedMs = 0; // only from the measured children
};

double msAfter(qint64 startNs, qint64 ns)
{
    return (ns - startNs) / 1e6;
}

qint64 mapped(MapWatch &watch, const QString &executable)
{
    const qint64 ns = watch.waitForMap(TimeoutMs);
    if (ns == 0)
        abandonRun(QStringLiteral("%1 mapped no window").arg(executable));
    return ns;
}

// A measured child, started and timed until it is ready, then ended.
Launch launchChild(MapWatch &watch, const QString &executable)
{
    watch.forgetEarlierMaps();
    qint64 mappedNs = 0;
    bench::Child child(executable, [&] { mappedNs = mapped(watch, executable); });
    return {msAfter(child.startedNs(), mappedNs), msAfter(child.startedNs(), child.shownNs()),
            msAfter(child.startedNs(), child.loadedNs())};
}

// The real executable, which says nothing: ended a while after its window
// was mapped, once its own start-up has settled.
Launch launchReal(MapWatch &watch, const QString &executable)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watch.forgetEarlierMaps();
    const qint64 start = monotonicNs();
    child.start(executable, {});
    Launch result;
    result.mappedMs = msAfter(start, mapped(watch, executable));
    child.waitForFinished(3000);
    child.terminate();
    if (!child.waitForFinished(TimeoutMs))
        abandonRun(QStringLiteral("%1 did not end").arg(executable));
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    return bench::endOnFailure([&] {
        const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        const QString real = QCoreApplication::arguments().value(1);
        if (real.isEmpty())
            abandonRun(QStringLiteral("usage: bench_startup PATH-OF-CYCLARA"));
        enum Who { Harness, Reference, Real };
        const std::array<QString, 3> executables{folder + QStringLiteral("startup_program"),
                                                 bench::Child::bareView(), real};

        MapWatch watch;
        std::array<QList<Launch>, 3> launches;
        // Round 0 only fills the file cache; each round starts with another of
        // the three, so none always runs on the heels of the same one.
        for (int round = 0; round <= Rounds; ++round) {
            for (int i = 0; i < 3; ++i) {
                const int who = (round + i) % 3;
                const Launch timed = who == Real ? launchReal(watch, executables.at(who))
                                                 : launchChild(watch, executables.at(who));
                if (round > 0)
                    launches.at(who) << timed;
            }
        }

        const auto medianOf = [&](Who who, double Launch::*figure) {
            QList<double> values;
            for (const Launch &timed : launches.at(who))
                values << timed.*figure;
            return bench::median(values);
        };
        const auto row = [&](const QString &what, Who who, double Launch::*figure) {
            const double value = medianOf(who, figure);
            const double reference = medianOf(Reference, figure);
            const bench::Printed ratio = bench::Printed::ratio(value / reference);
            bench::printRow(QStringLiteral("start-up: ") + what, bench::formatMs(value),
                            bench::formatMs(reference), ratio, bench::atMost(ratio, Target));
        };
        row(QStringLiteral("main window shown"), Harness, &Launch::shownMs);
        row(QStringLiteral("start page loaded"), Harness, &Launch::loadedMs);
        row(QStringLiteral("window mapped, build/cyclara"), Real, &Launch::mappedMs);
        bench::printNote(
                QStringLiteral("start-up: medians of %1 starts each; window mapped as the X "
                               "server saw it: harness %2, build/cyclara %3, reference %4")
                        .arg(Rounds)
                        .arg(bench::formatMs(medianOf(Harness, &Launch::mappedMs)),
                             bench::formatMs(medianOf(Real, &Launch::mappedMs)),
                             bench::formatMs(medianOf(Reference, &Launch::mappedMs))));
        return 0;
    });
}
