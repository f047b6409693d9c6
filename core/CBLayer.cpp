/*
 * Runs one profile from loading to saving. The constructor reads the settings file, init builds
 * the session and main window and connects them, and the destructor gathers the current state back
 * into the profile and writes it. Events from the session manager and protocol arrive at the hand_
 * slots, while the main window's requests come in through its signals. A controller whose init
 * failed has no session, and that is how the destructor knows not to save.
 */
#include "core/CBLayer.h"

#include "Common/CAppConfig.h"
#include "Common/ProfileFolders.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "core/CBLayerWindows.h"
#include "core/CSession.h"
#include "core/FileServer.h"
#include "jabber/CurrentProtocol.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "shell/CMessengerApp.h"
#include "shell/ControllerFactory.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace
{

// The debug window is the program's one debug sink; it outlives every
// controller.
bool isDebugWindow(QWidget *widget)
{
    CDebugSink *sink = debugSink();
    // A widget that is no CDebugSink casts to null, which cannot equal the sink because that was
    // just checked to be non-null.
    return sink && dynamic_cast<CDebugSink *>(widget) == sink;
}

} // namespace

// Shows no error itself: a failed load is kept in m_loadFailure, and init then refuses to start.
CBLayer::CBLayer(QObject *parent)
    : QObject(parent)
{
    CAppConfig &config = CAppConfig::instance();
    m_profileName = config.currentProfile;

    profile.reset();
    const QString path = profilePath();
    // A missing file is no failure; the profile then keeps the values reset gave it, as for a new
    // profile.
    if (QFile::exists(path) && !profile.load(path)) {
        // Opening the file again tells the two causes apart: if it opens, its content is at fault,
        // otherwise the system's error text says why it cannot be read.
        QFile probe(path);
        m_loadFailure = probe.open(QIODevice::ReadOnly) ? QStringLiteral("it is not a profile settings file")
                                                        : probe.errorString();
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to read %1: %2]\n").arg(path, m_loadFailure));
        // Discards whatever the failed load may already have filled in.
        profile.reset();
    }

    // A password typed at logon without "Remember Password" serves this
    // session and is never saved.
    if (!config.autoOpen)
        profile.account.setSessionPassword(config.logonPassword);
    // From here on only the profile holds it.
    config.logonPassword.clear();

    mainRect = profile.geom;
    lastStatusText = profile.lastStatusString;
    // From here the running program works on the global options; the destructor copies them back
    // into the profile before saving.
    Options::global() = profile.options;
    fileServer = std::make_unique<FileServer>();
    startAddressLookup();
}

QString CBLayer::profilePath() const
{
    return profileFilePath(m_profileName);
}

