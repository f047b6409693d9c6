/*
 * Keeps one account's contacts as rows in the shared tree, indexed by address and filed under
 * groups by list membership, agent flag, subscription, group name and status. An update to a known
 * contact changes its row at once but only queues the move; applyPendingMoves later regroups the
 * queued rows and drops groups left empty. Removing a row has to clear its index entry and its
 * queued move too, as both hold plain pointers. User commands mostly leave as signals carrying the
 * address or the row, and where a menu or question box may run the event loop first, the row is
 * looked up again by address.
 */
#include "mainwindow/ContactProfile.h"

#include "Common/CUserListItem.h"
#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/CSkinPopupMenu.h"
#include "skin/Dialogs.h"

#include <QAction>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

const char *const GroupSection = "contact_group";
const char *const ItemSection = "contact_item";
const char *const MenuSection = "popup_menu";

// With either value the account does not receive the contact's presence, so such a contact has no
// status worth grouping by. The match is exact, and other values, an empty one included, count as
// authorized.
bool needsAuthorization(const QString &subscription)
{
    return subscription == QLatin1String("from") || subscription == QLatin1String("none");
}

// Menu texts treat "&" as the accelerator mark.
QString menuText(const QString &name)
{
    QString text = name;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The id travels in the action's data, where contextPopup reads it back to choose the command.
QAction *addItem(QMenu &menu, const QString &text, int id)
{
    QAction *action = menu.addAction(text);
    action->setData(id);
    return action;
}

} // namespace

ContactProfile::ContactProfile(
    const QString &name, const QString &caption, int ownStatus, bool noAccountRow, ContactView *view)
    : name(name)
    , caption(caption)
    , ownStatus(ownStatus)
    , m_view(view)
{
    // The account row has to exist before the two groups are added, since addGroup hangs them
    // under it when there is one and at the top level of the view otherwise.
    if (!noAccountRow)
        m_rootItem = new ContactViewItem(view, GroupSection, caption, GroupNamed);
    m_onlineGroup = addGroup(GroupOnline);
    m_offlineGroup = addGroup(GroupOffline);
}

ContactProfile::~ContactProfile()
{
    if (!m_view) {
        // The view went first and took every row with it.
        m_entries.clear();
        return;
    }
    // Contacts go first because clearing them still updates and compares the fixed groups. The
    // account row goes last: a tree item deletes its children, so deleting it earlier would leave
    // both group pointers dangling.
    removeAllEntries();
    delete m_onlineGroup;
    delete m_offlineGroup;
    delete m_rootItem;
}

// Group rows

ContactViewItem *ContactProfile::addGroup(int kind)
{
    QString text;
    switch (kind) {
    case GroupOnline:
        text = tr("Online");
        break;
    case GroupOffline:
        text = tr("Offline");
        break;
    case GroupNotInList:
        text = tr("Not in list");
        break;
    case GroupNeedAuthorization:
        text = tr("Need Authorization");
        break;
    case GroupAgents:
        text = tr("Agents/Transports");
        break;
    case GroupChatRooms:
        text = tr("Chat Rooms");
        break;
    default:
        break;
    }
    ContactViewItem *group;
    if (m_rootItem) {
        group = new ContactViewItem(m_rootItem, GroupSection, text, kind);
        m_rootItem->needsSort = true;
    } else {
        group = new ContactViewItem(m_view, GroupSection, text, kind);
    }
    // A group created while the view hides its kind starts hidden, and moveItem passes that on to
    // the rows it brings in.
    if ((kind == GroupOffline && !m_view->showsOffline()) || (kind == GroupAgents && !m_view->showsAgents()))
        group->setVisible(false);
    m_view->scheduleSort();
    debugLog(DebugView, QStringLiteral("ContactProfile::addGroup: [%1]\n").arg(text));
    return group;
}

// Does not look for an existing group of that name; groupFor does so before calling, which keeps
// names unique under one parent.
ContactViewItem *ContactProfile::addNamedGroup(const QString &name, ContactViewItem *parent)
{
    auto *group = new ContactViewItem(parent, GroupSection, name, GroupNamed);
    parent->needsSort = true;
    m_view->scheduleSort();
    return group;
}

