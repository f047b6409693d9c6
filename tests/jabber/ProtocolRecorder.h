/*
 * Turns the signals of one CProtocol into text lines in a single list and keeps copies of the
 * richer payloads in lists beside it, so order and details can be checked apart. The connections
 * are made in the constructor, so a recorder must exist before the protocol does the work it
 * should see. Queries read the lists afresh at each call and can be polled while the event loop
 * runs. clear() empties the lists but leaves the connections, so one recorder can serve several
 * phases of a test.
 */
#pragma once

// Records what a CProtocol reports, as one line per signal, so tests can
// compare the order of events and wait for one of them.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QtTest>

#include "jabber/CProtocol.h"

class ProtocolRecorder
{
public:
    explicit ProtocolRecorder(CProtocol &protocol)
    {
        // Every connection hangs on this member, which is declared last and so destroyed first:
        // the lambdas are cut off before the lists they write to go away.
        QObject *ctx = &m_context;
        QObject::connect(&protocol, &CProtocol::connected, ctx, [this] { add("connected"); });
        QObject::connect(&protocol, &CProtocol::disconnected, ctx, [this] { add("disconnected"); });
        QObject::connect(&protocol, &CProtocol::statusUpdate, ctx, [this](JabUpdate *u) {
            // Copied by value, so the record does not depend on how long the sender keeps the
            // update.
            updates.append(*u);
            add(QStringLiteral("status %1 %2").arg(u->step).arg(u->text));
        });
        QObject::connect(&protocol, &CProtocol::error, ctx, [this](JabError *e) {
            errors.append(*e);
            add(QStringLiteral("error %1 %2").arg(e->kind).arg(e->text));
        });
        QObject::connect(
            &protocol, &CProtocol::accRegisterFinished, ctx, [this](bool ok, const QString &text) {
                // ok is written as 1 or 0; with an empty text the line still ends in a blank, as
                // in "registered 1 ".
                add(QStringLiteral("registered %1 %2").arg(ok).arg(text));
            });
        QObject::connect(&protocol, &CProtocol::messageReceived, ctx, [this](const CJabMessage &m) {
            messages.append(m);
            // Both values go in by one call, so a "%2" inside the address is not taken for a place
            // marker.
            add(QStringLiteral("message %1 %2").arg(m.from.full(), m.body));
        });
        QObject::connect(
            &protocol, &CProtocol::resourceAvailable, ctx, [this](const Jid &j, const CJabResource &r) {
                add(QStringLiteral("available %1 %2").arg(j.full()).arg(int(r.status)));
            });
        QObject::connect(&protocol, &CProtocol::resourceUnavailable, ctx,
            [this](const Jid &j) { add(QStringLiteral("unavailable %1").arg(j.full())); });
        QObject::connect(&protocol, &CProtocol::contactReceived, ctx,
            [this](CJabRosterEntry *e) { add(QStringLiteral("received %1").arg(e->jid)); });
        QObject::connect(&protocol, &CProtocol::contactChanged, ctx,
            [this](CJabRosterEntry *e) { add(QStringLiteral("changed %1").arg(e->jid)); });
        QObject::connect(&protocol, &CProtocol::contactNew, ctx,
            [this](CJabRosterEntry *e) { add(QStringLiteral("new %1").arg(e->jid)); });
        QObject::connect(&protocol, &CProtocol::contactRemove, ctx,
            [this](CJabRosterEntry *e) { add(QStringLiteral("remove %1").arg(e->jid)); });
        QObject::connect(&protocol, &CProtocol::authRequest, ctx,
            [this](const Jid &j) { add(QStringLiteral("authRequest %1").arg(j.full())); });
        QObject::connect(&protocol, &CProtocol::authGrant, ctx,
            [this](const Jid &j) { add(QStringLiteral("authGrant %1").arg(j.full())); });
        QObject::connect(&protocol, &CProtocol::authRemove, ctx,
            [this](const Jid &j) { add(QStringLiteral("authRemove %1").arg(j.full())); });
        QObject::connect(&protocol, &CProtocol::aIncomingFile, ctx, [this](SendFileQuery *q) {
            // The slot owns the query: it is copied first and deleted last, so no other slot may
            // use the pointer afterwards.
            files.append(*q);
            add(QStringLiteral("file %1 %2").arg(q->from, q->url));
            delete q;
        });
    }

    // Events other than status reports, in order.
    QStringList events() const
    {
        QStringList out;
        for (const QString &line : all) {
            if (!line.startsWith(QLatin1String("status ")))
                out.append(line);
        }
        return out;
    }
    // The events that start with the prefix.
    QStringList events(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : all) {
            if (line.startsWith(prefix))
                out.append(line);
        }
        return out;
    }
    // The distinct steps reported, in order, neighbours merged.
    QList<int> steps() const
    {
        // Steps 1, 1, 2, 1 give 1, 2, 1: a step that comes back later is listed again.
        QList<int> out;
        for (const JabUpdate &u : updates) {
            if (out.isEmpty() || out.last() != u.step)
                out.append(u.step);
        }
        return out;
    }
    bool has(const QString &line) const { return all.contains(line); }
    // -100 means that no update was recorded since the start or the last clear().
    int lastStep() const { return updates.isEmpty() ? -100 : updates.last().step; }
    void clear()
    {
        all.clear();
        updates.clear();
        errors.clear();
        messages.clear();
        files.clear();
    }

    QStringList all;
    QList<JabUpdate> updates;
    QList<JabError> errors;
    QList<CJabMessage> messages;
    QList<SendFileQuery> files;

private:
    void add(const QString &line) { all.append(line); }

    QObject m_context;
};
