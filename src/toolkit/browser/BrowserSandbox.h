#pragma once

#include <QProcessEnvironment>
#include <QStringList>

namespace toolkit {

// Chromium refuses to start as the root user while its sandbox is on, and
// ends the process with a line of its own on standard error. This says so
// first, in the program's words, while the error can still be reported.
// Throws Error when the process runs as root (effective user id 0) and the
// sandbox is on for it.
void checkBrowserCanStart();

// Whether Qt WebEngine turns its sandbox off for a process with these
// arguments and this environment. QTWEBENGINE_DISABLE_SANDBOX, set to
// anything, turns it off. Otherwise Chromium reads --no-sandbox from
// QTWEBENGINE_CHROMIUM_FLAGS when that is set at all (the command line is
// then ignored), or else from the arguments after --webEngineArgs.
bool browserSandboxIsOff(const QStringList &arguments, const QProcessEnvironment &environment);

} // namespace toolkit
