/*
 * Keeps the contact records in step with the session's roster and the native transports, and
 * carries out what the user does to contacts. A user action comes in by address, and its change
 * goes to the protocol and, for a native address, to the transport as well. What the network then
 * reports arrives in the hand_ methods, which change the record first and tell the view and the
 * listeners afterwards. The list owns its records, so a pointer from find() ends with remove().
 * Two sets of lower-case bare addresses carry what roster pushes said over to the authorization
 * notices, and running details requests are kept per contact so that a second ask shares the
 * first.
 */
#include "core/CContactBook.h"

#include "Common/CUserListItem.h"
#include "Common/Options.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/CUserInfo.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/base/StatusText.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "core/ContactBookView.h"
#include "core/ControllerView.h"
#include "core/RequestEnd.h"
#include "jabber/CJTask.h"
#include "jabber/tasks/CJTaskVCard.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"
#include "transports/CTransportContact.h"
#include "transports/CTransportSession.h"
#include "transports/TransportStatus.h"

#include <QTimer>
#include <QUrl>

#include <memory>

namespace
{

// The part before the "@" of a text read as an address; empty without one.
QString userPartOf(const QString &text)
{
    // The first "@" decides: "ann@host" gives "ann", while a plain "Ann" gives an empty string.
    // Callers pass nicks through here, so a nick that is no address reaches a transport as an
    // empty one.
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : text.left(at);
}

// The native ID behind a native contact's address; null for a user part
// that no ID maps to, which no network is then asked about.
QString nativeIdOf(const QString &jid)
{
    const QString id = CTransportSession::idOfNode(Jid(jid).user());
    // The callers test isNull() as well, so null is the one sign of "no ID"; an empty but non-null
    // ID would pass as a real one.
    if (id.isNull())
        debugLog(DebugBLayer, QStringLiteral("CBLayer: %1 names no native contact\n").arg(jid));
    return id;
}

// Carries the ID and the nick and nothing else; the other fields keep what the constructor gave
// them.
CTransportContact nativeContact(const QString &id, const QString &nick)
{
    CTransportContact contact(id);
    contact.nick = nick;
    return contact;
}

// Leaves the contact untouched when the list has no resource, so a caller whose list may be empty
// has to set the offline state itself.
void takeHighest(CUserListItem &contact, const CJabResourceList &resources)
{
    if (const CJabResource *best = resources.highest()) {
        contact.status = best->status;
        contact.statusMessage = best->statusText;
    }
}

// Overwrites a resource in place, so that a list which owns the object keeps the same one and
// pointers to it stay valid.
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

// The core is the QObject parent and so deletes the book. The methods use it without a null check.
CContactBook::CContactBook(CControllerCore *core)
    : QObject(core)
    , m_core(core)
{
}

CContactBook::~CContactBook() = default;

// Before a list is set this answers null, which lets callers treat "no list" and "unknown contact"
// alike. The address goes to the list as given, so callers holding a full address strip the
// resource first.
CUserListItem *CContactBook::find(const QString &jid) const
{
    return m_list ? m_list->find(jid) : nullptr;
}

// Gives a null record when there is no list, the known record with created false, or a new record
// with created true. The flag tells hand_contactNew whether a native contact still has to be put
// on the local roster.
CContactBook::Added CContactBook::addFromRoster(const CJabRosterEntry &entry)
{
    if (!m_list)
        return {};
    const QString jid = stripResource(entry.jid);
    if (CUserListItem *contact = m_list->find(jid)) {
        // A record can exist without being on the roster. It becomes a listed contact here and
        // keeps its nick, group and status.
        contact->inList = true;
        return { contact, false };
    }
    auto record = std::make_unique<CUserListItem>();
    record->jid = jid;
    record->nick = entry.name;
    record->isNew = entry.isFresh();
    // A record holds one group, the first of the entry; value(0) gives an empty string for an
    // entry without groups.
    record->group = entry.groups.value(0);
    record->subscription = entry.subscription;
    // A roster entry says nothing about presence, so the contact counts as offline until
    // hand_resourceAvailable reports a resource.
    record->status = MSTATUS::Offline;
    record->isAgent = isServerJid(jid);
    return { m_list->append(std::move(record)), true };
}

// Copies an entry into the record already in the book and returns it, or null for an unknown
// address, so it does not create contacts. The caller must say whether the entry is the roster's
// own.
CUserListItem *CContactBook::changeFromRoster(const CJabRosterEntry &entry, bool rosterEntry)
{
    CUserListItem *contact = find(stripResource(entry.jid));
    if (!contact)
        return nullptr;
    // An authorization event of a native network brings a separate entry made for the event.
    // Taking its name and groups would overwrite the nick and group the user chose, so the
    // subscription alone is copied from it.
    const bool authorizationOnly = !rosterEntry && Jid(entry.jid).isNativeTransport();
    if (!authorizationOnly) {
        contact->nick = entry.name;
        contact->isNew = entry.isFresh();
        contact->group = entry.groups.value(0);
    }
    contact->subscription = entry.subscription;
    return contact;
}

// The find() also covers a missing list. On true the record is gone, and pointers to it must not
// be used again.
bool CContactBook::remove(const QString &jid)
{
    if (!find(jid))
        return false;
    m_list->remove(jid);
    return true;
}

// True means the nick changed and has to be sent on. A name equal to the address is stored as no
// nick: for "ann@host", renaming "Ann" to "ann@host" leaves the nick empty.
bool CContactBook::rename(CUserListItem &contact, const QString &name)
{
    if (contact.nick == name)
        return false;
    contact.nick = (name == contact.jid) ? QString() : name;
    return true;
}

// The list holds the position of the walk itself, so the members are gathered and the walk ended
// before a caller changes them. An empty group name finds the contacts without a group.
QList<CUserListItem *> CContactBook::membersOf(const QString &group) const
{
    QList<CUserListItem *> members;
    if (!m_list)
        return members;
    for (CUserListItem *contact = m_list->first(CUserList::Contacts); contact; contact = m_list->next()) {
        if (contact->group == group)
            members << contact;
    }
    m_list->endIteration();
    return members;
}

// Each name is listed once, in the order of its first contact; contacts without a group add
// nothing.
QStringList CContactBook::groups() const
{
    QStringList groups;
    if (!m_list)
        return groups;
    for (CUserListItem *contact = m_list->first(CUserList::Contacts); contact; contact = m_list->next()) {
        if (!contact->group.isEmpty() && !groups.contains(contact->group))
            groups << contact->group;
    }
    m_list->endIteration();
    return groups;
}

// When texts is given it gains one line per agent in the same order, so that index i of both lists
// means the same agent. It is appended to and not cleared, so callers hand in an empty list. An
// agent with nick "Mail" and address "mail.host" reads "Mail (mail.host)".
QStringList CContactBook::agents(QStringList *texts) const
{
    QStringList agents;
    if (!m_list)
        return agents;
    for (CUserListItem *agent = m_list->first(CUserList::Agents); agent; agent = m_list->next()) {
        agents << agent->jid;
        if (texts) {
            *texts << (agent->nick.isEmpty() ? agent->jid
                                             : QStringLiteral("%1 (%2)").arg(agent->nick, agent->jid));
        }
    }
    m_list->endIteration();
    return agents;
}

// Authorizing a person also adds them in userAddAuth; an agent is authorized without being added.
bool CContactBook::addsWithAuthorization(const CUserListItem &contact)
{
    return !contact.isAgent;
}

// False means the address was on the list already, which lets the caller skip writing the profile.
bool CContactBook::addToBlockList(QStringList &list, const QString &jid)
{
    if (onBlockList(list, jid))
        return false;
    list.append(jid);
    return true;
}

bool CContactBook::onBlockList(const QStringList &list, const QString &address)
{
    const Jid sender(address);
    for (const QString &blocked : list) {
        if (jidEqual(Jid(blocked), sender))
            return true;
    }
    return false;
}

// A request counts while its task exists, is not done and its deadline lies ahead. With a limit of
// 30000 ms, one noted at 12:00:00 counts up to 12:00:29.999 and no longer at 12:00:30.
bool CContactBook::inTime(const DetailsRequest &request, const QDateTime &now)
{
    return request.task && !request.task->isDone() && now < request.deadline;
}

// The key is the bare address in lower case, so requests for "Ann@host/home" and "ann@host" find
// the same task. The time is UTC, as in detailsRequested(), so a change of the local clock's zone
// cannot shift a deadline.
CJTask *CContactBook::pendingDetails(const QString &address) const
{
    const auto it = m_detailsRequests.constFind(Jid(address).bareLower());
    if (it == m_detailsRequests.constEnd() || !inTime(*it, Clock::currentDateTimeUtc()))
        return nullptr;
    return it->task;
}

void CContactBook::detailsRequested(const QString &address, CJTask *task, int limitMs)
{
    const QDateTime now = Clock::currentDateTimeUtc();
    // Requests that ended, or whose answer no one waits for any more, make
    // way: the next request for their contact is sent anew.
    m_detailsRequests.removeIf([&now](const auto &request) { return !inTime(request.value(), now); });
    // Replaces an entry under the same key, so a contact has at most one request on record.
    m_detailsRequests.insert(Jid(address).bareLower(), { task, now.addMSecs(limitMs) });
}

bool CContactBook::onBlockList(const QString &address) const
{
    return onBlockList(m_core->profile().blocklist, address);
}

// ---- the contact list's actions ---------------------------------------------

void CContactBook::actionAuthorize(const QString &jid)
{
    // userAuthorize() does not look into the book, so this check keeps the action to contacts that
    // have a record.
    if (find(jid))
        userAuthorize(jid);
}

void CContactBook::actionAdd(const QString &jid)
{
    if (find(jid))
        userAdd(jid);
}

void CContactBook::actionRemove(const QString &jid)
{
    removeContact(find(jid));
}

void CContactBook::actionRename(const QString &jid, const QString &name)
{
    renameContact(find(jid), name);
}

void CContactBook::actionGroupChange(const QString &jid, const QString &group)
{
    CUserListItem *contact = find(jid);
    // A contact that is not on the roster keeps its group: setContactGroup() would send it to the
    // roster as an update.
    if (contact && contact->inList)
        setContactGroup(contact, group);
}

void CContactBook::actionGroupRename(const QString &oldName, const QString &newName)
{
    if (!m_core->session())
        return;
    // The members are complete before the first one moves, so changing groups cannot disturb the
    // search. Each member is sent as its own roster update.
    const QList<CUserListItem *> members = membersOf(oldName);
    for (CUserListItem *contact : members)
        setContactGroup(contact, newName);
}

void CContactBook::actionHistory(const QString &jid)
{
    CUserListItem *contact = find(jid);
    if (!contact || !m_core->session())
        return;
    m_view->openHistory(contact, m_core->session()->account.username);
}

void CContactBook::actionHistoryBox(const CMessage &message)
{
    if (!m_core->session())
        return;
    m_view->openHistoryLine(message, m_core->session()->ownStatus);
}

void CContactBook::actionStatusShow(const QString &jid)
{
    find(jid);
}

void CContactBook::actionInfo(const QString &jid)
{
    m_view->openDetails(jid);
}

void CContactBook::agentSetStatus(const QString &jid, int status)
{
    // A null transport means that there is no native network to steer for this address, and the
    // request is dropped.
    CTransportSession *transport = m_core->transportFor(jid);
    if (!transport)
        return;
    // Offline disconnects, a transport already online is told the new status, and one that is not
    // online is connected instead.
    if (status == int(MSTATUS::Offline))
        transport->Disconnect();
    else if (transport->isOnline())
        transport->SetStatus(transportStatusWord(MSTATUS(status)), QString());
    else
        transport->Connect();
}

void CContactBook::actionBlockUser(const QString &jid)
{
    // Whoever the privacy setting lets through or not, the list holds each
    // address once.
    if (!addToBlockList(m_core->profile().blocklist, jid))
        return;
    // Written at once: a program that ends without its normal exit (a
    // crash, a power cut) must not let the blocked contact through again.
    m_core->sessionState().saveProfile();
}

bool CContactBook::isPlainMailAddress(const QString &address)
{
    // Exactly one "@" rules out an empty text and a list of addresses.
    if (address.count(QLatin1Char('@')) != 1)
        return false;
    // White space, control characters and the signs that start or join the query and fragment of a
    // URL are refused: "ann@host?subject=x" fails at the "?", so it does not reach the mail
    // program.
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('?')
            || c == QLatin1Char('&') || c == QLatin1Char('#'))
            return false;
    }
    return true;
}

