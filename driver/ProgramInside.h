#pragma once

#include <QByteArray>
#include <QList>

class QString;

namespace toolkit {
class ScreenSaver;
class Timer;
} // namespace toolkit

// The program's parts that no window shows and a test must still set or
// read: the driver reaches inside the program here, and nowhere else.

// The timer that visits the next entry at every interval.
toolkit::Timer *visitTimer();
// Visits the next entry now, as the visit timer's tick does: a test that has
// seen what a visit was for goes on without waiting out the interval. The
// timer's own countdown runs on untouched.
void advanceRotation();
// The timer that counts the interval's seconds on the progress bar.
toolkit::Timer *secondsTimer();
// The seconds counted since the last visit, which a test may set.
int &elapsedSeconds();
// The progress bar at this position, as surfing leaves it part-way through
// an interval, without visiting anything.
void setProgress(int percent);
// What keeps the screen from blanking while the program surfs.
toolkit::ScreenSaver *screenSaver();

// Puts these entries in the surf list at once, as no user can: for the lists
// no user's way makes, such as entries the Add prompt refuses, a million of
// them, or a list that a test of Load or Save must not make with Load.
void setSurfList(const QList<QByteArray> &entries);
// The file the Save or the Load dialog ("SaveDialog1", "OpenDialog1") last
// had confirmed, which the program keeps for the dialog's next showing.
QString confirmedFileName(const QString &dialog);
// The folder the Save or the Load dialog opens in at its next showing.
QString initialFolder(const QString &dialog);
