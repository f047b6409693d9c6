#pragma once

#include "jabber/types/GroupChatRecords.h"
#include "jabber/types/MStatus.h"
#include "skin/CSizableWindow.h"
#include "skin/CSkinPopupMenu.h"
#include "widgets/CBannerRotation.h"
#include "widgets/CTrayIcon.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class CAvatarWindow;
class CBannerWindow;
class CBtnScrollView;
class CIconStrip;
class CJabRosterEntry;
class CMainMenu;
class CSearchEdit;
class CSkinButton;
class ContactView;
class NamedTextTable;
class QMenu;
class QTimer;
struct BannerSet;
struct JabUpdate;

// The main window of a running profile: the link rail, the menu bar with
// the status, File, Edit, View and Help menus, the network buttons, the
// contact list, the add-contact and people-search buttons, the own picture,
// the web-search box and the banner. It lays its children out by their skin
// margins, can grow with its list, keeps the tray icon, the caption's unread
// mark and the status light current, and turns every choice into a signal
// for the controller. Menu items carry their ids as action data, and the
// activation slots take the id.
class CMainWindow : public CSizableWindow
{
    Q_OBJECT
public:
    // Menu ids.
    enum {
        MenuLogonScreen = 3,
        MenuExit = 7,
        MenuSignIn = 10, // + network: ICQ, AIM, MSN, Yahoo
        MenuSignOut = 20,
        MenuSendMessage = 30,
        MenuCreateRoom = 32,
        MenuJoinRoom = 33,
        MenuListRooms = 34,
        MenuSearchUsers = 35,
        MenuInviteFriend = 36,
        MenuMultipleSend = 37,
        MenuAddContact = 50,
        MenuEditContact = 51,
        MenuDeleteContact = 52,
        MenuPreferences = 53,
        MenuMyDetails = 54,
        MenuBlockContact = 55,
        MenuAbout = 60,
        MenuHelp = 61,
        MenuFirstProfile = 6300,
        MenuProfileEnd = 6400,
    };
    static constexpr int TrayTickMs = 120;
    static constexpr QPoint StarPosition { 182, 9 };

    CMainWindow(const char *section, bool alwaysOnTop, QWidget *parent = nullptr, const char *name = nullptr);
    ~CMainWindow() override;

    // Set by the controller: the star in the title band, and the canned
    // status comments of the preferences.
    bool starShown = false;
    const NamedTextTable *statusComments = nullptr;

    ContactView *contactView() const { return m_contactView; }
    CBtnScrollView *toolbar() const { return m_toolbar; }
    CMainMenu *menuBar() const { return m_menuBar; }
    CMainMenu *messengerBar() const { return m_messengerBar; }
    CSearchEdit *searchEdit() const { return m_searchEdit; }
    CAvatarWindow *photo() const { return m_photo; }
    CBannerWindow *bannerWindow() const { return m_bannerWindow; }
    CBannerLoader &bannerLoader() { return m_bannerRotation->loader(); }
    CSkinButton *addContactButton() const { return m_addContactButton; }
    CSkinButton *searchUsersButton() const { return m_searchUsersButton; }
    CSkinButton *searchButton() const { return m_searchButton; }
    CSkinButton *systemButton() const { return m_systemButton; }
    // all, msn, icq, yahoo, aol: the order of the bar.
    QList<CSkinButton *> networkButtons() const;
    // The button of "icq", "aol", "msn" or "yahoo"; null for other names.
    CSkinButton *networkButton(const QString &network) const;

    CSkinPopupMenu *statusMenu() const { return m_statusMenu; }
    CSkinPopupMenu *fileMenu() const { return m_fileMenu; }
    CSkinPopupMenu *editMenu() const { return m_editMenu; }
    CSkinPopupMenu *viewMenu() const { return m_viewMenu; }
    CSkinPopupMenu *helpMenu() const { return m_helpMenu; }
    CSkinPopupMenu *trayMenu() const { return m_trayMenu; }
    CTrayIcon *trayIcon() const { return m_trayIcon; }
    QTimer *trayTimer() const { return m_trayTimer; }
    QTimer *nextBannerTimer() const { return m_bannerRotation->nextTimer(); }
    QTimer *refreshBannerTimer() const { return m_bannerRotation->refreshTimer(); }

    MSTATUS ownStatus() const { return m_ownStatus; }
    const QString &ownJid() const { return m_ownJid; }
    const QString &pendingSearchId() const { return m_pendingSearchId; }
    int frameHeight() const { return m_frameHeight; }
    int pendingEvents() const { return m_pendingEvents; }
    int nextEventType() const { return m_nextEventType; }
    int connectStep() const { return m_connectStep; }
    int trayPhase() const { return m_trayPhase; }
    bool isTrayAnimating() const { return m_trayAnimating; }
    const CIconStrip *trayStrip() const { return m_trayStrip; }
    const QMap<QString, int> &agentStates() const { return m_agentStates; }
    bool isOnline() const { return m_online; }

