#pragma once

#include <QTemporaryDir>
#include <memory>

class TForm1;
class TForm2;
class TForm3;

// Settings that must be made before the application object exists.
void prepareApplication();

// Application-wide settings, made before any window exists: the title every
// message box carries, the icon every window shows.
void setUpApplication();

// The program's three windows, created in order and reachable through
// Form1, Form2 and Form3 for as long as this object lives.
class ProgramWindows final
{
public:
    ProgramWindows();
    ~ProgramWindows();

private:
    // Where Qt's own widgets keep their settings for this run only; the
    // file dialogs would otherwise leave a history of folders behind.
    QTemporaryDir m_settingsFolder;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TForm3> m_form3;
};
