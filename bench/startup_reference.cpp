// The least a program can do to show the start page: one web view of the
// program's pane size, asked for the page before it is shown, as the
// program does.

#include "PaneSize.h"
#include "StartupProbe.h"

int main(int argc, char *argv[])
{
    // Like the program, it keeps no compiled shaders between runs, so both
    // compile them at every start; a cache would time the cache instead.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    QApplication application(argc, argv);
    QWebEngineView view;
    const StartupProbe probe(&view, &view);
    view.setUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/index.html")));
    view.resize(PaneSize);
    view.show();
    return QApplication::exec();
}
