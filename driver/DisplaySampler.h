#pragma once

#include <QList>
#include <QPoint>
#include <QRgb>
#include <atomic>
#include <thread>

// Reads points of the display as the user sees them, from the X server's
// root window, every period on a thread of its own, so that a busy
// user-interface thread neither delays nor skips a reading.
class DisplaySampler final
{
public:
    struct Sample
    {
        qint64 ns = 0; // monotonicNs() (MonotonicClock.h)
        QList<QRgb> colours; // one per point, in the order given
    };

    // Precondition: the points lie on one row of the screen, in global
    // coordinates.
    DisplaySampler(QList<QPoint> points, int periodMs);
    ~DisplaySampler();

    DisplaySampler(const DisplaySampler &) = delete;
    DisplaySampler &operator=(const DisplaySampler &) = delete;

    // Stops the readings; false when the display could not be read.
    bool stop();
    // How many readings have been taken so far; safe while running.
    int readings() const { return m_readings; }
    // Valid once stopped.
    const QList<Sample> &samples() const { return m_samples; }

private:
    void run();

    QList<QPoint> m_points;
    int m_periodMs = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_readings{0};
    bool m_failed = false;
    QList<Sample> m_samples;
    std::thread m_thread;
};

// One change from a page of one colour to a page of another, as read.
struct PageChange
{
    QRgb from = 0;
    QRgb to = 0;
    qint64 lastOldNs = 0; // the last reading of the old page
    qint64 firstNewNs = 0; // the first reading of the new one
    // From the first reading between the two that shows neither (white, an
    // empty frame, anything but a page) to the first of the new page; 0
    // when the one followed the other.
    qint64 blankNs = 0;
};

// The changes between readings that show one of the pages whole at every
// point; readings before the first such page are left out.
QList<PageChange> pageChanges(const QList<DisplaySampler::Sample> &samples,
                              const QList<QRgb> &pages);
