/*
 * Runs one profile from its file to its last save. The constructor joins m_core to the windows it
 * asks and loads the profile; init then makes the session and the main window, connects them and
 * goes online; leaveProfile saves, hides the windows and signs off before it calls back; the
 * destructor saves again and takes everything down. Between load and save the live values sit in
 * the session's account, Options::global and the main window, and gatherProfile copies them back
 * into m_core's profile, so it must run before each save here.
 */
#include "core/ui/CBLayer.h"

#include "Common/CAppConfig.h"
#include "Common/ProfileFolders.h"
#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "core/CSession.h"
#include "core/ui/CBLayerView.h"
#include "core/ui/CBLayerWindows.h"
#include "core/ui/ChatRoomsWindows.h"
#include "core/ui/ContactBookWindows.h"
#include "core/ui/MessageRouterWindows.h"
#include "core/ui/OfferQueueWindows.h"
#include "core/ui/ServiceRequestsWindows.h"
#include "core/ui/SessionStateWindows.h"
#include "jabber/CurrentProtocol.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "platform/ui/WindowSystem.h"
#include "skin/Dialogs.h"
#include "widgets/CMessengerApp.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <utility>

namespace
{

// The debug window is the program's one debug sink; it outlives every
// controller.
bool isDebugWindow(QWidget *widget)
{
    // The null test matters: with no sink set, a window that is no CDebugSink casts to null and
    // would compare equal, so every such window would count as the debug window.
    CDebugSink *sink = debugSink();
    return sink && dynamic_cast<CDebugSink *>(widget) == sink;
}

} // namespace

CBLayer::CBLayer(QObject *parent)
    : ProfileController(parent)
    , m_core(this)
    , m_view(std::make_unique<CBLayerView>(*this))
    , m_routerWindows(std::make_unique<MessageRouterWindows>(*this, m_core.router()))
    , m_contactWindows(std::make_unique<ContactBookWindows>(*this))
    , m_roomsView(std::make_unique<ChatRoomsWindows>(*this, m_core.rooms()))
    , m_offersView(std::make_unique<OfferQueueWindows>(m_core.offers()))
    , m_serviceWindows(std::make_unique<ServiceRequestsWindows>(*this, m_core.services()))
{
    m_core.setView(m_view.get());
    m_sessionWindows = std::make_unique<SessionStateWindows>(*this);
    m_core.sessionState().setView(m_sessionWindows.get());
    m_core.router().setView(m_routerWindows.get());
    m_core.contacts().setView(m_contactWindows.get());
    m_core.rooms().setView(m_roomsView.get());
    m_core.offers().setView(m_offersView.get());
    m_core.services().setView(m_serviceWindows.get());
    CAppConfig &config = CAppConfig::instance();
    m_core.setProfileName(config.currentProfile);

    m_core.profile().reset();
    removeProfileSaveLeftovers(m_core.profileName());
    const QString path = profilePath();
    // A missing file is no failure: the profile keeps the values of reset. A file that does not
    // load is noted in m_loadFailure, for init to return false.
    if (QFile::exists(path) && !m_core.profile().load(path)) {
        QFile probe(path);
        // load tells only that it failed. If the file opens here, its contents were the trouble;
        // otherwise the system's error says why.
        m_loadFailure = probe.open(QIODevice::ReadOnly) ? QStringLiteral("it is not a profile settings file")
                                                        : probe.errorString();
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to read %1: %2]\n").arg(path, m_loadFailure));
        // Nothing of a half-read file may stay in the profile.
        m_core.profile().reset();
    }

    // A password typed at logon without "Remember Password" serves this
    // session and is never saved; so does one to remember that the logon
    // screen could not save (a full disk): the file still holds the old one.
    const bool unsaved
        = !config.logonPassword.isEmpty() && config.logonPassword != m_core.profile().account.password;
    // With autoOpen on and the typed password equal to the stored one, or empty, the stored one
    // stays in use.
    if (!config.autoOpen || unsaved)
        m_core.profile().account.setSessionPassword(config.logonPassword);
    // From here on only the profile holds it.
    config.logonPassword.clear();

    m_mainRect = m_core.profile().geom;
    m_core.sessionState().setLastStatusText(m_core.profile().lastStatusString);
    // Options::global is the working copy while the profile runs; gatherProfile brings it back.
    Options::global() = m_core.profile().options;
    // Started here, before init can fail, so the destructor stops it even when there is no
    // session.
    m_core.startFileServer();
    m_core.address().startAddressLookup();
}

QString CBLayer::profilePath() const
{
    return profileFilePath(m_core.profileName());
}

