/*
 * Three recorders write the calls they keep as text lines, each into its own list, so order can be
 * checked within one recorder but not across them. The router's view also holds window state:
 * opening, raising or showing a window changes what later queries return and whether later lines
 * for that address are recorded. The contact book's view notes row updates and removals alone, and
 * the controller's view answers questions with a value set beforehand.
 */
#pragma once

// Windows for the message router without a display: what it asks of them
// is kept as one line per call, and the state of the windows it asks about
// is the test's to set.

#include "Common/CMessage.h"
#include "Common/CUserListItem.h"
#include "core/ContactBookView.h"
#include "core/ControllerView.h"
#include "core/MessageRouterView.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"

#include <QHash>
#include <QSet>
#include <QStringList>

// The chat windows, event readers, rows, popups and indicator of a running
// profile. Windows are keyed by bare address in lower case, as the window
// registry finds them.
class RecordingRouterView : public MessageRouterView
{
public:
    static QString key(const QString &jid) { return Jid(jid).bareLower(); }

    CMessageRouter::Window chatWindowState(const QString &jid) const override
    {
        return chatWindows.value(key(jid), CMessageRouter::Window::None);
    }
    bool isRoomWindow(const QString &jid) const override { return roomWindows.contains(key(jid)); }
    int chatWindowsOnScreen() const override { return onScreen; }
    bool openChatWindow(const QString &jid) override
    {
        calls << QStringLiteral("open chat ") + key(jid);
        // A window already known keeps its state, so opening one that is Shown does not turn it
        // back to Hidden.
        if (!chatWindows.contains(key(jid)))
            chatWindows.insert(key(jid), CMessageRouter::Window::Hidden);
        return true;
    }
    void raiseChatWindow(const QString &jid) override
    {
        calls << QStringLiteral("raise chat ") + key(jid);
        // This also creates a missing entry, so raising an address that was not opened leaves it
        // with a shown window.
        chatWindows.insert(key(jid), CMessageRouter::Window::Shown);
    }
    void showChatWindowUnasked(const QString &jid) override
    {
        calls << QStringLiteral("show chat unasked ") + key(jid);
        chatWindows.insert(key(jid), CMessageRouter::Window::Shown);
    }
    void showInChatWindow(const QString &jid, const CMessage &message) override
    {
        // A message for an address without a window leaves no line. Both values go in with a
        // single arg call, so a %1 inside the message text stays as it is.
        if (chatWindows.contains(key(jid)))
            calls << QStringLiteral("line %1: %2").arg(key(jid), message.text);
    }
    void showChatState(const QString &jid, const QString &state, int seconds) override
    {
        if (chatWindows.contains(key(jid)))
            calls << QStringLiteral("state %1: %2 %3").arg(key(jid), state).arg(seconds);
    }

    bool hasEventWindow(const QString &jid) const override { return eventWindows.contains(key(jid)); }
    void openEventWindow(CUserListItem *contact, MSTATUS) override
    {
        calls << QStringLiteral("open reader ") + key(contact->jid);
        eventWindows.insert(key(contact->jid));
    }
    void raiseEventWindow(const QString &jid) override
    {
        if (eventWindows.contains(key(jid)))
            calls << QStringLiteral("raise reader ") + key(jid);
    }
    void showInEventWindow(const QString &jid, const CMessage &event) override
    {
        if (eventWindows.contains(key(jid)))
            calls << QStringLiteral("reader %1: %2").arg(key(jid), event.text);
    }
    void showEventsWaiting(const QString &jid, int nextType, int count) override
    {
        if (eventWindows.contains(key(jid)))
            calls << QStringLiteral("reader waiting %1: %2 %3").arg(key(jid)).arg(nextType).arg(count);
    }
    void closeEventWindowAfterReply(const QString &jid) override
    {
        // The entry stays in eventWindows, so hasEventWindow goes on returning true after the
        // reply until the test removes the key.
        if (eventWindows.contains(key(jid)))
            calls << QStringLiteral("reader replied ") + key(jid);
    }