void CContactBook::actionSendEmail(const QString &jid)
{
    const QString email = m_core->profile().userDetails.get(jid).Email;
    if (!isPlainMailAddress(email)) {
        m_core->view().tell(ControllerView::Box::Critical, QStringLiteral("Warning"),
            QStringLiteral("User does not has specifed email address"));
        return;
    }
    // The address is the path alone: a published address cannot add a
    // subject, a body or an attachment.
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(email);
    launchUrl(mail.toString(QUrl::FullyEncoded));
}

// ---- the contact operations -------------------------------------------------

void CContactBook::removeContact(CUserListItem *contact)
{
    // A contact that is not on the roster has nothing to withdraw there, so the request ends here.
    if (!contact || !contact->inList || !m_core->session())
        return;
    // Copied because the removal below can delete the record, and a reference to its address would
    // die with it.
    const QString jid = contact->jid;
    const Jid address(jid);
    if (address.isServiceUser()) {
        // The record and its row go when the server's roster drops it.
        m_core->session()->protocol.unsubscribe(address);
        return;
    }
    CTransportSession *transport = m_core->transportFor(jid);
    const QString id = transport ? nativeIdOf(jid) : QString();
    // Without a transport or an ID the network is left out, but the contact still leaves the
    // roster below.
    if (!id.isNull()) {
        transport->RemoveContact(id);
        transport->RemoveAuth(id);
    }
    // A native contact lives in the local roster alone, whose removal takes
    // its record and row along; a contact of another server or a gateway is
    // on the server's roster too, and leaves it in the queued removal.
    m_core->session()->protocol.removeContact(jid);
}

