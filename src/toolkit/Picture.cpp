#include "Picture.h"

#include <QFileInfo>

namespace toolkit {

Picture::Picture(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Picture::setSource(const QString &fileName)
{
    m_source = fileName;
    QPixmap picture;
    if (devicePixelRatioF() > 1) {
        const QFileInfo file(fileName);
        const QString sharp = file.path() + QLatin1Char('/') + file.completeBaseName()
                + QStringLiteral("@2x.") + file.suffix();
        if (picture.load(sharp))
            picture.setDevicePixelRatio(2);
    }
    if (picture.isNull())
        picture.load(fileName);
    setPixmap(picture);
}

} // namespace toolkit
