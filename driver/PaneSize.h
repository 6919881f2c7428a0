#pragma once

#include <QSize>

// The browser pane's designed size. A bare web view that stands in for the
// pane, as the benchmarks' references and a suite's own pane do, has it too.
inline constexpr QSize PaneSize(617, 174);
