#include "ProgramInside.h"

#include "Unit1.h"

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
