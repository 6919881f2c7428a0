#include "Controls.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "X11Desktop.h"
#include "toolkit/browser/WebBrowser.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/widgets/ProgressBar.h"

#include <QPushButton>
#include <QWindow>

QWidget *programWindow(const QString &name)
{
    if (name == QLatin1String("Form1"))
        return Form1;
    if (name == QLatin1String("Form2"))
        return Form2;
    if (name == QLatin1String("Form3"))
        return Form3;
    QTest::qFail(qPrintable(QStringLiteral("no window ") + name), __FILE__, __LINE__);
    return missingControl<QWidget>();
}

QRect frameOnScreen(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    if (!handle)
        return window->frameGeometry();
    X11Desktop *desktop = programDesktop();
    if (const std::optional<QRect> frame
        = desktop ? desktop->frameGeometry(handle->winId()) : std::nullopt) {
        // The display's pixels, in the program's own units.
        const qreal ratio = handle->devicePixelRatio();
        return QRect(qRound(frame->x() / ratio), qRound(frame->y() / ratio),
                     qRound(frame->width() / ratio), qRound(frame->height() / ratio));
    }
    return handle->frameGeometry();
}

toolkit::ListBox *listBox()
{
    return control<toolkit::ListBox>(Form1, "ListBox1");
}

toolkit::WebBrowser *browser()
{
    return control<toolkit::WebBrowser>(Form1, "WebBrowser1");
}

toolkit::ProgressBar *progressBar()
{
    return control<toolkit::ProgressBar>(Form1, "ProgressBar1");
}

QPushButton *button(const char *name)
{
    return control<QPushButton>(Form1, name);
}
