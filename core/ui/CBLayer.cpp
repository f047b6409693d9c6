#include "core/ui/CBLayer.h"

#include "Common/CAppConfig.h"
#include "Common/ProfileFolders.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "core/ui/CBLayerView.h"
#include "core/ui/CBLayerWindows.h"
#include "core/ui/ServiceRequestsWindows.h"
#include "core/CSession.h"
#include "core/FileServer.h"
#include "jabber/CurrentProtocol.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"
#include "widgets/CMessengerApp.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace
{

// The debug window is the program's one debug sink; it outlives every
// controller.
bool isDebugWindow(QWidget *widget)
{
    CDebugSink *sink = debugSink();
    return sink && dynamic_cast<CDebugSink *>(widget) == sink;
}

} // namespace

CBLayer::CBLayer(QObject *parent)
    : ProfileController(parent)
    , m_view(std::make_unique<CBLayerView>(*this))
    , m_serviceWindows(std::make_unique<ServiceRequestsWindows>(*this, m_core.services()))
{
    m_core.setView(m_view.get());
    m_core.services().setView(m_serviceWindows.get());
    CAppConfig &config = CAppConfig::instance();
    m_core.setProfileName(config.currentProfile);

    m_core.profile().reset();
    const QString path = profilePath();
    if (QFile::exists(path) && !m_core.profile().load(path)) {
        QFile probe(path);
        m_loadFailure = probe.open(QIODevice::ReadOnly) ? QStringLiteral("it is not a profile settings file")
                                                        : probe.errorString();
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to read %1: %2]\n").arg(path, m_loadFailure));
        m_core.profile().reset();
    }

    // A password typed at logon without "Remember Password" serves this
    // session and is never saved.
    if (!config.autoOpen)
        m_core.profile().account.setSessionPassword(config.logonPassword);
    // From here on only the profile holds it.
    config.logonPassword.clear();

    m_mainRect = m_core.profile().geom;
    m_core.sessionState().setLastStatusText(m_core.profile().lastStatusString);
    Options::global() = m_core.profile().options;
    m_core.startFileServer();
    m_core.address().startAddressLookup();
    connect(&m_core.typing(), &CTypingNotices::paused, this,
        [this](const QString &contact) { sendChatState(contact, CJabMessage::ChatState::Paused); });
}

QString CBLayer::profilePath() const
{
    return profileFilePath(m_core.profileName());
}

bool CBLayer::init()
{
    if (!m_loadFailure.isEmpty())
        return false;

    if (!loadIconSet()) {
        Dialogs::critical(
            nullptr, tr("Error"), tr("Unable to load iconset!  Please make sure TLM is installed properly."));
        return false;
    }

    m_core.setSession(new CSession(&m_core.sessionManager()));
    m_core.contacts().setList(&m_core.session()->userList);
    m_core.sessionManager().addSession(m_core.session());
    currentProtocol() = &m_core.session()->protocol;

    m_mainWindow = CBLayerWindows::instance().createMainWindow(Options::global().bAlwaysOnTop);

    connect(this, &CBLayer::BroadcastStatusUpdate, m_mainWindow, &CMainWindow::statusUpdate);

    m_mainWindow->statusComments = &m_core.profile().options.statuscomments;
    m_mainWindow->setTrayIcon(true);

    placeMainWindow();

    m_contactProfile
        = m_mainWindow->contactView()->addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);
    m_contactProfile->networkOnline = [this](const QString &jid) { return m_core.networkOnline(jid); };

    wireMainWindow();

    m_core.session()->setOwner(m_contactProfile);
    m_core.session()->setAccount(m_core.profile().account);

    ContactView *view = m_mainWindow->contactView();
    view->setShowOffline(true);
    view->setShowAway(true);
    view->setShowAgents(false);

    updateBannerFlag();
    if (!m_core.profile().options.bRunMinimized)
        m_mainWindow->show();

    // The version check runs once init has returned and the window is up.
    if (CMessengerApp *app = GetMessengerApp())
        QTimer::singleShot(0, app, &CMessengerApp::CheckUpdate);

    JabUpdate update = m_core.session()->protocol.getUpdate();
    hand_statusUpdate(m_core.session(), &update);
    emit emitLocalUpdate(m_core.session()->protocol.ownEntry());

    if (m_core.profile().account.host.isEmpty())
        return true;

    statusMenuChanged(MSTATUS::Online, QString());
    showAvatar();
    return true;
}

