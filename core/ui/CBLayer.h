#pragma once

#include "Common/CAddUserInfo.h"
#include "Common/CMessage.h"
#include "Common/CProfile.h"
#include "core/CControllerCore.h"
#include "core/ProfileController.h"
#include "jabber/tasks/CJTaskGCPushEvents.h"
#include "jabber/tasks/CJTaskGroupChat.h"
#include "jabber/types/CJabMessage.h"
#include "jabber/types/GroupChatRecords.h"
#include "jabber/types/JabReports.h"
#include "jabber/types/MStatus.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CDlgEnumChatGroups;
class CDlgEvent;
class CDlgFileTransfer;
class CBLayerView;
class CJTask;
class CJabForm;
class CJabResource;
class CJabRoster;
class CJabRosterEntry;
class CMainWindow;
class CSession;
class CTransportSession;
class CUserInfo;
class CUserListItem;
class ChatDlg;
class ContactProfile;
class ContactViewItem;
class FileServer;
class Jid;
class QWidget;
class ServiceRequestsWindows;

// The controller of a running profile. It owns the profile, the account
// session, the event queue and the file server; it makes the main window
// and the chat and event windows, turns their requests into calls on the
// session, and every event of the session into updates of contact records,
// windows, queues, sounds and history. Windows are reached through their
// signals and slots and found through the window registry; the controller
// keeps no list of them.
class CBLayer : public ProfileController
{
    Q_OBJECT
    friend class CBLayerView;

public:
    // The quiet period after the own presence comes up, during which contacts
    // coming online raise nothing, and the same for each native network.
    static constexpr int OnlineEventsDelayMsecs = 15000;
    static constexpr quint32 TransportQuietSeconds = CServiceRequests::NetworkQuietSeconds;
    // The most of a server's reason that the lost-connection box shows.
    static constexpr int DisconnectReasonLength = 200;

    // What a flood of peers can make the controller hold: stranger records,
    // unread events of one contact and of all, and their texts' characters.
    static constexpr int MaxStrangers = CFloodLimits::MaxStrangers;
    static constexpr int MaxEventsPerContact = CFloodLimits::MaxEventsPerContact;
    static constexpr int MaxEvents = CFloodLimits::MaxEvents;
    static constexpr qsizetype MaxEventText = CFloodLimits::MaxEventText;
    // Chat windows on screen at once, beyond which an incoming chat waits in
    // the queue instead of opening one.
    static constexpr int MaxAutoOpenChats = 16;
    // Join dialogs that invitations may keep open at once.
    static constexpr int MaxInviteDialogs = CChatRooms::MaxInviteDialogs;
    // Receive dialogs open at once, per sender and in all; further offers
    // wait, up to MaxWaitingOffers, and open as dialogs close.
    static constexpr int MaxOfferDialogsPerSender = COfferQueue::MaxDialogsPerSender;
    static constexpr int MaxOfferDialogs = COfferQueue::MaxDialogs;
    static constexpr int MaxWaitingOffers = COfferQueue::MaxWaiting;

    // Loads the profile named in CAppConfig; the password typed at logon is
    // used for this session only, unless the profile was opened with its
    // remembered password.
    explicit CBLayer(QObject *parent = nullptr);
    ~CBLayer() override;

    // Creates the session and the main window, wires them and signs on when
    // the account names a server. False when the profile cannot be read or
    // the icon set is missing; nothing is saved then.
    bool init() override;

    // Privacy: the sender is on the block list, or only contacts may send
    // and the sender is none.
    bool isBlocked(const QString &address) const;
    // The address is on the profile's block list.
    bool onBlockList(const QString &address) const;

    void notifyEvent(const CMessage &message, bool writeHistory);
    void addHistory(const CMessage &message);
    void handleEventMessage(const CMessage &event);
    void enqueueEvent(const CMessage &message);
    // Finds or makes (hidden) the chat window of a contact or a room; null
    // for a one-to-one chat without a contact record.
    ChatDlg *openChatWindow(const QString &address, const GROUP_PROP *room);
    // False when nothing was asked: not a user of the service, or offline.
    bool requestUserInfo(QString address);
    void updateBannerFlag();
    CUserListItem *contactRecord(const QString &jid) const override { return findContact(jid); }

    // The profile this controller runs, and its user.dat.
    const QString &profileName() const { return m_core.profileName(); }
    QString profilePath() const;

    CProfile &profile() { return m_core.profile(); }
    const CProfile &profile() const { return m_core.profile(); }
    CSessionManager &sessionManager() { return m_core.sessionManager(); }
    // The account session; null until init and after the profile ended.
    CSession *session() const { return m_core.session(); }
    CMainWindow *mainWindow() const;
    ContactProfile *contactProfile() const;
    FileServer *fileServer() const { return m_core.fileServer(); }
    // The client's address as the web service sees it; null until known.
    const QString &externalAddress() const { return m_core.address().address(); }
    void setExternalAddress(const QString &address) { m_core.address().setAddress(address); }
    const QString &lastStatusText() const { return m_core.sessionState().lastStatusText(); }
    CEventList &events() { return m_core.router().events(); }
    const CEventList &events() const { return m_core.router().events(); }
    // How long a window waits on a request of its own before it is told
    // that no answer came.
    void setRequestTimeLimit(int msecs) { m_core.setRequestTimeLimit(msecs); }
    // When each native network last connected (seconds since 1970).
    const QMap<QByteArray, quint32> &agentConnectTime() const { return m_core.services().connectTimes(); }

public slots:
    // Routing.
    void sendMessage(const CMessage &message);
    void hand_messageReceived(CSession *session, const CJabMessage &message);
    void hand_messageReceived(CSession *session, const CMessage &message);
    // A message of the user's that did not leave or may not have arrived:
    // its text comes back in the contact's window, or queued, with the reason.
    void hand_messageNotSent(const CJabMessage &message, const QString &reason);

