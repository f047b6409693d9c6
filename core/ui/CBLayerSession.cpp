// What the account session reports: connection, errors, presences, roster
// changes, subscriptions, the native networks and published details.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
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
#include "skin/SafeRichText.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QTimer>
#include <QWidget>

namespace
{

// Applies what the session reports to the contact records, the rows of the list, the main window
// and the saved profile. Presences update a record's resources and take its status from the best
// one left, while roster changes go through the contact book first and then to the row. Native
// networks use the same handlers: their state changes and roster lists are broken down into single
// presences, changes, additions and removals. Two sets of addresses, the requests still open and
// the authorizations lost, are filled by roster changes and read when an authorization is removed,
// to tell a refusal from a withdrawal. Settings that must outlast the session are written to both
// the profile and the session's own account.
void takeHighest(CUserListItem &contact, const CJabResourceList &resources)
{
    if (const CJabResource *best = resources.highest()) {
        contact.status = best->status;
        contact.statusMessage = best->statusText;
    }
}

// Copies field by field into the object that is already in the list, so the list keeps the same
// object and pointers to it stay valid.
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

// The window takes its state from the protocol rather than from the signal, so a connection that
// has dropped again by now is shown as offline.
void CBLayer::hand_connected(CSession *)
{
    if (m_mainWindow)
        m_mainWindow->setOnline(m_core.session() && m_core.session()->protocol.isConnected());
    // Once a server has offered encryption, a later stream without it is a
    // downgrade: the account remembers.
    if (m_core.session() && m_core.session()->protocol.isEncrypted() && !m_core.profile().account.tlsSeen) {
        // Set in the profile, which is saved, and in the session's copy, which the running session
        // uses. The test above keeps the profile from being saved again at every later sign-on.
        m_core.profile().account.tlsSeen = true;
        m_core.session()->account.tlsSeen = true;
        saveProfile();
    }
}

// The window is put offline by hand_resourceUnavailable, when the last of the user's own resources
// goes.
void CBLayer::hand_disconnected(CSession *) { }

void CBLayer::hand_contactReceived(CJabRosterEntry *) { }

// The signal carries the update itself, while the number of pending steps is added only for the
// log: 3 pending with the text "Roster" gives "[3] - Roster".
void CBLayer::hand_statusUpdate(CSession *, JabUpdate *update)
{
    if (!update)
        return;
    emit BroadcastStatusUpdate(update);
    const QString text = update->pending > 0
        ? QStringLiteral("[%1] - %2").arg(update->pending).arg(update->text)
        : update->text;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: status update: %1]\n").arg(text));
}

// A certificate question comes before all else and replaces the error box. Otherwise the kind
// picks the text, and a refused login also leads to a new try after the box is closed.
void CBLayer::hand_error(CSession *, JabError *error)
{
    if (!error)
        return;
    if (!error->certificate.isNull()) {
        askAboutCertificate(error->certificate);
        return;
    }
    QString text;
    switch (error->kind) {
    case 0:
        text = tr("There was an error communicating with server.\nReason: %1").arg(error->text);
        break;
    case 1:
        text = tr("Authorization failed.\nReason: %1").arg(error->text);
        break;
    case 2:
        text = tr("Failed to create the new account.\nThe server gave this reason: \"%1\"").arg(error->text);
        break;
    case 3: {
        text = tr("You have been disconnected from the TL Network.");
        // The engine's reason, kept short: a server may send a page of text.
        QString reason = error->text.simplified();
        // Three characters are kept back for the dots, so the result is no longer than the limit.
        // With a limit of 200, a reason of 250 characters would be cut to 197 plus the dots.
        if (reason.size() > DisconnectReasonLength)
            reason = reason.left(DisconnectReasonLength - 3) + QStringLiteral("...");
        // A reason of nothing but blanks is empty after simplifying and adds no line.
        if (!reason.isEmpty())
            text += tr("\nReason: %1").arg(reason);
        text += tr("\nTo sign on again, choose Online in the status menu.");
        break;
    }
    default:
        text = tr("An unknown error occurred.\nType: %1\nReason: %2").arg(error->kind).arg(error->text);
        break;
    }
    // The server's words are shown as they stand, never read as markup.
    Dialogs::critical(m_mainWindow, makeCaption(tr("Error")), SafeRichText::asRichText(text));
    if (error->kind != JabError::LoginRefused || !m_core.session())
        return;
    // Signing on again with the refused password would only be refused
    // again: the user is asked for it now, and at every later try until
    // one is typed.
    m_core.sessionState().passwordRefused();
    // Copied now, since the new try runs later and must ask for the status the user wanted when
    // the login was refused.
    const MSTATUS status = m_core.session()->requestedStatus.status;
    const QString statusText = m_core.session()->requestedStatus.text;
    // Waits for the event loop, so the new try starts after this handler has returned. Everything
    // is tested again then, and askPassword comes last so that the user is not asked when there is
    // no session or it is already active.
    QTimer::singleShot(0, this, [this, status, statusText] {
        if (m_core.session() && !m_core.session()->protocol.isActive() && askPassword())
            m_core.session()->setStatus({ status, statusText });
    });
}