void CContactBook::renameContact(CUserListItem *contact, const QString &name)
{
    // rename() is the last test because it changes the record: without a session, the nick must
    // stay as it is. An unchanged name sends nothing.
    if (!contact || !m_core->session() || !rename(*contact, name))
        return;
    emit emitContact(contact);
    // A contact outside the roster is renamed in the book alone; sending an update would put it on
    // the roster.
    if (!contact->inList)
        return;
    if (Jid(contact->jid).isNativeTransport()) {
        CTransportSession *transport = m_core->transportFor(contact->jid);
        const QString id = transport ? nativeIdOf(contact->jid) : QString();
        if (!id.isNull())
            transport->UpdateContact(nativeContact(id, contact->nick));
    }
    m_core->session()->protocol.updateContact(contact->jid, contact->nick, contact->group);
}

void CContactBook::setContactGroup(CUserListItem *contact, const QString &group)
{
    if (!contact || !m_core->session())
        return;
    // The record changes at once, without waiting for the roster's answer. The update carries the
    // nick along unchanged, since it describes the whole entry.
    contact->group = group;
    m_core->session()->protocol.updateContact(contact->jid, contact->nick, group);
}

void CContactBook::userAdd(const QString &jid)
{
    CUserListItem *contact = find(jid);
    if (!contact || !m_core->session())
        return;
    CProtocol &protocol = m_core->session()->protocol;
    // The roster entry is made before the subscription is asked for. One that exists is left
    // alone, so adding again does not overwrite its name or group.
    if (!protocol.findContact(jid))
        protocol.updateContact(jid, contact->nick, contact->group);
    const Jid address(jid);
    if (address.isServiceUser()) {
        protocol.subscribe(address);
        return;
    }
    CTransportSession *transport = m_core->transportFor(jid);
    const QString id = transport ? nativeIdOf(jid) : QString();
    if (id.isNull())
        return;
    // The network gets the contact before it is asked for authorization. The nick sent is the part
    // before an "@", so "ann@host" goes out as "ann".
    transport->AddContact(nativeContact(id, userPartOf(contact->nick)));
    transport->RequestAuth(id);
}