// Both failing returns come before the session is created, so the destructor then leaves the
// settings file untouched. The order of the later steps matters as well: window, contact model and
// session must exist before wireMainWindow uses them.
bool CBLayer::init()
{
    if (!m_loadFailure.isEmpty())
        return false;

    if (!loadIconSet()) {
        Dialogs::critical(
            nullptr, tr("Error"), tr("Unable to load iconset!  Please make sure TLM is installed properly."));
        return false;
    }

    session = new CSession(&sessionManager);
    sessionManager.addSession(session);
    // Points into the session, so it is valid just as long as the session is; the destructor sets
    // it back to null.
    currentProtocol() = &session->protocol;

    mainWindow = CBLayerWindows::instance().createMainWindow(Options::global().bAlwaysOnTop);

    recordWire("BroadcastStatusUpdate(const JabUpdate*)", "CMainWindow::statusUpdate(const JabUpdate*)",
        connect(this, &CBLayer::BroadcastStatusUpdate, mainWindow, &CMainWindow::statusUpdate));

    // The window gets a pointer into this controller's profile, not a copy, so the profile has to
    // outlive the window. The destructor deletes the window explicitly while the profile still
    // exists.
    mainWindow->statusComments = &profile.options.statuscomments;
    mainWindow->setTrayIcon(true);

    placeMainWindow();

    contactProfile
        = mainWindow->contactView()->addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);
    contactProfile->transports = session->transports.get();

    // Has to come before the emitLocalUpdate below, whose receivers are connected in here.
    wireMainWindow();

    session->setOwner(contactProfile);
    session->setAccount(profile.account);

    ContactView *view = mainWindow->contactView();
    view->setShowOffline(true);
    view->setShowAway(true);
    view->setShowAgents(false);

    updateBannerFlag();
    // With bRunMinimized the window is fully built and connected but stays hidden, and the tray
    // icon set above is already there.
    if (!profile.options.bRunMinimized)
        mainWindow->show();

    // The version check runs once init has returned and the window is up.
    if (CMessengerApp *app = GetMessengerApp())
        QTimer::singleShot(0, app, &CMessengerApp::CheckUpdate);

    // Called directly rather than through the session manager's signal, to bring the display to
    // the protocol's starting state before any connection attempt.
    JabUpdate update = session->protocol.getUpdate();
    hand_statusUpdate(session, &update);
    emit emitLocalUpdate(session->protocol.ownEntry());

    // Without a host there is nothing to connect to, yet the start counts as successful: the
    // window stays usable, and the online request and the avatar are skipped.
    if (profile.account.host.isEmpty())
        return true;

    // The same slot that serves the main window's statusChanged signal, so going online at the
    // start takes the path of a choice made by the user.
    statusMenuChanged(MSTATUS::Online, QString());
    showAvatar();
    return true;
}

