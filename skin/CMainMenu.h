#pragma once

#include "skin/CSkinButton.h"
#include "skin/CSkinedObject.h"
#include "skin/WindowFlags.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

// A menu bar made of skinned image buttons side by side, in its section's
// background_color. The owner places the bar, connects OnMenuClicked once
// and opens the popup menu of the button it is given.
class CMainMenu : public QWidget, public CSkinedObject
{
    Q_OBJECT
public:
    CMainMenu(const char *section, QWidget *parent = nullptr, const char *name = nullptr, WFlags f = 0);

    // A new button of that section at the end of the bar.
    CSkinButton *addButton(const char *section);
    QList<CSkinButton *> buttons() const;

    void OnSkinChanged() override;

signals:
    void OnMenuClicked(CSkinButton *button);

private:
    QHBoxLayout *m_layout;
    QList<QPointer<CSkinButton>> m_buttons; // children of the bar; not owned here
};
