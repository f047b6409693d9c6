#pragma once

#include "skin/CSkinButton.h"

// A link button of the scrolling toolbar: its section's url opens in the web
// browser on click, its tooltip is the button's tooltip.
class CSkinScrollButton : public CSkinButton
{
    Q_OBJECT
public:
    CSkinScrollButton(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    void OnSkinChanged() override;

    QString link() const { return m_link; }

public slots:
    void OnButtonClicked();

private:
    QString m_link;
    QString m_toolTip;
};
