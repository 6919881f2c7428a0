// The program as its users start it, in a process of its own, driven as the
// bare web view beside it is (ChildSide.h): the surf list loaded through
// Load, the interval set as Program sets it, Go and Stop clicked, the ticks
// of the seconds timer behind the progress bar noted.

#include "BenchSupport.h"
#include "ChildSide.h"
#include "Controls.h"
#include "Program.h"
#include "ProgramInside.h"
#include "ProgramRun.h"
#include "toolkit/app/Timer.h"
#include "toolkit/browser/WebBrowser.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char *argv[])
{
    return runWithProgram(argc, argv, [] {
        QWidget *window = programWindow(QStringLiteral("Form1"));
        ChildSide side(window, control<toolkit::WebBrowser>(window, "WebBrowser1"));
        Program program;
        // The program's own timer, whose ticks the visits follow; its work
        // on a tick is connected by now.
        side.watchVisitTimer(visitTimer()->findChild<QTimer *>());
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
            bench::loadList(program, listFile, addresses);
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
