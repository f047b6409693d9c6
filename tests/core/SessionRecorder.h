/*
 * The constructor connects a lambda to each signal it listens for; the lambda formats the
 * arguments at once and, where there is a session, hands both to add, which compares the session
 * and appends the line. All signals share one list, so line positions give the order of arrival,
 * which indexOf and indexOfPrefix let a test compare. Signals emitted before construction are not
 * seen, so the recorder must exist before the action under test.
 */
#pragma once

// Records what a session manager re-emits, one line per signal, and checks
// that each hand_ signal carries the session it came from.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "core/CSession.h"
#include "core/CSessionManager.h"

class SessionRecorder
{
public:
    SessionRecorder(CSessionManager &manager, CSession *session)
        : m_session(session)
    {
        // As the context object, m_context ends the connections when it is destroyed, so no lambda
        // runs with a dangling this once the recorder is gone.
        QObject *ctx = &m_context;
        QObject::connect(&manager, &CSessionManager::hand_connected, ctx,
            [this](CSession *s) { add(s, QStringLiteral("connected")); });
        QObject::connect(&manager, &CSessionManager::hand_disconnected, ctx,
            [this](CSession *s) { add(s, QStringLiteral("disconnected")); });
        QObject::connect(
            &manager, &CSessionManager::hand_statusUpdate, ctx, [this](CSession *s, JabUpdate *u) {
                add(s, QStringLiteral("status %1 %2").arg(u->step).arg(u->text));
            });
        QObject::connect(&manager, &CSessionManager::hand_error, ctx,
            [this](CSession *s, JabError *e) { add(s, QStringLiteral("error %1").arg(e->kind)); });
        // The signal has two overloads, so qOverload has to pick one; the different starts,
        // "jabber message " and "message ", keep them apart for withPrefix.
        QObject::connect(&manager,
            qOverload<CSession *, const CJabMessage &>(&CSessionManager::hand_messageReceived), ctx,
            [this](
                CSession *s, const CJabMessage &m) { add(s, QStringLiteral("jabber message ") + m.body); });
        QObject::connect(&manager,
            qOverload<CSession *, const CMessage &>(&CSessionManager::hand_messageReceived), ctx,
            [this](CSession *s, const CMessage &m) {
                add(s, QStringLiteral("message %1 %2").arg(m.from, m.text));
            });
        QObject::connect(&manager, &CSessionManager::hand_resourceAvailable, ctx,
            [this](CSession *s, const Jid &j, const CJabResource &r) {
                // With an empty status text the line still ends in the space before %3, and has()
                // must be given that space too.
                add(s,
                    QStringLiteral("available %1 %2 %3").arg(j.full()).arg(int(r.status)).arg(r.statusText));
            });
        QObject::connect(
            &manager, &CSessionManager::hand_resourceUnavailable, ctx, [this](CSession *s, const Jid &j) {
                // What the controller reads to decide on an offline sound.
                const bool flag = s && s == m_session && s->userDisconnected;
                // The session is compared before it is dereferenced, so a null or foreign one
                // reads as loud; quiet needs userDisconnected set on the recorded session at the
                // moment of the signal.
                add(s, QStringLiteral("unavailable %1 %2").arg(j.full(), flag ? "quiet" : "loud"));
            });
        QObject::connect(&manager, &CSessionManager::hand_contactChanged, ctx,
            [this](CSession *s, CJabRosterEntry *e) { add(s, QStringLiteral("changed ") + e->jid); });
        QObject::connect(&manager, &CSessionManager::hand_contactNew, ctx,
            [this](CSession *s, CJabRosterEntry *e) { add(s, QStringLiteral("new ") + e->jid); });
        QObject::connect(&manager, &CSessionManager::hand_contactRemove, ctx,
            [this](CSession *s, CJabRosterEntry *e) { add(s, QStringLiteral("remove ") + e->jid); });
        QObject::connect(&manager, &CSessionManager::hand_authRequest, ctx,
            [this](CSession *s, const Jid &j) { add(s, QStringLiteral("authRequest ") + j.full()); });
        QObject::connect(&manager, &CSessionManager::hand_authGrant, ctx,
            [this](CSession *s, const Jid &j) { add(s, QStringLiteral("authGrant ") + j.full()); });
        QObject::connect(&manager, &CSessionManager::hand_authRemove, ctx,
            [this](CSession *s, const Jid &j) { add(s, QStringLiteral("authRemove ") + j.full()); });
        // This signal carries no session, so its line bypasses add and cannot raise
        // foreignSessions.
        QObject::connect(&manager, &CSessionManager::accountSettingsChanged, ctx,
            [this] { lines << QStringLiteral("accountSettingsChanged"); });
        QObject::connect(&manager, &CSessionManager::sessionUpdate, ctx,
            [this](CSession *s) { add(s, QStringLiteral("sessionUpdate")); });
    }

    // The whole line must match, unlike in the prefix searches below.
    bool has(const QString &line) const { return lines.contains(line); }
    int indexOf(const QString &line) const { return int(lines.indexOf(line)); }
    // Index of the first line that starts with prefix; -1 when none.
    int indexOfPrefix(const QString &prefix, int from = 0) const
    {
        // To check that one line follows another, pass the earlier index plus one: after a hit at
        // 2 the search starts at 3. A start past the end gives -1; a negative one is not allowed.
        for (int i = from; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(prefix))
                return i;
        }
        return -1;
    }
    QStringList withPrefix(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

    QStringList lines;
    // Signals that carried another session than the recorded one.
    int foreignSessions = 0;

private:
    void add(CSession *session, const QString &line)
    {
        // A foreign session is counted but its line is kept as well, so a test has to look at
        // foreignSessions itself.
        if (session != m_session)
            ++foreignSessions;
        lines << line;
    }

    CSession *m_session;
    QObject m_context;
};
