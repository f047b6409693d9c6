/*
 * Runs the client's main window: menus, network buttons, contact list, web search, banner and tray
 * icon. What the user chooses leaves as signals; the window itself signs nothing in or out.
 * Reports come back through OnAgentStateChanged, statusUpdate, localUpdate and updateReadNext,
 * which store the state that the buttons, caption, status light and tray icon are drawn from. The
 * main menus are emptied and refilled at each opening, and an item's number leads to the handler
 * that acts on it. The tray icon has room for one animation at a time, run by startTrayAnimation
 * and trayAnimate.
 */
#include "mainwindow/CMainWindow.h"

#include "Common/CIconStrip.h"
#include "Common/Options.h"
#include "Common/ProfileFolders.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"
#include "mainwindow/CSearchEdit.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "platform/ui/SystemTray.h"
#include "platform/ui/WindowSystem.h"
#include "skin/BtnScrollView.h"
#include "skin/CAvatarWindow.h"
#include "skin/CMainMenu.h"
#include "skin/CSkinBase.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinPopupMenu.h"
#include "skin/CurrentSkin.h"
#include "skin/Dialogs.h"
#include "skin/StatusMenu.h"
#include "widgets/AboutDlg.h"
#include "widgets/CBannerLoader.h"
#include "widgets/CBannerWindow.h"
#include "widgets/CTrayIcon.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace
{

// A customized frame without border, with system menu, minimize and maximize.
constexpr WFlags FrameFlags
    = WFlag::Customize | WFlag::SysMenu | WFlag::Minimize | WFlag::Maximize | WFlag::NoBorder;
const char *const MenuSection = "popup_menu";

QIcon statusIcon(int status)
{
    return QIcon(QPixmap::fromImage(statusImage(status)));
}

// Empties the menu from its first item on; the items and submenus it made at
// its last opening go with it, or every opening would keep them until the
// window closes.
void ClearPopupMenu(QMenu *menu)
{
    // The loop walks a copy of the action list, because removeAction changes the menu's own list.
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        menu->removeAction(item);
        // The entry of a submenu belongs to that submenu, not to this menu, so it is only taken
        // out here. This also spares the status menu, which the tray menu borrows: it is a child
        // of the window and is not found among the direct children below.
        if (item->parent() == menu)
            delete item;
    }
    const QList<QMenu *> submenus = menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(submenus);
}

} // namespace

