#include "PageCover.h"

#include <QEvent>
#include <QPainter>

namespace toolkit {

PageCover::PageCover(QWidget *pane) : QWidget(pane)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Input goes on to the page beneath, which is the page of the visit.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    pane->installEventFilter(this);
}

void PageCover::hold(const QPixmap &picture)
{
    m_picture = picture;
    setGeometry(parentWidget()->rect());
    raise();
    show();
}

void PageCover::lift()
{
    hide();
    m_picture = QPixmap();
}

bool PageCover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void PageCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

} // namespace toolkit
