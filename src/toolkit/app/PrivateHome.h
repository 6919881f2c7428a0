#pragma once

#include <QString>

namespace toolkit {

// Gives the process, and with it the browser engine and every process the
// engine starts, the empty folder `folder` as its home folder for the rest
// of the run. The desktop's base folders for settings, caches and state
// stay the user's own: unset ones are set to where HOME made them point.
void usePrivateHome(const QString &folder);

// The user's home folder, as it was before usePrivateHome, for what the
// user is shown: the home entry of the file dialogs.
QString userHome();

} // namespace toolkit
