#include "SceneGraph.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

namespace toolkit {
namespace {

bool rendererChosenByUser()
{
    for (const char *variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (qEnvironmentVariableIsSet(variable))
            return true;
    return false;
}

// True when there is no OpenGL to use, or when what answers is a rasteriser
// running on the CPU.
bool openGLRunsOnTheCpu()
{
    // Qt WebEngine has Qt make this context with the application object.
    QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid())
        return true;
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    if (!shared->makeCurrent(&surface))
        return true;
    const auto *name
            = reinterpret_cast<const char *>(shared->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer(name ? name : "");
    shared->doneCurrent();
    for (const char *software : {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader"})
        if (renderer.contains(software))
            return true;
    return false;
}

} // namespace

void chooseSceneGraph()
{
    if (!rendererChosenByUser() && openGLRunsOnTheCpu())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace toolkit
