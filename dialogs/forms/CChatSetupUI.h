#pragma once

#include "dialogs/forms/FormWidget.h"
#include "ui_CChatSetupUI.h"

using CChatSetupUI = FormWidget<Ui::CChatSetupUIForm>;
