/*
 * Takes the menu's background colour from its skin section, at construction and again whenever
 * OnSkinChanged runs; the inherited margins are reread too.
 */
#include "skin/CSkinPopupMenu.h"

#include "skin/SkinColor.h"

CSkinPopupMenu::CSkinPopupMenu(const char *section, QWidget *parent, const char *name)
    : QMenu(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    OnSkinChanged();
}

void CSkinPopupMenu::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    setSkinBackground(this, skinColor(GetLong("background_color")));
}
