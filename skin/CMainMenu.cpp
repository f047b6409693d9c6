#include "skin/CMainMenu.h"

#include "skin/CSkinButton.h"
#include "skin/SkinColor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace
{
// Marks a menu opened from the keyboard until it shows.
const char *const KeyboardOpened = "tlmKeyboardOpened";
} // namespace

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

void CMainMenu::setAccelerator(CSkinButton *button, Qt::Key key)
{
    if (!button)
        return;
    if (!m_firstAccelerated) {
        // The bar with accelerators is the window's menu bar: F10 and a lone
        // Alt open its first menu.
        m_firstAccelerated = button;
        auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
        connect(f10, &QShortcut::activated, this, [this] { openMenu(m_firstAccelerated); });
        // A lone Alt is seen wherever the keyboard is in the window, and the
        // keys of the bar's open menus (popups of their own) too.
        qApp->installEventFilter(this);
    }
    auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | key), this);
    connect(shortcut, &QShortcut::activated, button, [this, button] { openMenu(button); });
}

void CMainMenu::openMenu(CSkinButton *button)
{
    if (!button || !button->menu() || !button->isEnabled() || !isVisible())
        return;
    // The menu is built as it shows: its first item is chosen once it is.
    QMenu *menu = button->menu();
    menu->setProperty(KeyboardOpened, true);
    button->showMenu();
}

QList<CSkinButton *> CMainMenu::menuButtons() const
{
    QList<CSkinButton *> list;
    QList<QMenu *> menus;
    for (CSkinButton *button : buttons()) {
        if (button->menu() && !menus.contains(button->menu())) {
            menus << button->menu();
            list << button;
        }
    }
    return list;
}

void CMainMenu::openNeighbour(QMenu *open, int step)
{
    const QList<CSkinButton *> list = menuButtons();
    int index = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->menu() == open)
            index = i;
    }
    if (index < 0 || list.size() < 2)
        return;
    QPointer<CSkinButton> next = list.at((index + step + list.size()) % list.size());
    open->hide();
    // The open menu's own loop ends first; the next one opens after it.
    QTimer::singleShot(0, this, [this, next] { openMenu(next); });
}

bool CMainMenu::altAloneOpens(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Alt+F and the like reach the shortcuts, not always the widgets:
        // the Alt that came with them is no lone Alt.
        if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Alt)
            m_altPending = false;
        return false;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        m_altPending = key->key() == Qt::Key_Alt && !(key->modifiers() & ~Qt::AltModifier) && widget
            && widget->window() == window() && window()->isActiveWindow();
        return false;
    }
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Alt || !m_altPending)
            return false;
        m_altPending = false;
        auto *widget = qobject_cast<QWidget *>(watched);
        return widget && widget->window() == window() && window()->isActiveWindow()
            && !QApplication::activePopupWidget();
    }
    case QEvent::MouseButtonPress:
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
        m_altPending = false;
        return false;
    default:
        return false;
    }
}

bool CMainMenu::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::KeyPress && type != QEvent::KeyRelease
        && type != QEvent::ShortcutOverride && type != QEvent::MouseButtonPress
        && type != QEvent::WindowDeactivate && type != QEvent::FocusOut)
        return false;
    auto *menu = qobject_cast<QMenu *>(watched);
    if (menu
        && std::any_of(m_buttons.cbegin(), m_buttons.cend(),
            [menu](const QPointer<CSkinButton> &button) { return button && button->menu() == menu; })) {
        if (type == QEvent::Show && menu->property(KeyboardOpened).toBool()) {
            menu->setProperty(KeyboardOpened, false);
            // As the Down key chooses it: setActiveAction would open the
            // submenu of a first item that has one.
            QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        } else if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Right on an item with a submenu opens that submenu.
            const bool intoSubmenu
                = key == Qt::Key_Right && menu->activeAction() && menu->activeAction()->menu();
            if ((key == Qt::Key_Left || key == Qt::Key_Right) && !intoSubmenu) {
                openNeighbour(menu, key == Qt::Key_Left ? -1 : 1);
                return true;
            }
        }
    }
    if (altAloneOpens(watched, event)) {
        // After the key's own delivery has ended.
        QTimer::singleShot(0, this, [this] { openMenu(m_firstAccelerated); });
        return true;
    }
    return false;
}
