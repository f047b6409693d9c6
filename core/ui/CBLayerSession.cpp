// What the account session reports: connection, errors, presences, roster
// changes, subscriptions, the native networks and published details.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "chat/ChatDlg.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "dialogs/CDlgSettings.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/CertificatePrompt.h"
#include "skin/Dialogs.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QTimer>
#include <QWidget>

namespace
{

void takeHighest(CUserListItem &contact, const CJabResourceList &resources)
{
    if (const CJabResource *best = resources.highest()) {
        contact.status = best->status;
        contact.statusMessage = best->statusText;
    }
}

void copyResource(CJabResource &into, const CJabResource &from)
{
    into.name = from.name;
    into.priority = from.priority;
    into.status = from.status;
    into.statusText = from.statusText;
    into.time = from.time;
    into.musicTitle = from.musicTitle;
}

} // namespace

void CBLayer::hand_contactReceived(CJabRosterEntry *) { }

void CBLayer::hand_resourceAvailable(CSession *, const Jid &jid, const CJabResource &resource)
{
    if (!m_core.session())
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: resource available: jid=[%1], name=[%2], status=[%3] ]\n")
            .arg(jid.full(), resource.name, statusText(int(resource.status))));

    const CJabRosterEntry &own = m_core.session()->protocol.ownEntry();
    if (jidBareEqual(jid.full(), own.jid)) {
        const MSTATUS old = m_core.session()->ownStatus;
        const CJabResource *first = own.firstResource();
        m_core.sessionState().setOwnPresence(
            first ? first->status : resource.status, first ? first->statusText : resource.statusText);
        emit m_core.sessionState().emitLocalUpdate(own);
        if (old == MSTATUS::Offline && m_core.session()->ownStatus != MSTATUS::Offline) {
            // Presences that arrive right after signing on are the contacts
            // already online, not contacts coming online.
            auto *quiet = new QTimer(this);
            quiet->setObjectName(QStringLiteral("onlineEventsDelay"));
            quiet->setSingleShot(true);
            quiet->setInterval(OnlineEventsDelayMsecs);
            connect(quiet, &QTimer::timeout, &m_core.sessionState(), &CSessionState::enableOnEventOnline);
            connect(quiet, &QTimer::timeout, quiet, &QObject::deleteLater);
            quiet->start();
        }
        return;
    }

    CUserListItem *contact = findContact(jid.bare());
    if (!contact)
        return;
    bool notify = contact->status == MSTATUS::Offline && m_core.session()->onlineEventsEnabled;

    if (CJabResource *known = contact->resources.find(resource.name))
        copyResource(*known, resource);
    else
        contact->resources.append(std::make_unique<CJabResource>(resource));
    takeHighest(*contact, contact->resources);

    const bool native = jid.isNativeTransport();
    if (native) {
        if (CJabRosterEntry *entry = m_core.session()->protocol.findContact(jid.bare())) {
            CJabResource *mirror = entry->resources.find(jid.resource());
            if (!mirror) {
                // Named before it joins the list, which indexes by name.
                auto added = std::make_unique<CJabResource>();
                added->name = jid.resource();
                mirror = entry->resources.append(std::move(added));
            }
            mirror->status = resource.status;
            mirror->statusText = resource.statusText;
            mirror->priority = resource.priority;
            mirror->musicTitle = resource.musicTitle;
            mirror->time = resource.time;
        }
    }
    if (ContactProfile *model = contactProfile())
        model->updateEntry(*contact);

    if (native) {
        // Within the quiet period after a network connects, its contacts'
        // presences are the list it sends, not contacts coming online.
        notify = !m_core.services().inQuietPeriod(jid.host().toLatin1(), Clock::currentTime());
    }
    // A blocked contact's sign-on is shown in the list and announced nowhere.
    if (notify && !onBlockList(jid.bare())) {
        if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
            station->ShowOnlinePopup(contact);
        m_core.playSound(Options::global().online);
        if (ContactProfile *model = contactProfile())
            model->repaintEntry(contact->jid);
    }
    emit emitContact(contact);
}