// Builds the children in an order that later steps lean on: the menus before the buttons that open
// them, the network buttons before changeState is called for them, and the banner window last of
// all children that layOutChildren places.
CMainWindow::CMainWindow(const char *section, bool alwaysOnTop, QWidget *parent, const char *name)
    : CSizableWindow(
        section, parent, name, false, FrameFlags | (alwaysOnTop ? WFlags(WFlag::StaysOnTop) : WFlags(0)))
    , m_connectStep(JabUpdate::NotConnectedStep)
{
    setWindowIcon(statusIcon(0));

    m_toolbar = new CBtnScrollView("main_tollbar", this);
    m_toolbar->setGeometry(10, 26, 42, 340);

    m_menuBar = new CMainMenu("main_window_menu", this);
    m_menuBar->setGeometry(58, 30, 178, 20);
    m_statusMenu = newMenu("statusMenu", this);
    m_fileMenu = newMenu("fileMenu", this);
    m_editMenu = newMenu("editMenu", this);
    m_viewMenu = newMenu("viewMenu", this);
    m_helpMenu = newMenu("helpMenu", this);
    m_systemButton = addMenuButton("main_menu_system_button", m_statusMenu);
    addMenuButton("main_menu_system_arrow", m_statusMenu);
    // The letters of the words on the menu pictures, as in any menu bar.
    m_menuBar->setAccelerator(addMenuButton("main_menu_file_button", m_fileMenu), Qt::Key_F);
    m_menuBar->setAccelerator(addMenuButton("main_menu_edit_button", m_editMenu), Qt::Key_E);
    m_menuBar->setAccelerator(addMenuButton("main_menu_view_button", m_viewMenu), Qt::Key_V);
    m_menuBar->setAccelerator(addMenuButton("main_menu_help_button", m_helpMenu), Qt::Key_H);
    // The menus are filled when they are about to show, not here, so their items follow the
    // selection, the profiles and the network buttons as they are at that moment.
    connect(m_statusMenu, &QMenu::aboutToShow, this, &CMainWindow::buildStatusMenu);
    connect(m_fileMenu, &QMenu::aboutToShow, this, &CMainWindow::OnBuildFileMenu);
    connect(m_editMenu, &QMenu::aboutToShow, this, &CMainWindow::OnBuildEditMenu);
    connect(m_viewMenu, &QMenu::aboutToShow, this, &CMainWindow::OnBuildViewMenu);
    connect(m_helpMenu, &QMenu::aboutToShow, this, &CMainWindow::OnBuildHelpMenu);

    m_messengerBar = new CMainMenu("main_window_messenger_menu", this);
    m_messengerBar->setGeometry(58, 51, 179, 16);
    m_allNetworksButton = m_messengerBar->addButton("main_msgr_menu_all");
    // An entry ties the name used in signals and state reports to the word shown in tooltips and
    // to the button. The buttons stand on the bar in this order, after the one for all networks;
    // menu numbers go by the order in networkAt instead.
    m_networks = {
        { QStringLiteral("msn"), QStringLiteral("MSN"), m_messengerBar->addButton("main_msgr_menu_msn") },
        { QStringLiteral("icq"), QStringLiteral("ICQ"), m_messengerBar->addButton("main_msgr_menu_icq") },
        { QStringLiteral("yahoo"), QStringLiteral("Yahoo"),
            m_messengerBar->addButton("main_msgr_menu_yahoo") },
        { QStringLiteral("aol"), QStringLiteral("AOL"), m_messengerBar->addButton("main_msgr_menu_aol") },
    };
    for (CSkinButton *button : networkButtons()) {
        button->setCheckable(true);
        button->setChecked(false);
        // Only the button for all networks can be used at first. The others wait for state 3 in
        // changeState.
        button->setEnabled(button == m_allNetworksButton);
    }
    connect(m_messengerBar, &CMainMenu::OnMenuClicked, this, &CMainWindow::OnMsgrMenuClicked);

    m_contactView = new ContactView("contact_list", this);
    m_contactView->setGeometry(59, 75, 176, 162);

    m_addContactButton = new CSkinButton("add_contact", this);
    m_addContactButton->move(58, 245);
    m_searchUsersButton = new CSkinButton("search_users", this);
    m_searchUsersButton->move(134, 245);
    m_photo = new CAvatarWindow("photo", this);
    m_photo->move(70, 307);
    m_searchEdit = new CSearchEdit("edit_control", this);
    m_searchEdit->setGeometry(64, 277, 162, 17);
    m_searchButton = new CSkinButton("search_button", this);
    m_searchButton->move(140, 301);
    m_bannerWindow = new CBannerWindow("banner", this);
    m_bannerWindow->setGeometry(140, 328, 88, 31);

    decorateButton(0);
    updateCaption();

    connect(m_addContactButton, &QAbstractButton::clicked, this, &CMainWindow::addUser);
    connect(m_searchUsersButton, &QAbstractButton::clicked, this, &CMainWindow::OnSearchUsers);
    connect(m_searchEdit, &QLineEdit::returnPressed, this, &CMainWindow::OnSearchBtnClicked);
    connect(m_searchButton, &QAbstractButton::clicked, this, &CMainWindow::OnSearchBtnClicked);
    m_searchEdit->setToolTip(tr("Search for websites..."));
    m_searchButton->setToolTip(tr("Search for websites..."));
    m_photo->OnSkinChanged();
    m_bannerWindow->OnSkinChanged();

    OnSkinChanged();
    // State 4 takes the default branch of changeState: the button stays disabled and gets the
    // tooltip of a network that is not set up.
    for (const Network &entry : std::as_const(m_networks))
        changeState(entry.name, 4);
    m_bannerRotation = std::make_unique<CBannerRotation>(
        m_bannerWindow, this, [this] { SetNextBanner(); }, [this] { SetNextBanners(); });
    // Started only after m_bannerRotation is assigned, because SetBanners passes an arriving set
    // to that member. The window goes along as the user pointer and comes back in
    // NotifyGetBannerInfo.
    m_bannerRotation->start(&CMainWindow::NotifyGetBannerInfo, this);
    connect(m_contactView, &ContactView::aContentsResized, this, &CMainWindow::OnCVContentsResized);
    // The keyboard starts in the contact list.
    m_contactView->setFocus();
}

CMainWindow::~CMainWindow()
{
    // The animation stops while the tray icon still exists, because stopping puts the still status
    // picture back on it.
    startTrayAnimation(nullptr);
    delete m_trayIcon;
    delete m_trayMenu;
    // The loader's downloads may still call back; they die with it first.
    m_bannerRotation.reset();
}

CSkinPopupMenu *CMainWindow::newMenu(const char *objectName, QWidget *parent)
{
    return new CSkinPopupMenu(MenuSection, parent, objectName);
}