ContactViewItem *ContactProfile::findGroup(int kind) const
{
    // Searches direct children only: those of the account row, or the top level of the view when
    // the account has none.
    QTreeWidgetItem *parent = m_rootItem ? m_rootItem : m_view->invisibleRootItem();
    for (int i = 0; i < parent->childCount(); ++i) {
        ContactViewItem *row = ContactViewItem::of(parent->child(i));
        if (row && row->isGroup() && row->groupKind() == kind)
            return row;
    }
    return nullptr;
}

// Special groups come and go: checkDestroyGroup deletes them once empty, and the next contact that
// needs one has it made again here.
ContactViewItem *ContactProfile::groupOfKind(int kind)
{
    ContactViewItem *group = findGroup(kind);
    return group ? group : addGroup(kind);
}

ContactViewItem *ContactProfile::namedGroupUnder(ContactViewItem *parent, const QString &name) const
{
    for (ContactViewItem *group : parent->namedGroups()) {
        if (group->groupName() == name)
            return group;
    }
    return nullptr;
}

// A contact without a group name goes straight into a fixed group. A named one goes into a
// subgroup, so "Work" can exist twice: a contact with status 3 lands in the one under the online
// group, one with status 0 in the one under the offline group.
ContactViewItem *ContactProfile::groupFor(const QString &name, int status)
{
    if (name.isEmpty())
        return groupOfKind(status == 0 ? GroupOffline : GroupOnline);
    ContactViewItem *parent = status > 0 ? m_onlineGroup : m_offlineGroup;
    ContactViewItem *group = namedGroupUnder(parent, name);
    return group ? group : addNamedGroup(name, parent);
}

bool ContactProfile::isFixedGroup(const ContactViewItem *group) const
{
    return group == m_onlineGroup || group == m_offlineGroup || group == m_rootItem;
}

// May delete the group it is given, so callers must not use the pointer afterwards. Null, fixed
// and non-empty groups are left alone, which lets callers pass the result of a failed search.
void ContactProfile::checkDestroyGroup(ContactViewItem *group)
{
    if (!group || isFixedGroup(group) || group->childCount() > 0)
        return;
    debugLog(DebugView,
        QStringLiteral("ContactProfile::checkDestroyGroup: removing group [%1]\n").arg(group->groupName()));
    delete group;
}

// Tries both halves, since a name can have a group under the online row and another under the
// offline row.
void ContactProfile::dropEmptyNamedGroups(const QString &name)
{
    if (name.isEmpty())
        return;
    checkDestroyGroup(namedGroupUnder(m_offlineGroup, name));
    checkDestroyGroup(namedGroupUnder(m_onlineGroup, name));
}

QList<ContactViewItem *> ContactProfile::groupRows() const
{
    QList<ContactViewItem *> groups;
    if (m_rootItem)
        groups << m_rootItem;
    QTreeWidgetItem *top = m_rootItem ? m_rootItem : m_view->invisibleRootItem();
    for (int i = 0; i < top->childCount(); ++i) {
        ContactViewItem *group = ContactViewItem::of(top->child(i));
        if (!group || !group->isGroup() || (!m_rootItem && !ownsItem(group)))
            continue;
        groups << group;
        // Named groups sit one level below the fixed ones, so a single nested pass reaches them;
        // each parent is listed before its subgroups.
        for (int j = 0; j < group->childCount(); ++j) {
            ContactViewItem *row = group->childRow(j);
            if (row && row->isGroup())
                groups << row;
        }
    }
    return groups;
}

// Entries

