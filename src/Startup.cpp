#include "Startup.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "toolkit/app/Application.h"
#include "toolkit/app/ErrorReport.h"
#include "toolkit/app/PrivateHome.h"
#include "toolkit/app/RunFolder.h"
#include "toolkit/app/WindowSystem.h"
#include "toolkit/browser/BrowserSandbox.h"
#include "toolkit/browser/SceneGraph.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmapCache>
#include <QSettings>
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
    // The style's pixmap cache trims itself on a timer that, on Qt 6.11,
    // wakes the idle program every 10 s until the cache is empty (Qt 6.4
    // stops it at the first tick); the few small pixmaps of these windows
    // are cheaper drawn again.
    QPixmapCache::setCacheLimit(0);

    // Every size the artwork comes in, named by its size in pixels.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString &name : icons.entryList(QDir::Files)) {
        const int size = QFileInfo(name).baseName().toInt();
        icon.addFile(icons.filePath(name), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
}

// A window of the program, reachable through its global reference from its
// creation until it has been destroyed, however its owner ends: a window
// built after it that throws from its constructor leaves no reference to a
// freed window behind.
template <typename Form>
class GlobalWindow final
{
public:
    explicit GlobalWindow(Form *&reference)
        : m_reference(reference), m_window(std::make_unique<Form>())
    {
        m_reference = m_window.get();
    }
    ~GlobalWindow()
    {
        m_window.reset();
        m_reference = nullptr;
    }
    GlobalWindow(const GlobalWindow &) = delete;
    GlobalWindow &operator=(const GlobalWindow &) = delete;

private:
    Form *&m_reference;
    std::unique_ptr<Form> m_window;
};

// The program's three windows, created in order and reachable through
// Form1, Form2 and Form3 for as long as this object lives.
class ProgramWindows final
{
public:
    ProgramWindows();

private:
    // What the run keeps, removed at its end: where Qt's own widgets keep
    // their settings (the file dialogs would otherwise leave a history of
    // folders behind) and the home folder the browser engine sees.
    toolkit::RunFolder m_runFolder;
    // Destroyed in the reverse order, the main window last.
    std::optional<GlobalWindow<TForm1>> m_form1;
    std::optional<GlobalWindow<TForm2>> m_form2;
    std::optional<GlobalWindow<TForm3>> m_form3;
};

ProgramWindows::ProgramWindows()
{
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_runFolder.path());
    // Before the main window starts the browser engine, which reads HOME,
    // and once the display is open, as its authorisation may be read from
    // ~/.Xauthority.
    // A store that cannot be copied is reported, and the run goes on
    // without the certificates the user trusts.
    toolkit::runReported(
            [this] { toolkit::usePrivateHome(m_runFolder.filePath(QStringLiteral("home"))); });

    m_form1.emplace(Form1);
    m_form2.emplace(Form2);
    m_form3.emplace(Form3);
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
        // Before the run folder exists, so that a signal never leaves it.
        application.endOnSignals();
        // Before any window: as root with the sandbox on, the engine would
        // end the process at the first page, with no word of ours.
        toolkit::checkBrowserCanStart();
        windows.emplace();
        // A signal during start-up ends the program before it is shown.
        if (application.endRequested()) {
            status = 0;
            return;
        }
        Form1->show();
        if (onWindowsBuilt)
            onWindowsBuilt();
        status = QApplication::exec();
    });
    // The windows go after this, and with them the browser engine, whose
    // shutdown may hang.
    application.endingBegins();
    return status;
}
