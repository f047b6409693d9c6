#pragma once

#include "jabber/types/CJabMessage.h"
#include "mainwindow/ContactIndex.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CJabRosterEntry;
class CSkinPopupMenu;
class CUserListItem;
class ContactView;
class ContactViewItem;

// The model of one account's contact list. The controller hands it contact
// records whenever a contact arrives, changes, alerts or leaves; it files
// each contact as a row under the group row its flags, subscription, group
// and status choose, keeps group rows only while they are needed, keeps the
// counts in their captions, and turns every user action on a row into a
// signal for the controller. It knows nothing of protocols.
class ContactProfile : public QObject
{
    Q_OBJECT
public:
    // Context menu ids; items carry theirs as their data.
    enum MenuId {
        MenuNone = -1,
        MenuGroup = 5,
        MenuAuthorize = 6,
        MenuNoGroup = 8,
        MenuCreateGroup = 9,
        MenuRequestAuthorization = 11,
        MenuQuitChatRoom = 23,
        MenuSendFile = 24,
        MenuUserDetails = 25,
        MenuBlock = 26,
        MenuSendEmail = 27,
        MenuFirstGroup = 32,
        MenuFirstRoom = 8300,
        MenuLastRoom = 8399,
    };

    ContactProfile(
        const QString &name, const QString &caption, int ownStatus, bool noAccountRow, ContactView *view);
    // Removes every entry (transport rows report state 4), then the group rows.
    ~ContactProfile() override;

    QString name;
    QString caption;
    // Names offered in the Invite submenu; the controller keeps it.
    QStringList chatRooms;
    // Decides whether Remove is offered for a native-network contact: whether
    // the contact's network is signed on, no answer when it has no session.
    // The controller installs it.
    std::function<std::optional<bool>(const QString &jid)> networkOnline;
    int ownStatus = 0;

    ContactView *view() const { return m_view; }
    ContactViewItem *rootItem() const { return m_rootItem; }
    ContactViewItem *onlineGroup() const { return m_onlineGroup; }
    ContactViewItem *offlineGroup() const { return m_offlineGroup; }

    // Brings the contact's row up to date, creating it when there is none.
    void updateEntry(const CUserListItem &e);
    // An unknown address does nothing.
    void removeEntry(const QString &jid);
    void alertEntry(const QString &jid, int type);
    // Drops the queued event n places from the oldest.
    void clearAlert(const QString &jid, int n);
    // Starts the highlight blink of the contact's row.
    void repaintEntry(const QString &jid);
    // Applies an in-place rename; the controller also calls it with a
    // contact's published nickname.
    void itemRenamed(ContactViewItem *row, const QString &text);

    ContactViewItem *findItem(const QString &jid) const;
    bool ownsItem(const ContactViewItem *row) const;
    // Among the children of the account row, or the view's top-level rows.
    ContactViewItem *findGroup(int kind) const;
    // The caption's total comes from totals (groupTotals()) when given, so
    // that a pass over every group walks the rows once, not once per group.
    void updateGroupCaption(ContactViewItem *group, const QHash<QString, int> *totals = nullptr);
    // The contacts counted in each group's caption, by group name.
    QHash<QString, int> groupTotals() const;
    // Moves the rows whose presence or group changed since the last sort
    // pass into their groups. Each move makes the list lay out all its rows
    // again, so a flood of presences moves rows once per pass, not once per
    // presence.
    void applyPendingMoves();
    // Every group row of this profile, parents before children.
    QList<ContactViewItem *> groupRows() const;
    // The distinct non-empty group names of the view's contact rows, sorted.
    QStringList groupNames() const;

    // The context menu of a contact row, built but not run; null for other
    // rows. Items carry their MenuId as data; the view's actions carry none.
    std::unique_ptr<CSkinPopupMenu> contextMenu(ContactViewItem *row);
    // Carries out the menu item of that id for the row.
    void contextAction(ContactViewItem *row, int id);
    // Builds, runs and acts on the context menu at the global position.
    void contextPopup(ContactViewItem *row, const QPoint &pos);