void ContactProfile::updateEntry(const CUserListItem &e)
{
    ContactViewItem *row = findItem(e.jid);
    if (!row) {
        addEntry(e);
        row = findItem(e.jid);
    } else {
        // A row is queued once, with the group it had before the first update. If it goes from A
        // to B to C before the next pass, A is what gets checked for emptiness, and the row moves
        // straight to C. This has to precede setContact, which overwrites the group.
        if (!row->movePending) {
            row->movePending = true;
            m_pendingMoves.append({ row, row->group() });
        }
        row->setContact(displayName(e.jid, e.nick), e.group, e.subscription, int(e.status));
        row->setInList(e.inList);
        row->setStatusMessage(e.statusMessage);
        row->setAgent(e.isAgent);
        // The row moves with the next sort pass; what it shows is right at once.
        if (row->parentKind() != GroupChatRooms && showsNoStatus(*row))
            row->setStatus(0);
        // Agents report 2 when offline and 0 otherwise, on every update and not just on a change;
        // addEntry sends 3 and removal sends 4.
        if (e.status == MSTATUS::Offline) {
            if (row->isAgent())
                emit AgentStateChanged(e.jid, 2);
            row->stopBlink();
        } else if (row->isAgent()) {
            emit AgentStateChanged(e.jid, 0);
        }
    }
    row->setStarred(e.isNew);
    m_view->applyAwayFilter(row);
    m_view->scheduleSort();
}

void ContactProfile::addEntry(const CUserListItem &e)
{
    // The first match wins: a contact not in the list goes to that group even if it is an agent or
    // lacks authorization. regroupItem tests in the same order and has to agree, or a new row
    // would jump at its first regrouping.
    ContactViewItem *group;
    if (!e.inList)
        group = groupOfKind(GroupNotInList);
    else if (e.isAgent)
        group = groupOfKind(GroupAgents);
    else if (needsAuthorization(e.subscription))
        group = groupOfKind(GroupNeedAuthorization);
    else
        group = groupFor(e.group, int(e.status));

    const QString shown = displayName(e.jid, e.nick);
    auto *row = new ContactViewItem(group, ItemSection, e, shown, e.isAgent);
    group->needsSort = true;
    row->setContact(shown, e.group, e.subscription, int(e.status));
    row->setInList(e.inList);
    row->setStatusMessage(e.statusMessage);

    // The index would replace a row already filed under this address without deleting it, so this
    // method is only for addresses that findItem does not know.
    m_entries.insert(e.jid, row);
    debugLog(DebugView,
        QStringLiteral("ContactProfile::addEntry: adding [%1] to group [%2]\n")
            .arg(e.jid, group->groupName()));
    if (row->isAgent())
        emit AgentStateChanged(e.jid, 3);
}

// Agents in the list keep their status whatever their subscription; the authorization test applies
// to the other contacts.
bool ContactProfile::showsNoStatus(const ContactViewItem &row)
{
    return !row.inList() || (!row.isAgent() && needsAuthorization(row.subscription()));
}

void ContactProfile::applyPendingMoves()
{
    // The queue is emptied before the work starts, so a row queued during the pass lands in a
    // fresh list and not in the one being walked.
    const QList<PendingMove> moves = std::exchange(m_pendingMoves, {});
    for (const PendingMove &move : moves) {
        // Cleared first, so that a later update can queue the row again.
        move.row->movePending = false;
        // The target comes from the row's present group, not from the queued one, which only
        // serves to find groups that may now be empty.
        regroupItem(move.row, move.row->group());
        dropEmptyNamedGroups(move.from);
        m_view->applyAwayFilter(move.row);
    }
}

void ContactProfile::regroupItem(ContactViewItem *row, const QString &groupName)
{
    // Chat room rows stay where they are, whatever their status or group says.
    if (row->parentKind() == GroupChatRooms)
        return;
    if (showsNoStatus(*row))
        row->setStatus(0);
    ContactViewItem *target;
    if (!row->inList()) {
        target = groupOfKind(GroupNotInList);
    } else if (row->isAgent()) {
        target = groupOfKind(GroupAgents);
    } else if (needsAuthorization(row->subscription())) {
        target = groupOfKind(GroupNeedAuthorization);
    } else {
        target = groupFor(groupName, row->status());
    }
    moveItem(row, target);
}