void CBLayer::askAboutCertificate(const CertificateInfo &certificate)
{
    // The leading colons pick the free function that shows the prompt; without them the name would
    // mean this method.
    const CertificateChoice choice = ::askAboutCertificate(m_mainWindow, certificate);
    // The session is tested after the prompt, because it may have ended while the user was
    // deciding.
    if (choice == CertificateChoice::Cancel || !m_core.session())
        return;
    if (choice == CertificateChoice::AlwaysTrust) {
        // Remembered by its fingerprint in the saved profile and also in the running session,
        // which has its own copy of the account.
        m_core.profile().account.trustedCert = certificate.sha256;
        m_core.session()->account.trustedCert = certificate.sha256;
        saveProfile();
    } else {
        // This choice reaches only the session and is not saved, so a later session asks again.
        m_core.session()->acceptCertificateOnce(certificate.sha256);
    }
    // The status is copied for the delayed try, which does nothing if the session has gone or is
    // active again by then.
    const JabStatus status = m_core.session()->requestedStatus;
    QTimer::singleShot(0, this, [this, status] {
        if (m_core.session() && !m_core.session()->protocol.isActive())
            m_core.session()->setStatus(status);
    });
}

// Returns true only when a password was typed and stored. Cancelling and an empty line count
// alike: both leave everything unchanged, including the note that the password was refused.
bool CBLayer::askPassword()
{
    bool ok = false;
    const QString typed = Dialogs::getText(m_mainWindow, makeCaption(tr("Password")),
        tr("The server refused the password of %1.\nType the password to sign on again:")
            .arg(m_core.profile().account.jid()),
        QLineEdit::Password, QString(), &ok);
    if (!ok || typed.isEmpty())
        return false;
    // Used for this session; a remembered password changes only where the
    // user edits the account.
    m_core.profile().account.setSessionPassword(typed);
    // The session signs on with its own copy of the account, so the profile alone would not be
    // enough. After that the refusal noted by hand_error is lifted.
    m_core.session()->account.setSessionPassword(typed);
    m_core.sessionState().passwordTyped();
    return true;
}

// Needs a session, which the callers test. It sets the session's own status before the button is
// redrawn; telling other listeners through emitLocalUpdate is left to the callers.
void CBLayer::setOwnPresence(MSTATUS status, const QString &text)
{
    m_core.session()->ownStatus = status;
    m_core.session()->ownStatusText = text;
    const CJabRosterEntry &own = m_core.session()->protocol.ownEntry();
    debugLog(DebugBLayer,
        QStringLiteral("presence: [%1]  total=%2\n").arg(statusText(int(status))).arg(own.resources.count()));
    if (m_mainWindow)
        m_mainWindow->decorateButton(int(status));
}