// Needs mainWindow, contactProfile, session and its transports to be set. Each connection is
// passed to recordWire, so a failed one is logged and the rest are still made. It must run once
// per controller: a second run would connect the slots twice, and every event would be handled
// twice.
void CBLayer::wireMainWindow()
{
    CMainWindow *mw = mainWindow;
    ContactProfile *model = contactProfile;
    ContactView *view = mw->contactView();

    // Once: every emission saves the profile once.
    recordWire("accountSettingsChanged()", "slotApplyAccounts()",
        connect(
            &sessionManager, &CSessionManager::accountSettingsChanged, this, &CBLayer::slotApplyAccounts));

    recordWire("hand_connected", "hand_connected",
        connect(&sessionManager, &CSessionManager::hand_connected, this, &CBLayer::hand_connected));
    recordWire("hand_disconnected", "hand_disconnected",
        connect(&sessionManager, &CSessionManager::hand_disconnected, this, &CBLayer::hand_disconnected));
    recordWire("hand_statusUpdate", "hand_statusUpdate",
        connect(&sessionManager, &CSessionManager::hand_statusUpdate, this, &CBLayer::hand_statusUpdate));
    recordWire("hand_error", "hand_error",
        connect(&sessionManager, &CSessionManager::hand_error, this, &CBLayer::hand_error));
    // The signal and the slot both exist for CJabMessage and CMessage, so qOverload has to name
    // the pair; the two kinds of message are handled apart.
    recordWire("hand_messageReceived(CJabMessage)", "hand_messageReceived(CJabMessage)",
        connect(&sessionManager,
            qOverload<CSession *, const CJabMessage &>(&CSessionManager::hand_messageReceived), this,
            qOverload<CSession *, const CJabMessage &>(&CBLayer::hand_messageReceived)));
    recordWire("hand_messageReceived(CMessage)", "hand_messageReceived(CMessage)",
        connect(&sessionManager,
            qOverload<CSession *, const CMessage &>(&CSessionManager::hand_messageReceived), this,
            qOverload<CSession *, const CMessage &>(&CBLayer::hand_messageReceived)));
    recordWire("hand_resourceAvailable", "hand_resourceAvailable",
        connect(&sessionManager, &CSessionManager::hand_resourceAvailable, this,
            &CBLayer::hand_resourceAvailable));
    recordWire("hand_resourceUnavailable", "hand_resourceUnavailable",
        connect(&sessionManager, &CSessionManager::hand_resourceUnavailable, this,
            &CBLayer::hand_resourceUnavailable));
    recordWire("hand_contactChanged", "hand_contactChanged",
        connect(&sessionManager, &CSessionManager::hand_contactChanged, this, &CBLayer::hand_contactChanged));
    recordWire("hand_contactNew", "hand_contactNew",
        connect(&sessionManager, &CSessionManager::hand_contactNew, this, &CBLayer::hand_contactNew));
    recordWire("hand_contactRemove", "hand_contactRemove",
        connect(&sessionManager, &CSessionManager::hand_contactRemove, this, &CBLayer::hand_contactRemove));
    recordWire("hand_authRequest", "hand_authRequest",
        connect(&sessionManager, &CSessionManager::hand_authRequest, this, &CBLayer::hand_authRequest));
    recordWire("hand_authGrant", "hand_authGrant",
        connect(&sessionManager, &CSessionManager::hand_authGrant, this, &CBLayer::hand_authGrant));
    recordWire("hand_authRemove", "hand_authRemove",
        connect(&sessionManager, &CSessionManager::hand_authRemove, this, &CBLayer::hand_authRemove));

    recordWire("CProtocol::contactReceived(CJabRosterEntry*)", "hand_contactReceived(CJabRosterEntry*)",
        connect(&session->protocol, &CProtocol::contactReceived, this, &CBLayer::hand_contactReceived));
    recordWire("CProtocol::messageNotSent(CJabMessage,QString)", "hand_messageNotSent(CJabMessage,QString)",
        connect(&session->protocol, &CProtocol::messageNotSent, this, &CBLayer::hand_messageNotSent));

    recordWire("emitOptionsUpdate()", "ContactView::optionsUpdate()",
        connect(this, &CBLayer::emitOptionsUpdate, view, &ContactView::optionsUpdate));
    recordWire("emitLocalUpdate(CJabRosterEntry)", "ContactProfile::localUpdate(CJabRosterEntry)",
        connect(this, &CBLayer::emitLocalUpdate, model, &ContactProfile::localUpdate));
    recordWire("ContactProfile::actionDefault(ContactViewItem*)", "actionDefault(ContactViewItem*)",
        connect(model, &ContactProfile::actionDefault, this, &CBLayer::actionDefault));
    recordWire("ContactProfile::actionRecvEvent(ContactViewItem*)", "actionRecvEvent(ContactViewItem*)",
        connect(model, &ContactProfile::actionRecvEvent, this, &CBLayer::actionRecvEvent));
    recordWire("ContactProfile::actionOpenChat(QString)", "actionOpenChat(QString)",
        connect(model, &ContactProfile::actionOpenChat, this, &CBLayer::actionOpenChat));

    recordWire("CMainWindow::doOptions(bool)", "OnOptions(bool)",
        connect(mw, &CMainWindow::doOptions, this, &CBLayer::OnOptions));
    recordWire("CMainWindow::signalInviteFriend()", "hand_OnInviteFriend()",
        connect(mw, &CMainWindow::signalInviteFriend, this, &CBLayer::hand_OnInviteFriend));
    recordWire("ContactProfile::aUserDetails(QString)", "OnUserDetails(QString)",
        connect(model, &ContactProfile::aUserDetails, this, &CBLayer::OnUserDetails));
    // One signal serves two receivers. Qt calls directly connected slots in the order of
    // connection, so the main window hears of the agent's state before this controller does.
    recordWire("CSession::AgentStateChanged(QString,int)", "CMainWindow::OnAgentStateChanged(QString,int)",
        connect(session, &CSession::AgentStateChanged, mw, &CMainWindow::OnAgentStateChanged));
    recordWire("CSession::AgentStateChanged(QString,int)", "hand_OnAgentStateChanged(QString,int)",
        connect(session, &CSession::AgentStateChanged, this, &CBLayer::hand_OnAgentStateChanged));
    recordWire("CTransportsMan::aRosterReceived(QString,CJabRoster&)",
        "hand_OnAgentRosterReceived(QString,CJabRoster&)",
        connect(session->transports.get(), &CTransportsMan::aRosterReceived, this,
            &CBLayer::hand_OnAgentRosterReceived));
    recordWire("CMainWindow::statusChanged(MSTATUS,QString)", "statusMenuChanged(MSTATUS,QString)",
        connect(mw, &CMainWindow::statusChanged, this, &CBLayer::statusMenuChanged));
    recordWire("CMainWindow::closeProgram()", "closeProgram()",
        connect(mw, &CMainWindow::closeProgram, this, &CBLayer::closeProgram));
    recordWire("CMainWindow::changeProfile(QString)", "changeProfile(QString)",
        connect(mw, &CMainWindow::changeProfile, this, &CBLayer::changeProfile));
    recordWire("CMainWindow::recvNextEvent()", "recvNextEvent()",
        connect(mw, &CMainWindow::recvNextEvent, this, &CBLayer::recvNextEvent));
    recordWire("CMainWindow::signalMultipleSendMsg()", "hand_OnOpenMultiSendDialog()",
        connect(mw, &CMainWindow::signalMultipleSendMsg, this, &CBLayer::hand_OnOpenMultiSendDialog));
    // Second receiver of emitLocalUpdate: the contact model was connected further up and is
    // updated first.
    recordWire("emitLocalUpdate(CJabRosterEntry)", "CMainWindow::localUpdate(CJabRosterEntry)",
        connect(this, &CBLayer::emitLocalUpdate, mw, &CMainWindow::localUpdate));
    recordWire("emitOptionsUpdate()", "CMainWindow::optionsUpdate()",
        connect(this, &CBLayer::emitOptionsUpdate, mw, &CMainWindow::optionsUpdate));
    connectActions();
}

