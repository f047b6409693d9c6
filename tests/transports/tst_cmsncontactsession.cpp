/*
 * Runs MSN conversations against scripted servers, from the request for a switchboard to a message
 * that is sent, received or reported undelivered. SignedOn brings a client online, and its helpers
 * script an own call: XFR on the notification connection, then USR and CAL on the switchboard,
 * after which the peer's JOI releases the waiting text. An invitation comes in the other way, with
 * RNG from the server and ANS from the client. The tests queue expected lines and replies on the
 * listeners, then wait for the scripts to finish and compare the events the client recorded.
 */
#include <QtTest>

#include "tests/jabber/LogCapture.h"
#include "tests/transports/MsnClient.h"

namespace
{

using Fake = FakeMsnServer;

const QByteArray Cookie("17262740.1050826919.32308");
const QByteArray InviteCookie("849102291.520491113");
const QByteArray SessionId("11752013");

// A signed-on session with its servers; the next command id is 7.
struct SignedOn {
    // The comma expression opens the listeners before the port is read, since the client needs the
    // port when it is built.
    SignedOn()
        : msn(MsnClient::Login, MsnClient::Password)
        , client((msn.listen(), msn.notification.port()))
    {
        // The replies are scripted before Connect, so the server has them ready when the first
        // command arrives.
        msn.scriptSignOn(1);
        client.session.Connect();
    }
    // Both waits are needed: the finished script shows that the server has done its part, isOnline
    // that the client has taken it in. Call this before scripting a conversation, as the ids from
    // 7 on count on a complete sign-on.
    bool ready()
    {
        return msn.notification.waitForScript()
            && QTest::qWaitFor([this] { return client.session.isOnline(); });
    }
    CMessage to(const QString &id, const QString &text) const
    {
        CMessage message;
        message.to = id;
        message.text = text;
        message.type = CMessage::Chat;
        message.outgoing = true;
        return message;
    }
    // The switchboard reply to the XFR of that id.
    QByteArray transfer(int id, const ScriptedListener &switchboard, const QByteArray &cookie = Cookie) const
    {
        return Fake::line(
            "XFR " + QByteArray::number(id) + " SB " + Fake::address(switchboard) + " CKI " + cookie);
    }
    // An own call up to the peer's turn to join.
    static void scriptCall(ScriptedListener &switchboard, const QByteArray &cookie = Cookie)
    {
        // A switchboard connection counts its ids from 1 again, whatever number the notification
        // connection has reached.
        switchboard.expect(Fake::line("USR 1 alice@example.com " + cookie), "USR")
            .send(Fake::line("USR 1 OK alice@example.com Alice"))
            .expect(Fake::line("CAL 2 bob@example.com"), "CAL")
            .send(Fake::line("CAL 2 RINGING " + SessionId));
    }
    // An own call with the text, answered by a new switchboard up to the
    // peer's turn to join.
    ScriptedListener &startCall(const QString &text)
    {
        ScriptedListener &switchboard = msn.addSwitchboard();
        // The switchboard must exist first, because the reply carries its address, and the whole
        // exchange is queued before SendMessage sets it off. The fixed id 7 means this works once
        // per SignedOn, ahead of any other command.
        msn.notification.expect(Fake::line("XFR 7 SB"), "XFR SB").send(transfer(7, switchboard));
        scriptCall(switchboard);
        client.session.SendMessage(to("bob%example.com", text));
        return switchboard;
    }
    // The one conversation open, once it is there.
    CMSNContactSession *waitForSwitchboard()
    {
        // With two conversations open the size never becomes 1, so the wait runs out and null is
        // returned. Callers must check the pointer.
        if (!QTest::qWaitFor([this] { return client.session.switchboards().size() == 1; }))
            return nullptr;
        return client.session.switchboards().constFirst();
    }

    // Must stay ahead of client: members are built in this order and destroyed in reverse, so the
    // servers outlive the client that is connected to them.
    Fake msn;
    MsnClient client;
};

} // namespace

