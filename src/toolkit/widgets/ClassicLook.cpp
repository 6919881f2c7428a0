/*
 * Sets one window's font and palette, which Qt hands down to its child widgets.
 */
#include "ClassicLook.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

namespace toolkit {

void applyClassicLook(QWidget *window)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    window->setFont(font);

    // Starting from the current palette keeps its other colour roles.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

} // namespace toolkit
