// Takes the screenshots of the three windows that the README and the
// software-centre metadata show: the program started as its users start
// it, the start page loaded, a few entries in the surf list. Nothing is visited.
//
// Usage: cyclara_screenshots OUTPUT-FOLDER   (scripts/screenshots.sh runs it)

#include "ProgramFixture.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "WaitInLoop.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/widgets/ProgressBar.h"

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

constexpr int LoadTimeoutMs = 30000;
// Time for a shown window to map and paint, and for the page's last frame
// to reach the pane after its first one.
constexpr int PaintMs = 500;

// A surf list in use: entries only, none of them opened.
constexpr const char *ExampleAddresses[] = {
        "https://www.debian.org/",
        "https://www.qt.io/",
        "https://en.wikipedia.org/wiki/Special:Random",
        "https://news.ycombinator.com/",
};

bool uniform(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Chromium hands the pane its first frame some time after the load is done;
// until then the pane is one plain colour.
bool startPagePainted(toolkit::WebBrowser *browser)
{
    return waitInLoop([browser] { return !uniform(browser->grab().toImage()); }, LoadTimeoutMs);
}

// A window on screen, painted, and grabbed into FOLDER/NAME.
void shoot(QWidget *window, const QDir &folder, const char *name)
{
    window->show();
    // No window manager on the virtual display activates it for us.
    window->activateWindow();
    runEventsFor(PaintMs);
    if (!window->windowHandle() || !window->windowHandle()->isExposed())
        qFatal("cyclara_screenshots: %s is not on screen", name);

    const QImage image = window->grab().toImage();
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG"))
        qFatal("cyclara_screenshots: cannot write %s", qPrintable(path));
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    // Resolved now: the main window makes the program folder current.
    const QDir folder(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    if (!folder.mkpath(QStringLiteral(".")))
        qFatal("cyclara_screenshots: cannot make %s", qPrintable(folder.path()));

    return runWithProgram(argc, argv, [&] {
        auto *browser = control<toolkit::WebBrowser>(Form1, "WebBrowser1");
        if (!waitForStartPage(LoadTimeoutMs))
            qFatal("cyclara_screenshots: the start page did not load");
        if (!startPagePainted(browser))
            qFatal("cyclara_screenshots: the start page loaded but never showed");

        auto *list = control<toolkit::ListBox>(Form1, "ListBox1");
        for (const char *address : ExampleAddresses)
            list->append(address);
        list->setItemIndex(1);
        control<toolkit::ProgressBar>(Form1, "ProgressBar1")->setPosition(40);

        shoot(Form1, folder, "main-window.png");
        shoot(Form2, folder, "interval-window.png");
        shoot(Form3, folder, "about-window.png");
        return 0;
    });
}