    void setStaysOnTop(bool on);
    void setOnline(bool online);
    void updateCaption();
    void OnSkinChanged() override;
    // The About box over the parent; the chat window opens it too.
    static void showAboutBox(QWidget *parent);

    void setTrayIcon(bool on);
    // A null strip stops the animation and shows the own status again.
    void startTrayAnimation(const CIconStrip *strip);
    void updateAgentAnimation();
    void showBanner();
    void SetBanners(const BannerSet &set);
    // The banner loader's callback; user is the window.
    static void NotifyGetBannerInfo(BannerSet *set, void *user);

public slots:
    void OnSearchBtnClicked();
    void OnSearchUsers();
    void OnAvatarChanged(const QByteArray &picture);
    void OnCVContentsResized(int width, int height);
    void tryCloseProgram();

    void buildStatusMenu();
    void activatedStatusMenu(int id);
    void OnBuildFileMenu();
    void OnActivatedFileMenu(int id);
    void OnBuildEditMenu();
    void OnActivatedEditMenu(int id);
    void OnBuildViewMenu();
    void OnActivatedViewMenu(int id);
    void OnBuildHelpMenu();
    void OnActivatedHelpMenu(int id);

    void OnMsgrMenuClicked(CSkinButton *button);
    void OnAgentStateChanged(const QString &network, int state);
    void ICQChangeState(int state);
    void AOLChangeState(int state);
    void MSNChangeState(int state);
    void YahooChangeState(int state);
    void decorateButton(int status);
    void localUpdate(const CJabRosterEntry &entry);
    void OnNewChat(const GROUP_PROP &room, bool join);

    void updateReadNext(int type, int count);
    void statusUpdate(const JabUpdate *update);
    void optionsUpdate();
    void buildTrayMenu();
    void trayClicked(const QPoint &globalPos, int button);
    void trayDoubleClicked(const QPoint &globalPos);
    void trayShow();
    void trayHide();
    void doRecvNextEvent();
    void trayAnimate();
    void SetNextBanner();
    void SetNextBanners();

    // Escape: hides the window while a tray icon exists, else nothing.
    void reject() override;

signals:
    void addUser();
    void aSearch(const QString &text);
    void signalSearch(const QString &service, QString *requestId);
    void closeProgram();
    void statusChanged(MSTATUS status, const QString &comment);
    void changeProfile(const QString &profile);
    void actionAgentSetStatus(const QString &network, int signOn);
    void aNewChat(const GROUP_PROP &room, bool join);
    // Create Chat Room (false) or Join Chat Room (true): the controller opens
    // the dialog.
    void aNewChatDialog(bool join);
    void aEnumChat();
    void signalInviteFriend();
    void signalMultipleSendMsg();
    void doOptions(bool ownDetails);
    void actionBlockUser(const QString &jid);
    void recvNextEvent();
    // Declared for the controller's connections; never emitted.
    void doManageChat();
    void doManageAccounts();
    void accountInfo();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Network {
        QString name; // as the controller names it
        QString word; // as the tooltips name it
        CSkinButton *button = nullptr;
    };

    CSkinPopupMenu *newMenu(const char *objectName, QWidget *parent);
    CSkinButton *addMenuButton(const char *section, QMenu *menu);
    Network *network(const QString &name);
    // ICQ, AIM, MSN, Yahoo: the order of the File menu and of the
    // all-networks button.
    Network *networkAt(int index);
    void changeState(const QString &name, int state);
    void layOutChildren();
    QString selectedContactJid() const;

    CBtnScrollView *m_toolbar;
    CMainMenu *m_menuBar;
    CMainMenu *m_messengerBar;
    ContactView *m_contactView;
    CSkinButton *m_addContactButton;
    CSkinButton *m_searchUsersButton;
    CAvatarWindow *m_photo;
    CSearchEdit *m_searchEdit;
    CSkinButton *m_searchButton;
    CBannerWindow *m_bannerWindow;
    std::unique_ptr<CBannerRotation> m_bannerRotation;

    CSkinButton *m_systemButton = nullptr;
    CSkinButton *m_allNetworksButton = nullptr;
    QList<Network> m_networks;

    CSkinPopupMenu *m_statusMenu = nullptr;
    CSkinPopupMenu *m_fileMenu = nullptr;
    CSkinPopupMenu *m_editMenu = nullptr;
    CSkinPopupMenu *m_viewMenu = nullptr;
    CSkinPopupMenu *m_helpMenu = nullptr;
    QStringList m_profiles; // of the File menu's last opening

    MSTATUS m_ownStatus = MSTATUS::Offline;
    QString m_ownJid;
    QString m_pendingSearchId;
    int m_frameHeight = -1;
    bool m_online = false;

    QPointer<CTrayIcon> m_trayIcon;
    QPointer<CSkinPopupMenu> m_trayMenu;
    QTimer *m_trayTimer = nullptr;
    const CIconStrip *m_trayStrip = nullptr;
    int m_trayPhase = 0;
    bool m_trayAnimating = false;
    int m_nextEventType = 0;
    int m_pendingEvents = 0;
    int m_connectStep;
    QMap<QString, int> m_agentStates;
};
