#include "ProcessStats.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QStringList>
#include <unistd.h>

namespace bench {
namespace {

QByteArray readProcFile(const QString &pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readProcFile(qint64 pid, const char *name)
{
    return readProcFile(QString::number(pid), name);
}

// A "Name:   123 kB" line of a status file; -1 when there is none.
qint64 kbField(const QByteArray &status, const char *field)
{
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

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
        const QByteArray stat = readProcFile(entry, "stat");
        // The command name in parentheses may hold blanks; the fields after
        // it start with the third, the state. No file: ended since the listing.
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

// The root and all its descendants, the root first and every process after
// its parent.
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

QString roleOf(qint64 pid)
{
    QList<QByteArray> arguments = readProcFile(pid, "cmdline").split('\0');
    // A process that has set its own title keeps its arguments in one,
    // separated by blanks.
    if (arguments.size() <= 2 && arguments.value(0).contains(' '))
        arguments = arguments.value(0).split(' ');
    QString role = QFileInfo(QString::fromLocal8Bit(arguments.value(0))).fileName();
    for (const QByteArray &argument : arguments) {
        if (argument.startsWith("--type="))
            role += QLatin1Char(' ') + QString::fromLatin1(argument.mid(7));
    }
    return role;
}

} // namespace

qint64 statusKb(const char *field)
{
    const qint64 kb = kbField(readProcFile(QStringLiteral("self"), "status"), field);
    if (kb < 0)
        abandonRun(QStringLiteral("no %1 in /proc/self/status").arg(QLatin1String(field)));
    return kb;
}

void resetPeak()
{
    // Linux resets the peak resident size when 5 is written here.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        abandonRun(QStringLiteral("cannot reset the peak resident size"));
}

ProcessTree::ProcessTree(qint64 rootPid) : m_rootPid(rootPid) { }

CpuTime ProcessTree::read()
{
    const QHash<qint64, ProcessStat> processes = allProcesses();
    QList<Member> members;
    QHash<qint64, qint64> startOf;
    qint64 ticks = 0;
    qint64 rootTicks = 0;
    qint64 kernelTicks = 0;
    for (const ProcessStat &process : tree(processes, m_rootPid)) {
        members.append({process.pid, process.parent, process.startTicks});
        startOf.insert(process.pid, process.startTicks);
        ticks += process.ownTicks + process.reapedTicks;
        kernelTicks += process.kernelTicks;
        if (process.pid == m_rootPid)
            rootTicks = process.ownTicks;
    }

    for (const Member &before : std::as_const(m_members)) {
        if (startOf.contains(before.pid))
            continue;
        // The same process id with the same start time is the same process.
        const auto now = processes.constFind(before.pid);
        if (now != processes.cend() && now->startTicks == before.startTicks)
            ++m_escaped;
        else
            ++m_ended;
    }
    QHash<qint64, qint64> startBefore;
    for (const Member &before : std::as_const(m_members))
        startBefore.insert(before.pid, before.startTicks);
    for (const Member &member : std::as_const(members)) {
        if (startBefore.value(member.pid, -1) != member.startTicks)
            ++m_seen;
    }
    m_members = members;
    const auto ms
            = [](qint64 count) { return double(count) * 1000.0 / double(sysconf(_SC_CLK_TCK)); };
    return {ms(ticks), ms(rootTicks), ms(kernelTicks)};
}

QList<ProcessMemory> ProcessTree::memory() const
{
    QList<ProcessMemory> memory;
    QHash<qint64, QString> roles;
    for (const Member &member : m_members) {
        QString role = roleOf(member.pid);
        // A process that has ended since the reading has no command line.
        if (role.isEmpty())
            continue;
        // Chromium's zygote forks the render processes, which keep its
        // command line.
        if (roles.value(member.parent).endsWith(QLatin1String("zygote")))
            role = role.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" renderer");
        roles.insert(member.pid, role);
        memory.append(ProcessMemory{
                member.pid, role,
                std::max<qint64>(0, kbField(readProcFile(member.pid, "status"), "VmRSS"))});
    }
    return memory;
}

QHash<QString, qint64> ProcessTree::threadRunTimesNs() const
{
    QHash<QString, qint64> times;
    const QHash<QString, Thread> all = threads();
    for (auto thread = all.cbegin(); thread != all.cend(); ++thread)
        times.insert(thread.key(), thread->runNs);
    return times;
}

QHash<QString, ProcessTree::Thread> ProcessTree::threads() const
{
    QHash<QString, Thread> threads;
    QHash<qint64, QString> roles;
    for (const ProcessMemory &process : memory())
        roles.insert(process.pid, process.role);
    for (const Member &member : m_members) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(member.pid);
        const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &id : ids) {
            // The time the thread has run, the time it waited to run, and
            // how many times it ran.
            const QList<QByteArray> schedstat
                    = readProcFile(member.pid,
                                   qPrintable(QStringLiteral("task/%1/schedstat").arg(id)))
                              .split(' ');
            if (schedstat.size() < 3)
                continue;
            const QString comm = QString::fromLocal8Bit(
                    readProcFile(member.pid, qPrintable(QStringLiteral("task/%1/comm").arg(id)))
                            .trimmed());
            threads.insert(QStringLiteral("%1/%2").arg(member.pid).arg(id),
                           Thread{roles.value(member.pid) + QStringLiteral(": ") + comm,
                                  schedstat.at(0).toLongLong(), schedstat.at(2).toLongLong()});
        }
    }
    return threads;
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