    void updateReadNext(int nextType, int count) override
    {
        calls << QStringLiteral("read next %1 %2").arg(nextType).arg(count);
    }

    // Row, alert and popup lines carry the address exactly as passed, not its key, so an expected
    // line must match its case and resource.
    void updateRow(const CUserListItem &contact) override { calls << QStringLiteral("row ") + contact.jid; }
    void removeRow(const QString &jid) override { calls << QStringLiteral("remove row ") + jid; }
    void alertRow(const QString &jid, int type) override
    {
        calls << QStringLiteral("alert %1 %2").arg(jid).arg(type);
    }
    void clearAlert(const QString &jid, int position) override
    {
        calls << QStringLiteral("clear alert %1 %2").arg(jid).arg(position);
    }

    void showMessagePopup(const CUserListItem *contact, const QString &text) override
    {
        calls << QStringLiteral("popup %1: %2").arg(contact->jid, text);
    }
    void closePopup(const QString &jid) override { calls << QStringLiteral("close popup ") + jid; }

    void openMultiSendDialog(const CJabRoster &roster) override
    {
        calls << QStringLiteral("multiple send %1").arg(roster.count());
    }

    // The calls that start with the text.
    QStringList callsOf(const QString &start) const
    {
        // The match is on the start alone: "row " does not pick up "remove row " lines, while
        // "open " gives both chats and readers.
        QStringList out;
        for (const QString &call : calls) {
            if (call.startsWith(start))
                out << call;
        }
        return out;
    }

    QStringList calls;
    QHash<QString, CMessageRouter::Window> chatWindows;
    QSet<QString> roomWindows;
    QSet<QString> eventWindows;
    // Set by the test; raising or showing a window does not change it.
    int onScreen = 0;
};

// The boxes, and the calls into the controller, of a running profile.
// The contact list as the contact book updates it, for what the router
// hands to the book.
class RecordingContactBookView : public ContactBookView
{
public:
    void updateRow(const CUserListItem &contact) override { calls << QStringLiteral("row ") + contact.jid; }
    void repaintRow(const QString &) override { }
    void removeRow(const QString &jid) override { calls << QStringLiteral("remove row ") + jid; }
    void renameRow(const QString &, const QString &) override { }
    void setOnline(bool) override { }
    void showOnlinePopup(const CUserListItem &) override { }
    void closePopup(const QString &) override { }
    void openHistory(CUserListItem *, const QString &) override { }
    void openHistoryLine(const CMessage &, MSTATUS) override { }
    void openDetails(const QString &) override { }
    void detailsUpdated(const QString &, const QString &) override { }
    void chatAvatarChanged(const QString &, const QByteArray &) override { }
    bool raiseAddUserDialog() override { return false; }
    void openAddUserDialog(const QStringList &, const QStringList &, const QStringList &, MSTATUS) override { }

    QStringList calls;
};

class RecordingControllerView : public ControllerView
{
public:
    void tell(Box box, const QString &caption, const QString &text, bool overMainWindow) override
    {
        // The first arg fills %1 with the number of the box kind, then the three-value call fills
        // %2 to %4 in one pass. Caption Error and text Failed over the main window give "tell N
        // over main window Error: Failed", N being that number.
        calls << QStringLiteral("tell %1 %2 %3: %4")
                     .arg(int(box))
                     .arg(overMainWindow ? QStringLiteral("over main window") : QStringLiteral("alone"),
                         caption, text);
    }
    bool ask(const QString &caption, const QString &text, bool) override
    {
        calls << QStringLiteral("ask %1: %2").arg(caption, text);
        return answer;
    }

    QStringList calls;
    // Returned for each question until the test changes it, so it must be set before the call that
    // asks.
    bool answer = false;
};