void CBLayer::wireMainWindow()
{
    CMainWindow *mw = m_mainWindow;
    ContactProfile *model = m_contactProfile;
    ContactView *view = mw->contactView();

    // Once: every emission saves the profile once.
    connect(&m_core.sessionManager(), &CSessionManager::accountSettingsChanged, this, &CBLayer::slotApplyAccounts);

    connect(&m_core.sessionManager(), &CSessionManager::hand_connected, this, &CBLayer::hand_connected);
    connect(&m_core.sessionManager(), &CSessionManager::hand_disconnected, this, &CBLayer::hand_disconnected);
    connect(&m_core.sessionManager(), &CSessionManager::hand_statusUpdate, this, &CBLayer::hand_statusUpdate);
    connect(&m_core.sessionManager(), &CSessionManager::hand_error, this, &CBLayer::hand_error);
    connect(&m_core.sessionManager(),
        qOverload<CSession *, const CJabMessage &>(&CSessionManager::hand_messageReceived), this,
        qOverload<CSession *, const CJabMessage &>(&CBLayer::hand_messageReceived));
    connect(&m_core.sessionManager(),
        qOverload<CSession *, const CMessage &>(&CSessionManager::hand_messageReceived), this,
        qOverload<CSession *, const CMessage &>(&CBLayer::hand_messageReceived));
    connect(
        &m_core.sessionManager(), &CSessionManager::hand_resourceAvailable, this, &CBLayer::hand_resourceAvailable);
    connect(&m_core.sessionManager(), &CSessionManager::hand_resourceUnavailable, this,
        &CBLayer::hand_resourceUnavailable);
    connect(&m_core.sessionManager(), &CSessionManager::hand_contactChanged, this, &CBLayer::hand_contactChanged);
    connect(&m_core.sessionManager(), &CSessionManager::hand_contactNew, this, &CBLayer::hand_contactNew);
    connect(&m_core.sessionManager(), &CSessionManager::hand_contactRemove, this, &CBLayer::hand_contactRemove);
    connect(&m_core.sessionManager(), &CSessionManager::hand_authRequest, this, &CBLayer::hand_authRequest);
    connect(&m_core.sessionManager(), &CSessionManager::hand_authGrant, this, &CBLayer::hand_authGrant);
    connect(&m_core.sessionManager(), &CSessionManager::hand_authRemove, this, &CBLayer::hand_authRemove);

    connect(&m_core.session()->protocol, &CProtocol::contactReceived, this, &CBLayer::hand_contactReceived);
    connect(&m_core.session()->protocol, &CProtocol::messageNotSent, this, &CBLayer::hand_messageNotSent);

    connect(this, &CBLayer::emitOptionsUpdate, view, &ContactView::optionsUpdate);
    connect(this, &CBLayer::emitLocalUpdate, model, &ContactProfile::localUpdate);
    connect(model, &ContactProfile::actionDefault, this, &CBLayer::actionDefault);
    connect(model, &ContactProfile::actionRecvEvent, this, &CBLayer::actionRecvEvent);
    connect(model, &ContactProfile::actionOpenChat, this, &CBLayer::actionOpenChat);

    connect(mw, &CMainWindow::doOptions, this, &CBLayer::OnOptions);
    connect(mw, &CMainWindow::signalInviteFriend, &m_core.services(), &CServiceRequests::hand_OnInviteFriend);
    connect(model, &ContactProfile::aUserDetails, this, &CBLayer::OnUserDetails);
    connect(m_core.session(), &CSession::AgentStateChanged, mw, &CMainWindow::OnAgentStateChanged);
    connect(m_core.session(), &CSession::AgentStateChanged, this, &CBLayer::hand_OnAgentStateChanged);
    connect(m_core.session()->transports.get(), &CTransportsMan::aRosterReceived, this,
        &CBLayer::hand_OnAgentRosterReceived);
    connect(mw, &CMainWindow::statusChanged, this, &CBLayer::statusMenuChanged);
    connect(mw, &CMainWindow::closeProgram, this, &CBLayer::closeProgram);
    connect(mw, &CMainWindow::changeProfile, this, &CBLayer::changeProfile);
    connect(mw, &CMainWindow::recvNextEvent, this, &CBLayer::recvNextEvent);
    connect(mw, &CMainWindow::signalMultipleSendMsg, this, &CBLayer::hand_OnOpenMultiSendDialog);
    connect(this, &CBLayer::emitLocalUpdate, mw, &CMainWindow::localUpdate);
    connect(this, &CBLayer::emitOptionsUpdate, mw, &CMainWindow::optionsUpdate);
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
    r.setWidth(qMin(r.width(), area.width()));
    r.setHeight(qMin(r.height(), area.height()));
    m_mainWindow->move(r.left(), r.top());
    m_mainWindow->resize(qMax(r.width(), 0), qMax(r.height(), 0));
}