class TestCMSNContactSession : public QObject
{
    Q_OBJECT
private slots:
    void ownCallSendsTheMessageOnceThePeerJoins()
    {
        SignedOn on;
        QVERIFY(on.ready());
        ScriptedListener &switchboard = on.startCall("hi");
        // The text goes out after JOI and not after RINGING; the first message on a switchboard
        // has id 0.
        switchboard.send(Fake::line("JOI bob@example.com Bob"))
            .expect(Fake::clientMessage(0, "hi"), "MSG")
            .send(Fake::line("ACK 0"));
        MSN_SCRIPT_DONE(on.msn.notification);
        MSN_SCRIPT_DONE(switchboard);
        QTRY_VERIFY(on.client.eventsSinceSignOn().contains("Sent bob%example.com hi"));
        CMSNContactSession *call = on.waitForSwitchboard();
        QVERIFY(call);
        QVERIFY(call->isOwnCall());
        QCOMPARE(call->peer(), QStringLiteral("bob@example.com"));
        // The id can come only from the reply to CAL, as the XFR reply does not carry it.
        QCOMPARE(call->sessionId(), QString::fromLatin1(SessionId));
    }

    void eachMessageGetsItsOwnSwitchboard()
    {
        SignedOn on;
        QVERIFY(on.ready());
        ScriptedListener &first = on.msn.addSwitchboard();
        ScriptedListener &second = on.msn.addSwitchboard();
        ScriptedListener &stray = on.msn.addSwitchboard();
        // Both XFRs go out before any reply; a reply to an id never asked
        // for opens nothing.
        on.msn.notification.expect(Fake::line("XFR 7 SB"), "first XFR")
            .expect(Fake::line("XFR 8 SB"), "second XFR")
            .send(on.transfer(99, stray) + on.transfer(7, first) + on.transfer(8, second, "2.2"));
        // The two cookies differ, so if the replies were mixed up, the USR line would fail on both
        // switchboards. The ids 1, 2 and 0 occur on both without clashing.
        SignedOn::scriptCall(first);
        first.send(Fake::line("JOI bob@example.com Bob")).expect(Fake::clientMessage(0, "one"), "MSG one");
        SignedOn::scriptCall(second, "2.2");
        second.send(Fake::line("JOI bob@example.com Bob")).expect(Fake::clientMessage(0, "two"), "MSG two");
        on.client.session.SendMessage(on.to("bob%example.com", "one"));
        on.client.session.SendMessage(on.to("bob%example.com", "two"));
        MSN_SCRIPT_DONE(on.msn.notification);
        MSN_SCRIPT_DONE(first);
        MSN_SCRIPT_DONE(second);
        // No ACK is scripted here, so Sent must be reported without waiting for one.
        QTRY_COMPARE(on.client.eventsSinceSignOn().filter("Sent ").size(), 2);
        QCOMPARE(stray.connectionCount(), 0);
        QCOMPARE(on.client.session.switchboards().size(), 2);
    }

