#pragma once

#include "skin/CSkinedObject.h"

#include <QMenu>

// A popup menu in its section's background_color; the owner inserts the items.
class CSkinPopupMenu : public QMenu, public CSkinedObject
{
    Q_OBJECT
public:
    CSkinPopupMenu(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    void OnSkinChanged() override;
};
