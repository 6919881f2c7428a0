/*
 * Starts a measured process and talks to it in lines over its standard input and output. The
 * constructor returns only after the ready line, whose two times it keeps; each later request goes
 * through command, which writes one line and has awaitLine look for the "done" answer. A child
 * that ends early, stays silent too long or sends a malformed ready or pane answer ends the run.
 */
#include "Child.h"

#include "MonotonicClock.h"
#include "ProgramFixture.h"
#include "WaitInLoop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRect>

namespace bench {

namespace {

QString beside(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString Child::program()
{
    return beside("measured_program");
}

QString Child::bareView()
{
    return beside("bare_view");
}

Child::Child(const QString &executable, const std::function<void()> &whileStarting)
    : m_name(QFileInfo(executable).fileName())
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_startedNs = monotonicNs();
    m_process.start(executable, {});
    if (whileStarting)
        whileStarting();
    // This outlasts the child's own 60 s limit, so its more precise failure message comes first.
    const QList<QByteArray> ready = awaitLine("ready", 90000);
    if (ready.size() != 3)
        abandonRun(QStringLiteral("%1 said it was ready in a way not understood").arg(m_name));
    m_shownNs = ready.at(1).toLongLong();
    m_loadedNs = ready.at(2).toLongLong();
}

Child::~Child()
{
    end();
}

void Child::list(int intervalMs, const QStringList &addresses)
{
    // Blanks separate the words, so an address must not contain one.
    command("list " + QByteArray::number(intervalMs) + ' ' + addresses.join(u' ').toUtf8());
}

QRect Child::pane()
{
    const QList<QByteArray> words = command("pane");
    if (words.size() != 5)
        abandonRun(QStringLiteral("%1 told of its pane in a way not understood").arg(m_name));
    return {words.at(1).toInt(), words.at(2).toInt(), words.at(3).toInt(), words.at(4).toInt()};
}

void Child::go()
{
    command("go");
}

QList<qint64> Child::stop()
{
    QList<qint64> ticks;
    // The first word is "done" itself; the rest are tick times.
    for (const QByteArray &word : command("stop").mid(1))
        ticks << word.toLongLong();
    return ticks;
}

void Child::end()
{
    // This makes a second call harmless, as when the destructor follows an explicit end.
    if (!running())
        return;
    m_process.closeWriteChannel();
    if (!waitInLoop([this] { return !running(); }, 30000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QList<QByteArray> Child::awaitLine(const QByteArray &first, int timeoutMs)
{
    QList<QByteArray> words;
    const auto heard = [&] {
        // Waiting lines are read before the process state is checked, so an answer written just
        // before the child exits still counts. Lines with another first word are dropped.
        while (m_process.canReadLine()) {
            words = m_process.readLine().trimmed().split(' ');
            if (words.first() == first)
                return true;
        }
        if (!running())
            abandonRun(QStringLiteral("%1 ended before it said %2")
                               .arg(m_name, QString::fromLatin1(first)));
        return false;
    };
    if (!waitInLoop(heard, timeoutMs))
        abandonRun(QStringLiteral("%1 did not say %2 within %3 s")
                           .arg(m_name, QString::fromLatin1(first))
                           .arg(timeoutMs / 1000));
    return words;
}

QList<QByteArray> Child::command(const QByteArray &line, int timeoutMs)
{
    m_process.write(line + '\n');
    return awaitLine("done", timeoutMs);
}

} // namespace bench
