// The program as its users start it, in a process of its own, driven as the
// bare web view beside it is (ChildSide.h): the surf list loaded through
// Load, the interval set as Program sets it, Go and Stop clicked, the ticks
// of the seconds timer behind the progress bar noted.

#include "ChildSide.h"
#include "Program.h"
#include "ProgramFixture.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Every list through Load under one file name. The open dialog comes up
// with the file last loaded already chosen, and a name set into its name
// field without typing leaves that choice in place; with one name the two
// are the same file.
void loadList(const Program &program, const QString &fileName, const QStringList &addresses)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        abandonRun(QStringLiteral("cannot write %1").arg(fileName));
    for (const QString &address : addresses)
        file.write(address.toUtf8().append("\r\n"));
    file.close();
    program.load(fileName);
    if (program.listBox()->count() != addresses.size())
        abandonRun(QStringLiteral("Load gave %1 entries of %2")
                           .arg(program.listBox()->count())
                           .arg(addresses.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    return runWithProgram(argc, argv, [] {
        QWidget *window = programWindow(QStringLiteral("Form1"));
        ChildSide side(window, control<toolkit::WebBrowser>(window, "WebBrowser1"));
        Program program;
        const QTemporaryDir folder;
        const QString listFile = folder.filePath(QStringLiteral("list.txt"));
        QList<qint64> ticks;
        QObject context;
        QObject::connect(program.secondsTimer(), &toolkit::Timer::tick, &context,
                         [&ticks] { ticks << monotonicNs(); });
        QEventLoop loop;
        ChildSide::Commands commands;
        commands.list = [&](int intervalMs, const QStringList &addresses) {
            program.setVisitInterval(intervalMs);
            loadList(program, listFile, addresses);
        };
        commands.go = [&] {
            ticks.clear();
            program.click("Button1");
        };
        commands.stop = [&] {
            program.click("Button4");
            return ticks;
        };
        commands.ended = [&loop] { loop.quit(); };
        side.serve(commands);
        loop.exec();
        return 0;
    });
}