bool CBLayer::init()
{
    // Returning before a session exists also keeps the destructor from saving, so the file that
    // could not be read is not overwritten.
    if (!m_loadFailure.isEmpty())
        return false;

    if (!loadIconSet()) {
        Dialogs::critical(
            nullptr, tr("Error"), tr("Unable to load iconset!  Please make sure TLM is installed properly."));
        return false;
    }

    m_core.setSession(new CSession(&m_core.sessionManager()));
    // The contact book works on the session's own list, which is why the destructor takes it away
    // before the sessions are cleared.
    m_core.contacts().setList(&m_core.session()->userList);
    m_core.sessionManager().addSession(m_core.session());
    currentProtocol() = &m_core.session()->protocol;

    m_mainWindow = CBLayerWindows::instance().createMainWindow(Options::global().bAlwaysOnTop);

    connect(&m_core.sessionState(), &CSessionState::BroadcastStatusUpdate, m_mainWindow,
        &CMainWindow::statusUpdate);

    m_mainWindow->statusComments = &m_core.profile().options.statuscomments;
    m_mainWindow->setTrayIcon(true);

    placeMainWindow();

    m_contactProfile
        = m_mainWindow->contactView()->addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);
    m_contactProfile->networkOnline = [this](const QString &jid) { return m_core.networkOnline(jid); };

    // Every save from here on keeps what the queue holds: the lines the
    // last end kept come back into it once the contacts are known, and
    // the router holds them until then (the account's own save comes
    // first).
    m_core.router().holdUnread(std::exchange(m_core.profile().unread, {}));
    // Connected before setOwner and setAccount, so that whatever they emit finds its receivers.
    wireMainWindow();

    m_core.session()->setOwner(m_contactProfile);
    m_core.session()->setAccount(m_core.profile().account);
    m_core.router().restoreUnread();

    ContactView *view = m_mainWindow->contactView();
    view->setShowOffline(true);
    view->setShowAway(true);
    view->setShowAgents(false);

    m_core.sessionState().updateBannerFlag();
    if (!m_core.profile().options.bRunMinimized)
        m_mainWindow->show();
    // Taken out of the profile as it is read, so the failure is told once and later saves do not
    // carry it along.
    if (const QString failure = std::exchange(m_core.profile().endingFailure, QString());
        !failure.isEmpty()) {
        // Told after init has returned, since a box would run its event loop inside the start-up;
        // the timer falls away with this object.
        QTimer::singleShot(0, this, [this, failure] {
            m_core.view().tell(ControllerView::Box::Warning, makeCaption(tr("Error")),
                SafeRichText::asRichText(tr("When the profile last ended: %1").arg(failure)));
        });
    }

    // The version check runs once init has returned and the window is up.
    if (CMessengerApp *app = GetMessengerApp())
        QTimer::singleShot(0, app, &CMessengerApp::CheckUpdate);

    JabUpdate update = m_core.session()->protocol.getUpdate();
    // The windows have heard nothing from the session yet, so its present state is passed on by
    // hand through the slot and signal that later updates use.
    m_core.sessionState().hand_statusUpdate(m_core.session(), &update);
    emit m_core.sessionState().emitLocalUpdate(m_core.session()->protocol.ownEntry());

    // No server is set up: the window stays up offline, and that is still a successful start.
    if (m_core.profile().account.host.isEmpty())
        return true;

    // The same slot as the main window's status choice: this is where the profile starts to go
    // online.
    m_core.sessionState().statusMenuChanged(MSTATUS::Online, QString());
    m_core.sessionState().showAvatar();
    return true;
}

