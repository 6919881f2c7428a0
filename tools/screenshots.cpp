// Takes the screenshots of the three windows that the README and the
// software-centre metadata show: the program started as its users start
// it, the start page loaded, a few entries in the surf list. Nothing is visited.
//
// Usage: cyclara_screenshots OUTPUT-FOLDER   (scripts/screenshots.sh runs it)

#include "Program.h"
#include "WaitInLoop.h"
#include "toolkit/browser/WebBrowser.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <cstdio>

namespace {

constexpr int PageShownTimeoutMs = 30000;

// A surf list in use: entries only, none of them opened.
const QStringList ExampleAddresses = {
        QStringLiteral("https://www.debian.org/"),
        QStringLiteral("https://www.qt.io/"),
        QStringLiteral("https://en.wikipedia.org/wiki/Special:Random"),
        QStringLiteral("https://news.ycombinator.com/"),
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
// until then the pane is one plain colour. Its last frame may follow the
// first: the page is painted once the pane shows the same picture twice
// running.
bool startPagePainted(toolkit::WebBrowser *browser)
{
    QImage shown;
    return waitInLoop(
            [browser, &shown] {
                const QImage now = browser->grab().toImage();
                const bool settled = !uniform(now) && now == shown;
                shown = now;
                return settled;
            },
            PageShownTimeoutMs);
}

// A window on screen, painted, and grabbed into FOLDER/NAME.
void shoot(QWidget *window, const QDir &folder, const char *name)
{
    window->show();
    // No window manager on the virtual display activates it for us.
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window))
        abandonRun(QStringLiteral("%1 is not on screen").arg(QLatin1String(name)));

    const QImage image = window->grab().toImage();
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG"))
        abandonRun(QStringLiteral("cannot write %1").arg(path));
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
        abandonRun(QStringLiteral("cannot make %1").arg(folder.path()));

    return runWithProgram(argc, argv, [&] {
        Program program;
        if (!startPagePainted(program.browser()))
            abandonRun(QStringLiteral("the start page loaded but never showed"));

        program.loadAddresses(ExampleAddresses);
        program.clickRow(1);
        program.showProgress(40);

        shoot(program.mainWindow(), folder, "main-window.png");
        shoot(program.intervalWindow(), folder, "interval-window.png");
        shoot(program.aboutWindow(), folder, "about-window.png");
        return 0;
    });
}
