#pragma once

#include <QPoint>
#include <QWidget>
#include <optional>

namespace toolkit {

// A small fixed-size window with a caption bar and a close button only; the
// close button hides it, as the window is kept for the whole run. Its
// designed size is its client area. Shown again, its frame is where it was
// when it was put away.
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
    // Where its frame was when last put away; none before that.
    std::optional<QPoint> m_frameCorner;
};

} // namespace toolkit