// Called once by init, with session, main window and contact profile in place. Connections that
// start at the session manager name no session; those that start at m_core.session() or its
// protocol are tied to this one and would have to be made again for another.
void CBLayer::wireMainWindow()
{
    CMainWindow *mw = m_mainWindow;
    ContactProfile *model = m_contactProfile;
    ContactView *view = mw->contactView();

    // Once: every emission saves the profile once.
    connect(&m_core.sessionManager(), &CSessionManager::accountSettingsChanged, &m_core.sessionState(),
        &CSessionState::slotApplyAccounts);

    connect(&m_core.sessionManager(), &CSessionManager::hand_connected, &m_core.sessionState(),
        &CSessionState::hand_connected);
    connect(&m_core.sessionManager(), &CSessionManager::hand_disconnected, &m_core.sessionState(),
        &CSessionState::hand_disconnected);
    connect(&m_core.sessionManager(), &CSessionManager::hand_statusUpdate, &m_core.sessionState(),
        &CSessionState::hand_statusUpdate);
    connect(&m_core.sessionManager(), &CSessionManager::hand_error, &m_core.sessionState(),
        &CSessionState::hand_error);
    // The signal has two forms, one for CJabMessage and one for CMessage; qOverload picks each, as
    // the name alone would be ambiguous.
    connect(&m_core.sessionManager(),
        qOverload<CSession *, const CJabMessage &>(&CSessionManager::hand_messageReceived), &m_core.router(),
        qOverload<CSession *, const CJabMessage &>(&CMessageRouter::hand_messageReceived));
    connect(&m_core.sessionManager(),
        qOverload<CSession *, const CMessage &>(&CSessionManager::hand_messageReceived), &m_core.router(),
        qOverload<CSession *, const CMessage &>(&CMessageRouter::hand_messageReceived));
    CContactBook *book = &m_core.contacts();
    connect(&m_core.sessionManager(), &CSessionManager::hand_resourceAvailable, book,
        &CContactBook::hand_resourceAvailable);
    connect(&m_core.sessionManager(), &CSessionManager::hand_resourceUnavailable, book,
        &CContactBook::hand_resourceUnavailable);
    connect(&m_core.sessionManager(), &CSessionManager::hand_contactChanged, book,
        &CContactBook::hand_contactChanged);
    connect(
        &m_core.sessionManager(), &CSessionManager::hand_contactNew, book, &CContactBook::hand_contactNew);
    connect(&m_core.sessionManager(), &CSessionManager::hand_contactRemove, book,
        &CContactBook::hand_contactRemove);
    connect(
        &m_core.sessionManager(), &CSessionManager::hand_authRequest, book, &CContactBook::hand_authRequest);
    connect(&m_core.sessionManager(), &CSessionManager::hand_authGrant, book, &CContactBook::hand_authGrant);
    connect(
        &m_core.sessionManager(), &CSessionManager::hand_authRemove, book, &CContactBook::hand_authRemove);

    connect(
        &m_core.session()->protocol, &CProtocol::contactReceived, book, &CContactBook::hand_contactReceived);
    connect(&m_core.session()->protocol, &CProtocol::messageNotSent, &m_core.router(),
        &CMessageRouter::hand_messageNotSent);

    connect(&m_core.sessionState(), &CSessionState::emitOptionsUpdate, view, &ContactView::optionsUpdate);
    connect(&m_core.sessionState(), &CSessionState::emitLocalUpdate, model, &ContactProfile::localUpdate);
    connect(model, &ContactProfile::actionDefault, &m_core.router(),
        [this](ContactViewItem *row) { m_core.router().actionDefault(row->jid()); });
    connect(model, &ContactProfile::actionRecvEvent, &m_core.router(),
        [this](ContactViewItem *row) { m_core.router().actionRecvEvent(row->jid()); });
    connect(model, &ContactProfile::actionOpenChat, &m_core.router(), &CMessageRouter::actionOpenChat);

    connect(mw, &CMainWindow::doOptions, this, &CBLayer::OnOptions);
    connect(mw, &CMainWindow::signalInviteFriend, &m_core.services(), &CServiceRequests::hand_OnInviteFriend);
    connect(model, &ContactProfile::aUserDetails, this, &CBLayer::OnUserDetails);
    connect(m_core.session(), &CSession::AgentStateChanged, mw, &CMainWindow::OnAgentStateChanged);
    connect(m_core.session(), &CSession::AgentStateChanged, &m_core.sessionState(),
        &CSessionState::hand_OnAgentStateChanged);
    connect(m_core.session()->transports.get(), &CTransportsMan::aRosterReceived, book,
        &CContactBook::hand_OnAgentRosterReceived);
    connect(mw, &CMainWindow::statusChanged, &m_core.sessionState(), &CSessionState::statusMenuChanged);
    connect(mw, &CMainWindow::closeProgram, this, &CBLayer::closeProgram);
    connect(mw, &CMainWindow::changeProfile, this, &CBLayer::changeProfile);
    connect(mw, &CMainWindow::recvNextEvent, &m_core.router(), &CMessageRouter::recvNextEvent);
    connect(mw, &CMainWindow::signalMultipleSendMsg, &m_core.router(),
        &CMessageRouter::hand_OnOpenMultiSendDialog);
    connect(&m_core.sessionState(), &CSessionState::emitLocalUpdate, mw, &CMainWindow::localUpdate);
    connect(&m_core.sessionState(), &CSessionState::emitOptionsUpdate, mw, &CMainWindow::optionsUpdate);
    connectActions();
}

