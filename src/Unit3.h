#pragma once

#include "ui_Unit3.h"

#include "toolkit/widgets/ToolWindow.h"

// The about window: product name, version and maker.
class TForm3 final : public toolkit::ToolWindow
{
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

private:
    void Button1Click();

    Ui::TForm3 ui;
};

extern TForm3 *Form3;
