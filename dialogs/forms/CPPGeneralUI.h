#pragma once

#include "dialogs/forms/FormWidget.h"
#include "ui_CPPGeneralUI.h"

using CPPGeneralUI = FormWidget<Ui::CPPGeneralUIForm>;
