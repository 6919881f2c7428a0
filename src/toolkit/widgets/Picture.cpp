#include "Picture.h"

#include <QFileInfo>
#include <QImage>

namespace toolkit {

Picture::Picture(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Picture::setSource(const QString &fileName)
{
    m_source = fileName;
    // Read as an image: QPixmap::load would keep the picture in Qt's pixmap
    // cache as well, whose flush timer then wakes the program every 30 s
    // for as long as it runs, idle or not.
    QImage picture;
    if (devicePixelRatioF() > 1) {
        const QFileInfo file(fileName);
        const QString sharp = file.path() + QLatin1Char('/') + file.completeBaseName()
                + QStringLiteral("@2x.") + file.suffix();
        if (picture.load(sharp))
            picture.setDevicePixelRatio(2);
    }
    if (picture.isNull())
        picture.load(fileName);
    setPixmap(QPixmap::fromImage(std::move(picture)));
}

} // namespace toolkit
