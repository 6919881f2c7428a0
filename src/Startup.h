#pragma once

#include <functional>

// The program from start to end: the application object and its settings,
// the three windows, the main one shown, and the event loop. Returns the
// event loop's exit code, or 1 when an error escaped start-up (the windows
// could not be built); the error report has shown it by then.
//
// `onWindowsBuilt`, when given, runs once the windows exist and the main
// one has been shown, just before the event loop starts; it may run nested
// event loops. To end the program from there, it calls
// QCoreApplication::exit from a queued call, as the loop has not started
// yet.
int runProgram(int &argc, char **argv, const std::function<void()> &onWindowsBuilt = {});
