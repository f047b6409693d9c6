#include "mainwindow/CMainWindow.h"

#include "Common/CIconStrip.h"
#include "Common/Options.h"
#include "Common/ProfileFolders.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "Common/base/NamedTextTable.h"
#include "Common/config/Endpoints.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"
#include "mainwindow/CSearchEdit.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "platform/SystemTray.h"
#include "widgets/AboutDlg.h"
#include "widgets/CBannerLoader.h"
#include "widgets/CBannerWindow.h"
#include "widgets/CTrayIcon.h"
#include "skin/BtnScrollView.h"
#include "skin/CAvatarWindow.h"
#include "skin/CMainMenu.h"
#include "skin/CSkinBase.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinPopupMenu.h"
#include "skin/CurrentSkin.h"
#include "skin/Dialogs.h"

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

// Names from the user's settings are shown as they are, not as shortcuts.
QString menuText(const QString &name)
{
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Empties the menu from its first item on; the submenus it made at its last
// opening go with it.
void ClearPopupMenu(QMenu *menu)
{
    while (!menu->actions().isEmpty())
        menu->removeAction(menu->actions().constFirst());
    const QList<QMenu *> submenus = menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(submenus);
}

} // namespace

CMainWindow::CMainWindow(const char *section, bool alwaysOnTop, QWidget *parent, const char *name)
    : CSizableWindow(
        section, parent, name, false, FrameFlags | (alwaysOnTop ? WFlags(WFlag::StaysOnTop) : WFlags(0)))
    , m_nConnectStep(JabUpdate::NotConnectedStep)
{
    setWindowIcon(statusIcon(0));

    m_pToolbar = new CBtnScrollView("main_tollbar", this);
    m_pToolbar->setGeometry(10, 26, 42, 340);

    m_pMenuBar = new CMainMenu("main_window_menu", this);
    m_pMenuBar->setGeometry(58, 30, 178, 20);
    m_pStatusMenu = newMenu("statusMenu", this);
    m_pFileMenu = newMenu("fileMenu", this);
    m_pEditMenu = newMenu("editMenu", this);
    m_pViewMenu = newMenu("viewMenu", this);
    m_pHelpMenu = newMenu("helpMenu", this);
    m_pSystemButton = addMenuButton("main_menu_system_button", m_pStatusMenu);
    addMenuButton("main_menu_system_arrow", m_pStatusMenu);
    addMenuButton("main_menu_file_button", m_pFileMenu);
    addMenuButton("main_menu_edit_button", m_pEditMenu);
    addMenuButton("main_menu_view_button", m_pViewMenu);
    addMenuButton("main_menu_help_button", m_pHelpMenu);
    connect(m_pStatusMenu, &QMenu::aboutToShow, this, &CMainWindow::buildStatusMenu);
    connect(m_pFileMenu, &QMenu::aboutToShow, this, &CMainWindow::OnBuildFileMenu);
    connect(m_pEditMenu, &QMenu::aboutToShow, this, &CMainWindow::OnBuildEditMenu);
    connect(m_pViewMenu, &QMenu::aboutToShow, this, &CMainWindow::OnBuildViewMenu);
    connect(m_pHelpMenu, &QMenu::aboutToShow, this, &CMainWindow::OnBuildHelpMenu);

    m_pMessengerBar = new CMainMenu("main_window_messenger_menu", this);
    m_pMessengerBar->setGeometry(58, 51, 179, 16);
    m_pAllNetworks = m_pMessengerBar->addButton("main_msgr_menu_all");
    m_networks = {
        { QStringLiteral("msn"), QStringLiteral("MSN"), m_pMessengerBar->addButton("main_msgr_menu_msn") },
        { QStringLiteral("icq"), QStringLiteral("ICQ"), m_pMessengerBar->addButton("main_msgr_menu_icq") },
        { QStringLiteral("yahoo"), QStringLiteral("Yahoo"),
            m_pMessengerBar->addButton("main_msgr_menu_yahoo") },
        { QStringLiteral("aol"), QStringLiteral("AOL"), m_pMessengerBar->addButton("main_msgr_menu_aol") },
    };
    for (CSkinButton *button : networkButtons()) {
        button->setCheckable(true);
        button->setChecked(false);
        button->setEnabled(button == m_pAllNetworks);
    }
    connect(m_pMessengerBar, &CMainMenu::OnMenuClicked, this, &CMainWindow::OnMsgrMenuClicked);

    m_pContactView = new ContactView("contact_list", this);
    m_pContactView->setGeometry(59, 75, 176, 162);

    m_pAddContact = new CSkinButton("add_contact", this);
    m_pAddContact->move(58, 245);
    m_pSearchUsers = new CSkinButton("search_users", this);
    m_pSearchUsers->move(134, 245);
    m_pPhoto = new CAvatarWindow("photo", this);
    m_pPhoto->move(70, 307);
    m_pSearchEdit = new CSearchEdit("edit_control", this);
    m_pSearchEdit->setGeometry(64, 277, 162, 17);
    m_pSearchButton = new CSkinButton("search_button", this);
    m_pSearchButton->move(140, 301);
    m_pBannerWindow = new CBannerWindow("banner", this);
    m_pBannerWindow->setGeometry(140, 328, 88, 31);

    decorateButton(0);
    updateCaption();

    connect(m_pAddContact, &QAbstractButton::clicked, this, &CMainWindow::addUser);
    connect(m_pSearchUsers, &QAbstractButton::clicked, this, &CMainWindow::OnSearchUsers);
    connect(m_pSearchEdit, &QLineEdit::returnPressed, this, &CMainWindow::OnSearchBtnClicked);
    connect(m_pSearchButton, &QAbstractButton::clicked, this, &CMainWindow::OnSearchBtnClicked);
    m_pSearchEdit->setToolTip(tr("Search for websites..."));
    m_pSearchButton->setToolTip(tr("Search for websites..."));
    m_pPhoto->OnSkinChanged();
    m_pBannerWindow->OnSkinChanged();

    OnSkinChanged();
    for (const Network &entry : std::as_const(m_networks))
        changeState(entry.name, 4);
    m_pBannerRotation = std::make_unique<CBannerRotation>(
        m_pBannerWindow, this, [this] { SetNextBanner(); }, [this] { SetNextBanners(); });
    m_pBannerRotation->start(&CMainWindow::NotifyGetBannerInfo, this);
    connect(m_pContactView, &ContactView::aContentsResized, this, &CMainWindow::OnCVContentsResized);
    // The keyboard starts in the contact list.
    m_pContactView->setFocus();
}

