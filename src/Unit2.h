#pragma once

#include "ui_Unit2.h"

#include "toolkit/widgets/ToolWindow.h"

// The interval window: a slider that sets the visit interval in whole
// seconds, in force at once, also while surfing.
class TForm2 final : public toolkit::ToolWindow
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void TrackBar1Change();
    void TrackBar1ValueSet(int value);
    void Button1Click();
    // Where a window of this outer size, frame included, is centred.
    QRect centredOnScreen(const QSize &outer) const;

    Ui::TForm2 ui;
    bool m_placed = false;
    // The position the last slider change ran with.
    int m_changedTo = 0;
};

extern TForm2 *Form2;
