#include "Startup.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "toolkit/Application.h"
#include "toolkit/ErrorReport.h"
#include "toolkit/PrivateHome.h"
#include "toolkit/SceneGraph.h"
#include "toolkit/WindowSystem.h"

#include <QIcon>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace {

// Settings that must be made before the application object exists.
void prepareApplication()
{
    toolkit::chooseWindowSystem();
    // Nothing is kept between runs, not even compiled shaders: Qt's and the
    // graphics driver's disk caches would otherwise fill the home folder.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

// Application-wide settings, made before any window exists: the title every
// message box carries, the icon every window shows.
void setUpApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Cyclara"));
    QGuiApplication::setDesktopFileName(QStringLiteral("cyclara"));
    // Qt's own dialogs keep their state in its settings, which stay in the
    // run folder; a desktop's native file dialog keeps a history of recent
    // files in the user's home, which the program cannot stop.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);

    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

// The program's three windows, created in order and reachable through
// Form1, Form2 and Form3 for as long as this object lives.
class ProgramWindows final
{
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

private:
    // What the run keeps, removed at its end: where Qt's own widgets keep
    // their settings (the file dialogs would otherwise leave a history of
    // folders behind) and the home folder the browser engine sees.
    QTemporaryDir m_runFolder;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TForm3> m_form3;
};

ProgramWindows::ProgramWindows()
{
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_runFolder.path());
    // The engine's certificate store creates ~/.pki/nssdb at the first
    // HTTPS page, even one it refuses, and nothing in Qt or the engine's
    // switches moves it: it is found through HOME, read in the program's
    // own process whenever that first page comes. So the whole process
    // gets a home of the run's own from here on, once the display is open
    // (its authorisation may be read from ~/.Xauthority). What the user
    // sees stays as it was: the desktop's folders for settings, caches and
    // state are kept, so themes and input methods are read from where they
    // were, and the program's fonts are read before the switch; the file dialogs start where they
    // did and show the user's own home. Certificates are checked as before, against the system's
    // roots and what the user's own store trusts. The file the engine
    // begins for a download before it asks the program, which it makes in
    // the data folder when it can, goes to the temporary folder instead.
    toolkit::usePrivateHome(m_runFolder.filePath(QStringLiteral("home")));

    m_form1 = std::make_unique<TForm1>();
    Form1 = m_form1.get();
    m_form2 = std::make_unique<TForm2>();
    Form2 = m_form2.get();
    m_form3 = std::make_unique<TForm3>();
    Form3 = m_form3.get();
}

ProgramWindows::~ProgramWindows()
{
    m_form3.reset();
    Form3 = nullptr;
    m_form2.reset();
    Form2 = nullptr;
    m_form1.reset();
    Form1 = nullptr;
}

} // namespace

int runProgram(int &argc, char **argv, const std::function<void()> &onWindowsBuilt)
{
    prepareApplication();
    toolkit::Application application(argc, argv);
    toolkit::chooseSceneGraph();
    setUpApplication();

    // Anything that escapes building the windows or the event loop itself is
    // reported once; the program then ends with a failure status, since it
    // never ran as it should.
    int status = 1;
    std::optional<ProgramWindows> windows;
    toolkit::runReported([&] {
        windows.emplace();
        // The engine has started with the main window's browser pane.
        application.endOnSignals();
        Form1->show();
        if (onWindowsBuilt)
            onWindowsBuilt();
        status = QApplication::exec();
    });
    return status;
}
