#include "chat/CLBChatUsers.h"

#include "chat/CChatUserItem.h"
#include "skin/SkinColor.h"

CLBChatUsers::CLBChatUsers(const char *section, QWidget *parent, const char *name)
    : QTreeWidget(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setFrameShape(QFrame::NoFrame);
    setRootIsDecorated(false);
    OnSkinChanged();
}

void CLBChatUsers::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CLBChatUsers::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    const QColor colour = skinColor(GetLong("background_color"));
    QPalette pal = palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        pal.setColor(group, QPalette::Window, colour);
        pal.setColor(group, QPalette::Base, colour);
    }
    setPalette(pal);
}

CChatUserItem *CLBChatUsers::findItem(const QString &key) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (CChatUserItem *item = row(i); item && item->key() == key)
            return item;
    }
    return nullptr;
}

CChatUserItem *CLBChatUsers::row(int index) const
{
    return static_cast<CChatUserItem *>(topLevelItem(index));
}
