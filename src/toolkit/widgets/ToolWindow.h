#pragma once

#include <QWidget>

namespace toolkit {

// A small fixed-size window with a caption bar and a close button only; the
// close button hides it, as the window is kept for the whole run. Its
// designed size is its client area; its place is kept by a Placement.
//
// A hidden tool window has no platform window: put away, it gives up the
// one it had once the event that put it away has been delivered, and each
// showing is a new one, placed where the frame was when it was put away.
// A window manager places a window it has mapped before by what the client
// asked when it was new, read against the gravity the client has now, and
// window managers read that differently (shown again, one puts the frame
// where the client was, a title bar lower, another the client where the
// frame was); only a new window is placed alike by all.
class ToolWindow : public QWidget
{
public:
    explicit ToolWindow(QWidget *parent = nullptr);

    void setVisible(bool visible) override;

protected:
    // Keeps the window at the client size it has now: called once the
    // designed layout is set up.
    void fixAtDesignedSize();

private:
    void release();

    // Put away, and its platform window not yet given up.
    bool m_releaseDue = false;
};

} // namespace toolkit