void CContactBook::userAuthorize(const QString &jid)
{
    if (!m_core->session())
        return;
    // An address of the service is authorized through the protocol and a native one through its
    // transport. A native address without a transport or an ID ends without effect.
    const Jid address(jid);
    if (address.isServiceUser()) {
        m_core->session()->protocol.authorize(address);
        return;
    }
    CTransportSession *transport = m_core->transportFor(jid);
    const QString id = transport ? nativeIdOf(jid) : QString();
    if (!id.isNull())
        transport->GrantAuth(id);
}

void CContactBook::userAddAuth(const QString &jid)
{
    CUserListItem *contact = find(jid);
    if (!contact)
        return;
    // Read before userAuthorize(), so that the record is not touched after a call that may lead to
    // changes in the book.
    const bool add = addsWithAuthorization(*contact);
    userAuthorize(jid);
    if (add)
        userAdd(jid);
}

// Works for an address that has no record yet, unlike userAdd(), which takes nick and group from
// the record.
void CContactBook::actionAdd(const QString &jid, const QString &nick, const QString &group)
{
    if (!m_core->session())
        return;
    CProtocol &protocol = m_core->session()->protocol;
    const Jid address(jid);
    if (address.isServiceUser()) {
        protocol.subscribe(address);
    } else if (CTransportSession *transport = m_core->transportFor(jid)) {
        const QString id = nativeIdOf(jid);
        if (!id.isNull()) {
            transport->AddContact(nativeContact(id, userPartOf(nick)));
            transport->RequestAuth(id);
        }
    }
    // Asked after the subscription, so an entry that those calls have already made keeps its name
    // and group.
    if (!protocol.findContact(jid))
        protocol.updateContact(jid, nick, group);
}

