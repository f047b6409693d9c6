#pragma once

#include <QIcon>

// The window icon of the client's plain dialogs: the icon set's "main"
// image while a profile runs, else the current skin's; empty without either.
QIcon mainWindowIcon();