    // The event queue.
    void processReadNext(CUserListItem *contact);
    void processReadNext(const QString &jid);
    void processChats(CUserListItem *contact);
    void processChats(const QString &jid);
    void recvNextEvent();

    // Chat and event windows.
    void openChat(CUserListItem *contact);
    void readMessage(CUserListItem *contact) override;
    void hand_OnSendChatStatusEvent(ChatDlg *window, const QString &text, int state);
    // Tells the contact's clients that are not known to run this one a
    // standard chat state.
    void sendChatState(const QString &contact, CJabMessage::ChatState state);
    // The full addresses of the contact's live resources.
    QStringList liveResources(const QString &contact) const;
    void hand_OnOpenMultiSendDialog();
    void hand_OnMultiSend(const QStringList &addresses, const CMessage &message);

    // Own status, preferences, accounts and task results.
    void statusMenuChanged(MSTATUS status, const QString &text);
    void closeProgram();
    void changeProfile(const QString &name);
    void slotApplyOptions(const Options &options);
    void slotApplyAccounts();
    void OnOptions(bool details);
    void OnUserDetails(const QString &address);
    void OnUserDetailsUpdate(const QString &address);
    void enableOnEventOnline();

    // Session events.
    void hand_connected(CSession *session);
    void hand_disconnected(CSession *session);
    void hand_statusUpdate(CSession *session, JabUpdate *update);
    void hand_error(CSession *session, JabError *error);
    void hand_resourceAvailable(CSession *session, const Jid &jid, const CJabResource &resource);
    void hand_resourceUnavailable(CSession *session, const Jid &jid);
    void hand_contactChanged(CSession *session, CJabRosterEntry *entry);
    void hand_contactNew(CSession *session, CJabRosterEntry *entry);
    void hand_contactRemove(CSession *session, CJabRosterEntry *entry);
    void hand_authRequest(CSession *session, const Jid &jid);
    void hand_authGrant(CSession *session, const Jid &jid);
    void hand_authRemove(CSession *session, const Jid &jid);
    void hand_contactReceived(CJabRosterEntry *entry);
    void hand_OnAgentStateChanged(const QString &name, int state);
    void hand_OnAgentRosterReceived(const QString &name, CJabRoster &roster);
    void hand_GetUI(const QString &address, CUserInfo *details);

    // Contact-list actions.
    void actionDefault(ContactViewItem *row);
    void actionRecvEvent(ContactViewItem *row);
    void actionOpenChat(const QString &jid);

signals:
    void emitContact(CUserListItem *contact);
    void emitLocalUpdate(const CJabRosterEntry &own);
    void emitOptionsUpdate();
    void BroadcastStatusUpdate(const JabUpdate *update);

private:
    void wireMainWindow();
    void wireChatWindow(ChatDlg *window);
    void placeMainWindow();
    void saveProfile();
    // Appends the line to the address's history; the first failure after a
    // line went through is told to the user.
    void fileInHistory(const QString &address, const CMessage &message);
    void showAvatar();
    void updateReadNextIndicator();
    void updateEventWindow(const QString &jid);
    void setOwnPresence(MSTATUS status, const QString &text);
    CDlgEvent *findEventWindow(const QString &jid) const;
    // Starts a details request; null when none can be sent.
    CJTask *fetchUserInfo(const QString &address);
    CUserListItem *findContact(const QString &jid) const;

    // Flood limits. A sender with a record is always let in; a stranger
    // while there is room for one more record (after the oldest stranger
    // with nothing unread and no window makes way).
    bool admitSender(const QString &from);
    // What the limits need to know of a stranger's record, and how one goes.
    CFloodLimits::InspectStranger strangerInspector() const;
    CFloodLimits::DropStranger strangerDropper();
    void dropStranger(const QString &jid);
    void dropOldestEvent(std::unique_ptr<CEventEntry> entry);
    // An incoming chat may open the sender's chat window: its own window,
    // shown or closed and kept, or a new one while fewer than
    // MaxAutoOpenChats are on screen.
    bool mayOpenChat(const QString &jid) const;
    // Shows the chat window that an incoming line opens, without taking the
    // keyboard.
    void showIncomingChat(const QString &jid);
    // Asks for the account's password after the server refused it; false
    // when the user cancelled.
    bool askPassword();
    // A certificate stopped the sign-on: the user decides, and a trusted one
    // signs on again.
    void askAboutCertificate(const CertificateInfo &certificate);
    // What the user has not answered: subscription requests (which the
    // server hands over again), and file offers (open or waiting) and room
    // invitations, which only this run holds.
    struct Unanswered {
        int subscriptions = 0;
        int offers = 0;
        int invitations = 0;
    };
    Unanswered unansweredRequests() const;
    // What the question before leaving the profile says of them; empty when
    // nothing waits.
    static QString unansweredText(const Unanswered &pending);
    // True when nothing waits or the user answers Yes.
    bool mayLeaveProfile(const QString &caption, const QString &question);
    // The privacy rules of the profile, over the roster of the session.
    CMessageRouter::Privacy privacy() const;
    // The subscription lets the user see the contact's presence.
    static bool authorizesUser(const QString &subscription);
    // Remembers a subscription request of the user's that the server shows
    // as pending, so that its refusal reads as one.
    void noteSubscription(const CJabRosterEntry &entry);