void CContactBook::slotAddUser(const CAddUserInfo &info)
{
    if (!m_core->session())
        return;
    const Jid address(info.jid);
    // Looked up for native addresses alone; for others it stays null and the second half of the
    // test below does not apply.
    CTransportSession *transport = address.isNativeTransport() ? m_core->transportFor(info.jid) : nullptr;
    // Two cases are refused: a service address while the user is offline, and a native address
    // whose transport is not online. A native address with no transport at all is not refused and
    // goes on to actionAdd(), which then makes just the roster entry.
    const bool refused = (m_core->session()->ownStatus == MSTATUS::Offline && address.isServiceUser())
        || (transport && !transport->isOnline());
    if (!refused) {
        actionAdd(info.jid, info.nick, info.group);
        return;
    }
    // An import hands over all its contacts in one pass: one box for them.
    if (!m_core->sessionState().mayShowRefusal())
        return;
    m_core->view().tell(ControllerView::Box::Information, makeCaption(QStringLiteral("Error")),
        QStringLiteral("You must be connected to the specifed network in order to add contact."));
}

void CContactBook::askAddUser()
{
    // A dialog that is already open is raised, and the view's true ends the request, so no second
    // one opens.
    if (!m_core->session() || m_view->raiseAddUserDialog())
        return;
    QStringList agentTexts;
    // The local list has the same name as the method and hides it, hence the "this->".
    const QStringList agents = this->agents(&agentTexts);
    m_view->openAddUserDialog(agents, agentTexts, groups(), m_core->session()->ownStatus);
}

// ---- details ----------------------------------------------------------------

void CContactBook::OnUserDetailsUpdate(const QString &address)
{
    // The dialog waits until it hears how the request ended, however it ends.
    const auto finish = [this, address](const QString &failure) { m_view->detailsUpdated(address, failure); };
    CJTask *fetch = fetchUserInfo(address);
    if (!fetch) {
        // No task means either that the user is not logged in or that the address is not one the
        // directory serves; the login state tells which text fits.
        finish(m_core->loggedIn()
                ? tr("The server directory holds no details for this user.")
                : tr("You are offline: sign on to update the details from the server directory."));
        return;
    }
    // An empty text stands for success. hand_GetUI() reports a delivered answer the same way, so
    // the view can hear of one success twice and must bear it.
    whenRequestEnds(fetch, this, m_core->requestTimeLimit(),
        [finish](bool ok, const QString &failure) { finish(ok ? QString() : failure); });
}

// True also when a request for the contact was already running, since that one will bring the
// details.
bool CContactBook::requestUserInfo(QString address)
{
    return fetchUserInfo(address) != nullptr;
}

// Returns the task whose end the caller may wait for, or null when nothing can be asked. A request
// still in time is shared instead of being sent twice.
CJTask *CContactBook::fetchUserInfo(const QString &address)
{
    if (!Jid(address).isServiceUser() || !m_core->loggedIn())
        return nullptr;
    if (CJTask *asked = pendingDetails(address))
        return asked;
    // loggedIn() above vouches for the session used here.
    auto *fetch = new CJTaskVCard(m_core->session()->protocol.containerTask());
    fetch->get(address);
    connect(fetch, &CJTaskVCard::aGetUI, this, &CContactBook::hand_GetUI);
    connect(fetch, &CJTask::finished, fetch, &QObject::deleteLater);
    // The signals are connected and the request noted before go(), so a task that ends at once
    // still delivers its answer and is deleted.
    detailsRequested(address, fetch, m_core->requestTimeLimit());
    fetch->go();
    return fetch;
}