void CBLayer::hand_resourceUnavailable(CSession *, const Jid &jid)
{
    if (!m_core.session())
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: resource unavailable: jid=[%1], name=[%2] ]\n")
            .arg(jid.bare(), jid.resource()));

    m_core.router().resourceGone(jid.full());
    CJabRosterEntry *entry = m_core.session()->protocol.findContact(jid.bare());
    if (jid.isNativeTransport() && entry) {
        if (CJabResource *gone = entry->resources.find(jid.resource()))
            entry->resources.remove(gone);
    }

    const CJabRosterEntry &own = m_core.session()->protocol.ownEntry();
    if (jidBareEqual(jid.full(), own.jid)) {
        if (!own.resources.isEmpty()) {
            emit m_core.sessionState().emitLocalUpdate(own);
            return;
        }
        m_core.sessionState().setOwnPresence(MSTATUS::Offline, QString());
        if (m_mainWindow)
            m_mainWindow->setOnline(false);
        emit m_core.sessionState().emitLocalUpdate(own);
        return;
    }

    CUserListItem *contact = findContact(jid.bare());
    if (!entry || !contact)
        return;
    if (contact->status != MSTATUS::Offline && !m_core.session()->userDisconnected)
        m_core.playSound(Options::global().offline);
    if (!entry->resources.isEmpty()) {
        takeHighest(*contact, entry->resources);
    } else {
        contact->status = MSTATUS::Offline;
        contact->statusMessage = entry->offlineStatusText;
    }
    if (CJabResource *gone = contact->resources.find(jid.resource()))
        contact->resources.remove(gone);
    if (ContactProfile *model = contactProfile())
        model->updateEntry(*contact);
    emit emitContact(contact);
}

bool CBLayer::authorizesUser(const QString &subscription)
{
    return subscription == QLatin1String("to") || subscription == QLatin1String("both");
}

void CBLayer::noteSubscription(const CJabRosterEntry &entry)
{
    if (entry.askPending)
        m_subscriptionAsked.insert(stripResource(entry.jid).toLower());
}

void CBLayer::hand_contactChanged(CSession *, CJabRosterEntry *entry)
{
    if (!entry)
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: roster changed: %1]\n").arg(entry->jid));
    // Every entry of the roster is the protocol's; a native network's
    // authorization event brings one of its own.
    const bool rosterEntry = m_core.session() && m_core.session()->protocol.findContact(entry->jid) == entry;
    const CUserListItem *before = m_core.contacts().find(stripResource(entry->jid));
    const bool wasAuthorized = before && authorizesUser(before->subscription);
    CUserListItem *contact = m_core.contacts().changeFromRoster(*entry, rosterEntry);
    if (!contact)
        return;
    noteSubscription(*entry);
    // The server tells a withdrawn authorization in a roster push that may
    // come before the notice: what it withdrew is remembered for that.
    if (wasAuthorized && !authorizesUser(contact->subscription))
        m_authorizationLost.insert(contact->jid.toLower());
    if (ContactProfile *model = contactProfile())
        model->updateEntry(*contact);
    emit emitContact(contact);
}

void CBLayer::hand_contactNew(CSession *, CJabRosterEntry *entry)
{
    if (!entry || !m_core.session())
        return;
    const CContactBook::Added added = m_core.contacts().addFromRoster(*entry);
    if (!added.record)
        return;
    noteSubscription(*entry);
    if (ContactProfile *model = contactProfile())
        model->updateEntry(*added.record);
    // The local roster takes a new native contact with the group it was
    // added in; the copies outlive the entry the update may replace.
    if (added.created && Jid(added.record->jid).isNativeTransport()) {
        const QString name = entry->name;
        const QString group = entry->groups.value(0);
        m_core.session()->protocol.updateContact(added.record->jid, name, group);
    }
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has been added to the internal contact list]\n").arg(added.record->jid));
}

void CBLayer::hand_contactRemove(CSession *, CJabRosterEntry *entry)
{
    if (!entry || !m_core.session())
        return;
    const QString address = entry->jid;
    const CUserListItem *contact = m_core.contacts().find(stripResource(address));
    if (!contact)
        return;
    const QString jid = contact->jid;
    m_core.router().events().removeAllFor(jid);
    m_core.router().updateReadNextIndicator();
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ClosePopup(jid);
    if (ContactProfile *model = contactProfile())
        model->removeEntry(jid);
    m_core.contacts().remove(jid);
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has been removed from the internal contact list]\n").arg(address));
}

