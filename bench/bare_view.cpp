// The reference of every row that compares the program with a bare web
// view: one QWebEngineView of the browser pane's size, in a process of its
// own, showing the same start page and then visiting the same addresses in
// turn on a plain precise timer, with a precise seconds timer beside it and
// nothing else of the program's. Driven as the program is (ChildSide.h).

#include "ChildSide.h"
#include "PaneSize.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    // Like the program, it keeps no compiled shaders between runs, so both
    // compile them at every start; a cache would time the cache instead.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    QApplication application(argc, argv);

    // Asked for its start page before it is shown, as the program does.
    QWebEngineView view;
    ChildSide side(&view, &view);
    view.setUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/index.html")));
    view.resize(PaneSize);
    view.show();

    int intervalMs = 0;
    QStringList addresses;
    qsizetype next = 0;
    QTimer visitTimer;
    QTimer secondsTimer;
    visitTimer.setTimerType(Qt::PreciseTimer);
    secondsTimer.setTimerType(Qt::PreciseTimer);
    QList<qint64> ticks;
    const auto visit = [&] {
        if (!addresses.isEmpty())
            view.setUrl(QUrl(addresses.at(next++ % addresses.size())));
    };
    QObject::connect(&visitTimer, &QTimer::timeout, &view, visit);
    side.watchVisitTimer(&visitTimer);
    QObject::connect(&secondsTimer, &QTimer::timeout, &view, [&] { ticks << monotonicNs(); });

    ChildSide::Commands commands;
    commands.list = [&](int ms, const QStringList &list) {
        intervalMs = ms;
        addresses = list;
        next = 0;
    };
    commands.go = [&] {
        ticks.clear();
        visit();
        visitTimer.start(intervalMs);
        secondsTimer.start(1000);
    };
    commands.stop = [&] {
        visitTimer.stop();
        secondsTimer.stop();
        return ticks;
    };
    side.serve(commands);
    return QApplication::exec();
}