void CContactBook::hand_GetUI(const QString &address, CUserInfo *details)
{
    // An answer without details leaves the stored ones alone.
    if (!details)
        return;
    // Stored first because the avatar below is read back from the profile, not from the answer.
    m_core->profile().userDetails.set(address, *details);
    m_core->sessionState().saveProfile();
    m_view->chatAvatarChanged(address, m_core->profile().userDetails.get(address).avatar);
    // The user's own address updates the avatar shown for the user. For others a published
    // nickname is given to the row, while the nick in the record stays as it was.
    if (address == m_core->profile().account.jid())
        m_core->sessionState().showAvatar();
    else if (!details->NickName.isEmpty())
        m_view->renameRow(address, details->NickName);
    m_view->detailsUpdated(address, QString());
}

// ---- what the session reports -----------------------------------------------

void CContactBook::hand_resourceAvailable(CSession *, const Jid &jid, const CJabResource &resource)
{
    CSession *session = m_core->session();
    if (!session)
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: resource available: jid=[%1], name=[%2], status=[%3] ]\n")
            .arg(jid.full(), resource.name, statusText(int(resource.status))));
    // The router hears of the presence before the sender is looked up, so it learns of the user's
    // own resources and of senders without a record too.
    m_core->router().presenceFrom(jid.full());

    const CJabRosterEntry &own = session->protocol.ownEntry();
    if (jidBareEqual(jid.full(), own.jid)) {
        // Kept from before setOwnPresence(), which changes it; the step from offline to online is
        // recognized by comparing the two.
        const MSTATUS old = session->ownStatus;
        const CJabResource *first = own.firstResource();
        // The user's status follows the first resource of the own entry; the resource just
        // reported stands in when the entry has none.
        m_core->sessionState().setOwnPresence(
            first ? first->status : resource.status, first ? first->statusText : resource.statusText);
        emit m_core->sessionState().emitLocalUpdate(own);
        // Only coming from offline starts the delay: going from away to online later starts no
        // further timer.
        if (old == MSTATUS::Offline && session->ownStatus != MSTATUS::Offline) {
            // Presences that arrive right after signing on are the contacts
            // already online, not contacts coming online.
            auto *quiet = new QTimer(this);
            quiet->setObjectName(QStringLiteral("onlineEventsDelay"));
            quiet->setSingleShot(true);
            quiet->setInterval(OnlineEventsDelayMsecs);
            // The book is the context object, so the call is dropped if the book is deleted first.
            // The second connection removes the timer after its single shot.
            connect(quiet, &QTimer::timeout, this, [this] { m_core->sessionState().enableOnEventOnline(); });
            connect(quiet, &QTimer::timeout, quiet, &QObject::deleteLater);
            quiet->start();
        }
        return;
    }

    CUserListItem *contact = find(jid.bare());
    if (!contact)
        return;
    // Must be read before takeHighest() overwrites the status. For a contact who was offline it is
    // true once online events are enabled; a second resource of the same contact finds the status
    // already set and gives false.
    bool notify = contact->status == MSTATUS::Offline && session->onlineEventsEnabled;

    if (CJabResource *known = contact->resources.find(resource.name))
        copyResource(*known, resource);
    else
        contact->resources.append(std::make_unique<CJabResource>(resource));
    // The contact shows its highest resource, which need not be the one just reported.
    takeHighest(*contact, contact->resources);

    const bool native = jid.isNativeTransport();
    if (native) {
        // The roster entry of a native contact gets the same resource, because
        // hand_resourceUnavailable() works out the remaining status from the entry and not from
        // the record.
        if (CJabRosterEntry *entry = session->protocol.findContact(jid.bare())) {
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
    m_view->updateRow(*contact);

    if (native) {
        // Within the quiet period after a network connects, its contacts'
        // presences are the list it sends, not contacts coming online.
        notify = !m_core->services().inQuietPeriod(jid.host().toLatin1(), Clock::currentTime());
    }
    // A blocked contact's sign-on is shown in the list and announced nowhere.
    if (notify && !onBlockList(jid.bare())) {
        m_view->showOnlinePopup(*contact);
        m_core->playSound(Options::global().online);
        m_view->repaintRow(contact->jid);
    }
    emit emitContact(contact);
}

// Takes a resource away and shows what remains. The status comes from the roster entry's
// resources, so the one that left must be gone from there first: for a native contact that is done
// here, for others the entry is read as it stands.
void CContactBook::hand_resourceUnavailable(CSession *, const Jid &jid)
{
    CSession *session = m_core->session();
    if (!session)
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: resource unavailable: jid=[%1], name=[%2] ]\n")
            .arg(jid.bare(), jid.resource()));

    m_core->router().resourceGone(jid.full());
    CJabRosterEntry *entry = session->protocol.findContact(jid.bare());
    if (jid.isNativeTransport() && entry) {
        if (CJabResource *gone = entry->resources.find(jid.resource()))
            entry->resources.remove(gone);
    }

    const CJabRosterEntry &own = session->protocol.ownEntry();
    if (jidBareEqual(jid.full(), own.jid)) {
        // Another resource of the user is still online, so the user's own status stays and the
        // listeners are just told of the change.
        if (!own.resources.isEmpty()) {
            emit m_core->sessionState().emitLocalUpdate(own);
            return;
        }
        m_core->sessionState().setOwnPresence(MSTATUS::Offline, QString());
        m_view->setOnline(false);
        emit m_core->sessionState().emitLocalUpdate(own);
        return;
    }

    CUserListItem *contact = find(jid.bare());
    // Without a roster entry there is no list of remaining resources to take a status from, so the
    // record stays as it is.
    if (!entry || !contact)
        return;
    // When the user signs off, the contacts go offline with the session; userDisconnected keeps
    // that from sounding once per contact.
    if (contact->status != MSTATUS::Offline && !session->userDisconnected)
        m_core->playSound(Options::global().offline);
    // If one of two resources leaves, the contact takes the status of the other; with none left it
    // goes offline and shows the text that came with that.
    if (!entry->resources.isEmpty()) {
        takeHighest(*contact, entry->resources);
    } else {
        contact->status = MSTATUS::Offline;
        contact->statusMessage = entry->offlineStatusText;
    }
    // The record keeps its own list beside the entry's, and the resource has to leave both.
    if (CJabResource *gone = contact->resources.find(jid.resource()))
        contact->resources.remove(gone);
    m_view->updateRow(*contact);
    emit emitContact(contact);
}

