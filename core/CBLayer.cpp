#include "core/CBLayer.h"

#include "Common/CAppConfig.h"
#include "Common/base/DebugLog.h"
#include "Common/ProfileFolders.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "core/CBLayerWindows.h"
#include "core/CSession.h"
#include "core/FileServer.h"
#include "jabber/CurrentProtocol.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "shell/ControllerFactory.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace
{

// The debug window is the program's one debug sink; it outlives every
// controller.
bool isDebugWindow(QWidget *widget)
{
    CDebugSink *sink = debugSink();
    return sink && dynamic_cast<CDebugSink *>(widget) == sink;
}

QString signatureName(const char *code)
{
    // The SIGNAL and SLOT macros put a digit before the signature.
    return QString::fromLatin1(QMetaObject::normalizedSignature(code && *code ? code + 1 : ""));
}

} // namespace

CBLayer::CBLayer(QObject *parent)
    : QObject(parent)
{
    const CAppConfig &config = CAppConfig::instance();
    m_profileName = config.currentProfile;

    profile.reset();
    const QString path = profilePath();
    if (QFile::exists(path) && !profile.load(path)) {
        QFile probe(path);
        m_loadFailure = probe.open(QIODevice::ReadOnly) ? QStringLiteral("it is not a profile settings file")
                                                        : probe.errorString();
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to read %1: %2]\n").arg(path, m_loadFailure));
        profile.reset();
    }

    // A password typed at logon without "Remember Password" serves this
    // session and is never saved.
    if (!config.autoOpen)
        profile.account.setSessionPassword(config.logonPassword);

    mainRect = profile.geom;
    lastStatusText = profile.lastStatusString;
    Options::global() = profile.options;
    fileServer = std::make_unique<FileServer>();
    startAddressLookup();
}

QString CBLayer::profilePath() const
{
    return profileFilePath(m_profileName);
}

bool CBLayer::init()
{
    if (!m_loadFailure.isEmpty())
        return false;

    if (!loadIconSet()) {
        Dialogs::critical(nullptr, tr("Error"), tr("Unable to load iconset!  Please make sure TLM is installed properly."));
        return false;
    }

    session = new CSession(&sessionManager);
    sessionManager.addSession(session);
    currentProtocol() = &session->protocol;

    CBLayerWindows &windows = CBLayerWindows::instance();
    mainWindow = windows.createMainWindow(Options::global().bAlwaysOnTop);
    if (!mainWindow) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no main window yet]\n"));
        qInfo("CBLayer: the program has no main window yet; the profile is not opened.");
        // Nothing ran: the teardown must not save the profile.
        sessionManager.clearSessions();
        session = nullptr;
        currentProtocol() = nullptr;
        freeIconSet();
        return false;
    }
    mainWindow->setObjectName(QStringLiteral("tlmmain"));

    wire(this, SIGNAL(BroadcastStatusUpdate(const JabUpdate *)), mainWindow, SLOT(statusUpdate(const JabUpdate *)));

    windows.setContactData(mainWindow, &session->userList, &profile.options.statuscomments);
    callWindow(mainWindow, "setTrayIcon", Q_ARG(bool, true));

    placeMainWindow();

    if (ContactView *view = windows.contactView(mainWindow)) {
        contactProfile = view->addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);
        contactProfile->transports = session->transports.get();
    } else {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the main window has no contact list]\n"));
    }

    wireMainWindow();

    session->setOwner(contactProfile);
    session->setAccount(profile.account);

    if (ContactView *view = windows.contactView(mainWindow)) {
        view->setShowOffline(true);
        view->setShowAway(true);
        view->setShowAgents(false);
    }

    updateBannerFlag();
    if (!profile.options.bRunMinimized)
        mainWindow->show();

    JabUpdate update = session->protocol.getUpdate();
    hand_statusUpdate(session, &update);
    emit emitLocalUpdate(session->protocol.ownEntry());

    if (profile.account.host.isEmpty())
        return true;

    statusMenuChanged(MSTATUS::Online, QString());
    showAvatar();
    return true;
}

