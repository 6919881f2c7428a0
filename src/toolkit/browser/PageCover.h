#pragma once

#include <QPixmap>
#include <QWidget>

namespace toolkit {

// A picture of the page that was shown, held over the browser pane while the
// next page has not drawn yet: a page new to the pane starts out empty.
class PageCover final : public QWidget
{
public:
    // Hidden until it holds a picture; it covers the whole of its parent.
    explicit PageCover(QWidget *pane);

    // Shows the picture over everything else in the pane.
    void hold(const QPixmap &picture);
    void lift();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

} // namespace toolkit