// Keeps one row per pair of signal and slot in m_wiring. The names are plain labels for the log
// and the table; the connection itself was already made by the caller, and ok is its result.
void CBLayer::recordWire(const QString &signal, const QString &slot, bool ok)
{
    if (!ok)
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to connect %1 to %2]\n").arg(signal, slot));
    // Windows made again and again are wired alike: one row per connection.
    for (Wire &known : m_wiring) {
        if (known.signal == signal && known.slot == slot) {
            // A failure sticks: a pair recorded as good, then failed, then good again stays marked
            // as failed.
            known.ok = known.ok && ok;
            return;
        }
    }
    m_wiring.append(Wire { signal, slot, ok });
}

// Fits the saved rectangle to the primary screen, or to 1024 by 768 if there is none. On a 1920 by
// 1080 screen at 0,0 a window saved at left 2000 moves to 32,32, and one 2500 wide is cut to 1920.
void CBLayer::placeMainWindow()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRect r = mainRect;
    // A window left beyond the screen (a larger screen earlier) comes back
    // near its top left corner with its size.
    if (r.left() >= area.right() || r.top() >= area.bottom())
        r.moveTopLeft(area.topLeft() + QPoint(32, 32));
    r.setWidth(qMin(r.width(), area.width()));
    r.setHeight(qMin(r.height(), area.height()));
    mainWindow->move(r.left(), r.top());
    // A saved rectangle can be invalid and report a negative size, which is raised to 0 here.
    mainWindow->resize(qMax(r.width(), 0), qMax(r.height(), 0));
}

// A failure is logged and shown to the user but not returned, so callers carry on as after a
// successful save.
void CBLayer::saveProfile()
{
    const QString path = profilePath();
    if (profile.save(path))
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to save %1]\n").arg(path));
    Dialogs::warning(mainWindow, makeCaption(tr("Error")),
        SafeRichText::asRichText(tr("Unable to save the profile to %1.").arg(path)));
}