CMainWindow::~CMainWindow()
{
    startTrayAnimation(nullptr);
    delete m_pTrayIcon;
    delete m_pTrayMenu;
    // The loader's downloads may still call back; they die with it first.
    m_pBannerRotation.reset();
}

CSkinPopupMenu *CMainWindow::newMenu(const char *objectName, QWidget *parent)
{
    return new CSkinPopupMenu(MenuSection, parent, objectName);
}

CSkinButton *CMainWindow::addMenuButton(const char *section, QMenu *menu)
{
    CSkinButton *button = m_pMenuBar->addButton(section);
    button->setMenu(menu);
    // The menu opens at the press, without the toolkit's hold delay.
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

QList<CSkinButton *> CMainWindow::networkButtons() const
{
    QList<CSkinButton *> buttons { m_pAllNetworks };
    for (const Network &entry : m_networks)
        buttons << entry.button;
    return buttons;
}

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
    Network *entry = const_cast<CMainWindow *>(this)->network(name);
    return entry ? entry->button : nullptr;
}

CMainWindow::Network *CMainWindow::networkAt(int index)
{
    static const char *const order[] = { "icq", "aol", "msn", "yahoo" };
    if (index < 0 || index >= 4)
        return nullptr;
    return network(QLatin1String(order[index]));
}

// ---- Search, picture, caption, closing -------------------------------------

void CMainWindow::OnSearchBtnClicked()
{
    emit aSearch(m_pSearchEdit->text());
    m_pSearchEdit->clear();
}

void CMainWindow::OnSearchUsers()
{
    emit signalSearch(Endpoints::directoryHost(), &m_pendingSearchId);
}

void CMainWindow::OnAvatarChanged(const QByteArray &picture)
{
    m_pPhoto->setAvatar(picture);
}

void CMainWindow::setOnline(bool online)
{
    m_bOnline = online;
}