// In XMPP "to" and "both" mean that the user receives the contact's presence; "from" and "none" do
// not.
bool CContactBook::authorizesUser(const QString &subscription)
{
    return subscription == QLatin1String("to") || subscription == QLatin1String("both");
}

// Remembers an open request and does not forget it when a later entry no longer has it pending;
// the grant or removal notice clears it. The key is the bare address in lower case, as those
// notices look it up.
void CContactBook::noteSubscription(const CJabRosterEntry &entry)
{
    if (entry.askPending)
        m_subscriptionAsked.insert(stripResource(entry.jid).toLower());
}

void CContactBook::hand_contactChanged(CSession *, CJabRosterEntry *entry)
{
    if (!entry)
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: roster changed: %1]\n").arg(entry->jid));
    // Every entry of the roster is the protocol's; a native network's
    // authorization event brings one of its own.
    const bool rosterEntry
        = m_core->session() && m_core->session()->protocol.findContact(entry->jid) == entry;
    // This is the same record that changeFromRoster() overwrites, so the old authorization is
    // taken out as a bool beforehand. A change from "both" to "from" then shows as true before and
    // false after, and is noted as lost.
    const CUserListItem *before = find(stripResource(entry->jid));
    const bool wasAuthorized = before && authorizesUser(before->subscription);
    CUserListItem *contact = changeFromRoster(*entry, rosterEntry);
    if (!contact)
        return;
    noteSubscription(*entry);
    // The server tells a withdrawn authorization in a roster push that may
    // come before the notice: what it withdrew is remembered for that.
    if (wasAuthorized && !authorizesUser(contact->subscription))
        m_authorizationLost.insert(contact->jid.toLower());
    m_view->updateRow(*contact);
    emit emitContact(contact);
}

void CContactBook::hand_contactNew(CSession *, CJabRosterEntry *entry)
{
    if (!entry || !m_core->session())
        return;
    // A record that already exists comes back too, and its row is refreshed below; just a created
    // one is sent on to the local roster.
    const Added added = addFromRoster(*entry);
    if (!added.record)
        return;
    noteSubscription(*entry);
    m_view->updateRow(*added.record);
    // The local roster takes a new native contact with the group it was
    // added in; the copies outlive the entry the update may replace.
    if (added.created && Jid(added.record->jid).isNativeTransport()) {
        const QString name = entry->name;
        const QString group = entry->groups.value(0);
        m_core->session()->protocol.updateContact(added.record->jid, name, group);
    }
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has been added to the internal contact list]\n").arg(added.record->jid));
}

