#include "PaintHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace toolkit {

PaintHold::PaintHold(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

void PaintHold::begin()
{
    ++m_holds;
}

void PaintHold::end()
{
    if (--m_holds > 0)
        return;
    // Qt asks a window to paint with one request for everything marked since
    // its last paint, and asks no more until that one has been handled. The
    // request held back is made again, as Qt would have made it.
    if (std::exchange(m_paintDue, false))
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
}

bool PaintHold::eventFilter(QObject *watched, QEvent *event)
{
    if (m_holds > 0 && watched == m_window && event->type() == QEvent::UpdateRequest) {
        m_paintDue = true;
        return true;
    }
    return false;
}

} // namespace toolkit
