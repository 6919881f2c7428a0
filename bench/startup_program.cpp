// The program's own start-up, runProgram as main() calls it, saying when the
// main window is shown and the start page loaded as every measured child
// does (ChildSide.h). It links nothing besides the program's own code, so it
// loads what the program loads.

#include "ChildSide.h"
#include "Startup.h"
#include "Unit1.h"

int main(int argc, char *argv[])
{
    return runProgram(argc, argv, [] {
        // The window was shown a moment ago, but its exposure and the start
        // page's end both come from the event loop, which starts next.
        auto *side = new ChildSide(
                Form1, Form1->findChild<QWebEngineView *>(QStringLiteral("WebBrowser1")), Form1);
        side->serve({});
    });
}
