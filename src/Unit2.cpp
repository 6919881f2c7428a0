#include "Unit2.h"

#include "Unit1.h"
#include "toolkit/app/ErrorReport.h"
#include "toolkit/app/Timer.h"
#include "toolkit/widgets/ClassicLook.h"
#include "toolkit/widgets/WindowFrame.h"

#include <QScreen>

using toolkit::connectReported;

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent) : toolkit::ToolWindow(parent)
{
    ui.setupUi(this);
    toolkit::applyClassicLook(this);
    fixAtDesignedSize();
    // Where the focus goes when the window is first activated.
    ui.TrackBar1->setFocus();

    // Only what the user does to the slider counts, never the value the form
    // sets while it is built: every key, click and drag step is an action,
    // and the end of a drag repeats the position once more. A screen reader
    // sets the value itself, with no action; so does a key, just after its
    // action, which has run the change already.
    m_changedTo = ui.TrackBar1->value();
    connectReported(ui.TrackBar1, &QSlider::actionTriggered, this, &TForm2::TrackBar1Change);
    connectReported(ui.TrackBar1, &QSlider::sliderReleased, this, &TForm2::TrackBar1Change);
    connectReported(ui.TrackBar1, &QSlider::valueChanged, this, &TForm2::TrackBar1ValueSet);
    connectReported(ui.Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::showEvent(QShowEvent *event)
{
    // Centred once, by what the user sees; afterwards it opens wherever the
    // user left it. The frame is known only once the window manager has
    // framed the window: until then the client area is all there is.
    if (!m_placed) {
        m_placed = true;
        move(centredOnScreen(size()).topLeft());
        toolkit::whenFramed(this, [this](const QMargins &frame) {
            toolkit::setFrameGeometry(this, centredOnScreen(size().grownBy(frame)), frame);
        });
    }
    QWidget::showEvent(event);
}

QRect TForm2::centredOnScreen(const QSize &outer) const
{
    const QRect area = screen()->availableGeometry();
    return QRect(QPoint(area.left() + (area.width() - outer.width()) / 2,
                        area.top() + (area.height() - outer.height()) / 2),
                 outer);
}

void TForm2::TrackBar1Change()
{
    // The action is announced before the value moves; the slider position
    // already holds where it is going.
    const int seconds = ui.TrackBar1->sliderPosition();
    m_changedTo = seconds;
    ui.Edit1->setText(QString::number(seconds) + QStringLiteral(" Seconds"));
    Form1->Timer1->setInterval(unsigned(seconds) * 1000);
}

void TForm2::TrackBar1ValueSet(int value)
{
    if (value != m_changedTo)
        TrackBar1Change();
}

void TForm2::Button1Click()
{
    hide();
}
