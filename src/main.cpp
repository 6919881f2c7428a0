#include "Startup.h"
#include "Unit1.h"
#include "toolkit/Application.h"
#include "toolkit/ErrorReport.h"

#include <optional>

int main(int argc, char *argv[])
{
    prepareApplication();
    toolkit::Application application(argc, argv);
    setUpApplication();

    // Anything that escapes building the windows or the event loop itself is
    // reported once, and the program still ends normally.
    std::optional<ProgramWindows> windows;
    toolkit::runReported([&] {
        windows.emplace();
        Form1->show();
        QApplication::exec();
    });
    return 0;
}
