#include "Unit3.h"

#include "DesignedPosition.h"
#include "toolkit/app/ErrorReport.h"
#include "toolkit/widgets/ClassicLook.h"
#include "toolkit/widgets/Placement.h"

#include <algorithm>

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *parent) : toolkit::ToolWindow(parent)
{
    ui.setupUi(this);
    toolkit::applyClassicLook(this);
    ui.Panel1->setAutoFillBackground(true);
    // Labels grow to their text, as the classic self-sizing ones did: the
    // designed widths were measured in a font this system may not have.
    for (QLabel *label : ui.Panel1->findChildren<QLabel *>())
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    fixAtDesignedSize();
    toolkit::Placement::atCorner(this, DesignedPosition);
    ui.Button1->setFocus();

    toolkit::connectReported(ui.Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

void TForm3::Button1Click()
{
    hide();
}