void CContactBook::hand_contactRemove(CSession *, CJabRosterEntry *entry)
{
    if (!entry || !m_core->session())
        return;
    const QString address = entry->jid;
    const CUserListItem *contact = find(stripResource(address));
    if (!contact)
        return;
    // Copied because remove() deletes the record that holds this string.
    const QString jid = contact->jid;
    // The waiting events go first, so that the indicator is worked out without them. The record
    // goes last, after its popup and row, so that the view does not show a contact that no longer
    // exists.
    m_core->router().events().removeAllFor(jid);
    m_core->router().updateReadNextIndicator();
    m_view->closePopup(jid);
    m_view->removeRow(jid);
    remove(jid);
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has been removed from the internal contact list]\n").arg(address));
}

void CContactBook::hand_authRequest(CSession *, const Jid &jid)
{
    // A blocked sender's request ends here and leaves neither an event nor a message.
    if (m_core->router().isBlocked(jid.full()))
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
    m_core->router().notifyEvent(notice, true);
}

void CContactBook::hand_authGrant(CSession *, const Jid &jid)
{
    if (m_core->router().isBlocked(jid.full()))
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: %1 has authorized you]\n").arg(jid.full()));
    // The request has been answered. Left in the set, it could make a later withdrawal look like a
    // refusal.
    m_subscriptionAsked.remove(jid.bare().toLower());
    CMessage notice;
    notice.from = jid.full();
    notice.type = CMessage::AuthNotice;
    notice.text = tr("<big>[System Message]</big><br>You are now authorized.");
    notice.time = Clock::currentDateTime();
    m_core->router().notifyEvent(notice, true);
}

void CContactBook::hand_authRemove(CSession *, const Jid &jid)
{
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: %1 has removed you from their contact list]\n").arg(jid.full()));
    const CUserListItem *contact = find(jid.bare());
    if (!contact)
        return;
    // A request of the user's that was still open, to someone who had not
    // authorized the user before, was refused; anything else withdrew an
    // authorization.
    const QString key = contact->jid.toLower();
    // Asked for, pushed as "none" and not noted as lost: a refusal. Pushed from "both" to "from":
    // the address is among the lost, so the text speaks of a removed authorization.
    const bool refused = m_subscriptionAsked.remove(key) && !m_authorizationLost.remove(key)
        && !authorizesUser(contact->subscription);
    // The test above stops at its first false part and may not reach its own removal, so the mark
    // is cleared here in either case. Otherwise it would decide the next notice wrongly.
    m_authorizationLost.remove(key);
    CMessage notice;
    notice.from = jid.full();
    notice.type = CMessage::AuthNotice;
    notice.text = refused ? tr("<big>[System Message]</big><br>Your authorization request has been refused.")
                          : tr("<big>[System Message]</big><br>Your authorization has been removed!");
    notice.time = Clock::currentDateTime();
    m_core->router().notifyEvent(notice, true);
}

void CContactBook::hand_contactReceived(CJabRosterEntry *) { }

// Brings the local roster in line with the list a native network sent; name is the host part of
// its contacts' addresses. With a and b known and b and c received, b is updated, c is added and a
// is removed.
void CContactBook::hand_OnAgentRosterReceived(const QString &name, CJabRoster &roster)
{
    CSession *session = m_core->session();
    if (!session)
        return;
    // Collected before anything changes: adding and removing contacts below alters the session's
    // roster, which must not happen while it is being walked.
    QList<CJabRosterEntry *> known;
    for (const auto &entry : session->protocol.roster()) {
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
            // The network decides the subscription alone; name and groups stay those of the local
            // entry, which is passed on so that it counts as the roster's own.
            match->subscription = item->subscription;
            hand_contactChanged(session, match);
        } else {
            // The entry belongs to the received roster. hand_contactNew() copies what it needs
            // into a record and sends name and group to the local roster.
            hand_contactNew(session, item.get());
        }
    }
    for (CJabRosterEntry *entry : known) {
        if (received.contains(entry->jid))
            continue;
        // The address is kept because removeContact() can delete the entry. The record goes first,
        // as hand_contactRemove() still reads the entry.
        const QString jid = entry->jid;
        hand_contactRemove(session, entry);
        session->protocol.removeContact(jid);
    }
}
