#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// The group-chat rooms of a running profile: the rooms joined, in the order
// they were joined, and the join dialog open per room. It decides what a
// join, an invitation or a leave does to them; the controller makes, raises
// and wires the windows.
class CChatRooms
{
public:
    // Join dialogs that invitations may keep open at once.
    static constexpr int MaxInviteDialogs = 8;

    // The join dialog still open for a room, whatever the case of its name;
    // null when there is none.
    QObject *joinDialog(const QString &room) const;
    // Keeps the join dialog just made for a room. It counts until it is
    // deleted.
    void addJoinDialog(const QString &room, QObject *dialog);
    // An invitation opens its room's join dialog, or raises the one open;
    // false when the room has none open and the limit is reached, so that a
    // flood of invitations to many rooms cannot fill the screen.
    bool admitsInvitation(const QString &room);
    int openJoinDialogs() const;

    // The room as the server named it in its answer; a name joined twice is
    // listed once. False when it was listed already.
    bool join(const QString &room);
    // False when the room was not listed.
    bool leave(const QString &room);
    bool isJoined(const QString &room) const { return m_joined.contains(room); }
    // What the Invite menus offer.
    const QStringList &joined() const { return m_joined; }

private:
    // Forgets the dialogs that were closed.
    void dropClosedDialogs();

    // Keyed by the room's name in lower case.
    QHash<QString, QPointer<QObject>> m_joinDialogs;
    QStringList m_joined;
};