void CMainWindow::updateCaption()
{
    QString caption = m_nPendingEvents > 0 ? QStringLiteral("* ") : QString();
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
    const QPoint at = pos();
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // The toolkit makes the window anew for new flags, hidden.
    setWindowFlags(flags);
    move(at);
    OnSkinChanged();
    show();
}

void CMainWindow::tryCloseProgram()
{
    emit closeProgram();
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
    if (m_pTrayIcon) {
        // The tray icon brings the window back.
        hide();
        event->ignore();
        return;
    }
    emit closeProgram();
    event->accept();
}

void CMainWindow::reject()
{
    // Escape hides the window only where the tray icon can bring it back;
    // a stray key never ends the profile.
    if (m_pTrayIcon)
        hide();
}

// ---- Layout and painting -------------------------------------------------

void CMainWindow::resizeEvent(QResizeEvent *event)
{
    CSizableWindow::resizeEvent(event);
    layOutChildren();
}

void CMainWindow::layOutChildren()
{
    if (!m_pBannerWindow)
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
    place(m_pContactView, true);
    place(m_pSearchEdit, true);
    place(m_pAddContact, false);
    place(m_pSearchUsers, false);
    place(m_pSearchButton, false);
    place(m_pBannerWindow, false);
    place(m_pPhoto, false);
    const QRect rail = place(m_pToolbar, false);
    m_pToolbar->resize(rail.width() - 1, rail.height());
    if (m_nFrameHeight < 0)
        m_nFrameHeight = height() - m_pContactView->height();
}

void CMainWindow::OnCVContentsResized(int, int contentsHeight)
{
    if (!Options::global().bAutoSizingMW || m_nFrameHeight < 0 || isResizing())
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const int screenHeight = screen->geometry().height();
    const int wanted = qMin(contentsHeight + m_nFrameHeight, screenHeight);
    if (wanted == height())
        return;
    if (y() + wanted > screenHeight)
        move(x(), screenHeight - wanted);
    resize(width(), wanted);
}

void CMainWindow::paintEvent(QPaintEvent *event)
{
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

template <typename Slot>
QAction *addItem(QMenu *menu, const QString &text, int id, CMainWindow *window, Slot slot)
{
    QAction *action = menu->addAction(text);
    action->setData(id);
    QObject::connect(action, &QAction::triggered, window, [window, slot, id] { (window->*slot)(id); });
    return action;
}

} // namespace

void CMainWindow::buildStatusMenu()
{
    ClearPopupMenu(m_pStatusMenu);
    const auto item = [this](QMenu *menu, const QString &text, int id) {
        return addItem(menu, text, id, this, &CMainWindow::activatedStatusMenu);
    };
    item(m_pStatusMenu, statusText(1), 1000)->setIcon(statusIcon(1));
    for (int status = 2; status <= 4; ++status) {
        CSkinPopupMenu *submenu = newMenu(nullptr, m_pStatusMenu);
        submenu->setTitle(statusText(status));
        submenu->setIcon(statusIcon(status));
        const int base = status * 1000;
        int i = 0;
        if (statusComments) {
            for (const NamedTextTable::Entry &entry : statusComments->entries())
                item(submenu, menuText(entry.first), base + i++);
        }
        item(submenu, tr("Custom..."), base + StatusCustom);
        m_pStatusMenu->addMenu(submenu);
    }
    m_pStatusMenu->addSeparator();
    item(m_pStatusMenu, statusText(0), 0)->setIcon(statusIcon(0));
}

void CMainWindow::activatedStatusMenu(int id)
{
    const auto status = MSTATUS(id / 1000);
    const int index = id % 1000;
    if (index == StatusCustom) {
        bool ok = false;
        const QString answer = Dialogs::getText(
            this, tr("Custom Commment"), tr("Enter comment"), QLineEdit::Normal, QString(), &ok);
        if (ok && !answer.isEmpty())
            emit statusChanged(status, answer);
        return;
    }
    QString comment;
    // Only the away statuses carry a canned comment.
    if (statusComments && int(status) >= 2 && index < statusComments->size())
        comment = statusComments->entries().at(index).second;
    emit statusChanged(status, comment);
}

// ---- File, Edit, View and Help menus -------------------------------------

