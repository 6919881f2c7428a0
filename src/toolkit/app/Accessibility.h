#pragma once

class QApplication;

namespace toolkit {

// Makes the program readable by a screen reader, and costs nothing while no
// reader is there. Called once the application object exists and before any
// window or the browser engine, from the application's constructor.
//
// - The pages: the browser engine builds a page's accessibility tree only
//   while Qt's accessibility is active, that is while the accessibility
//   bus says an assistive technology is on. On Qt WebEngine 6.4 it does so
//   at all only when QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set before
//   it starts, so it is set here (to "1", which newer releases take as
//   their default) unless the user has set it.
// - A reader turned on while the program runs: Qt 6.4's AT-SPI bridge reads
//   the bus's IsEnabled and ScreenReaderEnabled once, when the bus appears,
//   and never again; there the switch is followed here, so the program's
//   windows and its pages come onto the bus when it goes on and leave it
//   when it goes off. Newer releases follow it themselves. On X11, where
//   the bus's launcher publishes its address on the root window, Qt 6.8
//   and later come onto the bus at the start whatever the switch says, and
//   so the pages' tree is built there; that is Qt's choice, left as it is.
// - Objects of the engine that are no part of what the user sees are kept
//   out of the program's tree: the engine's off-screen rendering windows.
void prepareAccessibility(QApplication *application);

} // namespace toolkit