void CBLayer::placeMainWindow()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRect r = m_mainRect;
    // A window left beyond the screen (a larger screen earlier) comes back
    // near its top left corner with its size.
    if (r.left() >= area.right() || r.top() >= area.bottom())
        r.moveTopLeft(area.topLeft() + QPoint(32, 32));
    // Saved at 2000,100 with 1200 by 900 and shown on 1024 by 768, the window has moved to 32,32
    // by now and is cut to 1024 by 768; keepOnScreen has the last word on the position.
    r.setWidth(qMin(r.width(), area.width()));
    r.setHeight(qMin(r.height(), area.height()));
    m_mainWindow->move(r.left(), r.top());
    m_mainWindow->resize(qMax(r.width(), 0), qMax(r.height(), 0));
    Platform::keepOnScreen(m_mainWindow);
}

CUserListItem *CBLayer::findContact(const QString &jid) const
{
    return m_core.contacts().find(jid);
}

CMainWindow *CBLayer::mainWindow() const
{
    return m_mainWindow;
}

ContactProfile *CBLayer::contactProfile() const
{
    return m_contactProfile;
}

void CBLayer::leaveProfile(const std::function<void()> &then)
{
    // A second request is dropped together with its callback, so the ending runs once.
    if (m_core.isLeaving())
        return;
    m_core.setLeaving(true);
    emit leaving();
    // Saved now as well: the program may not live to the end of the wait
    // (the display gone at a logout ends it).
    if (m_core.session()) {
        gatherProfile();
        m_core.sessionState().saveProfile();
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Hidden rather than deleted: the destructor still reads the main window's place and size.
        if (!isDebugWindow(window) && window->isVisible())
            window->hide();
    }
    CSession *session = m_core.session();
    if (!session) {
        then();
        return;
    }
    // Shared by the copies of finish that the signal and the timer hold. If the session signs off
    // after 2 s, the timer at 6 s finds it true and does nothing.
    auto over = std::make_shared<bool>(false);
    // A box of another window may be running: the end waits until it has
    // closed, so that nothing is deleted under it.
    const auto finish = [this, over, then] {
        if (!std::exchange(*over, true))
            Dialogs::whenNoBoxRuns(this, then);
    };
    // Connected before signOff is called, so that an answer from within that call is not missed.
    connect(session, &CSession::signedOff, this, finish, Qt::SingleShotConnection);
    QTimer::singleShot(LeaveLimitMs, this, finish);
    debugLog(DebugHighLevel, QStringLiteral("CBLayer: signing off before the profile ends\n"));
    session->signOff();
}

void CBLayer::gatherProfile()
{
    // A reference: the values below go into the session's own account first and reach the profile
    // with the copy further down. Callers must have a session.
    CAccountInfo &account = m_core.session()->account;
    account.roster = m_core.session()->protocol.roster();
    account.OLR = m_core.session()->protocol.queueString();

    if (m_mainWindow) {
        // x and y include the window frame and width and height do not, which matches the move and
        // resize in placeMainWindow; other measures would shift the window by its frame at each
        // start.
        m_mainRect.moveTopLeft(QPoint(m_mainWindow->x(), m_mainWindow->y()));
        m_mainRect.setWidth(m_mainWindow->width());
        m_mainRect.setHeight(m_mainWindow->height());
        const ContactView *view = m_mainWindow->contactView();
        account.showOffline = view->showsOffline();
        account.showAway = view->showsAway();
        account.showAgents = view->showsAgents();
    }

    m_core.profile().geom = m_mainRect;
    m_core.profile().lastStatusString = m_core.sessionState().lastStatusText();
    m_core.profile().account = account;
    m_core.profile().options = Options::global();
    m_core.profile().bIsFirstRun = false;
}

CBLayer::~CBLayer()
{
    // Whatever fails from here on is told without a box.
    m_core.setLeaving(true);
    m_core.stopFileServer();
    // A profile that never started is left as it was.
    if (!m_core.session())
        return;

    // Before the main window goes, because its place, size and list settings are read from it.
    gatherProfile();
    delete m_mainWindow;

    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // className is the most derived class that has Q_OBJECT, so this passes over bare QWidget
        // windows and leaves dialogs with a class of their own to be deleted.
        if (isDebugWindow(window) || qstrcmp(window->metaObject()->className(), "QWidget") == 0)
            continue;
        // Deleting at once could take a child window along that is still further down the list.
        window->deleteLater();
    }

    // The save in leaveProfile came before the sign-off; this one has what changed since.
    m_core.sessionState().saveProfile();
    // The connections still work here, since QObject breaks them only in its own destructor.
    if (const QString &failure = m_core.sessionState().profileSaveFailure(); !failure.isEmpty())
        emit unsaved(failure);

    // From the users inwards: the contact book lets go of the session's list, then the sessions
    // are cleared, then the pointers to them are dropped.
    m_core.contacts().setList(nullptr);
    m_core.sessionManager().clearSessions();
    m_core.setSession(nullptr);
    freeIconSet();
    currentProtocol() = nullptr;
}
