#include "ProgramInside.h"

#include "Unit1.h"
#include "toolkit/app/ScreenSaver.h"

toolkit::Timer *visitTimer()
{
    return Form1->Timer1;
}

toolkit::Timer *secondsTimer()
{
    return Form1->Timer2;
}

int &elapsedSeconds()
{
    return ElapsedSeconds;
}

toolkit::ScreenSaver *screenSaver()
{
    return Form1->findChild<toolkit::ScreenSaver *>();
}
