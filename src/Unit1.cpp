#include "Unit1.h"

#include "DesignedPosition.h"
#include "Unit2.h"
#include "Unit3.h"
#include "toolkit/app/ErrorReport.h"
#include "toolkit/app/ScreenSaver.h"
#include "toolkit/app/Timer.h"
#include "toolkit/surflist/TextListFile.h"
#include "toolkit/widgets/ClassicLook.h"
#include "toolkit/widgets/Dialogs.h"
#include "toolkit/widgets/Placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using toolkit::connectReported;

TForm1 *Form1 = nullptr;
int ElapsedSeconds = 0;

namespace {

constexpr QSize OuterSize(786, 648);

// The folder of the executable's real path, with its trailing separator.
QString programFolder()
{
    const QString executable
            = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    QString folder = QFileInfo(executable).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString withoutTrailingSeparator(const QString &folder)
{
    return folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}

// Shows a secondary window modeless and active; one already on screen is
// left exactly where it is in the stacking order.
void showModeless(QWidget *window)
{
    if (window->isVisible())
        return;
    window->show();
    window->activateWindow();
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent), Timer1(new toolkit::Timer(35000, this)),
      Timer2(new toolkit::Timer(1000, this)),
      SaveDialog1(toolkit::FileDialog::Kind::Save, QStringLiteral("SaveDialog1"), this),
      OpenDialog1(toolkit::FileDialog::Kind::Open, QStringLiteral("OpenDialog1"), this)
{
    m_screenSaver = new toolkit::ScreenSaver(QStringLiteral("Visiting the surf list"), this);
    ui.setupUi(this);
    toolkit::applyClassicLook(this);
    // The designed size is the outer one, frame included.
    toolkit::Placement::atCorner(this, DesignedPosition, OuterSize);
    // Surf list files, by their customary extension.
    for (toolkit::FileDialog *dialog : {&SaveDialog1, &OpenDialog1})
        dialog->setFilter(QStringLiteral(".cyc (*.cyc)"), QStringLiteral("cyc"));
    ui.Button2->setFocus();

    connectReported(ui.SaveSurflist1, &QAction::triggered, this, &TForm1::SaveSurflist1Click);
    connectReported(ui.LoadSurflist1, &QAction::triggered, this, &TForm1::LoadSurflist1Click);
    connectReported(ui.Exit2, &QAction::triggered, this, &TForm1::Exit2Click);
    connectReported(ui.ChangeInterval1, &QAction::triggered, this, &TForm1::ChangeInterval1Click);
    connectReported(ui.Go1, &QAction::triggered, this, &TForm1::Go1Click);
    connectReported(ui.About1, &QAction::triggered, this, &TForm1::About1Click);

    connectReported(ui.Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connectReported(ui.Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connectReported(ui.Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connectReported(ui.Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connectReported(ui.Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connectReported(ui.Button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    connectReported(Timer1, &toolkit::Timer::tick, this, &TForm1::Timer1Timer);
    connectReported(Timer2, &toolkit::Timer::tick, this, &TForm1::Timer2Timer);
    connectReported(ui.WebBrowser1, &toolkit::WebBrowser::NewWindow2, this,
                    &TForm1::WebBrowser1NewWindow2);

    toolkit::runReported([this] { FormCreate(); });
}

void TForm1::FormCreate()
{
    const QString folder = programFolder();
    QDir::setCurrent(folder);
    SaveDialog1.setInitialDir(withoutTrailingSeparator(folder));
    OpenDialog1.setInitialDir(withoutTrailingSeparator(folder));
    // As a file address, so that a '#', '?' or '%' in the folder's name
    // stays part of the path; VisitUrl reads such an address unchanged.
    ui.WebBrowser1->VisitUrl(QUrl::fromLocalFile(folder + QStringLiteral("index.html"))
                                     .toString(QUrl::FullyEncoded));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Closing the main window ends the program, also while the other windows
    // are on screen.
    event->accept();
    QCoreApplication::exit(0);
}

void TForm1::Exit2Click()
{
    // exit() ends the loop without sending close events to the windows.
    QCoreApplication::exit(0);
}

void TForm1::ChangeInterval1Click()
{
    showModeless(Form2);
}

void TForm1::About1Click()
{
    showModeless(Form3);
}

void TForm1::Button2Click()
{
    const std::optional<QString> url = toolkit::inputQuery(
            QStringLiteral("URL"), QStringLiteral("Please enter the website url"),
            QStringLiteral("http://"), 255, this);
    if (url && url->size() > 3)
        ui.ListBox1->append(url->toLocal8Bit());
}

void TForm1::Button3Click()
{
    ui.ListBox1->deleteSelected();
}

void TForm1::Button5Click()
{
    if (!SaveDialog1.execute())
        return;
    toolkit::writeTextListFile(SaveDialog1.fileName(), ui.ListBox1->items());
}

void TForm1::SaveSurflist1Click()
{
    Button5Click();
}

void TForm1::Button6Click()
{
    if (!OpenDialog1.execute())
        return;
    ui.ListBox1->replaceAll(toolkit::readTextListFile(OpenDialog1.fileName()));
}

void TForm1::LoadSurflist1Click()
{
    Button6Click();
}

void TForm1::Button1Click()
{
    if (ui.ListBox1->count() == 0) {
        toolkit::showMessage(QStringLiteral("No URLs specified!"), this);
        return;
    }
    if (ui.ListBox1->itemIndex() == -1)
        ui.ListBox1->setItemIndex(0);
    // The countdown starts with the visit's navigation, not once its call has
    // returned most of a millisecond later, so every later visit keeps step
    // with this one. Nothing between the two can fail or be seen.
    Timer1->setEnabled(true);
    Timer2->setEnabled(true);
    Visit(ui.ListBox1->itemIndex());
    m_screenSaver->hold();
    ElapsedSeconds = 0;
}

void TForm1::Go1Click()
{
    Button1Click();
}

void TForm1::Button4Click()
{
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
    m_screenSaver->release();
}

void TForm1::Timer1Timer()
{
    const int next = ui.ListBox1->itemIndex() + 1;
    const int index = next < ui.ListBox1->count() ? next : 0;
    // The navigation starts before the list box and the bar change, so that
    // their updates cannot hold up its request. An emptied list is waited
    // out quietly: the first entry added later is visited at the next tick.
    if (ui.ListBox1->count() != 0)
        Visit(index);
    ui.ListBox1->setItemIndex(index);
    ui.ProgressBar1->setPosition(0);
    ElapsedSeconds = 0;
}

void TForm1::Timer2Timer()
{
    ++ElapsedSeconds;
    // Whole-number arithmetic: 29 s of 50 s must give exactly 58.
    const qint64 percent = qint64(ElapsedSeconds) * 1000 * 100 / Timer1->interval();
    ui.ProgressBar1->setPosition(int(percent));
}

void TForm1::WebBrowser1NewWindow2(bool *Cancel)
{
    *Cancel = true;
}

void TForm1::Visit(int index)
{
    ui.WebBrowser1->VisitUrl(QString::fromLocal8Bit(ui.ListBox1->item(index)));
}