    // The profile, its session and the collaborators, and the boxes they
    // show over the main window.
    CControllerCore m_core;
    std::unique_ptr<CBLayerView> m_view;
    std::unique_ptr<ServiceRequestsWindows> m_serviceWindows;
    QPointer<CMainWindow> m_mainWindow;
    QPointer<ContactProfile> m_contactProfile;
    // The last save of the profile failed: the user has been told, and is
    // told again only after a save has gone through.
    bool m_profileSaveFailed = false;
    // The same for lines of the history.
    bool m_historyWriteFailed = false;
    QRect m_mainRect;
    // Set when user.dat exists but could not be read: init refuses to run.
    QString m_loadFailure;
    // Contacts (bare, lower case) that the user asked to see, and those whose
    // authorization a roster push took away, until the notice comes.
    QSet<QString> m_subscriptionAsked;
    QSet<QString> m_authorizationLost;

    // ---- Contact actions, group chat and file offers.
public:
    void removeContact(CUserListItem *contact);
    void renameContact(CUserListItem *contact, const QString &name);
    void setContactGroup(CUserListItem *contact, const QString &group);
    void joinRoom(const GROUP_PROP &room);
    // Makes (hidden) the window of a joined room and lists its name.
    void roomJoined(const GROUP_PROP &room);

    // One "@", no blank, control character or "?", "&", "#".
    static bool isPlainMailAddress(const QString &address);
    // The announcement of a downloaded file with links to it and its folder.
    static QString fileReceivedText(const QString &path);

public slots:
    void actionAuthorize(ContactViewItem *row);
    void actionAdd(ContactViewItem *row);
    void actionRemove(const QString &jid);
    void actionRename(ContactViewItem *row, const QString &name);
    void actionGroupChange(const QString &jid, const QString &group);
    void actionGroupRename(const QString &oldName, const QString &newName);
    void actionHistory(const QString &jid);
    void actionHistoryBox(const CMessage &message);
    void actionStatusShow(const QString &jid);
    void actionInfo(const QString &jid);
    void agentSetStatus(const QString &jid, int status);
    void actionBlockUser(const QString &jid);
    void actionSendEmail(const QString &jid);
    void actionInviteUser(const QString &jid, const QString &room);
    void actionQuitChatRoom(const QString &room);
    void userAdd(const QString &jid);
    void userAuthorize(const QString &jid);
    void userAddAuth(const QString &jid);
    void actionAdd(const QString &jid, const QString &nick, const QString &group);
    void askAddUser();
    void slotAddUser(const CAddUserInfo &info);

    void hand_OnEnumChat();
    void hand_OnEnumChatRefresh(CDlgEnumChatGroups *dialog);
    void hand_OnJoinChat(const GROUP_PROP &room);
    void hand_OnNewChat(const GROUP_PROP &room, bool join);
    // The main window's Create Chat Room (false) and Join Chat Room (true).
    void hand_OnNewChatDialog(bool join);
    void hand_OnGCPresence(const CJTaskGCPushEvents::Info &info);
    void hand_OnGCMessage(const CGCMessage &message);
    void hand_OnGCInvite(const GROUP_PROP &room);
    void sendGCMessage(const CGCMessage &message);
    void hand_GroupChatSetRole(const CJTaskGCSetRole::ROLE &role);

    void hand_OpenFileTransferDialog(SendFileQuery query);
    void hand_OnSendFile(SendFileQuery query, CDlgFileTransfer *dialog);
    void hand_OnCloseFileTransferDialog(CDlgFileTransfer *dialog);
    void hand_IncomingFile(SendFileQuery *query);
    void hand_OnFileReceived(SendFileQuery query);

private:
    void connectActions();
    void wireChatActions(ChatDlg *window);
    void wireEventReader(CDlgEvent *reader);
    void showTaskError(CJTask *task);
    // A room was left; the Invite menus offer the rooms joined.
    void roomLeft(const QString &room);
    void showJoinedRooms();

    QObject *openOfferDialog(const SendFileQuery &query);
    // The join dialog of a room; one the user did not ask for (an
    // invitation) does not take the keyboard.
    void openJoinDialog(const GROUP_PROP &room, bool userAsked);
    void openWaitingOffers();
};