void CBLayer::wireMainWindow()
{
    QWidget *mw = mainWindow;
    ContactProfile *model = contactProfile;
    const auto fixed = [this](const QString &signal, const QString &slot, bool ok) { recordWire(signal, slot, ok); };

    // Once: every emission saves the profile once.
    fixed(QStringLiteral("accountSettingsChanged()"), QStringLiteral("slotApplyAccounts()"),
        connect(&sessionManager, &CSessionManager::accountSettingsChanged, this, &CBLayer::slotApplyAccounts));

    fixed(QStringLiteral("hand_connected"), QStringLiteral("hand_connected"),
        connect(&sessionManager, &CSessionManager::hand_connected, this, &CBLayer::hand_connected));
    fixed(QStringLiteral("hand_disconnected"), QStringLiteral("hand_disconnected"),
        connect(&sessionManager, &CSessionManager::hand_disconnected, this, &CBLayer::hand_disconnected));
    fixed(QStringLiteral("hand_statusUpdate"), QStringLiteral("hand_statusUpdate"),
        connect(&sessionManager, &CSessionManager::hand_statusUpdate, this, &CBLayer::hand_statusUpdate));
    fixed(QStringLiteral("hand_error"), QStringLiteral("hand_error"),
        connect(&sessionManager, &CSessionManager::hand_error, this, &CBLayer::hand_error));
    fixed(QStringLiteral("hand_messageReceived(CJabMessage)"), QStringLiteral("hand_messageReceived(CJabMessage)"),
        connect(&sessionManager, qOverload<CSession *, const CJabMessage &>(&CSessionManager::hand_messageReceived),
            this, qOverload<CSession *, const CJabMessage &>(&CBLayer::hand_messageReceived)));
    fixed(QStringLiteral("hand_messageReceived(CMessage)"), QStringLiteral("hand_messageReceived(CMessage)"),
        connect(&sessionManager, qOverload<CSession *, const CMessage &>(&CSessionManager::hand_messageReceived),
            this, qOverload<CSession *, const CMessage &>(&CBLayer::hand_messageReceived)));
    fixed(QStringLiteral("hand_resourceAvailable"), QStringLiteral("hand_resourceAvailable"),
        connect(&sessionManager, &CSessionManager::hand_resourceAvailable, this, &CBLayer::hand_resourceAvailable));
    fixed(QStringLiteral("hand_resourceUnavailable"), QStringLiteral("hand_resourceUnavailable"),
        connect(&sessionManager, &CSessionManager::hand_resourceUnavailable, this,
            &CBLayer::hand_resourceUnavailable));
    fixed(QStringLiteral("hand_contactChanged"), QStringLiteral("hand_contactChanged"),
        connect(&sessionManager, &CSessionManager::hand_contactChanged, this, &CBLayer::hand_contactChanged));
    fixed(QStringLiteral("hand_contactNew"), QStringLiteral("hand_contactNew"),
        connect(&sessionManager, &CSessionManager::hand_contactNew, this, &CBLayer::hand_contactNew));
    fixed(QStringLiteral("hand_contactRemove"), QStringLiteral("hand_contactRemove"),
        connect(&sessionManager, &CSessionManager::hand_contactRemove, this, &CBLayer::hand_contactRemove));
    fixed(QStringLiteral("hand_authRequest"), QStringLiteral("hand_authRequest"),
        connect(&sessionManager, &CSessionManager::hand_authRequest, this, &CBLayer::hand_authRequest));
    fixed(QStringLiteral("hand_authGrant"), QStringLiteral("hand_authGrant"),
        connect(&sessionManager, &CSessionManager::hand_authGrant, this, &CBLayer::hand_authGrant));
    fixed(QStringLiteral("hand_authRemove"), QStringLiteral("hand_authRemove"),
        connect(&sessionManager, &CSessionManager::hand_authRemove, this, &CBLayer::hand_authRemove));

    fixed(QStringLiteral("contactReceived(CJabRosterEntry*)"), QStringLiteral("hand_contactReceived(CJabRosterEntry*)"),
        connect(&session->protocol, &CProtocol::contactReceived, this, &CBLayer::hand_contactReceived));

    if (ContactView *view = CBLayerWindows::instance().contactView(mw)) {
        fixed(QStringLiteral("emitOptionsUpdate()"), QStringLiteral("ContactView::optionsUpdate()"),
            connect(this, &CBLayer::emitOptionsUpdate, view, &ContactView::optionsUpdate));
    }
    if (model) {
        fixed(QStringLiteral("emitLocalUpdate(CJabRosterEntry)"), QStringLiteral("ContactProfile::localUpdate(CJabRosterEntry)"),
            connect(this, &CBLayer::emitLocalUpdate, model, &ContactProfile::localUpdate));
        fixed(QStringLiteral("actionDefault(ContactViewItem*)"), QStringLiteral("actionDefault(ContactViewItem*)"),
            connect(model, &ContactProfile::actionDefault, this, &CBLayer::actionDefault));
        fixed(QStringLiteral("actionRecvEvent(ContactViewItem*)"), QStringLiteral("actionRecvEvent(ContactViewItem*)"),
            connect(model, &ContactProfile::actionRecvEvent, this, &CBLayer::actionRecvEvent));
        fixed(QStringLiteral("actionOpenChat(QString)"), QStringLiteral("actionOpenChat(QString)"),
            connect(model, &ContactProfile::actionOpenChat, this, &CBLayer::actionOpenChat));
        fixed(QStringLiteral("aUserDetails(QString)"), QStringLiteral("OnUserDetails(QString)"),
            connect(model, &ContactProfile::aUserDetails, this, &CBLayer::OnUserDetails));
    }

    wire(mw, SIGNAL(doOptions(bool)), this, SLOT(OnOptions(bool)));
    wire(mw, SIGNAL(signalInviteFriend()), this, SLOT(hand_OnInviteFriend()));
    wire(session, SIGNAL(AgentStateChanged(QString, int)), mw, SLOT(OnAgentStateChanged(QString, int)));
    fixed(QStringLiteral("AgentStateChanged(QString,int)"), QStringLiteral("hand_OnAgentStateChanged(QString,int)"),
        connect(session, &CSession::AgentStateChanged, this, &CBLayer::hand_OnAgentStateChanged));
    fixed(QStringLiteral("aRosterReceived(QString,CJabRoster&)"), QStringLiteral("hand_OnAgentRosterReceived(QString,CJabRoster&)"),
        connect(session->transports.get(), &CTransportsMan::aRosterReceived, this,
            &CBLayer::hand_OnAgentRosterReceived));
    wire(mw, SIGNAL(statusChanged(MSTATUS, QString)), this, SLOT(statusMenuChanged(MSTATUS, QString)));
    wire(mw, SIGNAL(closeProgram()), this, SLOT(closeProgram()));
    wire(mw, SIGNAL(changeProfile(QString)), this, SLOT(changeProfile(QString)));
    wire(mw, SIGNAL(recvNextEvent()), this, SLOT(recvNextEvent()));
    wire(mw, SIGNAL(signalMultipleSendMsg()), this, SLOT(hand_OnOpenMultiSendDialog()));
    wire(this, SIGNAL(emitLocalUpdate(CJabRosterEntry)), mw, SLOT(localUpdate(CJabRosterEntry)));
    wire(this, SIGNAL(emitOptionsUpdate()), mw, SLOT(optionsUpdate()));
    connectActions();
}

