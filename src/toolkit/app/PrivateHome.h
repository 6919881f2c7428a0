#pragma once

#include <QString>

namespace toolkit {

// Gives the process, and with it the browser engine and every process the
// engine starts, the empty folder `folder` as its home folder for the rest
// of the run: the engine's certificate store makes ~/.pki/nssdb at the
// first HTTPS page, found through HOME, and nothing else moves it. To take
// effect it must come before the engine starts. The desktop's base folders for settings, caches and
// state stay the user's own: unset ones are set to where HOME made them point. The certificates the
// user trusts in the engine's store are copied there; when that fails, the home is in use all the
// same and "Cannot open file %s" (the user's store) or "Cannot create file %s" (its copy) is
// raised.
void usePrivateHome(const QString &folder);

// The user's home folder, as it was before usePrivateHome, for what the
// user is shown: the home entry of the file dialogs.
QString userHome();

} // namespace toolkit
