#pragma once

#include <functional>

// Runs a real event loop until `done` holds or the time is up. QTest's own
// waits nap between rounds, which slows the browser's work to a crawl.
bool waitInLoop(const std::function<bool()> &done, int timeoutMs = 10000);

// Runs a real event loop for this long, so that windows map and paint and
// background work settles.
void runEventsFor(int ms);
