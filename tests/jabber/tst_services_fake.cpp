/*
 * Runs gateway, details, search and room tasks over a real client login against a scripted server
 * that matches the client's stanzas and sends back canned answers. A test queues the whole
 * conversation first, login included, then logs a ServiceClient in, runs its tasks in the order of
 * the script and ends by checking that the script was used up without failures. A task added or
 * moved in a test therefore needs its expectation moved along with it. Answers that must be
 * ignored are queued beside the genuine ones, and the values the tasks and the client end up with
 * show which got through.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "jabber/tasks/CJTaskGateway.h"
#include "jabber/tasks/CJTaskSearch.h"
#include "jabber/tasks/CJTaskVCard.h"
#include "jabber/types/CJabForm.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/jabber/ServiceClient.h"

// The service requests over a real connection to a scripted server, for
// what no server of the test tree speaks (gateways) and for the answers a
// real server never gives: the server checks every stanza the client writes
// and answers as the script says.
class TestServicesFake : public QObject
{
    Q_OBJECT
private:
    // Queues the three stanzas of a login, so it has to come before a test's own expectations. The
    // {id} mark lets an answer carry the id the client chose at run time, without which it could
    // not be matched to its request.
    static void scriptLogin(FakeJabberServer &server)
    {
        server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        // An empty roster is enough here, as no test of this class looks at contacts.
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        // No answer is queued for the presence; what follows is the test's own part of the script.
        server.expect(QStringLiteral("presence"));
    }

    static bool loginTo(ServiceClient &client, const FakeJabberServer &server)
    {
        return client.login(
            FakeJabberServer::host(), server.port(), QStringLiteral("tester"), QStringLiteral("pw"));
    }

    // Belongs at the end of a test: the macros return from this helper alone, so a failure here
    // would not stop statements after the call.
    static void verifyScript(const FakeJabberServer &server)
    {
        // The last stanza may still be on its way when its task is done, so this keeps the event
        // loop turning for up to ten seconds instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 10000);
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join(QLatin1Char('\n'))));
    }

private slots:
    void initTestCase()
    {
        // Set once before the tests run, because the service addresses and the room sender
        // home.example in the scripts depend on it.
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.example"));
    }

    // Sends one gateway three requests: a get for the texts to show the user, a set that turns
    // 123456 into an address, and a set that is refused. The same prompt element means the label
    // in the first case and the translated address in the second.
    void gatewayPromptAndTranslation()
    {
        // Declared before the client, so it is destroyed after it and outlives the connection.
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // The star accepts whatever id the client makes up; the rest of the stanza is spelled out.
        server
            .expectXml(QStringLiteral("<iq type='get' to='icq.home.example' id='*'>"
                                      "<query xmlns='jabber:iq:gateway'/></iq>"))
            .send("<iq type='result' id='{id}' from='icq.home.example'><query xmlns='jabber:iq:gateway'>"
                  "<desc>Enter the user's ICQ number.</desc><prompt>ICQ Number</prompt></query></iq>");
        // Someone who guessed the id answers first; only the gateway counts.
        server
            .expectXml(
                QStringLiteral("<iq type='set' to='icq.home.example' id='*'>"
                               "<query xmlns='jabber:iq:gateway'><prompt>123456</prompt></query></iq>"))
            .send(
                "<iq type='result' id='{id}' from='mallory@home.example/x'><query xmlns='jabber:iq:gateway'>"
                "<prompt>mallory@home.example</prompt></query></iq>")
            .send("<iq type='result' id='{id}' from='icq.home.example'><query xmlns='jabber:iq:gateway'>"
                  "<prompt>123456@icq.home.example</prompt></query></iq>");
        // The error repeats the query with its prompt, as error answers may, so the client must
        // not mistake the echoed not-a-number for a translation.
        server
            .expectXml(
                QStringLiteral("<iq type='set' to='icq.home.example' id='*'>"
                               "<query xmlns='jabber:iq:gateway'><prompt>not-a-number</prompt></query></iq>"))
            .send("<iq type='error' id='{id}' from='icq.home.example'><query xmlns='jabber:iq:gateway'>"
                  "<prompt>not-a-number</prompt></query><error code='406'>Not Acceptable</error></iq>");

        ServiceClient client;
        QVERIFY(loginTo(client, server));

        auto *ask = new CJTaskGateway(client.container());
        ask->get(QStringLiteral("icq.home.example"));
        // run tells that the task came to an end, success how it ended; the refused request below
        // gives true for the first and false for the second.
        QVERIFY(ServiceClient::run(ask));
        QVERIFY(ask->success());
        QCOMPARE(ask->desc(), QStringLiteral("Enter the user's ICQ number."));
        QCOMPARE(ask->prompt(), QStringLiteral("ICQ Number"));

        auto *translate = new CJTaskGateway(client.container());
        translate->set(QStringLiteral("icq.home.example"), QStringLiteral("123456"));
        QVERIFY(ServiceClient::run(translate));
        QVERIFY(translate->success());
        QCOMPARE(translate->prompt(), QStringLiteral("123456@icq.home.example"));

        auto *refused = new CJTaskGateway(client.container());
        refused->set(QStringLiteral("icq.home.example"), QStringLiteral("not-a-number"));
        QVERIFY(ServiceClient::run(refused));
        QVERIFY(!refused->success());
        QCOMPARE(refused->errorText(), QStringLiteral("Not Acceptable"));
        QVERIFY(refused->prompt().isEmpty());
        verifyScript(server);
    }

    // Covers three shapes of refusal and the text each one leads to: an error with its own text,
    // an error with just a named condition, and an error beside a repeated group element.
    void refusalsOfOtherServices()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server
            .expectXml(QStringLiteral(
                "<iq type='get' to='bob@home.example' id='*'><vcard xmlns='userdata:public'/></iq>"))
            .send("<iq type='error' id='{id}' from='bob@home.example'><vcard xmlns='userdata:public'/>"
                  "<error code='503'>Service Unavailable</error></iq>");
        // The form below has two fields but the expected query holds nick alone, so this also
        // checks that the empty field is left out.
        server
            .expectXml(QStringLiteral("<iq type='set' to='users.home.example' id='*'>"
                                      "<query xmlns='jabber:iq:search'><nick>bob</nick></query></iq>"))
            .send("<iq type='error' id='{id}' from='users.home.example'>"
                  "<error code='406' type='modify'><not-acceptable "
                  "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                  "</error></iq>");
        // The request has no recipient address; the room is named by the group id within it.
        server
            .expectXml(
                QStringLiteral("<iq type='set' id='*'><group id='lobby'><subscribe><password>pw</password>"
                               "<nickname>Tess</nickname></subscribe></group></iq>"))
            .send("<iq type='error' id='{id}'><group id='lobby'><subscribe/></group>"
                  "<error code='401'>Wrong password</error></iq>");

        ServiceClient client;
        QVERIFY(loginTo(client, server));

        auto *details = new CJTaskVCard(client.container());
        // The spy has to be attached before run, since a signal sent while the task works would
        // otherwise be missed.
        QSignalSpy got(details, &CJTaskVCard::aGetUI);
        details->get(QStringLiteral("bob@home.example"));
        QVERIFY(ServiceClient::run(details));
        QVERIFY(!details->success());
        QCOMPARE(details->errorText(), QStringLiteral("Service Unavailable"));
        QCOMPARE(got.size(), 0);

        CJabForm form;
        form.setJid(Jid(QStringLiteral("users.home.example")));
        auto nick = std::make_unique<CJabFormField>();
        nick->setKind(CJabFormField::Nick);
        nick->setValue(QStringLiteral("bob"));
        // The move hands the field to the form and leaves nick null, so its kind and value are set
        // beforehand.
        form.append(std::move(nick));
        form.append(std::make_unique<CJabFormField>()); // an empty misc field stays home
        auto *search = new CJTaskSearch(client.container());
        search->submit(form);
        QVERIFY(ServiceClient::run(search));
        QVERIFY(!search->success());
        // The answer held not-acceptable without any text, so this sentence is the client's own
        // wording for the condition.
        QCOMPARE(
            search->errorText(), QStringLiteral("The recipient does not accept what the request holds."));

        GROUP_PROP vault;
        vault.name = QStringLiteral("lobby");
        // The flag goes together with the password; the script expects both password and nickname
        // inside subscribe.
        vault.needPassword = true;
        vault.password = QStringLiteral("pw");
        vault.nickname = QStringLiteral("Tess");
        auto *join = new CJTaskGCSubscribe(client.container(), vault, QStringLiteral("subscribe"));
        QVERIFY(ServiceClient::run(join));
        QVERIFY(!join->success());
        QCOMPARE(join->errorText(), QStringLiteral("Wrong password"));
        verifyScript(server);
    }

    // Room events arrive as top-level group elements over the stream; only
    // the server's, and only for the room the user is in, get through.
    void roomTrafficOverTheStream()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // Bob's presence is sent ahead of the result, so it has to be taken while the join is
        // still pending. The user's own presence follows the result.
        server
            .expectXml(QStringLiteral("<iq type='set' id='*'><group id='lobby'><subscribe>"
                                      "<nickname>Tess</nickname></subscribe></group></iq>"))
            .send("<group id='lobby' from='home.example'><available jid='bob@home.example/a' nickname='Bob'>"
                  "<moderator/></available></group>")
            .send("<iq type='result' id='{id}'><group id='lobby'><subscribed/></group></iq>")
            .send("<group id='lobby' from='home.example'><available jid='tester@home.example/tlm' "
                  "nickname='Tess'/>"
                  "</group>");
        // The color travels as a decimal number: 0xFF0000 is 255 * 65536 = 16711680. The genuine
        // echo is queued last, behind the two elements that must be dropped.
        server
            .expectXml(
                QStringLiteral("<group id='lobby'><message nickcolor='16711680'>hi all</message></group>"))
            .send("<group id='lobby' from='bob@home.example/a'><unavailable jid='tester@home.example/tlm'>"
                  "<banned/></unavailable></group>")
            .send("<group id='elsewhere' from='home.example'><message from='x@home.example/y'>not for "
                  "you</message>"
                  "</group>")
            .send("<group id='lobby' from='home.example'><message from='tester@home.example/tlm' "
                  "nickcolor='16711680'>"
                  "hi all</message></group>");

        ServiceClient client;
        QVERIFY(loginTo(client, server));
        GROUP_PROP lobby;
        lobby.name = QStringLiteral("lobby");
        lobby.nickname = QStringLiteral("Tess");
        auto *join = new CJTaskGCSubscribe(client.container(), lobby, QStringLiteral("subscribe"));
        QVERIFY(ServiceClient::run(join));
        QVERIFY(join->success());
        // The join can finish before the second presence has arrived, hence the wait.
        QVERIFY(ServiceClient::waitFor(client.presences, 2));
        QCOMPARE(client.presences.at(0).role, QStringLiteral("moderator"));
        QCOMPARE(client.presences.at(1).nickname, QStringLiteral("Tess"));

        CGCMessage line;
        line.room = QStringLiteral("lobby");
        line.text = QStringLiteral("hi all");
        line.nickColor = 0xFF0000;
        // The line goes out as a plain group element without an id, so there is no result to
        // match; the echo checked next is the proof of delivery.
        QVERIFY(ServiceClient::run(new CJTaskGCMessage(client.container(), line)));
        QVERIFY(ServiceClient::waitFor(client.lines, 1));
        // Had the other room's line got through, it would have come first and stood at index 0
        // with its own text.
        QCOMPARE(client.lines.at(0).text, QStringLiteral("hi all"));
        QCOMPARE(client.lines.at(0).from, QStringLiteral("tester@home.example/tlm"));
        // The faked ban from a user and the other room's line went nowhere.
        QCOMPARE(client.presences.size(), 2);
        QCOMPARE(client.lines.size(), 1);
        // A ban that was believed would have ended the membership, as the user's own address was
        // the one named in it.
        QVERIFY(client.rooms()->isJoined(QStringLiteral("lobby")));
        QVERIFY(client.protocol.isLoggedIn());
        verifyScript(server);
    }
};

// A main without a GUI is enough, so no display is needed. The moc include below it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestServicesFake)
#include "tst_services_fake.moc"
