#include "ProgramRun.h"

#include "Controls.h"
#include "Unit1.h"
#include "WaitInLoop.h"
#include "toolkit/browser/WebBrowser.h"

#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool startPageLoaded = false;

} // namespace

int runWithProgram(int &argc, char **argv, const std::function<int()> &work)
{
    int status = 1;
    const int programStatus = runProgram(argc, argv, [&] {
        // The start page was asked for while the windows were built; its end
        // arrives from the event loop, which has not run since.
        QObject::connect(browser(), &QWebEngineView::loadFinished, Form1,
                         [](bool ok) { startPageLoaded = startPageLoaded || ok; });
        status = work();
        // The event loop ends as soon as it starts, with nothing after it.
        QTimer::singleShot(0, Form1, [] { QCoreApplication::exit(0); });
    });
    return programStatus != 0 ? programStatus : status;
}

void abandonRun(const QString &why)
{
    std::fprintf(stderr, "%s failed: %s\n", program_invocation_short_name,
                 why.toLocal8Bit().constData());
    std::fflush(stdout);
    // The browser engine's threads are running; a normal exit could hang
    // in their shutdown.
    std::_Exit(1);
}

void addChromiumFlags(const char *flags)
{
    if (!*flags)
        return;
    QByteArray all = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    all.append(all.isEmpty() ? "" : " ").append(flags);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", all);
}

bool waitForStartPage(int timeoutMs)
{
    return waitInLoop([] { return startPageLoaded; }, timeoutMs);
}