bool CBLayer::wire(
    const QObject *sender, const char *signal, const QObject *receiver, const char *slot, Qt::ConnectionType type)
{
    const bool ok = sender && receiver && connect(sender, signal, receiver, slot, type);
    recordWire(signatureName(signal), signatureName(slot), ok);
    return ok;
}

void CBLayer::recordWire(const QString &signal, const QString &slot, bool ok)
{
    if (!ok)
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to connect %1 to %2]\n").arg(signal, slot));
    // Windows made again and again are wired alike: one row per connection.
    for (Wire &known : m_wiring) {
        if (known.signal == signal && known.slot == slot) {
            known.ok = known.ok && ok;
            return;
        }
    }
    m_wiring.append(Wire { signal, slot, ok });
}

bool CBLayer::callWindow(QObject *window, const char *method, QGenericArgument a, QGenericArgument b)
{
    if (!window)
        return false;
    if (QMetaObject::invokeMethod(window, method, Qt::DirectConnection, a, b))
        return true;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has no slot %2]\n")
            .arg(QString::fromLatin1(window->metaObject()->className()), QString::fromLatin1(method)));
    return false;
}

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
    mainWindow->resize(qMax(r.width(), 0), qMax(r.height(), 0));
}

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
    CUserInfo own = profile.ownUserInfo();
    callWindow(mainWindow, "OnAvatarChanged", Q_ARG(QByteArray *, &own.avatar));
}

bool CBLayer::onBlockList(const QString &address) const
{
    const Jid sender(address);
    for (const QString &blocked : profile.blocklist) {
        if (jidEqual(Jid(blocked), sender))
            return true;
    }
    return false;
}

bool CBLayer::isBlocked(const QString &address) const
{
    if (onBlockList(address))
        return true;
    const Jid sender(address);
    if (profile.options.nPrivacy != 0)
        return false;
    if (!session)
        return false;
    for (const auto &entry : session->protocol.roster()) {
        if (jidEqual(Jid(entry->jid), sender))
            return false;
    }
    return true;
}

CUserListItem *CBLayer::findContact(const QString &jid) const
{
    return session ? session->userList.find(jid) : nullptr;
}

ContactProfile *CBLayer::contacts() const
{
    return contactProfile;
}

CBLayer::~CBLayer()
{
    if (!session) {
        fileServer.reset();
        return;
    }

    fileServer.reset();
    CAccountInfo &account = session->account;
    account.roster = session->protocol.roster();
    account.OLR = session->protocol.queueString();

    if (mainWindow) {
        mainRect.moveTopLeft(QPoint(mainWindow->x(), mainWindow->y()));
        mainRect.setWidth(mainWindow->width());
        mainRect.setHeight(mainWindow->height());
        if (ContactView *view = CBLayerWindows::instance().contactView(mainWindow)) {
            account.showOffline = view->showsOffline();
            account.showAway = view->showsAway();
            account.showAgents = view->showsAgents();
        }
    }
    delete mainWindow;

    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (isDebugWindow(window) || qstrcmp(window->metaObject()->className(), "QWidget") == 0)
            continue;
        window->deleteLater();
    }

    profile.geom = mainRect;
    profile.lastStatusString = lastStatusText;
    profile.account = account;
    profile.options = Options::global();
    profile.bIsFirstRun = false;
    saveProfile();

    sessionManager.clearSessions();
    session = nullptr;
    freeIconSet();
    currentProtocol() = nullptr;
}

// The start-up controller makes the program's controller through these.
QObject *createProfileController(QObject *owner)
{
    return new CBLayer(owner);
}

bool initProfileController(QObject *controller)
{
    auto *layer = qobject_cast<CBLayer *>(controller);
    return layer && layer->init();
}
