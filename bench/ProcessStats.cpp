#include "ProcessStats.h"

#include <QDir>
#include <QFile>
#include <QMultiHash>
#include <QStringList>
#include <unistd.h>

namespace bench {
namespace {

struct ProcessStat
{
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 startTicks = 0;
    qint64 ownTicks = 0; // user and system time
    qint64 reapedTicks = 0; // the same of the children it has reaped
    qint64 kernelTicks = 0; // the system time of both
};

// Every process on the machine, as /proc/<pid>/stat describes it.
QHash<qint64, ProcessStat> allProcesses()
{
    QHash<qint64, ProcessStat> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue; // ended since the listing
        const QByteArray stat = file.readAll();
        // The command name in parentheses may hold blanks; the fields after
        // it start with the third, the state.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        const auto field = [&](int number) { return fields.value(number - 3).toLongLong(); };
        processes.insert(pid,
                         ProcessStat{pid, field(4), field(22), field(14) + field(15),
                                     field(16) + field(17), field(15) + field(17)});
    }
    return processes;
}

// The root and all its descendants, the root first.
QList<ProcessStat> tree(const QHash<qint64, ProcessStat> &processes, qint64 rootPid)
{
    QMultiHash<qint64, qint64> children;
    for (const ProcessStat &process : processes)
        children.insert(process.parent, process.pid);
    QList<ProcessStat> members;
    QList<qint64> pending;
    if (processes.contains(rootPid))
        pending << rootPid;
    while (!pending.isEmpty()) {
        members << processes.value(pending.takeFirst());
        pending << children.values(members.last().pid);
    }
    return members;
}

} // namespace

TreeCpu::TreeCpu(qint64 rootPid) : m_rootPid(rootPid) { }

CpuTime TreeCpu::read()
{
    const QHash<qint64, ProcessStat> processes = allProcesses();
    QHash<qint64, qint64> members;
    qint64 ticks = 0;
    qint64 rootTicks = 0;
    qint64 kernelTicks = 0;
    for (const ProcessStat &process : tree(processes, m_rootPid)) {
        members.insert(process.pid, process.startTicks);
        ticks += process.ownTicks + process.reapedTicks;
        kernelTicks += process.kernelTicks;
        if (process.pid == m_rootPid)
            rootTicks = process.ownTicks;
    }

    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        if (members.contains(member.key()))
            continue;
        // The same process id with the same start time is the same process.
        const auto now = processes.constFind(member.key());
        if (now != processes.cend() && now->startTicks == member.value())
            ++m_escaped;
        else
            ++m_ended;
    }
    for (auto member = members.cbegin(); member != members.cend(); ++member) {
        if (m_members.value(member.key(), -1) != member.value())
            ++m_seen;
    }
    m_members = members;
    const auto ms
            = [](qint64 count) { return double(count) * 1000.0 / double(sysconf(_SC_CLK_TCK)); };
    return {ms(ticks), ms(rootTicks), ms(kernelTicks)};
}

QHash<QString, qint64> threadRunTimesNs(qint64 rootPid)
{
    QHash<QString, qint64> times;
    for (const ProcessStat &process : tree(allProcesses(), rootPid)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(process.pid);
        const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &thread : threads) {
            QFile file(tasks + QLatin1Char('/') + thread + QStringLiteral("/schedstat"));
            // The first field is the time the thread has run.
            if (file.open(QIODevice::ReadOnly))
                times.insert(QStringLiteral("%1/%2").arg(process.pid).arg(thread),
                             file.readAll().split(' ').value(0).toLongLong());
        }
    }
    return times;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QString::fromLatin1(fields.mid(0, 3).join(", "));
}

} // namespace bench
