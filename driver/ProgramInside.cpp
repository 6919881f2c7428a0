/*
 * Gives tests direct access to state of the main window that a user's input does not reach: its
 * timers, the elapsed count, the progress bar, the surf list and the file dialogs' results.
 * Everything goes through Form1 or a global, so the windows must have been built first.
 */
#include "ProgramInside.h"

#include "Controls.h"
#include "Unit1.h"
#include "toolkit/app/ScreenSaver.h"
#include "toolkit/app/Timer.h"
#include "toolkit/surflist/ListBox.h"
#include "toolkit/surflist/SurfList.h"
#include "toolkit/widgets/ProgressBar.h"

#include <QTest>

toolkit::Timer *visitTimer()
{
    return Form1->Timer1;
}

void advanceRotation()
{
    // Emitting the signal by hand runs whatever is connected to it without waiting out the
    // interval.
    emit Form1->Timer1->tick();
}

toolkit::Timer *secondsTimer()
{
    return Form1->Timer2;
}

int &elapsedSeconds()
{
    return ElapsedSeconds;
}

void setProgress(int percent)
{
    progressBar()->setPosition(percent);
}

toolkit::ScreenSaver *screenSaver()
{
    return Form1->findChild<toolkit::ScreenSaver *>();
}

void setSurfList(const QList<QByteArray> &entries)
{
    // Built whole and handed over in one step; no entries leaves the list empty, which
    // ProgramFixture::reset() relies on.
    toolkit::SurfList list;
    for (const QByteArray &entry : entries)
        list.append(entry);
    listBox()->replaceAll(std::move(list));
}

namespace {

// The main window's file dialog of this name.
const toolkit::FileDialog *fileDialog(const QString &dialog)
{
    if (dialog == QLatin1String("SaveDialog1"))
        return &Form1->SaveDialog1;
    if (dialog == QLatin1String("OpenDialog1"))
        return &Form1->OpenDialog1;
    // qFail() records the failure but returns, so callers must still cope with null.
    QTest::qFail(qPrintable(QStringLiteral("no file dialog ") + dialog), __FILE__, __LINE__);
    return nullptr;
}

} // namespace

QString confirmedFileName(const QString &dialog)
{
    const toolkit::FileDialog *found = fileDialog(dialog);
    return found ? found->fileName() : QString();
}

QString initialFolder(const QString &dialog)
{
    const toolkit::FileDialog *found = fileDialog(dialog);
    return found ? found->initialDir() : QString();
}