void CMainWindow::OnBuildFileMenu()
{
    ClearPopupMenu(m_pFileMenu);
    const auto item = [this](QMenu *menu, const QString &text, int id) {
        return addItem(menu, text, id, this, &CMainWindow::OnActivatedFileMenu);
    };
    static const char *const networkItems[] = { "&ICQ", "&AIM", "&MSN", "&Yahoo" };
    for (const int base : { int(MenuSignIn), int(MenuSignOut) }) {
        CSkinPopupMenu *submenu = newMenu(nullptr, m_pFileMenu);
        submenu->setTitle(base == MenuSignIn ? QStringLiteral("Sign &In") : QStringLiteral("Sign &Out"));
        for (int i = 0; i < 4; ++i) {
            const Network *entry = networkAt(i);
            item(submenu, QLatin1String(networkItems[i]), base + i)->setEnabled(entry->button->isEnabled());
        }
        m_pFileMenu->addMenu(submenu);
    }
    CSkinPopupMenu *users = newMenu(nullptr, m_pFileMenu);
    users->setTitle(QStringLiteral("&Change User"));
    item(users, QStringLiteral("&Main Logon Screen"), MenuLogonScreen);
    users->addSeparator();
    m_profiles = listProfiles();
    for (int i = 0; i < m_profiles.size() && MenuFirstProfile + i < MenuProfileEnd; ++i)
        item(users, menuText(m_profiles.at(i)), MenuFirstProfile + i);
    m_pFileMenu->addMenu(users);
    m_pFileMenu->addSeparator();
    item(m_pFileMenu, tr("E&xit"), MenuExit);
}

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
        if (index < m_profiles.size())
            emit changeProfile(m_profiles.at(index));
    }
}

void CMainWindow::OnBuildEditMenu()
{
    ClearPopupMenu(m_pEditMenu);
    const auto item = [this](QMenu *menu, const QString &text, int id) {
        return addItem(menu, text, id, this, &CMainWindow::OnActivatedEditMenu);
    };
    item(m_pEditMenu, QStringLiteral("Send a &message"), MenuSendMessage)
        ->setEnabled(m_pContactView->selectedContact() != nullptr);
    CSkinPopupMenu *rooms = newMenu(nullptr, m_pEditMenu);
    rooms->setTitle(QStringLiteral("&Group Chat"));
    item(rooms, QStringLiteral("&Create Chat Room"), MenuCreateRoom);
    item(rooms, QStringLiteral("&Join Chat Room"), MenuJoinRoom);
    item(rooms, QStringLiteral("&Get List of Chat Rooms"), MenuListRooms);
    m_pEditMenu->addMenu(rooms);
    item(m_pEditMenu, QStringLiteral("&Search users"), MenuSearchUsers);
    item(m_pEditMenu, QStringLiteral("&Invite a Friend"), MenuInviteFriend);
    item(m_pEditMenu, QStringLiteral("&Multiple Send"), MenuMultipleSend);
}