void CBLayer::saveProfile()
{
    const QString path = profilePath();
    if (m_core.profile().save(path)) {
        m_profileSaveFailed = false;
        return;
    }
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to save %1]\n").arg(path));
    // A full disk fails every save until there is room again; one box says so.
    if (std::exchange(m_profileSaveFailed, true))
        return;
    Dialogs::warning(m_mainWindow, makeCaption(tr("Error")),
        SafeRichText::asRichText(tr("Unable to save the profile to %1.").arg(path)));
}

void CBLayer::showAvatar()
{
    if (m_mainWindow)
        m_mainWindow->OnAvatarChanged(m_core.profile().ownUserInfo().avatar);
}

bool CBLayer::onBlockList(const QString &address) const
{
    return CContactBook::onBlockList(m_core.profile().blocklist, address);
}

bool CBLayer::isBlocked(const QString &address) const
{
    return CMessageRouter::isBlocked(address, privacy());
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

CBLayer::~CBLayer()
{
    m_core.stopFileServer();
    // A profile that never started is left as it was.
    if (!m_core.session())
        return;

    CAccountInfo &account = m_core.session()->account;
    account.roster = m_core.session()->protocol.roster();
    account.OLR = m_core.session()->protocol.queueString();

    if (m_mainWindow) {
        m_mainRect.moveTopLeft(QPoint(m_mainWindow->x(), m_mainWindow->y()));
        m_mainRect.setWidth(m_mainWindow->width());
        m_mainRect.setHeight(m_mainWindow->height());
        const ContactView *view = m_mainWindow->contactView();
        account.showOffline = view->showsOffline();
        account.showAway = view->showsAway();
        account.showAgents = view->showsAgents();
    }
    delete m_mainWindow;

    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (isDebugWindow(window) || qstrcmp(window->metaObject()->className(), "QWidget") == 0)
            continue;
        window->deleteLater();
    }

    m_core.profile().geom = m_mainRect;
    m_core.profile().lastStatusString = m_core.sessionState().lastStatusText();
    m_core.profile().account = account;
    m_core.profile().options = Options::global();
    m_core.profile().bIsFirstRun = false;
    saveProfile();

    m_core.contacts().setList(nullptr);
    m_core.sessionManager().clearSessions();
    m_core.setSession(nullptr);
    freeIconSet();
    currentProtocol() = nullptr;
}
