/*
 * Runs an MSN session against a scripted peer and flattens its signals into text lines, so a test
 * can compare a whole exchange, order included, with one string list. MsnClient fills in the
 * account and starts recording but does not connect; the test does that. Switchboard sessions go
 * into the same list once they are passed to record().
 */
#pragma once

#include <QStringList>
#include <QtTest>

#include "tests/fakes/FakeMsnServer.h"
#include "transports/CMSNContactSession.h"
#include "transports/CTAMSN.h"

// An MSN session whose connection a test can break, as the network does
// when a route goes: the socket reports a failure other than a close.
class BreakableMsn : public CTAMSN
{
public:
    // Raises the socket's error signal directly, without touching the connection, so what follows
    // is the session's own reaction.
    void breakConnection() { emit socket.error(CSocksSocket::ErrSocketRead); }
};

// An MSN session of alice@example.com (password "secret") with every report
// it makes written down as one line, in order: "Connected", "Error 2",
// "Status bob%example.com ONLINE", "Message bob%example.com>alice%example.com grüße", ...
struct MsnClient {
    static constexpr const char *Login = "alice@example.com";
    static constexpr const char *Password = "secret";

    explicit MsnClient(quint16 port)
    {
        session.name = QStringLiteral("msn");
        session.account.strHost = ScriptedListener::host();
        session.account.nPort = port;
        session.account.strLogin = QLatin1String(Login);
        session.account.strPassword = QLatin1String(Password);
        // Hooked up before the test can connect, so the first report is not missed.
        record(&session);
    }

    // Reports of a switchboard, which the notification session does not pass on.
    void record(CTAMSN *from)
    {
        // Lines from the main session stay bare; those from another session start with "SB ",
        // which keeps the two apart in the shared list.
        const QString prefix = from == &session ? QString() : QStringLiteral("SB ");
        // The connections have no context object and last as long as the sender, so this client
        // must outlive each session it records.
        auto add = [this, prefix](const QString &event) { events << prefix + event; };
        QObject::connect(from, &CTransportSession::StartConnecting, [add] { add("StartConnecting"); });
        QObject::connect(from, &CTransportSession::Connected, [add] { add("Connected"); });
        QObject::connect(from, &CTransportSession::Disconnected, [add] { add("Disconnected"); });
        QObject::connect(from, &CTransportSession::Error,
            [add](TSERROR code) { add(QStringLiteral("Error %1").arg(code)); });
        QObject::connect(from, &CTransportSession::ContactReceived,
            [add](const CTransportContact &contact) { add("Contact " + contact.id); });
        QObject::connect(
            from, &CTransportSession::RosterReceived, [add](const QList<CTransportContact> &list) {
                QStringList ids;
                for (const CTransportContact &contact : list)
                    ids << contact.id;
                add("Roster " + ids.join(','));
            });
        QObject::connect(from, &CTransportSession::StatusUpdated,
            [add](const QString &id, const QString &status, const QString &text) {
                // Passing the values to arg() together fills the places in one pass, so a percent
                // sign inside an id or text is not taken for a place marker. An empty text adds no
                // trailing space.
                add(QStringLiteral("Status %1 %2%3")
                        .arg(id, status, text.isEmpty() ? QString() : " " + text));
            });
        QObject::connect(from, &CTransportSession::AuthRequested,
            [add](const CTransportContact &contact) { add("AuthRequested " + contact.id); });
        QObject::connect(from, &CTransportSession::AuthRemoved,
            [add](const CTransportContact &contact) { add("AuthRemoved " + contact.id); });
        QObject::connect(from, &CTransportSession::IncomingMessage, [add](const CMessage &message) {
            add(QStringLiteral("Message %1>%2 %3").arg(message.from, message.to, message.text));
        });
        QObject::connect(from, &CTransportSession::MessageSent, [add](const CMessage &message) {
            add(QStringLiteral("Sent %1 %2").arg(message.to, message.text));
        });
        QObject::connect(from, &CTransportSession::MessageFailed, [add](const CMessage &message) {
            add(QStringLiteral("Undelivered %1 %2").arg(message.to, message.text));
        });
    }

    // The events after the sign-on's own.
    QStringList eventsSinceSignOn() const
    {
        // Matches the whole line, so "SB Connected" does not count. From StartConnecting,
        // Connected, Roster x it finds index 1 and returns just Roster x. Without a sign-on it
        // returns everything, so a failed comparison shows what went wrong.
        const qsizetype at = events.indexOf(QStringLiteral("Connected"));
        return at < 0 ? events : events.mid(at + 1);
    }

    BreakableMsn session;
    QStringList events;
};

inline QString failuresOf(const ScriptedListener &peer)
{
    return peer.failures().join('\n');
}

// A macro because QVERIFY2 returns from the function it stands in, which has to be the test
// itself. The argument is expanded twice, so pass a plain variable.
#define MSN_SCRIPT_DONE(peer) QVERIFY2((peer).waitForScript(), qPrintable(failuresOf(peer)))