void ContactProfile::moveItem(ContactViewItem *row, ContactViewItem *target)
{
    ContactViewItem *oldParent = row->parentRow();
    if (target == oldParent)
        return;
    // The row leaves its old parent before it joins the new one, as a tree item has one parent at
    // a time. Only after that can the old group's child count show whether it is empty and may be
    // deleted.
    if (oldParent)
        oldParent->takeItem(row);
    target->insertItem(row);
    row->shareGroupName();
    row->setVisible(target->isVisible());
    checkDestroyGroup(oldParent);
    // An alerting row is brought into view again at its new place.
    if (row->isAlerting())
        m_view->showItem(row);
}

// Returns the former parent so that the caller can recount and tidy it once the row is gone. The
// parent is read before the delete, and the index entry is taken out before the signal, so a slot
// asking for this address finds nothing.
ContactViewItem *ContactProfile::dropEntry(const QString &jid)
{
    ContactViewItem *row = m_entries.take(jid);
    if (!row)
        return nullptr;
    ContactViewItem *parent = row->parentRow();
    // A queued move left behind would make applyPendingMoves use a deleted row.
    if (row->movePending)
        m_pendingMoves.removeIf([row](const PendingMove &move) { return move.row == row; });
    if (row->isAgent())
        emit AgentStateChanged(row->jid(), 4);
    while (row->isAlerting())
        row->popAlert(0);
    delete row;
    return parent;
}

void ContactProfile::removeEntry(const QString &jid)
{
    if (ContactViewItem *parent = dropEntry(jid)) {
        // The caption comes first, because the next call may delete the group.
        updateGroupCaption(parent);
        checkDestroyGroup(parent);
    }
}

void ContactProfile::removeAllEntries()
{
    // The pointers are copied out and the index emptied before the signals go out, so a slot that
    // looks up a contact gets null and cannot disturb the loop.
    std::vector<ContactViewItem *> rows;
    rows.reserve(size_t(m_entries.size()));
    for (ContactViewItem *row : m_entries)
        rows.push_back(row);
    m_entries.clear();
    // No row is left to move; taking each out of the queue on its own would
    // cost the queue's length per row.
    m_pendingMoves.clear();
    QSet<ContactViewItem *> parents;
    for (ContactViewItem *row : rows) {
        if (row->isAgent())
            emit AgentStateChanged(row->jid(), 4);
        // An alerting row stops animating as it is deleted.
        if (ContactViewItem *parent = row->parentRow())
            parents.insert(parent);
    }
    // The rows leave a group at a time, the fixed groups first so that the
    // named groups emptied after them leave short lists. Captions and empty
    // groups once per group: counting after every row would make a large
    // list take quadratic time to clear.
    std::vector<ContactViewItem *> groups(parents.begin(), parents.end());
    std::stable_partition(
        groups.begin(), groups.end(), [this](const ContactViewItem *group) { return isFixedGroup(group); });
    // Deleting one group cannot free another still in the list: subgroups hang under the fixed
    // groups, and those are kept.
    for (ContactViewItem *parent : groups) {
        parent->deleteContactRows();
        updateGroupCaption(parent);
        checkDestroyGroup(parent);
    }
}

// Null for an unknown address; the index ignores the case of letters.
ContactViewItem *ContactProfile::findItem(const QString &jid) const
{
    return m_entries.value(jid);
}

bool ContactProfile::ownsItem(const ContactViewItem *row) const
{
    // Without an account row there is no ancestor to test, so any row is accepted. Otherwise the
    // climb through the parents has to meet this account's row.
    if (!m_rootItem)
        return true;
    for (const QTreeWidgetItem *item = row; item; item = item->parent()) {
        if (item == m_rootItem)
            return true;
    }
    return false;
}

// Alerts

void ContactProfile::alertEntry(const QString &jid, int type)
{
    ContactViewItem *row = findItem(jid);
    if (!row)
        return;
    // Every alerting row starts again from the first frame, so all animate in step.
    for (const auto &profile : m_view->m_profiles) {
        for (ContactViewItem *row : std::as_const(profile->m_entries))
            row->resetAlertPhase();
    }
    // Comes after the phase reset, so the new alert joins the others at the first frame.
    row->pushAlert(type);
    m_view->showItem(row);
}