// Puts a button on the menu bar and ties it to its menu. The button is returned so that the
// constructor can give it an accelerator or keep it for decorateButton.
CSkinButton *CMainWindow::addMenuButton(const char *section, QMenu *menu)
{
    CSkinButton *button = m_menuBar->addButton(section);
    button->setMenu(menu);
    // The menu opens at the press, without the toolkit's hold delay.
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

// The button for all networks comes first, then the networks in the order of m_networks.
QList<CSkinButton *> CMainWindow::networkButtons() const
{
    QList<CSkinButton *> buttons { m_allNetworksButton };
    for (const Network &entry : m_networks)
        buttons << entry.button;
    return buttons;
}

// Finds a network by its exact lower-case name, such as "aol"; null for an unknown one. The
// pointer leads into m_networks, so it must not be kept across a change of that list.
CMainWindow::Network *CMainWindow::network(const QString &name)
{
    for (Network &entry : m_networks) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

CSkinButton *CMainWindow::networkButton(const QString &name) const
{
    // The cast only lets this const method share the search above; nothing is changed through it.
    Network *entry = const_cast<CMainWindow *>(this)->network(name);
    return entry ? entry->button : nullptr;
}

CMainWindow::Network *CMainWindow::networkAt(int index)
{
    // This is the order of the Sign In and Sign Out items, and it must match networkItems in
    // OnBuildFileMenu. It differs from the NativeNetwork numbers: index 1 is "aol" here but "msn"
    // there. All four names have an entry in m_networks, so callers that pass 0 to 3 use the
    // result without a null test.
    static const char *const order[] = { "icq", "aol", "msn", "yahoo" };
    if (index < 0 || index >= 4)
        return nullptr;
    return network(QLatin1String(order[index]));
}

// ---- Search, picture, caption, closing -------------------------------------

void CMainWindow::OnSearchBtnClicked()
{
    emit aSearch(m_searchEdit->text());
    m_searchEdit->clear();
}

void CMainWindow::OnSearchUsers()
{
    // The receiver gets the address of m_pendingSearchId along with the host, not a copy of its
    // value.
    emit signalSearch(Endpoints::directoryHost(), &m_pendingSearchId);
}

void CMainWindow::OnAvatarChanged(const QByteArray &picture)
{
    m_photo->setAvatar(picture);
}

void CMainWindow::setOnline(bool online)
{
    m_online = online;
}

// Composes the title from the waiting events and the own address, so it has to run after either
// changes. With two events waiting and no address known yet the title is "* TL". An unchanged
// title is not set again.
void CMainWindow::updateCaption()
{
    QString caption = m_pendingEvents > 0 ? QStringLiteral("* ") : QString();
    caption += m_ownJid.isEmpty() ? QStringLiteral("TL") : displayName(m_ownJid, QString());
    if (caption != windowTitle())
        setWindowTitle(caption);
}

void CMainWindow::OnSkinChanged()
{
    CSizableWindow::OnSkinChanged();
    // The skin names the frame; the caption is the account's.
    updateCaption();
}

void CMainWindow::showAboutBox(QWidget *parent)
{
    AboutDlg::showAboutBox(parent);
}

void CMainWindow::setStaysOnTop(bool on)
{
    // The position is read before the flags change and put back afterwards, since the window made
    // anew need not appear in the same place.
    const QPoint at = pos();
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // The toolkit makes the window anew for new flags, hidden.
    setWindowFlags(flags);
    move(at);
    // The new window gets the skin again before it is shown.
    OnSkinChanged();
    show();
}

void CMainWindow::tryCloseProgram()
{
    emit closeProgram();
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
    if (m_trayIcon) {
        // The tray icon brings the window back.
        hide();
        event->ignore();
        return;
    }
    // The controller ends the program, or keeps it when the user answers No
    // to its question; then the window stays, since no icon would bring a
    // hidden one back.
    event->ignore();
    emit closeProgram();
}

void CMainWindow::reject()
{
    // Escape hides the window only where the tray icon can bring it back;
    // a stray key never ends the profile.
    if (m_trayIcon)
        hide();
}

// ---- Layout and painting -------------------------------------------------

void CMainWindow::resizeEvent(QResizeEvent *event)
{
    CSizableWindow::resizeEvent(event);
    layOutChildren();
}

// Places the children for the current window size. Each child's ParentResize receives the window's
// rectangle and leaves in it the place the child is to take; only the contact list, the search
// line and the toolbar also take their size from it.
void CMainWindow::layOutChildren()
{
    // Resize events can arrive while the constructor is still making children. The banner window
    // is the last of those placed here, so once it exists the others do too.
    if (!m_bannerWindow)
        return;
    const QRect window(0, 0, width(), height());
    const auto place = [&window](auto *child, bool resizeToo) {
        QRect r = window;
        child->ParentResize(r);
        child->move(r.topLeft());
        if (resizeToo)
            child->resize(r.size());
        return r;
    };
    place(m_contactView, true);
    place(m_searchEdit, true);
    place(m_addContactButton, false);
    place(m_searchUsersButton, false);
    place(m_searchButton, false);
    place(m_bannerWindow, false);
    place(m_photo, false);
    const QRect rail = place(m_toolbar, false);
    // The toolbar is made one pixel narrower than the place it was given.
    m_toolbar->resize(rail.width() - 1, rail.height());
    // Measured once, at the first layout: the height of everything around the contact list. A
    // window of 400 with a list of 162 gives 238, which OnCVContentsResized adds to the height of
    // the list's contents.
    if (m_frameHeight < 0)
        m_frameHeight = height() - m_contactView->height();
}

// Fits the window's height to the contact list when the auto-sizing option is on. It does nothing
// before the first layout has measured the surroundings, or while isResizing reports a resize
// under way, so that it does not work against it.
void CMainWindow::OnCVContentsResized(int, int contentsHeight)
{
    if (!Options::global().bAutoSizingMW || m_frameHeight < 0 || isResizing())
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const int screenHeight = screen->geometry().height();
    // With surroundings of 238, contents of 300 ask for a window of 538. The screen's height is
    // the upper limit; beyond it the list has less room than its contents.
    const int wanted = qMin(contentsHeight + m_frameHeight, screenHeight);
    if (wanted == height())
        return;
    // A window that would reach below the screen is moved up first. On a screen of 1080, a window
    // at 700 that wants 500 would end at 1200, so it moves to 580. Because the wanted height never
    // exceeds the screen's, the new top is never negative.
    if (y() + wanted > screenHeight)
        move(x(), screenHeight - wanted);
    resize(width(), wanted);
}

void CMainWindow::paintEvent(QPaintEvent *event)
{
    // The frame is painted first, so the star lies on top of it. A skin without a star picture
    // leaves the frame as it is.
    CSizableWindow::paintEvent(event);
    if (!starShown || !currentSkin())
        return;
    QImage star;
    if (currentSkin()->GetImage(star, "icons", "star")) {
        QPainter p(this);
        p.drawImage(StarPosition, star);
    }
}

// ---- Status menu ---------------------------------------------------------

namespace
{

// Adds an item whose click calls the given method of the window with the item's number. The number
// is captured by value, so the call does not depend on locals of the building method. The window
// is the connection's context, so the connection ends with the window.
template <typename Slot>
QAction *addItem(QMenu *menu, const QString &text, int id, CMainWindow *window, Slot slot)
{
    QAction *action = menu->addAction(text);
    action->setData(id);
    QObject::connect(action, &QAction::triggered, window, [window, slot, id] { (window->*slot)(id); });
    return action;
}

} // namespace

// Online and offline are plain items, numbered 1000 and 0. Statuses 2 to 4 each open a submenu
// whose texts and numbers come from statusSubmenuItems; askStatusMenuChoice later turns a number
// back into a status and a comment.
void CMainWindow::buildStatusMenu()
{
    ClearPopupMenu(m_statusMenu);
    const auto item = [this](QMenu *menu, const QString &text, int id) {
        return addItem(menu, text, id, this, &CMainWindow::activatedStatusMenu);
    };
    item(m_statusMenu, statusText(1), 1000)->setIcon(statusIcon(1));
    for (int status = 2; status <= 4; ++status) {
        // The submenu is made a child of the status menu, which is how ClearPopupMenu finds and
        // deletes it at the next opening.
        CSkinPopupMenu *submenu = newMenu(nullptr, m_statusMenu);
        submenu->setTitle(statusText(status));
        submenu->setIcon(statusIcon(status));
        for (const auto &[text, id] : statusSubmenuItems(status, statusComments))
            item(submenu, text, id);
        m_statusMenu->addMenu(submenu);
    }
    m_statusMenu->addSeparator();
    item(m_statusMenu, statusText(0), 0)->setIcon(statusIcon(0));
}

// Without a choice nothing is sent. The shown status does not change here either; it follows when
// localUpdate and decorateButton are called.
void CMainWindow::activatedStatusMenu(int id)
{
    if (const auto choice = askStatusMenuChoice(this, id, statusComments))
        emit statusChanged(choice->status, choice->comment);
}

// ---- File, Edit, View and Help menus -------------------------------------

void CMainWindow::OnBuildFileMenu()
{
    ClearPopupMenu(m_fileMenu);
    const auto item = [this](QMenu *menu, const QString &text, int id) {
        return addItem(menu, text, id, this, &CMainWindow::OnActivatedFileMenu);
    };
    static const char *const networkItems[] = { "&ICQ", "&AIM", "&MSN", "&Yahoo" };
    // Both submenus list the networks by the networkAt index, numbered upwards from their base, so
    // the third Sign In item is MenuSignIn + 2, for "msn". An item can be chosen only while the
    // network's button is enabled.
    for (const int base : { int(MenuSignIn), int(MenuSignOut) }) {
        CSkinPopupMenu *submenu = newMenu(nullptr, m_fileMenu);
        submenu->setTitle(base == MenuSignIn ? QStringLiteral("Sign &In") : QStringLiteral("Sign &Out"));
        for (int i = 0; i < 4; ++i) {
            const Network *entry = networkAt(i);
            item(submenu, QLatin1String(networkItems[i]), base + i)->setEnabled(entry->button->isEnabled());
        }
        m_fileMenu->addMenu(submenu);
    }
    CSkinPopupMenu *users = newMenu(nullptr, m_fileMenu);
    users->setTitle(QStringLiteral("&Change User"));
    item(users, QStringLiteral("&Main Logon Screen"), MenuLogonScreen);
    users->addSeparator();
    // The list is kept in a member because an item's number holds only the position in it: the
    // item MenuFirstProfile + 2 means m_profiles.at(2) when it is clicked. Profiles whose number
    // would reach MenuProfileEnd are left out, since OnActivatedFileMenu would not take them for
    // profiles.
    m_profiles = listProfiles();
    for (int i = 0; i < m_profiles.size() && MenuFirstProfile + i < MenuProfileEnd; ++i)
        item(users, menuItemText(m_profiles.at(i)), MenuFirstProfile + i);
    m_fileMenu->addMenu(users);
    m_fileMenu->addSeparator();
    item(m_fileMenu, tr("E&xit"), MenuExit);
}

// Sorts the number into its range: four for signing in, four for signing out, the single items,
// and the profiles. An empty name in changeProfile stands for the logon screen.
void CMainWindow::OnActivatedFileMenu(int id)
{
    if (id >= MenuSignIn && id < MenuSignIn + 4) {
        Network *entry = networkAt(id - MenuSignIn);
        // Offline, a network cannot be signed in to.
        if (m_ownStatus == MSTATUS::Offline)
            entry->button->setChecked(false);
        else if (entry->button->isEnabled())
            emit actionAgentSetStatus(entry->name, 1);
        return;
    }
    if (id >= MenuSignOut && id < MenuSignOut + 4) {
        // Unlike signing in, signing out does not look at the own status; an enabled button is
        // enough.
        Network *entry = networkAt(id - MenuSignOut);
        if (entry->button->isEnabled())
            emit actionAgentSetStatus(entry->name, 0);
        return;
    }
    if (id == MenuLogonScreen) {
        emit changeProfile(QString());
    } else if (id == MenuExit) {
        tryCloseProgram();
    } else if (id >= MenuFirstProfile && id < MenuProfileEnd) {
        const int index = id - MenuFirstProfile;
        // The bounds test lets a number without a profile pass without effect.
        if (index < m_profiles.size())
            emit changeProfile(m_profiles.at(index));
    }
}

void CMainWindow::OnBuildEditMenu()
{
    ClearPopupMenu(m_editMenu);
    const auto item = [this](QMenu *menu, const QString &text, int id) {
        return addItem(menu, text, id, this, &CMainWindow::OnActivatedEditMenu);
    };
    // The item reflects the selection at the moment the menu opens; OnActivatedEditMenu asks for
    // the selection again before it opens a chat.
    item(m_editMenu, QStringLiteral("Send a &message"), MenuSendMessage)
        ->setEnabled(m_contactView->selectedContact() != nullptr);
    CSkinPopupMenu *rooms = newMenu(nullptr, m_editMenu);
    rooms->setTitle(QStringLiteral("&Group Chat"));
    item(rooms, QStringLiteral("&Create Chat Room"), MenuCreateRoom);
    item(rooms, QStringLiteral("&Join Chat Room"), MenuJoinRoom);
    item(rooms, QStringLiteral("&Get List of Chat Rooms"), MenuListRooms);
    m_editMenu->addMenu(rooms);
    item(m_editMenu, QStringLiteral("&Search users"), MenuSearchUsers);
    item(m_editMenu, QStringLiteral("&Invite a Friend"), MenuInviteFriend);
    item(m_editMenu, QStringLiteral("&Multiple Send"), MenuMultipleSend);
}

void CMainWindow::OnActivatedEditMenu(int id)
{
    switch (id) {
    case MenuSendMessage:
        if (m_contactView->selectedContact())
            m_contactView->doOpenChat();
        break;
    case MenuCreateRoom:
        emit aNewChatDialog(false);
        break;
    case MenuJoinRoom:
        emit aNewChatDialog(true);
        break;
    case MenuListRooms:
        emit aEnumChat();
        break;
    case MenuSearchUsers:
        OnSearchUsers();
        break;
    case MenuInviteFriend:
        emit signalInviteFriend();
        break;
    case MenuMultipleSend:
        emit signalMultipleSendMsg();
        break;
    default:
        break;
    }
}

void CMainWindow::OnNewChat(const GROUP_PROP &room, bool join)
{
    emit aNewChat(room, join);
}

// Empty when no contact is selected.
QString CMainWindow::selectedContactJid() const
{
    const ContactViewItem *row = m_contactView->selectedContact();
    return row ? row->jid() : QString();
}

void CMainWindow::OnBuildViewMenu()
{
    ClearPopupMenu(m_viewMenu);
    const auto item = [this](const QString &text, int id) {
        return addItem(m_viewMenu, text, id, this, &CMainWindow::OnActivatedViewMenu);
    };
    // One look at the selection decides for all three items that act on a contact.
    const bool selected = m_contactView->selectedContact() != nullptr;
    item(QStringLiteral("&Add a contact"), MenuAddContact);
    item(QStringLiteral("&Edit contact"), MenuEditContact)->setEnabled(selected);
    item(QStringLiteral("&Delete contact"), MenuDeleteContact)->setEnabled(selected);
    item(QStringLiteral("&Block contact"), MenuBlockContact)->setEnabled(selected);
    item(QStringLiteral("&Preferences"), MenuPreferences);
    item(QStringLiteral("&My Details"), MenuMyDetails);
}

void CMainWindow::OnActivatedViewMenu(int id)
{
    // Asked again at the click, because the items were enabled when the menu opened and the
    // selection may have changed since.
    const bool selected = m_contactView->selectedContact() != nullptr;
    switch (id) {
    case MenuAddContact:
        emit addUser();
        break;
    case MenuEditContact:
        if (selected)
            m_contactView->doRename();
        break;
    case MenuDeleteContact:
        if (selected)
            m_contactView->doRemove();
        break;
    case MenuBlockContact:
        if (ContactViewItem *row = m_contactView->selectedContact()) {
            // The row's profile asks the user first. Without a profile, or when the user declines,
            // no block request leaves the window.
            ContactProfile *profile = m_contactView->profileOf(row);
            if (profile && profile->askBlock(*row))
                emit actionBlockUser(selectedContactJid());
        }
        break;
    case MenuPreferences:
        emit doOptions(false);
        break;
    case MenuMyDetails:
        emit doOptions(true);
        break;
    default:
        break;
    }
}

void CMainWindow::OnBuildHelpMenu()
{
    ClearPopupMenu(m_helpMenu);
    addItem(m_helpMenu, QStringLiteral("&About"), MenuAbout, this, &CMainWindow::OnActivatedHelpMenu);
    addItem(m_helpMenu, QStringLiteral("&Help"), MenuHelp, this, &CMainWindow::OnActivatedHelpMenu);
}

void CMainWindow::OnActivatedHelpMenu(int id)
{
    if (id == MenuAbout)
        showAboutBox(this);
    else if (id == MenuHelp)
        showHelp(QStringLiteral("Help11.html"));
}

// ---- Network buttons and the own status ------------------------------------

void CMainWindow::OnMsgrMenuClicked(CSkinButton *button)
{
    // The button for all networks passes its own checked state on to each enabled network as a
    // separate request: 1 to sign in, 0 to sign out. Networks that are not set up are passed over.
    if (button == m_allNetworksButton) {
        const int signOn = button->isChecked() ? 1 : 0;
        for (int i = 0; i < 4; ++i) {
            const Network *entry = networkAt(i);
            if (entry->button->isEnabled())
                emit actionAgentSetStatus(entry->name, signOn);
        }
        return;
    }
    for (const Network &entry : std::as_const(m_networks)) {
        // This asks for a sign-in or sign-out; the outcome arrives later as a state, and
        // changeState then sets the check mark to match it.
        if (entry.button == button)
            emit actionAgentSetStatus(entry.name, button->isChecked() ? 1 : 0);
    }
}

void CMainWindow::OnAgentStateChanged(const QString &name, int state)
{
    if (name == QLatin1String("icq"))
        ICQChangeState(state);
    else if (name == QLatin1String("aol"))
        AOLChangeState(state);
    else if (name == QLatin1String("msn"))
        MSNChangeState(state);
    else if (name == QLatin1String("yahoo"))
        YahooChangeState(state);
    // The state is recorded even for a name that has no button, and it counts for the tray
    // animation like the others. It must be stored before updateAgentAnimation, which reads the
    // recorded states.
    m_agentStates.insert(name, state);
    updateAgentAnimation();
}

void CMainWindow::ICQChangeState(int state)
{
    changeState(QStringLiteral("icq"), state);
}

void CMainWindow::AOLChangeState(int state)
{
    changeState(QStringLiteral("aol"), state);
}

void CMainWindow::MSNChangeState(int state)
{
    changeState(QStringLiteral("msn"), state);
}

void CMainWindow::YahooChangeState(int state)
{
    changeState(QStringLiteral("yahoo"), state);
}

// Shows a network's state on its button. States 0 and 2 set the check mark and tooltip but do not
// enable the button; only state 3 does. A network therefore needs state 3 before its button and
// its File menu items can be used. Any other number, such as 4, disables it and leaves the check
// mark alone.
void CMainWindow::changeState(const QString &name, int state)
{
    Network *entry = network(name);
    if (!entry)
        return;
    CSkinButton *button = entry->button;
    switch (state) {
    case 0:
        button->setChecked(true);
        button->setToolTip(tr("%1 is setup and online").arg(entry->word));
        break;
    case 1: // connecting: only the tray shows it
        break;
    case 2:
        button->setChecked(false);
        button->setToolTip(tr("%1 is setup and is offline").arg(entry->word));
        break;
    case 3:
        button->setEnabled(true);
        break;
    default:
        button->setEnabled(false);
        button->setToolTip(tr("%1 is not setup and is Offline").arg(entry->word));
        break;
    }
}

// Shows a status picture on the window, the tray icon and the system button. It does not store the
// status; m_ownStatus comes from localUpdate.
void CMainWindow::decorateButton(int status)
{
    const QPixmap picture = QPixmap::fromImage(statusImage(status));
    setWindowIcon(QIcon(picture));
    // A running animation owns the tray icon. Setting the picture now would flicker, and
    // startTrayAnimation restores the status picture when the animation ends.
    if (m_trayIcon && !m_trayAnimating)
        m_trayIcon->setIcon(picture);
    m_systemButton->setButtonPixmap(picture, true, 0);
}

// Takes over the own address and status. The address feeds the caption; the status decides whether
// the File menu may sign a network in, and which picture the tray icon returns to after an
// animation.
void CMainWindow::localUpdate(const CJabRosterEntry &entry)
{
    m_ownJid = entry.jid;
    m_ownStatus = entry.status();
    if (m_trayIcon)
        m_trayIcon->setToolTip(statusText(int(m_ownStatus)));
    updateCaption();
}

// ---- Tray icon, events and the status light --------------------------------

void CMainWindow::setTrayIcon(bool on)
{
    if (!on) {
        // Stopped before the icon is deleted, because stopping sets a picture on it.
        startTrayAnimation(nullptr);
        delete m_trayIcon;
        delete m_trayMenu;
        return;
    }
    // Without a notification area there is no icon to bring the window back,
    // so closing the window must end the profile instead.
    if (m_trayIcon || !Platform::systemTrayAvailable())
        return;
    m_trayMenu = newMenu("trayMenu", this);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &CMainWindow::buildTrayMenu);
    m_trayIcon = new CTrayIcon(
        QPixmap::fromImage(statusImage(int(m_ownStatus))), QStringLiteral("TLM"), m_trayMenu, this);
    connect(m_trayIcon, &CTrayIcon::clicked, this, &CMainWindow::trayClicked);
    connect(m_trayIcon, &CTrayIcon::doubleClicked, this, &CMainWindow::trayDoubleClicked);
    connect(m_trayIcon, &CTrayIcon::closed, this, &CMainWindow::closeProgram);
    m_trayIcon->show();
    // Events may have been counted while there was no icon. Passing the stored values through
    // again starts their animation now.
    updateReadNext(m_nextEventType, m_pendingEvents);
}

// Records the next event's type and how many wait. The count drives three things: the tray
// animation, the star in the caption, and what a double click on the tray icon does.
void CMainWindow::updateReadNext(int type, int count)
{
    m_nextEventType = type;
    m_pendingEvents = count;
    if (m_trayIcon)
        startTrayAnimation(count > 0 ? eventIconStrip(type) : nullptr);
    updateCaption();
}

// Starts, switches or stops the tray animation. A null strip stops it, and so does a missing tray
// icon. The strip is not copied, so it must outlive its animation.
void CMainWindow::startTrayAnimation(const CIconStrip *strip)
{
    if (strip && m_trayIcon) {
        m_trayStrip = strip;
        // A new strip begins at its first phase, but a running timer is kept, so switching strips
        // neither adds a second timer nor disturbs the beat.
        m_trayPhase = 0;
        if (!m_trayAnimating) {
            m_trayAnimating = true;
            m_trayTimer = new QTimer(this);
            connect(m_trayTimer, &QTimer::timeout, this, &CMainWindow::trayAnimate);
            m_trayTimer->start(TrayTickMs);
        }
        return;
    }
    m_trayStrip = nullptr;
    // Without a running animation the icon is left alone, so repeated stops cost nothing.
    if (!m_trayAnimating)
        return;
    m_trayAnimating = false;
    delete m_trayTimer;
    m_trayTimer = nullptr;
    if (m_trayIcon)
        m_trayIcon->setIcon(QPixmap::fromImage(statusImage(int(m_ownStatus))));
}

void CMainWindow::trayAnimate()
{
    if (!m_trayIcon || !m_trayStrip)
        return;
    const CIconStrip &strip = *m_trayStrip;
    if (strip.animated) {
        // The phase wraps after lastFrame ticks: with lastFrame 4 it runs 0, 1, 2, 3 and back to
        // 0.
        m_trayIcon->setIcon(strip.frame(m_trayPhase));
        // Frames 1 to the last take turns; frame 0 is the still icon.
        m_trayPhase = m_trayPhase >= strip.lastFrame - 1 ? 0 : m_trayPhase + 1;
        return;
    }
    // A single picture blinks: on for four ticks, off for four.
    if (m_trayPhase == 0) {
        // The icon is set only at phases 0 and 4 of an eight-phase round. In between it keeps what
        // it has: the picture through phases 0 to 3, the empty image through 4 to 7.
        m_trayIcon->setIcon(strip.pixmap());
    } else if (m_trayPhase == 4) {
        QImage blank(CIconStrip::FrameSize, CIconStrip::FrameSize, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        m_trayIcon->setIcon(QPixmap::fromImage(blank));
    }
    m_trayPhase = m_trayPhase >= 7 ? 0 : m_trayPhase + 1;
}

// Turns a connection report into the status light and the connecting animation. No report counts
// as not connected.
void CMainWindow::statusUpdate(const JabUpdate *report)
{
    const int step = report ? report->step : int(JabUpdate::NotConnectedStep);
    bool light = ledOnline;
    // Requesting the roster and being connected switch the light on. Updating the roster and
    // awaiting a response keep it as it was, since they can occur on either side of a login. Any
    // other step switches it off: after step 6 the light is on, step 4 leaves it on, and step 0
    // puts it out.
    if (step == JabUpdate::RequestingRosterStep || step == JabUpdate::ConnectedStep)
        light = true;
    else if (step != JabUpdate::UpdatingRosterStep && step != JabUpdate::AwaitingResponseStep)
        light = false;
    // The window is repainted only when the light really changes, not at each report.
    if (light != ledOnline) {
        ledOnline = light;
        update();
    }
    m_connectStep = step;
    updateAgentAnimation();
}

void CMainWindow::updateAgentAnimation()
{
    // The account counts as connecting at steps 0, 3 and 4, and a single network in state 1 is
    // enough by itself. The animation ends once neither holds, and it does not start without an
    // icon set.
    bool connecting = m_connectStep == JabUpdate::ConnectingStep
        || m_connectStep == JabUpdate::AuthorizingStep || m_connectStep == JabUpdate::UpdatingRosterStep;
    for (const int state : std::as_const(m_agentStates))
        connecting = connecting || state == 1;
    const CIconSet *icons = iconSet();
    startTrayAnimation(connecting && icons ? icons->message.get() : nullptr);
}

// Fetches the pictures again after the options changed. decorateButton leaves an animated tray
// icon alone, so a running animation is restarted separately, with the strip for the next event's
// type.
void CMainWindow::optionsUpdate()
{
    decorateButton(int(m_ownStatus));
    if (m_trayAnimating)
        startTrayAnimation(eventIconStrip(m_nextEventType));
}

// Refilled at each opening, so the first item appears only while events wait, and the next one
// offers whichever of hiding and showing applies.
void CMainWindow::buildTrayMenu()
{
    if (!m_trayMenu)
        return;
    ClearPopupMenu(m_trayMenu);
    if (m_pendingEvents > 0) {
        m_trayMenu->addAction(tr("Receive next event"), this, &CMainWindow::doRecvNextEvent);
        m_trayMenu->addSeparator();
    }
    if (isVisible())
        m_trayMenu->addAction(tr("&Hide"), this, &CMainWindow::trayHide);
    else
        m_trayMenu->addAction(tr("Un&hide"), this, &CMainWindow::trayShow);
    m_statusMenu->setTitle(tr("&Status"));
    // The window's own status menu is hung in here rather than copied. It still fills itself
    // through buildStatusMenu when it opens, so both places offer the same items.
    m_trayMenu->addMenu(m_statusMenu);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(tr("E&xit"), this, &CMainWindow::tryCloseProgram);
}

// A single click does nothing; the double click below does the work.
void CMainWindow::trayClicked(const QPoint &, int) { }

// With events waiting, a double click asks for the next one instead of bringing up the main
// window.
void CMainWindow::trayDoubleClicked(const QPoint &)
{
    if (m_pendingEvents == 0)
        trayShow();
    else
        emit recvNextEvent();
}

void CMainWindow::trayShow()
{
    raiseWindow(this);
}

void CMainWindow::trayHide()
{
    hide();
}

void CMainWindow::doRecvNextEvent()
{
    emit recvNextEvent();
}

// ---- Banners -------------------------------------------------------------

void CMainWindow::NotifyGetBannerInfo(BannerSet *set, void *user)
{
    // Sets without a banner, or with a period the timers cannot run, are
    // dropped; the rotation goes on with the last set taken.
    if (!set || !user || !set->isAcceptable())
        return;
    debugLog(DebugMainDialog, QStringLiteral("CMainWindow::NotifyGetBannerInfo()"));
    // The user pointer is the window that the constructor gave to the rotation's start.
    static_cast<CMainWindow *>(user)->SetBanners(*set);
}

void CMainWindow::SetBanners(const BannerSet &set)
{
    // The period is logged for the first set only; later sets are taken without a line.
    if (m_bannerRotation->awaitsFirstSet())
        debugLog(DebugMainDialog,
            QStringLiteral("CMainWindow::SetBanners() Next call in %1 msec")
                .arg(CBannerRotation::periodMs(set.nextMinutes)));
    // A set the rotation refuses leaves the current banners turning.
    (void)m_bannerRotation->take(set);
}

void CMainWindow::showBanner()
{
    m_bannerRotation->showCurrent();
}

void CMainWindow::SetNextBanner()
{
    m_bannerRotation->showNext();
}

void CMainWindow::SetNextBanners()
{
    // Called by the rotation when a new set is due.
    if (!isVisible()) {
        // Nothing is fetched for a hidden window; ask again a period later.
        m_bannerRotation->postponeRefresh();
        return;
    }
    debugLog(DebugMainDialog, QStringLiteral("CMainWindow::SetNextBanners()"));
    // The set asked for here arrives through NotifyGetBannerInfo, which checks it before
    // SetBanners passes it to the rotation.
    m_bannerRotation->requestSet();
}
