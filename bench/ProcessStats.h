#pragma once

#include <QHash>
#include <QList>
#include <QString>

// What the benchmarks read of processes from /proc: this process's own
// memory, and the CPU time and memory of a process with all its
// descendants. /proc is listed in one place only, ProcessTree::read().

namespace bench {

// Kilobytes of a "Vm..." line of /proc/self/status (VmRSS, VmHWM).
qint64 statusKb(const char *field);
// Starts VmHWM again from the present resident size, so a measurement's
// peak is its own and not one left from earlier work.
void resetPeak();

// Milliseconds of CPU time, all of it and the parts of it that tell where
// it went.
struct CpuTime
{
    double totalMs = 0;
    double rootMs = 0; // the root process's own, its reaped children left out
    double kernelMs = 0; // all of the tree's time spent in the kernel

    CpuTime operator-(const CpuTime &since) const
    {
        return {totalMs - since.totalMs, rootMs - since.rootMs, kernelMs - since.kernelMs};
    }
};

struct ProcessMemory
{
    qint64 pid = 0;
    QString role; // the executable's name, with its Chromium --type if any
    qint64 rssKb = 0;
};

// A process and all its descendants, as the last read() found them.
//
// The CPU time is read from /proc/<pid>/stat. Every process in the tree
// counts with its own user and system time and with that of the children it
// has reaped (cutime and cstime), since Linux adds a child's times, its own
// reaped children's included, to its parent's when the parent waits for it.
// So a process that ended between two readings still counts, as long as its
// parent in the tree reaped it: the browser engine's zygote reaps the render
// processes it forks, and the program reaps the zygote and the utility
// processes it starts. A process that has ended but is not yet reaped is
// read as it is, a zombie with its times still in place.
//
// A process whose parent ends before it is handed to another parent and
// leaves the tree; what it uses after that is lost. Read the tree often
// (every half second serves) to see any that do.
class ProcessTree final
{
public:
    explicit ProcessTree(qint64 rootPid);

    // Lists the tree's processes again and returns the CPU time they have
    // used so far.
    CpuTime read();

    // The resident memory of each process of the last reading, the root
    // first and every process after its parent. A process that has ended
    // since is left out.
    QList<ProcessMemory> memory() const;

    // How long each thread of the last reading's processes has run, to the
    // nanosecond (/proc/<pid>/task/<tid>/schedstat), by "pid/tid". The CPU
    // time above is in clock ticks, 10 ms a process, too coarse for a tree
    // that uses a few tens of milliseconds a minute; these are exact, but a
    // thread that ends takes its time with it, so they serve only for a span
    // in which the tree keeps its threads, such as a minute idle on the start
    // page.
    QHash<QString, qint64> threadRunTimesNs() const;

    // The same with each thread's name, "ROLE: COMM" (its process's role as
    // memory() names it), and how many times it has been run, which for a
    // thread that sleeps between bits of work is how often it woke.
    struct Thread
    {
        QString name;
        qint64 runNs = 0;
        qint64 runs = 0;
    };
    QHash<QString, Thread> threads() const;

    // Processes seen in the tree at any reading.
    int seen() const { return m_seen; }
    // Processes that ended between readings.
    int ended() const { return m_ended; }
    // Processes that left the tree while still running.
    int escaped() const { return m_escaped; }

private:
    struct Member
    {
        qint64 pid = 0;
        qint64 parent = 0;
        qint64 startTicks = 0;
    };

    qint64 m_rootPid = 0;
    QList<Member> m_members; // the last reading's, the root first
    int m_seen = 0;
    int m_ended = 0;
    int m_escaped = 0;
};

// The load averages of the machine over 1, 5 and 15 minutes, as uptime
// shows them.
QString loadAverage();

} // namespace bench
