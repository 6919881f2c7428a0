#pragma once

namespace toolkit {
class ScreenSaver;
class Timer;
} // namespace toolkit

// The program's parts that no window shows and a test must still set or
// read: the driver reaches inside the program here, and nowhere else.

// The timer that visits the next entry at every interval.
toolkit::Timer *visitTimer();
// The timer that counts the interval's seconds on the progress bar.
toolkit::Timer *secondsTimer();
// The seconds counted since the last visit, which a test may set.
int &elapsedSeconds();
// What keeps the screen from blanking while the program surfs.
toolkit::ScreenSaver *screenSaver();