void ContactProfile::clearAlert(const QString &jid, int n)
{
    ContactViewItem *row = findItem(jid);
    if (row && row->isAlerting())
        row->popAlert(n);
}

void ContactProfile::repaintEntry(const QString &jid)
{
    if (ContactViewItem *row = findItem(jid))
        row->startBlink();
}

// Counts

namespace
{

// Rows of the online, offline and named groups count towards their group
// name's total; not-in-list, waiting, agent and room rows do not.
bool countsInGroup(const ContactViewItem &row)
{
    const int kind = row.parentKind();
    return kind == GroupOnline || kind == GroupOffline || kind == GroupNamed;
}

} // namespace

// Walks the whole index on each call. Code that captions many groups can take groupTotals once and
// pass it to updateGroupCaption instead.
int ContactProfile::countInGroup(const QString &name) const
{
    int count = 0;
    for (const ContactViewItem *row : m_entries) {
        if (countsInGroup(*row) && row->group() == name)
            ++count;
    }
    return count;
}

// One pass yields what countInGroup would give for each name. Contacts without a group are counted
// under the empty name.
QHash<QString, int> ContactProfile::groupTotals() const
{
    QHash<QString, int> totals;
    for (const ContactViewItem *row : m_entries) {
        if (countsInGroup(*row))
            ++totals[row->group()];
    }
    return totals;
}

void ContactProfile::updateGroupCaption(ContactViewItem *group, const QHash<QString, int> *totals)
{
    if (!group || !group->isGroup())
        return;
    // The first number is this group's own count, the second the name's total over both halves.
    // With three "Work" contacts under the online group and five under the offline one, the
    // captions read (3/8) and (5/8). Other kinds of group show a single number.
    const int a = group->contactCount();
    const int kind = group->groupKind();
    if (kind == GroupOnline || kind == GroupOffline || kind == GroupNamed) {
        const QString name = kind == GroupNamed ? group->groupName() : QString();
        const int b = totals ? totals->value(name) : countInGroup(name);
        group->setCountText(QStringLiteral("(%1/%2)").arg(a).arg(b));
    } else {
        group->setCountText(QStringLiteral("(%1)").arg(a));
    }
}

