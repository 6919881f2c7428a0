#include "Unit2.h"

#include "Unit1.h"
#include "toolkit/ClassicLook.h"
#include "toolkit/ErrorReport.h"
#include "toolkit/Timer.h"
#include "toolkit/ToolWindow.h"

#include <QScreen>

using toolkit::connectReported;

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    toolkit::applyClassicLook(this);
    toolkit::makeToolWindow(this);
    // Where the focus goes when the window is first activated.
    ui.TrackBar1->setFocus();

    // Only what the user does to the slider counts, never the value the form
    // sets while it is built: every key, click and drag step is an action,
    // and the end of a drag repeats the position once more.
    connectReported(ui.TrackBar1, &QSlider::actionTriggered, this, &TForm2::TrackBar1Change);
    connectReported(ui.TrackBar1, &QSlider::sliderReleased, this, &TForm2::TrackBar1Change);
    connectReported(ui.Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::showEvent(QShowEvent *event)
{
    // Centred once; afterwards it opens wherever the user left it.
    if (!m_placed) {
        m_placed = true;
        const QRect area = screen()->availableGeometry();
        move(area.center() - rect().center());
    }
    QWidget::showEvent(event);
}

void TForm2::TrackBar1Change()
{
    // The action is announced before the value moves; the slider position
    // already holds where it is going.
    const int seconds = ui.TrackBar1->sliderPosition();
    ui.Edit1->setText(QString::number(seconds) + QStringLiteral(" Seconds"));
    Form1->Timer1->setInterval(unsigned(seconds) * 1000);
}

void TForm2::Button1Click()
{
    hide();
}