    void doDefault(ContactViewItem *row);
    void emitRecvEvent(ContactViewItem *row);
    void emitOpenChat(ContactViewItem *row);
    void emitHistory(ContactViewItem *row);
    void emitGroupChange(const QString &jid, const QString &group);
    // In-place editing of a contact row in the list or a named group row.
    void startRename(ContactViewItem *row);
    void logonAgent(ContactViewItem *row, int value);
    // Asks, then removes the row and tells the controller.
    void confirmRemove(ContactViewItem *row);
    // Whether the user confirms blocking the row's contact; No is the default.
    bool askBlock(const ContactViewItem &row);

public slots:
    void removeAllEntries();
    void localUpdate(const CJabRosterEntry &entry);

signals:
    void actionDefault(ContactViewItem *row);
    void actionRecvEvent(ContactViewItem *row);
    void actionRemove(const QString &jid);
    void actionAuthorize(ContactViewItem *row);
    void actionAdd(ContactViewItem *row);
    void actionRename(ContactViewItem *row, const QString &nick);
    // An empty group for none.
    void actionGroupChange(const QString &jid, const QString &group);
    void actionGroupRename(const QString &oldName, const QString &newName);
    void actionHistory(const QString &jid);
    // Declared for the controller; nothing offers it.
    void actionStatusShow(const QString &jid);
    void actionOpenChat(const QString &jid);
    void actionAgentSetStatus(const QString &jid, int value);
    // 3 row created, 0 updated while online, 2 updated while offline, 4 removed.
    void AgentStateChanged(const QString &jid, int state);
    void actionQuitChatRoom(const QString &room);
    void actionBlockUser(const QString &jid);
    void actionSendEmail(const QString &jid);
    void actionInviteUser(const QString &jid, const QString &room);
    void aOpenFileTransferDialog(SendFileQuery query);
    void aUserDetails(const QString &jid);

private:
    bool askSafely(const QString &caption, const QString &text);
    ContactViewItem *addGroup(int kind);
    ContactViewItem *addNamedGroup(const QString &name, ContactViewItem *parent);
    ContactViewItem *groupOfKind(int kind);
    ContactViewItem *groupFor(const QString &name, int status);
    ContactViewItem *namedGroupUnder(ContactViewItem *parent, const QString &name) const;
    void addEntry(const CUserListItem &e);
    // Removes the row; returns its former group row.
    ContactViewItem *dropEntry(const QString &jid);
    void regroupItem(ContactViewItem *row, const QString &groupName);
    // Not in the list, or waiting for authorization: the row shows no
    // presence.
    static bool showsNoStatus(const ContactViewItem &row);
    void moveItem(ContactViewItem *row, ContactViewItem *target);
    void checkDestroyGroup(ContactViewItem *group);
    void dropEmptyNamedGroups(const QString &name);
    int countInGroup(const QString &name) const;
    bool isFixedGroup(const ContactViewItem *group) const;
    void setRemoveEnabled(const ContactViewItem &row) const;
    void createGroupFor(const QString &jid, const QString &currentGroup);
    void showAuthorizationBox(const QString &format, const QString &shownName);

    QPointer<ContactView> m_view;
    ContactViewItem *m_rootItem = nullptr;
    ContactViewItem *m_onlineGroup = nullptr;
    ContactViewItem *m_offlineGroup = nullptr;
    // Address -> the contact's row. The records themselves are the
    // controller's: a row holds what it shows of one.
    ContactIndex m_entries;
    // Rows waiting for the next sort pass to move, in the order they
    // changed, each with the group it was filed under before. The rows carry
    // the mark that they wait, so that a presence looks nothing up in a
    // table that grows with the list.
    struct PendingMove {
        ContactViewItem *row;
        QString from;
    };
    QList<PendingMove> m_pendingMoves;
    // The lists the open menu was built from, so an id means what it showed.
    QStringList m_menuGroups;
    QStringList m_menuRooms;

    friend class ContactView;
};