// Handles two cases: a resource of the user's own account, which ends in the early return, and one
// of a contact. Addresses without a record are ignored, so presences of unknown senders create
// nothing.
void CBLayer::hand_resourceAvailable(CSession *, const Jid &jid, const CJabResource &resource)
{
    if (!m_core.session())
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: resource available: jid=[%1], name=[%2], status=[%3] ]\n")
            .arg(jid.full(), resource.name, statusText(int(resource.status))));

    const CJabRosterEntry &own = m_core.session()->protocol.ownEntry();
    if (jidBareEqual(jid.full(), own.jid)) {
        // Read before setOwnPresence overwrites it; the step from offline to any other status is
        // what starts the quiet period below.
        const MSTATUS old = m_core.session()->ownStatus;
        // The first of the user's resources speaks for the account. If the entry has none yet, the
        // reported resource is used instead.
        const CJabResource *first = own.firstResource();
        setOwnPresence(
            first ? first->status : resource.status, first ? first->statusText : resource.statusText);
        emit emitLocalUpdate(own);
        if (old == MSTATUS::Offline && m_core.session()->ownStatus != MSTATUS::Offline) {
            // Presences that arrive right after signing on are the contacts
            // already online, not contacts coming online.
            auto *quiet = new QTimer(this);
            quiet->setObjectName(QStringLiteral("onlineEventsDelay"));
            quiet->setSingleShot(true);
            quiet->setInterval(OnlineEventsDelayMsecs);
            // The timer opens the online announcements once and then deletes itself. It belongs to
            // this object, so it goes with it if that happens sooner.
            connect(quiet, &QTimer::timeout, this, &CBLayer::enableOnEventOnline);
            connect(quiet, &QTimer::timeout, quiet, &QObject::deleteLater);
            quiet->start();
        }
        return;
    }

    CUserListItem *contact = findContact(jid.bare());
    if (!contact)
        return;
    // Has to be worked out before takeHighest below replaces the old status; afterwards a contact
    // coming online would no longer look offline.
    bool notify = contact->status == MSTATUS::Offline && m_core.session()->onlineEventsEnabled;

    // A resource already known by name is updated in place, and a new name adds a copy. A second
    // presence from the same client therefore does not make a second resource.
    if (CJabResource *known = contact->resources.find(resource.name))
        copyResource(*known, resource);
    else
        contact->resources.append(std::make_unique<CJabResource>(resource));
    takeHighest(*contact, contact->resources);

    const bool native = jid.isNativeTransport();
    if (native) {
        // The resource is mirrored in the protocol's roster entry too, because
        // hand_resourceUnavailable looks there to decide whether a native contact still has a
        // resource left.
        if (CJabRosterEntry *entry = m_core.session()->protocol.findContact(jid.bare())) {
            CJabResource *mirror = entry->resources.find(jid.resource());
            if (!mirror) {
                // Named before it joins the list, which indexes by name.
                auto added = std::make_unique<CJabResource>();
                added->name = jid.resource();
                // The list takes ownership and returns the stored object, which is filled in below
                // just like one found.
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

// The reverse of hand_resourceAvailable. The protocol's entry decides what is left, and the
// contact's record follows it.
void CBLayer::hand_resourceUnavailable(CSession *, const Jid &jid)
{
    if (!m_core.session())
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: resource unavailable: jid=[%1], name=[%2] ]\n")
            .arg(jid.bare(), jid.resource()));

    // Comes before every test for a contact, so the router forgets the full address even when no
    // record exists.
    m_core.router().resourceGone(jid.full());
    CJabRosterEntry *entry = m_core.session()->protocol.findContact(jid.bare());
    // For native addresses the entry is kept by this class, so the resource is taken out here,
    // before the tests below ask whether any is left.
    if (jid.isNativeTransport() && entry) {
        if (CJabResource *gone = entry->resources.find(jid.resource()))
            entry->resources.remove(gone);
    }

    const CJabRosterEntry &own = m_core.session()->protocol.ownEntry();
    if (jidBareEqual(jid.full(), own.jid)) {
        // Another client of the same account is still signed on, so the account stays online and
        // listeners are only told of the change.
        if (!own.resources.isEmpty()) {
            emit emitLocalUpdate(own);
            return;
        }
        setOwnPresence(MSTATUS::Offline, QString());
        if (m_mainWindow)
            m_mainWindow->setOnline(false);
        emit emitLocalUpdate(own);
        return;
    }

    CUserListItem *contact = findContact(jid.bare());
    if (!entry || !contact)
        return;
    // Uses the old status, which the lines below replace. A contact already offline makes no
    // sound, and neither do the contacts going away because the user chose to disconnect.
    if (contact->status != MSTATUS::Offline && !m_core.session()->userDisconnected)
        m_core.playSound(Options::global().offline);
    // With resources left, the best of them gives the status, so a contact who closes one of two
    // clients stays online. With none left, the last offline text kept in the entry is shown.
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

// Of the four roster values, "to" and "both" mean that the user may see the contact's presence;
// "from" and "none" do not.
bool CBLayer::authorizesUser(const QString &subscription)
{
    return subscription == QLatin1String("to") || subscription == QLatin1String("both");
}

// Only adds. The mark stays until hand_authGrant or hand_authRemove takes it out, even if a later
// roster entry no longer shows the request as pending. The key is the bare address in lower case,
// as those two look it up.
void CBLayer::noteSubscription(const CJabRosterEntry &entry)
{
    if (entry.askPending)
        m_subscriptionAsked.insert(stripResource(entry.jid).toLower());
}

// Compares the subscription before and after the change, which is how a lost authorization is
// noticed.
void CBLayer::hand_contactChanged(CSession *, CJabRosterEntry *entry)
{
    if (!entry)
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: roster changed: %1]\n").arg(entry->jid));
    // Every entry of the roster is the protocol's; a native network's
    // authorization event brings one of its own.
    const bool rosterEntry = m_core.session() && m_core.session()->protocol.findContact(entry->jid) == entry;
    // The old answer is kept as a plain bool, because changeFromRoster may change the very record
    // this pointer refers to.
    const CUserListItem *before = m_core.contacts().find(stripResource(entry->jid));
    const bool wasAuthorized = before && authorizesUser(before->subscription);
    // Told whether the entry belongs to the roster or only came with an event. Null means that
    // there is no record to show, and nothing further is done.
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

// Adds or finds the record for a roster entry. An entry already known still refreshes its row, but
// only a newly created native contact is written back to the local roster.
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
        // An entry without groups gives an empty group name here rather than an error.
        const QString group = entry->groups.value(0);
        m_core.session()->protocol.updateContact(added.record->jid, name, group);
    }
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has been added to the internal contact list]\n").arg(added.record->jid));
}

