// The program's start-up exactly as main() runs it, with a probe that says
// when the main window is shown and the start page loaded. It links nothing
// besides the program's own code, so it loads what the program loads.

#include "Startup.h"
#include "StartupProbe.h"
#include "Unit1.h"
#include "toolkit/Application.h"
#include "toolkit/ErrorReport.h"

#include <optional>

int main(int argc, char *argv[])
{
    prepareApplication();
    toolkit::Application application(argc, argv);
    setUpApplication();

    std::optional<ProgramWindows> windows;
    std::optional<StartupProbe> probe;
    toolkit::runReported([&] {
        windows.emplace();
        probe.emplace(Form1, Form1->findChild<QWebEngineView *>(QStringLiteral("WebBrowser1")));
        Form1->show();
        QApplication::exec();
    });
    return 0;
}