void CMainWindow::OnActivatedEditMenu(int id)
{
    switch (id) {
    case MenuSendMessage:
        if (m_pContactView->selectedContact())
            m_pContactView->doOpenChat();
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

QString CMainWindow::selectedContactJid() const
{
    const ContactViewItem *row = m_pContactView->selectedContact();
    return row ? row->jid() : QString();
}

void CMainWindow::OnBuildViewMenu()
{
    ClearPopupMenu(m_pViewMenu);
    const auto item = [this](const QString &text, int id) {
        return addItem(m_pViewMenu, text, id, this, &CMainWindow::OnActivatedViewMenu);
    };
    const bool selected = m_pContactView->selectedContact() != nullptr;
    item(QStringLiteral("&Add a contact"), MenuAddContact);
    item(QStringLiteral("&Edit contact"), MenuEditContact)->setEnabled(selected);
    item(QStringLiteral("&Delete contact"), MenuDeleteContact)->setEnabled(selected);
    item(QStringLiteral("&Block contact"), MenuBlockContact)->setEnabled(selected);
    item(QStringLiteral("&Preferences"), MenuPreferences);
    item(QStringLiteral("&My Details"), MenuMyDetails);
}

void CMainWindow::OnActivatedViewMenu(int id)
{
    const bool selected = m_pContactView->selectedContact() != nullptr;
    switch (id) {
    case MenuAddContact:
        emit addUser();
        break;
    case MenuEditContact:
        if (selected)
            m_pContactView->doRename();
        break;
    case MenuDeleteContact:
        if (selected)
            m_pContactView->doRemove();
        break;
    case MenuBlockContact:
        if (selected)
            emit actionBlockUser(selectedContactJid());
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
    ClearPopupMenu(m_pHelpMenu);
    addItem(m_pHelpMenu, QStringLiteral("&About"), MenuAbout, this, &CMainWindow::OnActivatedHelpMenu);
    addItem(m_pHelpMenu, QStringLiteral("&Help"), MenuHelp, this, &CMainWindow::OnActivatedHelpMenu);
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
    if (button == m_pAllNetworks) {
        const int signOn = button->isChecked() ? 1 : 0;
        for (int i = 0; i < 4; ++i) {
            const Network *entry = networkAt(i);
            if (entry->button->isEnabled())
                emit actionAgentSetStatus(entry->name, signOn);
        }
        return;
    }
    for (const Network &entry : std::as_const(m_networks)) {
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

void CMainWindow::decorateButton(int status)
{
    const QPixmap picture = QPixmap::fromImage(statusImage(status));
    setWindowIcon(QIcon(picture));
    if (m_pTrayIcon && !m_bAnimating)
        m_pTrayIcon->setIcon(picture);
    m_pSystemButton->setButtonPixmap(picture, true, 0);
}

void CMainWindow::localUpdate(const CJabRosterEntry &entry)
{
    m_ownJid = entry.jid;
    m_ownStatus = entry.status();
    if (m_pTrayIcon)
        m_pTrayIcon->setToolTip(statusText(int(m_ownStatus)));
    updateCaption();
}

// ---- Tray icon, events and the status light --------------------------------

void CMainWindow::setTrayIcon(bool on)
{
    if (!on) {
        startTrayAnimation(nullptr);
        delete m_pTrayIcon;
        delete m_pTrayMenu;
        return;
    }
    // Without a notification area there is no icon to bring the window back,
    // so closing the window must end the profile instead.
    if (m_pTrayIcon || !Platform::systemTrayAvailable())
        return;
    m_pTrayMenu = newMenu("trayMenu", this);
    connect(m_pTrayMenu, &QMenu::aboutToShow, this, &CMainWindow::buildTrayMenu);
    m_pTrayIcon = new CTrayIcon(
        QPixmap::fromImage(statusImage(int(m_ownStatus))), QStringLiteral("TLM"), m_pTrayMenu, this);
    connect(m_pTrayIcon, &CTrayIcon::clicked, this, &CMainWindow::trayClicked);
    connect(m_pTrayIcon, &CTrayIcon::doubleClicked, this, &CMainWindow::trayDoubleClicked);
    connect(m_pTrayIcon, &CTrayIcon::closed, this, &CMainWindow::closeProgram);
    m_pTrayIcon->show();
    updateReadNext(m_nNextEventType, m_nPendingEvents);
}

void CMainWindow::updateReadNext(int type, int count)
{
    m_nNextEventType = type;
    m_nPendingEvents = count;
    if (m_pTrayIcon)
        startTrayAnimation(count > 0 ? eventIconStrip(type) : nullptr);
    updateCaption();
}

void CMainWindow::startTrayAnimation(const CIconStrip *strip)
{
    if (strip && m_pTrayIcon) {
        m_pTrayStrip = strip;
        m_nTrayPhase = 0;
        if (!m_bAnimating) {
            m_bAnimating = true;
            m_pTrayTimer = new QTimer(this);
            connect(m_pTrayTimer, &QTimer::timeout, this, &CMainWindow::trayAnimate);
            m_pTrayTimer->start(TrayTickMs);
        }
        return;
    }
    m_pTrayStrip = nullptr;
    if (!m_bAnimating)
        return;
    m_bAnimating = false;
    delete m_pTrayTimer;
    m_pTrayTimer = nullptr;
    if (m_pTrayIcon)
        m_pTrayIcon->setIcon(QPixmap::fromImage(statusImage(int(m_ownStatus))));
}

void CMainWindow::trayAnimate()
{
    if (!m_pTrayIcon || !m_pTrayStrip)
        return;
    const CIconStrip &strip = *m_pTrayStrip;
    if (strip.animated) {
        m_pTrayIcon->setIcon(strip.frame(m_nTrayPhase));
        // Frames 1 to the last take turns; frame 0 is the still icon.
        m_nTrayPhase = m_nTrayPhase >= strip.lastFrame - 1 ? 0 : m_nTrayPhase + 1;
        return;
    }
    // A single picture blinks: on for four ticks, off for four.
    if (m_nTrayPhase == 0) {
        m_pTrayIcon->setIcon(strip.pixmap());
    } else if (m_nTrayPhase == 4) {
        QImage blank(CIconStrip::FrameSize, CIconStrip::FrameSize, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        m_pTrayIcon->setIcon(QPixmap::fromImage(blank));
    }
    m_nTrayPhase = m_nTrayPhase >= 7 ? 0 : m_nTrayPhase + 1;
}

void CMainWindow::statusUpdate(const JabUpdate *report)
{
    const int step = report ? report->step : int(JabUpdate::NotConnectedStep);
    bool light = ledOnline;
    if (step == JabUpdate::RequestingRosterStep || step == JabUpdate::ConnectedStep)
        light = true;
    else if (step != JabUpdate::UpdatingRosterStep && step != JabUpdate::AwaitingResponseStep)
        light = false;
    if (light != ledOnline) {
        ledOnline = light;
        update();
    }
    m_nConnectStep = step;
    updateAgentAnimation();
}

void CMainWindow::updateAgentAnimation()
{
    bool connecting = m_nConnectStep == JabUpdate::ConnectingStep
        || m_nConnectStep == JabUpdate::AuthorizingStep || m_nConnectStep == JabUpdate::UpdatingRosterStep;
    for (const int state : std::as_const(m_agentStates))
        connecting = connecting || state == 1;
    const CIconSet *icons = iconSet();
    startTrayAnimation(connecting && icons ? icons->message.get() : nullptr);
}

void CMainWindow::optionsUpdate()
{
    decorateButton(int(m_ownStatus));
    if (m_bAnimating)
        startTrayAnimation(eventIconStrip(m_nNextEventType));
}

void CMainWindow::buildTrayMenu()
{
    if (!m_pTrayMenu)
        return;
    ClearPopupMenu(m_pTrayMenu);
    if (m_nPendingEvents > 0) {
        m_pTrayMenu->addAction(tr("Receive next event"), this, &CMainWindow::doRecvNextEvent);
        m_pTrayMenu->addSeparator();
    }
    if (isVisible())
        m_pTrayMenu->addAction(tr("&Hide"), this, &CMainWindow::trayHide);
    else
        m_pTrayMenu->addAction(tr("Un&hide"), this, &CMainWindow::trayShow);
    m_pStatusMenu->setTitle(tr("&Status"));
    m_pTrayMenu->addMenu(m_pStatusMenu);
    m_pTrayMenu->addSeparator();
    m_pTrayMenu->addAction(tr("E&xit"), this, &CMainWindow::tryCloseProgram);
}

void CMainWindow::trayClicked(const QPoint &, int) { }

void CMainWindow::trayDoubleClicked(const QPoint &)
{
    if (m_nPendingEvents == 0)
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
    static_cast<CMainWindow *>(user)->SetBanners(*set);
}

void CMainWindow::SetBanners(const BannerSet &set)
{
    if (m_pBannerRotation->awaitsFirstSet())
        debugLog(DebugMainDialog,
            QStringLiteral("CMainWindow::SetBanners() Next call in %1 msec")
                .arg(CBannerRotation::periodMs(set.nextMinutes)));
    m_pBannerRotation->take(set);
}

void CMainWindow::showBanner()
{
    m_pBannerRotation->showCurrent();
}

void CMainWindow::SetNextBanner()
{
    m_pBannerRotation->showNext();
}

void CMainWindow::SetNextBanners()
{
    if (!isVisible()) {
        // Nothing is fetched for a hidden window; ask again a period later.
        m_pBannerRotation->postponeRefresh();
        return;
    }
    debugLog(DebugMainDialog, QStringLiteral("CMainWindow::SetNextBanners()"));
    m_pBannerRotation->requestSet();
}