// Clears everything that hangs on the contact before its record goes: queued events, the indicator
// that counts them, the popup and the row. Events left in the queue would otherwise point to an
// address without a record.
void CBLayer::hand_contactRemove(CSession *, CJabRosterEntry *entry)
{
    if (!entry || !m_core.session())
        return;
    const QString address = entry->jid;
    const CUserListItem *contact = m_core.contacts().find(stripResource(address));
    if (!contact)
        return;
    // A copy, since the record is destroyed by the removal below while its address is still
    // needed.
    const QString jid = contact->jid;
    m_core.router().events().removeAllFor(jid);
    updateReadNextIndicator();
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ClosePopup(jid);
    if (ContactProfile *model = contactProfile())
        model->removeEntry(jid);
    m_core.contacts().remove(jid);
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has been removed from the internal contact list]\n").arg(address));
}

// A blocked sender gets no notice, no stranger's record and no log line. For the others the
// request becomes an ordinary event, and addHistory files it with a shorter text.
void CBLayer::hand_authRequest(CSession *, const Jid &jid)
{
    if (isBlocked(jid.full()))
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
    notifyEvent(notice, true);
}

void CBLayer::hand_authGrant(CSession *, const Jid &jid)
{
    if (isBlocked(jid.full()))
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: %1 has authorized you]\n").arg(jid.full()));
    // The request has been answered. Left in place, the mark could make a later withdrawal look
    // like a refusal.
    m_subscriptionAsked.remove(jid.bare().toLower());
    CMessage notice;
    notice.from = jid.full();
    notice.type = CMessage::AuthNotice;
    notice.text = tr("<big>[System Message]</big><br>You are now authorized.");
    notice.time = Clock::currentDateTime();
    notifyEvent(notice, true);
}

