// The long run's reference: one bare web view of the browser pane's size
// showing the same start page, then visiting the same addresses in turn
// on a plain precise timer, with nothing else of the program's.

#include "LongRunControl.h"
#include "PaneSize.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    // Like the program, it keeps no compiled shaders between runs.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    QApplication application(argc, argv);
    const int intervalMs = LongRunControl::intervalMs(QCoreApplication::arguments());
    const QStringList addresses = LongRunControl::addresses(QCoreApplication::arguments());

    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view](bool ok) {
        if (ok)
            LongRunControl::ready();
        QObject::disconnect(&view, &QWebEngineView::loadFinished, nullptr, nullptr);
    });
    view.setUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/index.html")));
    view.resize(PaneSize);
    view.show();

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    qsizetype next = 0;
    const auto visit = [&] {
        view.setUrl(QUrl(addresses.at(next)));
        next = (next + 1) % addresses.size();
    };
    QObject::connect(&timer, &QTimer::timeout, &view, visit);
    const LongRunControl control(
            [&] {
                visit();
                timer.start(intervalMs);
            },
            [&] {
                timer.stop();
                QCoreApplication::quit();
            });
    return QApplication::exec();
}
