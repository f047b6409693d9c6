#pragma once

#include "dialogs/forms/FormWidget.h"
#include "ui_CPPBadWordsUI.h"

using CPPBadWordsUI = FormWidget<Ui::CPPBadWordsUIForm>;