void CBLayer::hand_authRemove(CSession *, const Jid &jid)
{
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has removed you from their contact list]\n").arg(jid.full()));
    // Only an address with a record is told of; for anyone else there was nothing to lose.
    const CUserListItem *contact = findContact(jid.bare());
    if (!contact)
        return;
    // A request of the user's that was still open, to someone who had not
    // authorized the user before, was refused; anything else withdrew an
    // authorization.
    const QString key = contact->jid.toLower();
    // A request open, nothing lost and the subscription "none" gives a refusal. If a roster push
    // has just turned "both" into "from", the address is among the lost ones and the notice speaks
    // of a removal instead.
    const bool refused = m_subscriptionAsked.remove(key) && !m_authorizationLost.remove(key)
        && !authorizesUser(contact->subscription);
    // Needed on its own, because the chain above stops early when no request was open and then
    // leaves the mark behind for the next notice.
    m_authorizationLost.remove(key);
    CMessage notice;
    notice.from = jid.full();
    notice.type = CMessage::AuthNotice;
    notice.text = refused ? tr("<big>[System Message]</big><br>Your authorization request has been refused.")
                          : tr("<big>[System Message]</big><br>Your authorization has been removed!");
    notice.time = Clock::currentDateTime();
    notifyEvent(notice, true);
}

// States of networks without a transport are ignored. Connecting starts the quiet period that
// hand_resourceAvailable asks about, while disconnecting is played back as one departure per
// resource.
void CBLayer::hand_OnAgentStateChanged(const QString &name, int state)
{
    if (!m_core.session() || !m_core.session()->transports->FindAgent(name))
        return;
    if (state == CTransportsMan::AgentConnected) {
        m_core.services().networkConnected(name.toLatin1(), Clock::currentTime());
    } else if (state == CTransportsMan::AgentDisconnected) {
        // Every resource of the network's contacts goes, so each of them
        // ends offline.
        QStringList gone;
        // Full addresses are collected first, because hand_resourceUnavailable removes resources
        // from the lists walked here.
        for (const auto &entry : m_core.session()->protocol.roster()) {
            if (Jid(entry->jid).host() != name)
                continue;
            // A contact without resources is sent by its bare address, so its status is still set
            // to offline.
            if (entry->resources.isEmpty())
                gone << entry->jid;
            for (const auto &resource : entry->resources)
                gone << entry->jid + QLatin1Char('/') + resource->name;
        }
        for (const QString &jid : gone)
            hand_resourceUnavailable(m_core.session(), Jid(jid));
    }
}

// Brings the local roster in line with the network's list. If A and B are known and B and C
// arrive, B is changed, C is added and A is removed.
void CBLayer::hand_OnAgentRosterReceived(const QString &name, CJabRoster &roster)
{
    if (!m_core.session())
        return;
    // Taken before anything is added, so contacts that hand_contactNew puts into the roster are
    // not among those checked for removal.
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
            // Of a known entry only the subscription is taken over; its name and groups stay as
            // they are in the local roster.
            match->subscription = item->subscription;
            hand_contactChanged(m_core.session(), match);
        } else {
            hand_contactNew(m_core.session(), item.get());
        }
    }
    for (CJabRosterEntry *entry : known) {
        if (received.contains(entry->jid))
            continue;
        // Copied because the entry goes away with removeContact. The record is removed first, as
        // hand_contactRemove still reads the address from the entry.
        const QString jid = entry->jid;
        hand_contactRemove(m_core.session(), entry);
        m_core.session()->protocol.removeContact(jid);
    }
}

// Stores and saves the details before showing them, then passes them on to whatever is open for
// this address: chat window, list row or settings dialog.
void CBLayer::hand_GetUI(const QString &address, CUserInfo *details)
{
    if (!details)
        return;
    m_core.profile().userDetails.set(address, *details);
    saveProfile();
    // Read back from the store, so the window gets the avatar as it is kept there. The copy is
    // local, and the pointer to it holds only for the call.
    CUserInfo cached = m_core.profile().userDetails.get(address);
    if (ChatDlg *window = ChatDlg::find(address))
        window->OnAvatarChanged(&cached.avatar);
    // The user's own details change the avatar in the main window. For others a nickname renames
    // the row, and an empty one leaves the shown name alone.
    if (address == m_core.profile().account.jid()) {
        showAvatar();
    } else if (!details->NickName.isEmpty()) {
        if (ContactProfile *model = contactProfile()) {
            if (ContactViewItem *shown = model->findItem(address))
                model->itemRenamed(shown, details->NickName);
        }
    }
    // A settings dialog open for this address is told that the update it may be waiting for has
    // come.
    if (CDlgSettings *dialog = CDlgSettings::Find(address))
        dialog->UserUpdateFinished();
}
