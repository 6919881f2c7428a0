#include "DisplaySampler.h"

#include "MonotonicClock.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <optional>
#include <utility>

DisplaySampler::DisplaySampler(QList<QPoint> points, int periodMs)
    : m_points(std::move(points)), m_periodMs(periodMs), m_thread(&DisplaySampler::run, this)
{
}

DisplaySampler::~DisplaySampler()
{
    stop();
}

bool DisplaySampler::stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    return !m_failed;
}

void DisplaySampler::run()
{
    // A connection of this thread's own: Xlib connections are not shared
    // across threads unless every user locks them.
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        m_failed = true;
        return;
    }
    const auto [left, right]
            = std::minmax_element(m_points.cbegin(), m_points.cend(),
                                  [](const QPoint &a, const QPoint &b) { return a.x() < b.x(); });
    const int x = left->x();
    const int y = left->y();
    const auto width = unsigned(right->x() - x + 1);
    const Window root = DefaultRootWindow(display);
    MonotonicClock::time_point next = MonotonicClock::now();
    while (!m_stopping) {
        // One request for the whole row, so that the points are read at the
        // same instant of the display.
        XImage *row = XGetImage(display, root, x, y, width, 1, AllPlanes, ZPixmap);
        if (!row) {
            m_failed = true;
            break;
        }
        Sample sample{monotonicNs(), {}};
        for (const QPoint &point : std::as_const(m_points))
            sample.colours << (0xff000000U | QRgb(XGetPixel(row, point.x() - x, 0) & 0xffffff));
        XDestroyImage(row);
        m_samples << sample;
        ++m_readings;
        next += std::chrono::milliseconds(m_periodMs);
        std::this_thread::sleep_until(next);
    }
    XCloseDisplay(display);
}

QList<PageChange> pageChanges(const QList<DisplaySampler::Sample> &samples,
                              const QList<QRgb> &pages)
{
    // The page a reading shows whole, if any.
    const auto pageOf = [&](const DisplaySampler::Sample &sample) -> std::optional<QRgb> {
        const QRgb first = sample.colours.value(0);
        const bool whole = std::all_of(sample.colours.cbegin(), sample.colours.cend(),
                                       [&](QRgb colour) { return colour == first; });
        if (whole && pages.contains(first))
            return first;
        return std::nullopt;
    };
    QList<PageChange> changes;
    std::optional<QRgb> shown;
    qint64 lastShownNs = 0;
    qint64 firstBlankNs = 0;
    for (const DisplaySampler::Sample &sample : samples) {
        const std::optional<QRgb> page = pageOf(sample);
        if (!page) {
            if (shown && !firstBlankNs)
                firstBlankNs = sample.ns;
            continue;
        }
        if (shown && *page != *shown)
            changes << PageChange{*shown, *page, lastShownNs, sample.ns,
                                  firstBlankNs ? sample.ns - firstBlankNs : 0};
        shown = page;
        lastShownNs = sample.ns;
        firstBlankNs = 0;
    }
    return changes;
}
