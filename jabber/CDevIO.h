#pragma once

#include <QDomDocument>
#include <QObject>
#include <QString>

#include "jabber/types/CJabRoster.h"

class CJTask;
class QDomElement;

// The root of one account's task tree. It knows neither the stream nor the
// account's settings: whoever owns it connects outgoingPacket to the stream
// and feeds every received stanza to incomingPacket.
class CDevIO : public QObject
{
    Q_OBJECT
public:
    CDevIO();
    ~CDevIO() override;

    QDomDocument &doc() { return m_doc; }
    CJTask *root() const { return m_root; }

    // "a" + the counter in hex; the counter starts at 0xabcd, steps by 16
    // and is never reset, so ids stay unique across reconnections.
    QString genId();

    // Logs the stanza and hands it on through outgoingPacket.
    void outgoing(const QDomElement &stanza);
    // A stanza whose roster items the stream has already read out of it.
    void incomingPacket(const QDomElement &stanza, CJabRoster rosterItems);
    // Offers a stanza to the tree; true when a task took it.
    bool dispatch(const QDomElement &stanza);
    // The items of the stanza's roster query, for the task that takes the
    // stanza: those the stream read out of it ahead of delivery (see
    // incomingPacket), else those the element holds.
    CJabRoster takeRosterItems(const QDomElement &stanza);
    // The language the server's stream header declares (xml:lang); empty
    // when it names none.
    void setStreamLanguage(const QString &language) { m_streamLanguage = language; }
    const QString &streamLanguage() const { return m_streamLanguage; }
    // A finished child of the root is reported as done, deeper tasks as anyDone.
    void reportDone(CJTask *task);
    // Schedules every disposable child of the root for deletion.
    void dropDisposable();
    CJTask *findTask(const QString &className) const;

    // The account this tree speaks for: its bare address and the host the
    // stream goes to. Replies and pushes are accepted only from these.
    void setOwnAddress(const QString &ownBare, const QString &serverHost);
    const QString &ownAddress() const { return m_ownBare; }
    const QString &serverHost() const { return m_serverHost; }

    // No sender (the own server), the own account at any resource, the own
    // server's domain or the stream's host.
    bool isOwnOrServer(const QString &from) const;
    // No sender (the server on the account's behalf) or the account's bare
    // address itself: the only senders of a roster push. Another resource of
    // the account is a client, not the account.
    bool isOwnAccount(const QString &from) const;
    // A reply to a request sent to `to` comes from `to` itself (any
    // resource, case ignored) or from the own account or server; a stranger
    // who guessed the id is not answering.
    bool acceptsReplyFrom(const QString &from, const QString &to) const;

signals:
    void outgoingPacket(const QDomElement &stanza);
    void done(CJTask *task);
    void anyDone(CJTask *task);

public slots:
    void incomingPacket(const QDomElement &stanza);

private:
    // An iq get or set that no task took gets a service-unavailable error.
    void refuseUnhandled(const QDomElement &stanza);

    QDomDocument m_doc;
    int m_idCounter = 0xABCD;
    CJTask *m_root = nullptr;
    QString m_ownBare;
    QString m_serverHost;
    QString m_streamLanguage;
    // The items read ahead out of the stanza being dispatched.
    CJabRoster m_rosterItems;
    bool m_hasRosterItems = false;
};
