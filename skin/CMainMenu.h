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
//
// The keyboard reaches the menus of its buttons as in any menu bar: Alt and
// a button's letter opens its menu, F10 or a lone Alt opens the first of
// them, Left and Right in an open menu move to the neighbouring one.
class CMainMenu : public QWidget, public CSkinedObject
{
    Q_OBJECT
public:
    CMainMenu(const char *section, QWidget *parent = nullptr, const char *name = nullptr, WFlags f = 0);

    // A new button of that section at the end of the bar.
    CSkinButton *addButton(const char *section);
    QList<CSkinButton *> buttons() const;

    // Alt and the key (the first letter of the word the button's picture
    // shows) opens the button's menu, which is set by then.
    void setAccelerator(CSkinButton *button, Qt::Key key);
    // Opens the button's menu as from the keyboard: its first item active.
    void openMenu(CSkinButton *button);

    void OnSkinChanged() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void OnMenuClicked(CSkinButton *button);

private:
    // The buttons that open a menu of their own, in the bar's order (two
    // buttons sharing a menu count once).
    QList<CSkinButton *> menuButtons() const;
    void openNeighbour(QMenu *open, int step);
    bool altAloneOpens(QObject *watched, QEvent *event);

    QHBoxLayout *m_layout;
    QList<QPointer<CSkinButton>> m_buttons; // children of the bar; not owned here
    QPointer<CSkinButton> m_firstAccelerated;
    // A lone Alt is pressed in the bar's window and not yet let go.
    bool m_altPending = false;
};
