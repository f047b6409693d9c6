#pragma once

#include "jabber/types/GroupChatRecords.h"
#include "jabber/types/MStatus.h"
#include "widgets/CBannerRotation.h"
#include "widgets/CTrayIcon.h"
#include "skin/CSizableWindow.h"
#include "skin/CSkinPopupMenu.h"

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
        StatusCustom = 999, // status * 1000 + this: a comment typed by the user
    };
    static constexpr int TrayTickMs = 120;
    static constexpr QPoint StarPosition { 182, 9 };

    CMainWindow(const char *section, bool alwaysOnTop, QWidget *parent = nullptr, const char *name = nullptr);
    ~CMainWindow() override;

    // Set by the controller: the star in the title band, and the canned
    // status comments of the preferences.
    bool starShown = false;
    const NamedTextTable *statusComments = nullptr;

    ContactView *contactView() const { return m_pContactView; }
    CBtnScrollView *toolbar() const { return m_pToolbar; }
    CMainMenu *menuBar() const { return m_pMenuBar; }
    CMainMenu *messengerBar() const { return m_pMessengerBar; }
    CSearchEdit *searchEdit() const { return m_pSearchEdit; }
    CAvatarWindow *photo() const { return m_pPhoto; }
    CBannerWindow *bannerWindow() const { return m_pBannerWindow; }
    CBannerLoader &bannerLoader() { return m_pBannerRotation->loader(); }
    CSkinButton *addContactButton() const { return m_pAddContact; }
    CSkinButton *searchUsersButton() const { return m_pSearchUsers; }
    CSkinButton *searchButton() const { return m_pSearchButton; }
    CSkinButton *systemButton() const { return m_pSystemButton; }
    // all, msn, icq, yahoo, aol: the order of the bar.
    QList<CSkinButton *> networkButtons() const;
    // The button of "icq", "aol", "msn" or "yahoo"; null for other names.
    CSkinButton *networkButton(const QString &network) const;

    CSkinPopupMenu *statusMenu() const { return m_pStatusMenu; }
    CSkinPopupMenu *fileMenu() const { return m_pFileMenu; }
    CSkinPopupMenu *editMenu() const { return m_pEditMenu; }
    CSkinPopupMenu *viewMenu() const { return m_pViewMenu; }
    CSkinPopupMenu *helpMenu() const { return m_pHelpMenu; }
    CSkinPopupMenu *trayMenu() const { return m_pTrayMenu; }
    CTrayIcon *trayIcon() const { return m_pTrayIcon; }
    QTimer *trayTimer() const { return m_pTrayTimer; }
    QTimer *nextBannerTimer() const { return m_pBannerRotation->nextTimer(); }
    QTimer *refreshBannerTimer() const { return m_pBannerRotation->refreshTimer(); }

    MSTATUS ownStatus() const { return m_ownStatus; }
    const QString &ownJid() const { return m_ownJid; }
    const QString &pendingSearchId() const { return m_pendingSearchId; }
    int frameHeight() const { return m_nFrameHeight; }
    int pendingEvents() const { return m_nPendingEvents; }
    int nextEventType() const { return m_nNextEventType; }
    int connectStep() const { return m_nConnectStep; }
    int trayPhase() const { return m_nTrayPhase; }
    bool isTrayAnimating() const { return m_bAnimating; }
    const CIconStrip *trayStrip() const { return m_pTrayStrip; }
    const QMap<QString, int> &agentStates() const { return m_agentStates; }
    bool isOnline() const { return m_bOnline; }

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

    CBtnScrollView *m_pToolbar;
    CMainMenu *m_pMenuBar;
    CMainMenu *m_pMessengerBar;
    ContactView *m_pContactView;
    CSkinButton *m_pAddContact;
    CSkinButton *m_pSearchUsers;
    CAvatarWindow *m_pPhoto;
    CSearchEdit *m_pSearchEdit;
    CSkinButton *m_pSearchButton;
    CBannerWindow *m_pBannerWindow;
    std::unique_ptr<CBannerRotation> m_pBannerRotation;

    CSkinButton *m_pSystemButton = nullptr;
    CSkinButton *m_pAllNetworks = nullptr;
    QList<Network> m_networks;

    CSkinPopupMenu *m_pStatusMenu = nullptr;
    CSkinPopupMenu *m_pFileMenu = nullptr;
    CSkinPopupMenu *m_pEditMenu = nullptr;
    CSkinPopupMenu *m_pViewMenu = nullptr;
    CSkinPopupMenu *m_pHelpMenu = nullptr;
    QStringList m_profiles; // of the File menu's last opening

    MSTATUS m_ownStatus = MSTATUS::Offline;
    QString m_ownJid;
    QString m_pendingSearchId;
    int m_nFrameHeight = -1;
    bool m_bOnline = false;

    QPointer<CTrayIcon> m_pTrayIcon;
    QPointer<CSkinPopupMenu> m_pTrayMenu;
    QTimer *m_pTrayTimer = nullptr;
    const CIconStrip *m_pTrayStrip = nullptr;
    int m_nTrayPhase = 0;
    bool m_bAnimating = false;
    int m_nNextEventType = 0;
    int m_nPendingEvents = 0;
    int m_nConnectStep;
    QMap<QString, int> m_agentStates;
};
