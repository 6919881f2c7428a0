#pragma once

namespace toolkit {

// The pane's pages reach the window through Qt Quick. Where OpenGL is itself
// drawn by the CPU (llvmpipe and its kin: a virtual machine, a virtual or
// remote display, a machine without a graphics driver), Qt Quick's own
// software renderer does the same work at a fraction of the cost: emulated
// OpenGL compiles its shaders anew for every page's context, and composes
// the whole window through the emulation at every frame, which at a short
// interval takes most of a core and makes the visits late. Where a graphics
// card draws, Qt's default stays. A renderer chosen through Qt's own
// environment variables is left alone.
//
// To be called once the application object exists and before any window or
// page does.
void chooseSceneGraph();

} // namespace toolkit
