#pragma once

#include "toolkit/widgets/FileDialog.h"
#include "ui_Unit1.h"

#include <QMainWindow>

namespace toolkit {
class ScreenSaver;
class Timer;
} // namespace toolkit

// Seconds-ticker ticks since the last visit (or since Go).
extern int ElapsedSeconds;

// The main window: the surf list with its buttons, the rotation and its
// progress bar, and the browser pane.
class TForm1 final : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    // The visit timer; the interval window sets its period.
    toolkit::Timer *Timer1 = nullptr;
    // The seconds ticker that drives the progress bar.
    toolkit::Timer *Timer2 = nullptr;

    toolkit::FileDialog SaveDialog1;
    toolkit::FileDialog OpenDialog1;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();

    void Exit2Click();
    void ChangeInterval1Click();
    void About1Click();

    void Button2Click();
    void Button3Click();

    void Button5Click();
    void SaveSurflist1Click();
    void Button6Click();
    void LoadSurflist1Click();

    void Button1Click();
    void Go1Click();
    void Button4Click();
    void Timer1Timer();
    void Timer2Timer();

    void WebBrowser1NewWindow2(bool *Cancel);

    void Visit(int index);

    Ui::TForm1 ui;
    // Keeps the screen from blanking while surfing is on.
    toolkit::ScreenSaver *m_screenSaver = nullptr;
};

extern TForm1 *Form1;