void CBLayer::hand_authRequest(CSession *, const Jid &jid)
{
    if (m_core.router().isBlocked(jid.full()))
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: %1 request auth]\n").arg(jid.full()));
    CMessage notice;
    notice.from = jid.full();
    notice.type = CMessage::SubscriptionRequest;
    notice.text
        = tr("<big>[System Message]</big><br>This user wants to subscribe to your presence.  Click the "
             "button labelled \"Authorize\" to authorize the subscription.  This will also add the person "
             "to your contact list if it is not already there.");
    notice.time = Clock::currentDateTime();
    m_core.router().notifyEvent(notice, true);
}

void CBLayer::hand_authGrant(CSession *, const Jid &jid)
{
    if (m_core.router().isBlocked(jid.full()))
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: %1 has authorized you]\n").arg(jid.full()));
    m_subscriptionAsked.remove(jid.bare().toLower());
    CMessage notice;
    notice.from = jid.full();
    notice.type = CMessage::AuthNotice;
    notice.text = tr("<big>[System Message]</big><br>You are now authorized.");
    notice.time = Clock::currentDateTime();
    m_core.router().notifyEvent(notice, true);
}

void CBLayer::hand_authRemove(CSession *, const Jid &jid)
{
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has removed you from their contact list]\n").arg(jid.full()));
    const CUserListItem *contact = findContact(jid.bare());
    if (!contact)
        return;
    // A request of the user's that was still open, to someone who had not
    // authorized the user before, was refused; anything else withdrew an
    // authorization.
    const QString key = contact->jid.toLower();
    const bool refused = m_subscriptionAsked.remove(key) && !m_authorizationLost.remove(key)
        && !authorizesUser(contact->subscription);
    m_authorizationLost.remove(key);
    CMessage notice;
    notice.from = jid.full();
    notice.type = CMessage::AuthNotice;
    notice.text = refused ? tr("<big>[System Message]</big><br>Your authorization request has been refused.")
                          : tr("<big>[System Message]</big><br>Your authorization has been removed!");
    notice.time = Clock::currentDateTime();
    m_core.router().notifyEvent(notice, true);
}

void CBLayer::hand_OnAgentRosterReceived(const QString &name, CJabRoster &roster)
{
    if (!m_core.session())
        return;
    QList<CJabRosterEntry *> known;
    for (const auto &entry : m_core.session()->protocol.roster()) {
        if (Jid(entry->jid).host() == name)
            known << entry.get();
    }
    QStringList received;
    for (const auto &item : roster) {
        received << item->jid;
        CJabRosterEntry *match = nullptr;
        for (CJabRosterEntry *entry : known) {
            if (entry->jid == item->jid) {
                match = entry;
                break;
            }
        }
        if (match) {
            match->subscription = item->subscription;
            hand_contactChanged(m_core.session(), match);
        } else {
            hand_contactNew(m_core.session(), item.get());
        }
    }
    for (CJabRosterEntry *entry : known) {
        if (received.contains(entry->jid))
            continue;
        const QString jid = entry->jid;
        hand_contactRemove(m_core.session(), entry);
        m_core.session()->protocol.removeContact(jid);
    }
}

void CBLayer::hand_GetUI(const QString &address, CUserInfo *details)
{
    if (!details)
        return;
    m_core.profile().userDetails.set(address, *details);
    m_core.sessionState().saveProfile();
    CUserInfo cached = m_core.profile().userDetails.get(address);
    if (ChatDlg *window = ChatDlg::find(address))
        window->OnAvatarChanged(&cached.avatar);
    if (address == m_core.profile().account.jid()) {
        m_core.sessionState().showAvatar();
    } else if (!details->NickName.isEmpty()) {
        if (ContactProfile *model = contactProfile()) {
            if (ContactViewItem *shown = model->findItem(address))
                model->itemRenamed(shown, details->NickName);
        }
    }
    if (CDlgSettings *dialog = CDlgSettings::Find(address))
        dialog->UserUpdateFinished();
}

void CBLayer::hand_OnInviteFriend()
{
    QWidget *dialog
        = CBLayerWindows::instance().createInviteDialog(m_mainWindow, Jid(m_core.profile().account.jid()).user());
    if (!dialog) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no invitation dialog]\n"));
        return;
    }
    dialog->show();
}
