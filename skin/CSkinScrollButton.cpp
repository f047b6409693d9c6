/*
 * Adds a link and a tooltip, reread on each skin change, to the skinned button and opens the link
 * on click.
 */
#include "skin/CSkinScrollButton.h"

#include "Common/SystemServices.h"

CSkinScrollButton::CSkinScrollButton(const char *section, QWidget *parent, const char *name)
    : CSkinButton(section, parent, name)
{
    // The base constructor's call reached only CSkinButton's version.
    OnSkinChanged();
    connect(this, &QAbstractButton::clicked, this, &CSkinScrollButton::OnButtonClicked);
}

void CSkinScrollButton::OnSkinChanged()
{
    CSkinButton::OnSkinChanged();
    m_link = GetString("url");
    m_toolTip = GetString("tooltip");
    setToolTip(m_toolTip);
}

void CSkinScrollButton::OnButtonClicked()
{
    launchUrl(m_link);
}
