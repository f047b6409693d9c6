#pragma once

#include "dialogs/forms/FormWidget.h"
#include "ui_CSoundSetupUI.h"

// The sound form; its six play buttons show the form's own play icon.
class CSoundSetupUI : public FormWidget<Ui::CSoundSetupUIForm>
{
public:
    explicit CSoundSetupUI(QWidget *parent = nullptr);

    // 16 x 16, seven colours on a transparent background.
    static QPixmap playIcon();
};
