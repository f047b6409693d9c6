#pragma once

#include "core/CControllerCore.h"
#include "core/ProfileController.h"
#include "jabber/types/GroupChatRecords.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class CBLayerView;
class CDlgEvent;
class CEventList;
class CMainWindow;
class CSession;
class CUserListItem;
class ChatDlg;
class ChatRoomsWindows;
class ContactBookWindows;
class ContactProfile;
class FileServer;
class MessageRouterWindows;
class OfferQueueWindows;
class ServiceRequestsWindows;
class SessionStateWindows;

// The controller of a running profile: its life cycle (start, sign-on,
// quit, profile change) and the windows it makes. What the windows ask for
// and what the session reports go straight to the collaborator that owns it
// (contacts, messages, rooms, service requests, file offers, the session's
// state: CControllerCore); each collaborator reaches these windows through
// its own small view, which the controller implements over them. Windows
// are found through the window registry; the controller keeps no list of
// them.
class CBLayer : public ProfileController
{
    Q_OBJECT
    friend class CBLayerView;
    friend class ServiceRequestsWindows;
    friend class MessageRouterWindows;
    friend class ContactBookWindows;

public:
    // The quiet period after the own presence comes up, during which contacts
    // coming online raise nothing, and the same for each native network.
    static constexpr int OnlineEventsDelayMsecs = CContactBook::OnlineEventsDelayMsecs;
    static constexpr quint32 TransportQuietSeconds = CServiceRequests::NetworkQuietSeconds;
    // The most of a server's reason that the lost-connection box shows.
    static constexpr int DisconnectReasonLength = CSessionState::DisconnectReasonLength;

    // What a flood of peers can make the controller hold: stranger records,
    // unread events of one contact and of all, and their texts' characters.
    static constexpr int MaxStrangers = CFloodLimits::MaxStrangers;
    static constexpr int MaxEventsPerContact = CFloodLimits::MaxEventsPerContact;
    static constexpr int MaxEvents = CFloodLimits::MaxEvents;
    static constexpr qsizetype MaxEventText = CFloodLimits::MaxEventText;
    // Chat windows on screen at once, beyond which an incoming chat waits in
    // the queue instead of opening one.
    static constexpr int MaxAutoOpenChats = CMessageRouter::MaxAutoOpenChats;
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

    // Finds or makes (hidden) the chat window of a contact or a room; null
    // for a one-to-one chat without a contact record.
    ChatDlg *openChatWindow(const QString &address, const GROUP_PROP *room);
    CUserListItem *contactRecord(const QString &jid) const override { return findContact(jid); }

    // The profile this controller runs, and its user.dat.
    const QString &profileName() const { return m_core.profileName(); }
    QString profilePath() const;

    const CProfile &profile() const { return m_core.profile(); }
    // The account session; null until init and after the profile ended.
    CSession *session() const { return m_core.session(); }
    CMainWindow *mainWindow() const;
    // The profile is ending: its windows have gone and open no box.
    bool isLeaving() const { return m_core.isLeaving(); }
    ContactProfile *contactProfile() const;
    FileServer *fileServer() const { return m_core.fileServer(); }
    // The client's address as the web service sees it; null until known.
    const QString &externalAddress() const { return m_core.address().address(); }
    void setExternalAddress(const QString &address) { m_core.address().setAddress(address); }
    const QString &lastStatusText() const { return m_core.sessionState().lastStatusText(); }
    const CEventList &events() const { return m_core.router().events(); }
    // How long a window waits on a request of its own before it is told
    // that no answer came.
    void setRequestTimeLimit(int msecs) { m_core.setRequestTimeLimit(msecs); }
    // When each native network last connected (seconds since 1970).
    const QMap<QByteArray, quint32> &agentConnectTime() const { return m_core.services().connectTimes(); }

public slots:
    // A click on a message popup: the contact's next message is read.
    void readMessage(CUserListItem *contact) override;

    // The end of the program or of this profile, and the settings dialog in
    // its two modes (preferences, or a user's details).
    void closeProgram();
    void changeProfile(const QString &name);
    void endProgram() override;
    void OnOptions(bool details);
    void OnUserDetails(const QString &address);

private:
    // The profile ends: the windows go at once, the sessions sign off
    // behind them, and then runs once they are over, or after
    // LeaveLimitMs however the servers behave.
    void leaveProfile(const std::function<void()> &then);
    // Puts what the running profile holds outside its file (the roster and
    // offline queue, the main window's place, the list's view switches, the
    // status text, the options) into the profile, to be saved.
    void gatherProfile();
    void wireMainWindow();
    void wireChatWindow(ChatDlg *window);
    void placeMainWindow();
    CUserListItem *findContact(const QString &jid) const;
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

    // The profile, its session and the collaborators, and the boxes they
    // show over the main window.
    CControllerCore m_core;
    std::unique_ptr<CBLayerView> m_view;
    std::unique_ptr<SessionStateWindows> m_sessionWindows;
    std::unique_ptr<MessageRouterWindows> m_routerWindows;
    std::unique_ptr<ContactBookWindows> m_contactWindows;
    std::unique_ptr<ChatRoomsWindows> m_roomsView;
    std::unique_ptr<OfferQueueWindows> m_offersView;
    std::unique_ptr<ServiceRequestsWindows> m_serviceWindows;
    QPointer<CMainWindow> m_mainWindow;
    QPointer<ContactProfile> m_contactProfile;
    QRect m_mainRect;
    // Set when user.dat exists but could not be read: init refuses to run.
    QString m_loadFailure;

    void connectActions();
    void wireChatActions(ChatDlg *window);
    void wireEventReader(CDlgEvent *reader);
};
