#include "Startup.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>

void prepareApplication()
{
    // Nothing is kept between runs, not even compiled shaders: Qt's and the
    // graphics driver's disk caches would otherwise fill the home folder.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

void setUpApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Cyclara"));
    QGuiApplication::setDesktopFileName(QStringLiteral("cyclara"));

    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

ProgramWindows::ProgramWindows()
{
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_settingsFolder.path());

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
