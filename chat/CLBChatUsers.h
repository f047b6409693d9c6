#pragma once

#include "skin/CSkinedObject.h"

#include <QTreeWidget>

class CChatUserItem;

// The participant list of a room window: CChatUserItem rows at the top
// level, one column, on the skin's background_color of its section.
class CLBChatUsers : public QTreeWidget, public CSkinedObject
{
    Q_OBJECT
public:
    CLBChatUsers(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    void ParentResize(QRect &r) override;
    void OnSkinChanged() override;

    // The first row whose key equals the text exactly, or null.
    CChatUserItem *findItem(const QString &key) const;
    CChatUserItem *row(int index) const;
};