void CBLayer::showAvatar()
{
    if (mainWindow)
        mainWindow->OnAvatarChanged(profile.ownUserInfo().avatar);
}

bool CBLayer::onBlockList(const QString &address) const
{
    // Addresses are compared as Jid values through jidEqual, not as plain strings.
    const Jid sender(address);
    for (const QString &blocked : profile.blocklist) {
        if (jidEqual(Jid(blocked), sender))
            return true;
    }
    return false;
}

// The block list is asked first and wins over everything else, so a listed sender is blocked even
// if he is in the roster. For other senders nPrivacy decides: any value but 0 lets them through,
// and 0 admits roster contacts alone.
bool CBLayer::isBlocked(const QString &address) const
{
    if (onBlockList(address))
        return true;
    const Jid sender(address);
    if (profile.options.nPrivacy != 0)
        return false;
    // Without a session there is no roster to check against, and the sender is let through.
    if (!session)
        return false;
    for (const auto &entry : session->protocol.roster()) {
        if (jidEqual(Jid(entry->jid), sender))
            return false;
    }
    return true;
}

// Gives null both for an unknown address and while no session exists, so callers need one check
// for the two cases.
CUserListItem *CBLayer::findContact(const QString &jid) const
{
    return session ? session->userList.find(jid) : nullptr;
}

ContactProfile *CBLayer::contacts() const
{
    return contactProfile;
}

// Works in a fixed order: read the state from session and window, destroy the windows, save the
// profile, then clear the sessions. Each source has to be read before it goes away.
CBLayer::~CBLayer()
{
    fileServer.reset();
    // A profile that never started is left as it was.
    if (!session)
        return;

    // A reference into the session: the values set below land in the session's account and reach
    // the profile when it is copied before the save.
    CAccountInfo &account = session->account;
    account.roster = session->protocol.roster();
    account.OLR = session->protocol.queueString();

    if (mainWindow) {
        // x() and y() include the window frame while width() and height() do not, just as move()
        // and resize() take them in placeMainWindow. The window therefore returns to the same
        // place with the same size.
        mainRect.moveTopLeft(QPoint(mainWindow->x(), mainWindow->y()));
        mainRect.setWidth(mainWindow->width());
        mainRect.setHeight(mainWindow->height());
        const ContactView *view = mainWindow->contactView();
        account.showOffline = view->showsOffline();
        account.showAway = view->showsAway();
        account.showAgents = view->showsAgents();
    }
    delete mainWindow;

    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Spares the debug window, which outlives the controller, and top-level widgets whose
        // class is exactly QWidget.
        if (isDebugWindow(window) || qstrcmp(window->metaObject()->className(), "QWidget") == 0)
            continue;
        // Deferred because deleting a window at once also deletes its child dialogs, which may
        // stand later in this list and would leave dangling pointers.
        window->deleteLater();
    }

    profile.geom = mainRect;
    profile.lastStatusString = lastStatusText;
    profile.account = account;
    profile.options = Options::global();
    profile.bIsFirstRun = false;
    // Saved while the session still exists, since account refers into it and must not be used once
    // the sessions are cleared.
    saveProfile();

    sessionManager.clearSessions();
    session = nullptr;
    freeIconSet();
    currentProtocol() = nullptr;
}

// The start-up controller makes the program's controller through these.
QObject *createProfileController(QObject *owner)
{
    // The owner becomes the QObject parent and deletes the controller with itself, which also runs
    // the saving destructor.
    return new CBLayer(owner);
}

bool initProfileController(QObject *controller)
{
    // The cast gives null for a null pointer or an object of another class, and the result is then
    // false, as when init fails.
    auto *layer = qobject_cast<CBLayer *>(controller);
    return layer && layer->init();
}
