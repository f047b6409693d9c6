#include "skin/CMainMenu.h"

#include "skin/CSkinButton.h"
#include "skin/SkinColor.h"

#include <QHBoxLayout>

CMainMenu::CMainMenu(const char *section, QWidget *parent, const char *name, WFlags f)
    : QWidget(parent)
    , CSkinedObject(section)
    , m_layout(new QHBoxLayout(this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    applyWFlags(this, f);
    m_layout->setContentsMargins(0, 0, 0, 0);
    OnSkinChanged();
    m_layout->setSpacing(0);
}

CSkinButton *CMainMenu::addButton(const char *section)
{
    auto *button = new CSkinButton(section, this);
    m_layout->addWidget(button);
    m_buttons << button;
    connect(button, &CSkinButton::clicked2, this, &CMainMenu::OnMenuClicked);
    adjustSize();
    return button;
}

QList<CSkinButton *> CMainMenu::buttons() const
{
    QList<CSkinButton *> list;
    for (const QPointer<CSkinButton> &button : m_buttons) {
        if (button)
            list << button.data();
    }
    return list;
}

void CMainMenu::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    setSkinBackground(this, skinColor(GetLong("background_color")));
}
