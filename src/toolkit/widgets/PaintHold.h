#pragma once

#include <QObject>

class QWidget;

namespace toolkit {

// Keeps a window from painting for a while. What its widgets mark for
// repainting meanwhile is gathered, and painted in one go when the hold
// ends, each only where it changed. (Disabling the window's updates would
// hold the paint as well, but enabling them again repaints all of it.)
class PaintHold final : public QObject
{
public:
    // The hold lives as long as the window it holds.
    explicit PaintHold(QWidget *window);

    // Holds nest: the window paints once the last hold begun has ended.
    void begin();
    void end();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window = nullptr;
    int m_holds = 0;
    bool m_paintDue = false;
};

} // namespace toolkit