    // A message whose conversation never starts is reported undelivered,
    // with its text, once: after the time limit, or when the road to it ends.
    void undeliveredMessages_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QStringList>("events");
        const QStringList undelivered { "Undelivered bob%example.com are you there?" };
        QTest::newRow("no switchboard named") << "silent server" << undelivered;
        QTest::newRow("the peer never joins") << "silent peer" << undelivered;
        QTest::newRow("the switchboard closes first") << "closed" << undelivered;
        // The error is told first, then the message that could not go.
        QTest::newRow("a transfer without a cookie")
            << "no cookie" << QStringList { "Error 2", undelivered.first() };
        // The report must come before Disconnected, while the session is still closing down.
        QTest::newRow("signed off while waiting")
            << "sign-off" << QStringList { undelivered.first(), "Disconnected" };
    }
    void undeliveredMessages()
    {
        QFETCH(QString, road);
        QFETCH(QStringList, events);
        SignedOn on;
        QVERIFY(on.ready());
        // Set after sign-on, so the 300 ms limit the wait for the conversation and do not cut the
        // sign-on short.
        on.client.session.setSignOnTimeout(300);
        const QString text = QStringLiteral("are you there?");
        // These three roads end at the notification server. The other two reach a switchboard that
        // answers up to RINGING, so just the peer's JOI is lacking.
        if (road == "silent server" || road == "no cookie" || road == "sign-off") {
            on.msn.notification.expect(Fake::line("XFR 7 SB"), "XFR SB");
            if (road == "no cookie")
                on.msn.notification.send(Fake::line("XFR 7 SB 127.0.0.1:1"));
            on.client.session.SendMessage(on.to("bob%example.com", text));
        } else {
            ScriptedListener &switchboard = on.startCall(text);
            if (road == "closed")
                switchboard.close();
            MSN_SCRIPT_DONE(switchboard);
        }
        // Once this has passed, the XFR has reached the server, so the Disconnect below finds a
        // message that is really waiting for its switchboard.
        MSN_SCRIPT_DONE(on.msn.notification);
        if (road == "sign-off")
            on.client.session.Disconnect();
        // The whole list is compared, so the order of the events counts too. 5000 ms leave ample
        // room above the limit of 300.
        QTRY_COMPARE_WITH_TIMEOUT(on.client.eventsSinceSignOn(), events, 5000);
    }

    void invitationDeliversThePeersMessages()
    {
        SignedOn on;
        QVERIFY(on.ready());
        ScriptedListener &switchboard = on.msn.addSwitchboard();
        on.msn.notification.send(Fake::line("RNG " + SessionId + ' ' + Fake::address(switchboard) + " CKI "
            + InviteCookie + " bob@example.com Bob"));
        // RNG names the session id first and the cookie later; ANS must return them in the
        // opposite order.
        switchboard.expect(Fake::line("ANS 1 alice@example.com " + InviteCookie + ' ' + SessionId), "ANS");
        QPointer<CMSNContactSession> invitation = on.waitForSwitchboard();
        QVERIFY(invitation);
        QVERIFY(!invitation->isOwnCall());
        // Recording starts before the payloads below are queued, so their events cannot be missed.
        on.client.record(invitation);
        // The QPointer turns null once the object is deleted. The bare address is kept for
        // comparison and is not dereferenced.
        void *const raw = invitation.data();
        // A list, not a flag, so that a second signal would show.
        QList<void *> closed;
        connect(invitation, &CMSNContactSession::CSDisconnected,
            [&closed](CMSNContactSession *session) { closed << session; });

        const QByteArray typing("MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: "
                                "bob@example.com\r\n\r\n\r\n");
        // Four payloads stand between the two texts: a typing notice, one without a blank line,
        // one with no content type or body, and one from a stranger. None may become a message,
        // and together they raise a single error, code 4, the same as for a stranger's JOI in
        // aThirdPartysJoinIsRefused. That "bye" still arrives shows that the conversation survives
        // them.
        switchboard.send(Fake::line("IRO 1 1 1 bob@example.com Bob") + Fake::line("ANS 1 OK")
            + Fake::peerMessage("bob@example.com", Fake::textPayload(QString::fromUtf8("grüße").toUtf8()))
            + Fake::peerMessage("bob@example.com", typing)
            + Fake::peerMessage("bob@example.com", "MIME-Version: 1.0\r\nno blank line")
            + Fake::peerMessage("bob@example.com", "MIME-Version: 1.0\r\n\r\n")
            + Fake::peerMessage("eve@example.com", Fake::textPayload("not from the peer"))
            + Fake::peerMessage("bob@example.com", Fake::textPayload("bye")));
        switchboard.close();
        MSN_SCRIPT_DONE(switchboard);
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(on.client.eventsSinceSignOn(),
            (QStringList {
                QString::fromUtf8("Message bob%example.com>alice%example.com grüße"),
                "SB Error 4",
                "Message bob%example.com>alice%example.com bye",
            }));
        QCOMPARE(closed.at(0), static_cast<void *>(raw));
        // Gone once the event loop has run, not inside the close.
        QTRY_VERIFY(!invitation);
        QVERIFY(on.client.session.switchboards().isEmpty());
        // Deleting the object must not signal the close again.
        QCOMPARE(closed.size(), 1);
    }

    void brokenFramingEndsTheConversation()
    {
        SignedOn on;
        QVERIFY(on.ready());
        ScriptedListener &switchboard = on.startCall("hi");
        QPointer<CMSNContactSession> call = on.waitForSwitchboard();
        QVERIFY(call);
        on.client.record(call);
        MSN_SCRIPT_DONE(switchboard);
        // With a length of -1 nobody can tell where the next command starts, so the client itself
        // has to drop the connection.
        switchboard.send(Fake::line("MSG bob@example.com Bob -1")).expectClose();
        MSN_SCRIPT_DONE(switchboard);
        QTRY_VERIFY(!call);
        // The message it was made for did not go: that is told.
        QCOMPARE(on.client.eventsSinceSignOn(),
            QStringList(
                { "SB Error 2", "Undelivered bob%example.com hi", "SB Undelivered bob@example.com hi" }));
        // The damage stays with the one switchboard; the notification connection goes on.
        QVERIFY(on.client.session.isOnline());
    }

    void aThirdPartysJoinIsRefused()
    {
        SignedOn on;
        QVERIFY(on.ready());
        ScriptedListener &switchboard = on.startCall("hi");
        CMSNContactSession *call = on.waitForSwitchboard();
        QVERIFY(call);
        on.client.record(call);
        MSN_SCRIPT_DONE(switchboard);
        // Nothing may go out between the stranger's JOI and the peer's.
        switchboard.send(Fake::line("JOI eve@example.com Eve"))
            .send(Fake::line("JOI bob@example.com Bob"))
            .expect(Fake::clientMessage(0, "hi"), "MSG");
        MSN_SCRIPT_DONE(switchboard);
        QTRY_VERIFY(on.client.events.contains("Sent bob%example.com hi"));
        // The stranger costs one error but not the conversation, which still delivers to the real
        // peer.
        QCOMPARE(on.client.eventsSinceSignOn().filter("Error"), QStringList { "SB Error 4" });
    }

    void disconnectClosesTheConversations()
    {
        SignedOn on;
        QVERIFY(on.ready());
        ScriptedListener &switchboard = on.startCall("hi");
        MSN_SCRIPT_DONE(switchboard);
        QPointer<CMSNContactSession> call = on.waitForSwitchboard();
        QVERIFY(call);
        // Both closes are queued as expected steps before Disconnect, so that one call has to end
        // both connections.
        switchboard.expectClose();
        on.msn.notification.expectClose();
        on.client.session.Disconnect();
        MSN_SCRIPT_DONE(switchboard);
        MSN_SCRIPT_DONE(on.msn.notification);
        QTRY_VERIFY(!call);
        QVERIFY(on.client.session.switchboards().isEmpty());
    }

    void secretsStayOutOfTheLog()
    {
        // Declared ahead of the session so that the sign-on, with its MD5 answer, is captured as
        // well.
        LogCapture log;
        SignedOn on;
        QVERIFY(on.ready());
        // The own call puts Cookie into XFR and USR, the invitation puts InviteCookie into RNG and
        // ANS, so four kinds of command with a cookie pass through the log.
        ScriptedListener &call = on.startCall("hi");
        ScriptedListener &invitation = on.msn.addSwitchboard();
        on.msn.notification.send(Fake::line("RNG " + SessionId + ' ' + Fake::address(invitation) + " CKI "
            + InviteCookie + " bob@example.com Bob"));
        invitation.expect(Fake::line("ANS 1 alice@example.com " + InviteCookie + ' ' + SessionId), "ANS");
        MSN_SCRIPT_DONE(call);
        MSN_SCRIPT_DONE(invitation);

        const QString text = log.text(DebugTransports);
        // Shows that the log was captured and something in it was masked. With an empty log the
        // checks below would pass without proving anything.
        QVERIFY(text.contains("USR 3 MD5 I alice@example.com"));
        QVERIFY(text.contains(CMSNCommand::MaskedWord));
        // The login answer is the MD5 of challenge and password, so the hash is searched for as
        // well as the password.
        const QByteArray answer = Fake::md5hex(QByteArray(Fake::Challenge) + MsnClient::Password);
        for (const QByteArray &secret : { QByteArray(MsnClient::Password), answer, Cookie, InviteCookie })
            QVERIFY2(!text.contains(QString::fromLatin1(secret)), secret.constData());
    }
};

// The connections and the QTRY waits need an event loop, so a core application is created, without
// a GUI.
QTEST_GUILESS_MAIN(TestCMSNContactSession)
#include "tst_cmsncontactsession.moc"
