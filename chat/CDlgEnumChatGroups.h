#pragma once

#include "jabber/types/GroupChatRecords.h"

#include <QDialog>
#include <QList>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The rooms of the home server's conference component. The dialog asks for
// them through aRefresh as soon as it runs and waits (buttons disabled, wait
// cursor) until the controller hands the answer to OnFinished; the user then
// picks a room, which goes to the controller with aJoinGroup. A request
// that fails ends the wait with OnFailed.
class CDlgEnumChatGroups : public QDialog
{
    Q_OBJECT
public:
    enum Column { PasswordColumn = 0, NameColumn = 1 };

    explicit CDlgEnumChatGroups(QWidget *parent = nullptr);

    const QList<GROUP_PROP> &rooms() const { return m_rooms; }
    QTreeWidget *list() const { return m_list; }
    QPushButton *joinButton() const { return m_join; }
    QPushButton *refreshButton() const { return m_refresh; }
    bool isWaiting() const { return m_waiting; }

public slots:
    void OnJoin();
    void OnItemClicked(QTreeWidgetItem *item);
    void OnRefresh();
    void OnFinished(const QList<GROUP_PROP> &rooms);
    // The list did not come: the reason is shown and Refresh works again.
    void OnFailed(const QString &reason);

signals:
    void aJoinGroup(const GROUP_PROP &room);
    void aRefresh(CDlgEnumChatGroups *dialog);

private:
    void setWaiting(bool waiting);

    QList<GROUP_PROP> m_rooms;
    QTreeWidget *m_list;
    QPushButton *m_join;
    QPushButton *m_refresh;
    bool m_waiting = false;
};