// Collects from all profiles of the view, not just this one. Names come from contacts, so a group
// without any is missing. The sort goes by character code, which puts "Zoo" before "apple".
QStringList ContactProfile::groupNames() const
{
    QSet<QString> names;
    for (const auto &profile : m_view->m_profiles) {
        for (const ContactViewItem *row : std::as_const(profile->m_entries)) {
            const QString &group = row->group();
            if (!group.isEmpty())
                names.insert(group);
        }
    }
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Context menu

void ContactProfile::setRemoveEnabled(const ContactViewItem &row) const
{
    QAction *remove = m_view->removeAction();
    const Jid jid(row.jid());
    if (row.parentKind() == GroupNotInList) {
        // Removing such a row is never confirmed, so it is not offered.
        remove->setEnabled(false);
    } else if (jid.isNativeTransport()) {
        // With no callback, or no answer from it, the action keeps the state it had.
        const std::optional<bool> online = networkOnline ? networkOnline(row.jid()) : std::nullopt;
        if (online)
            remove->setEnabled(*online);
    } else {
        // Disabled only when the account is offline and the contact is in the list.
        remove->setEnabled(!(ownStatus == 0 && row.inList()));
    }
}

std::unique_ptr<CSkinPopupMenu> ContactProfile::contextMenu(ContactViewItem *row)
{
    if (!row || !row->isContact())
        return nullptr;
    // Menu ids are positions in these two lists, so both are frozen here and contextAction reads
    // the same copies. Looking names up afresh after the click could hit another group if the
    // contacts changed while the menu was open.
    m_menuGroups = groupNames();
    m_menuRooms = chatRooms;
    const int parentKind = row->parentKind();
    auto menu = std::make_unique<CSkinPopupMenu>(MenuSection, m_view);

    if (row->isAlerting()) {
        menu->addAction(m_view->recvEventAction());
        menu->addSeparator();
    }
    const CIconSet *icons = iconSet();
    if (icons && icons->main)
        m_view->openChatAction()->setIcon(QIcon(icons->main->pixmap()));
    menu->addAction(m_view->openChatAction());
    if (parentKind != GroupNotInList && parentKind != GroupChatRooms)
        menu->addAction(m_view->renameAction());

    if (!row->isAgent()) {
        if (parentKind != GroupNotInList) {
            // Owned by the menu, so it goes when the menu does.
            auto *groups = new CSkinPopupMenu(MenuSection, menu.get());
            QAction *none = addItem(*groups, tr("&None"), MenuNoGroup);
            none->setCheckable(true);
            none->setChecked(row->group().isEmpty());
            groups->addSeparator();
            for (int i = 0; i < m_menuGroups.size(); ++i) {
                const int id = MenuFirstGroup + i;
                // The first nine entries get their digit as accelerator: position 0 becomes "&1.
                // Friends", position 9 plain "10. Family".
                QString text = QStringLiteral("%1. %2").arg(i + 1).arg(menuText(m_menuGroups.at(i)));
                if (id < MenuFirstGroup + 9)
                    text.prepend(QLatin1Char('&'));
                QAction *item = addItem(*groups, text, id);
                item->setCheckable(true);
                item->setChecked(m_menuGroups.at(i) == row->group());
            }
            if (!m_menuGroups.isEmpty())
                groups->addSeparator();
            addItem(*groups, tr("&Create new..."), MenuCreateGroup);
            QAction *submenu = menu->addMenu(groups);
            submenu->setText(tr("&Group"));
            submenu->setData(int(MenuGroup));
        }
        // contextAction tests the status again, as it may change while the menu is open.
        const bool signedOn = ownStatus != 0;
        addItem(*menu, tr("&Send authorization"), MenuAuthorize)->setEnabled(signedOn);
        addItem(*menu, tr("&Request authorization"), MenuRequestAuthorization)->setEnabled(signedOn);
        addItem(*menu, tr("&Block Contact"), MenuBlock);
        addItem(*menu, tr("Send &Email"), MenuSendEmail);
        if (parentKind == GroupChatRooms) {
            addItem(*menu, tr("Quit Chat Room"), MenuQuitChatRoom);
        } else if (Jid(row->jid()).isServiceUser()) {
            if (!m_menuRooms.isEmpty()) {
                auto *rooms = new CSkinPopupMenu(MenuSection, menu.get());
                // Rooms beyond the id range are left out, since an id past MenuLastRoom would not
                // be recognised as a room.
                for (int i = 0; i < m_menuRooms.size() && MenuFirstRoom + i <= MenuLastRoom; ++i)
                    addItem(*rooms, menuText(m_menuRooms.at(i)), MenuFirstRoom + i);
                menu->addMenu(rooms)->setText(QStringLiteral("Invite user to &group"));
            }
            addItem(*menu, tr("Send &File"), MenuSendFile);
        }
    }

    menu->addSeparator();
    menu->addAction(m_view->historyAction());
    addItem(*menu, tr("User &Details"), MenuUserDetails);

    if (parentKind != GroupChatRooms) {
        menu->addSeparator();
        setRemoveEnabled(*row);
        if (icons)
            m_view->removeAction()->setIcon(QIcon(QPixmap::fromImage(icons->remove)));
        menu->addAction(m_view->removeAction());
    }
    return menu;
}

void ContactProfile::contextPopup(ContactViewItem *row, const QPoint &pos)
{
    std::unique_ptr<CSkinPopupMenu> menu = contextMenu(row);
    if (!menu)
        return;
    // Copied before the menu runs, because afterwards the row pointer may no longer be valid.
    const QString jid = row->jid();
    QAction *chosen = m_view->execMenu(*menu, pos);
    const QVariant id = chosen ? chosen->data() : QVariant();
    // The menu's event loop may have seen the row go.
    ContactViewItem *still = findItem(jid);
    if (still && id.isValid())
        contextAction(still, id.toInt());
}

void ContactProfile::createGroupFor(const QString &jid, const QString &currentGroup)
{
    // Taken once for all attempts. An empty or existing name simply brings the question up again;
    // only Cancel or a new name ends the loop.
    const QStringList names = groupNames();
    for (;;) {
        bool ok = false;
        const QString name = Dialogs::getText(m_view, tr("Create New Group"), tr("Enter the new Group name:"),
            QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return;
        if (name.isEmpty() || names.contains(name))
            continue;
        debugLog(DebugView, QStringLiteral("contextPopup: groupchange: [%1]\n").arg(name));
        if (name != currentGroup)
            emit actionGroupChange(jid, name);
        return;
    }
}

void ContactProfile::showAuthorizationBox(const QString &format, const QString &shownName)
{
    // The format is rich text, so the name is escaped to keep its characters from acting as
    // markup.
    Dialogs::message(m_view->parentWidget(), Dialogs::Icon::NoIcon, tr("Authorize"),
        format.arg(SafeRichText::escape(shownName)));
}

void ContactProfile::contextAction(ContactViewItem *row, int id)
{
    if (!row || !row->isContact())
        return;
    const QString jid = row->jid();
    // Everything from MenuFirstGroup up to, but not including, MenuFirstRoom is a position in the
    // frozen group list: MenuFirstGroup + 2 means its third name. A position past the end is
    // ignored.
    if (id >= MenuFirstGroup && id < MenuFirstRoom) {
        const int at = id - MenuFirstGroup;
        if (at >= m_menuGroups.size())
            return;
        const QString &name = m_menuGroups.at(at);
        if (name != row->group()) {
            debugLog(DebugView, QStringLiteral("contextPopup: group change [%1].\n").arg(name));
            emit actionGroupChange(jid, name);
        }
        return;
    }
    if (id >= MenuFirstRoom && id <= MenuLastRoom) {
        const int at = id - MenuFirstRoom;
        if (at < m_menuRooms.size())
            emit actionInviteUser(jid, m_menuRooms.at(at));
        return;
    }
    switch (id) {
    case MenuNoGroup:
        debugLog(DebugView, QStringLiteral("contextPopup: groupchange: None\n"));
        if (!row->group().isEmpty())
            emit actionGroupChange(jid, QString());
        break;
    case MenuCreateGroup:
        createGroupFor(jid, row->group());
        break;
    case MenuAuthorize:
        if (ownStatus != 0) {
            // Read before the signal. The row is not touched after it, so a slot may change or
            // delete the row.
            const QString shown = row->displayText();
            emit actionAuthorize(row);
            showAuthorizationBox(
                tr("<nobr>Authorization sent to</nobr><p align = center><b>%1</b></p>"), shown);
        }
        break;
    case MenuRequestAuthorization:
        if (ownStatus != 0) {
            const QString shown = row->displayText();
            emit actionAdd(row);
            showAuthorizationBox(
                tr("<nobr>Requesting authorization from</nobr><p align = center><b>%1</b></p>"), shown);
        }
        break;
    case MenuBlock:
        if (askBlock(*row))
            emit actionBlockUser(jid);
        break;
    case MenuSendEmail:
        emit actionSendEmail(jid);
        break;
    case MenuQuitChatRoom:
        emit actionQuitChatRoom(jid);
        break;
    case MenuUserDetails:
        emit aUserDetails(jid);
        break;
    case MenuSendFile: {
        SendFileQuery query;
        query.to = jid;
        emit aOpenFileTransferDialog(query);
        break;
    }
    default:
        break;
    }
}

// Row actions

void ContactProfile::doDefault(ContactViewItem *row)
{
    if (row && row->isContact())
        emit actionDefault(row);
}

void ContactProfile::emitRecvEvent(ContactViewItem *row)
{
    if (row && row->isContact())
        emit actionRecvEvent(row);
}

void ContactProfile::emitOpenChat(ContactViewItem *row)
{
    if (row && row->isContact())
        emit actionOpenChat(row->jid());
}

void ContactProfile::emitHistory(ContactViewItem *row)
{
    if (row && row->isContact())
        emit actionHistory(row->jid());
}

void ContactProfile::emitGroupChange(const QString &jid, const QString &group)
{
    emit actionGroupChange(jid, group);
}

void ContactProfile::startRename(ContactViewItem *row)
{
    if (!row)
        return;
    // Contacts outside the list and the special groups cannot be renamed. The account row is
    // created as a named group, so it passes this test.
    const bool contact = row->isContact() && row->inList();
    const bool namedGroup = row->isGroup() && row->groupKind() == GroupNamed;
    if (!contact && !namedGroup)
        return;
    if (namedGroup)
        row->updateCaption(false);
    // Editable only for this edit, so no click renames a row.
    const Qt::ItemFlags flags = row->flags();
    row->setFlags(flags | Qt::ItemIsEditable);
    m_view->editItem(row, 0);
    // The flag matters only when the editor opens; editItem returns at once, and taking the flag
    // away leaves the open editor working.
    row->setFlags(flags);
}

void ContactProfile::logonAgent(ContactViewItem *row, int value)
{
    // Asks for a new agent status only while the agent is offline and the account itself is
    // online.
    if (row && row->isContact() && row->status() == 0 && ownStatus != 0)
        emit actionAgentSetStatus(row->jid(), value);
}

void ContactProfile::confirmRemove(ContactViewItem *row)
{
    if (!row || !row->isContact() || row->parentKind() == GroupNotInList)
        return;
    const QString jid = row->jid();
    const QString text = tr("Are you sure you want to remove <b>%1</b> from your contact list?")
                             .arg(SafeRichText::escape(row->displayText()));
    // The box's event loop may have seen the row go.
    if (!askSafely(tr("Remove"), text) || !findItem(jid))
        return;
    // The row goes first, so slots of the signal already see a list without the contact. Only the
    // copied address is used from here on.
    removeEntry(jid);
    emit actionRemove(jid);
}

bool ContactProfile::askBlock(const ContactViewItem &row)
{
    const QString text
        = tr("Are you sure you want to block <b>%1</b>? Their messages will no longer reach you.")
              .arg(SafeRichText::escape(row.displayText()));
    return askSafely(tr("Block Contact"), text);
}

bool ContactProfile::askSafely(const QString &caption, const QString &text)
{
    // No is the default: a Return or Space meant for somewhere else keeps
    // the contact.
    return Dialogs::message(m_view->parentWidget(), Dialogs::Icon::NoIcon, makeCaption(caption), text,
               { tr("&Yes"), tr("&No") }, 1, 1)
        == 0;
}

void ContactProfile::itemRenamed(ContactViewItem *row, const QString &text)
{
    if (!row)
        return;
    const QString errorCaption = makeCaption(tr("Error"));
    if (row->isContact()) {
        // The delegate has already put the typed text on the row, so an unchanged or refused name
        // has to be written back. That happens before the box opens, and the row is not used after
        // it.
        if (text == row->displayText()) {
            row->setText(row->displayText());
            return;
        }
        if (text.isEmpty()) {
            row->setText(row->displayText());
            Dialogs::information(m_view, errorCaption, tr("You can't set a blank nickname."));
            return;
        }
        row->setDisplayText(text);
        emit actionRename(row, text);
        return;
    }
    const QString oldName = row->groupName();
    if (text == oldName) {
        row->updateCaption(true);
        return;
    }
    if (text.isEmpty()) {
        row->updateCaption(true);
        Dialogs::information(m_view, errorCaption, tr("You can't set a blank nickname."));
        return;
    }
    // Names are compared across all accounts in the view, so a rename cannot merge two groups that
    // have contacts.
    if (groupNames().contains(text)) {
        row->updateCaption(true);
        Dialogs::information(m_view, errorCaption, tr("You already have a group with that name."));
        return;
    }
    row->setGroupName(text);
    // A new name can change the group's place in the order.
    m_view->scheduleSort();
    emit actionGroupRename(oldName, text);
}

void ContactProfile::localUpdate(const CJabRosterEntry &entry)
{
    // Only the first resource counts; an account with none is treated as offline, status 0.
    const CJabResource *first = entry.firstResource();
    ownStatus = first ? int(first->status) : 0;
}
