// The listeners of a logged-in stream: presences, roster pushes, messages
// and the version and time responder, fed with stanzas as the stream
// delivers them.

#include <QTimeZone>
#include <QtTest>

#include <optional>

#include "Common/CAppConfig.h"
#include "Common/base/Clock.h"
#include "Common/base/SystemFacts.h"
#include "Common/config/Endpoints.h"
#include "jabber/tasks/CJTaskPushMessage.h"
#include "jabber/tasks/CJTaskPushPresence.h"
#include "jabber/tasks/CJTaskPushRoster.h"
#include "jabber/tasks/CJTaskSendFile.h"
#include "jabber/tasks/CJTaskServInfo.h"
#include "tests/jabber/TaskTestRoot.h"

namespace
{

// The one message the listener reports for a stanza, or none.
std::optional<CJabMessage> reported(const QString &stanza)
{
    // Each call gets a root of its own, so the listener made below is the one task the helper adds
    // to it and no stanza from an earlier call can be counted.
    TaskTestRoot t;
    // Constructing the listener on the root is all the registration it needs; no go() follows
    // before the stanza is dispatched.
    auto *listener = new CJTaskPushMessage(t.root());
    QSignalSpy spy(listener, &CJTaskPushMessage::message);
    // The order matters: dispatch() has to run before spy.size() is read, and || guarantees that.
    // An untaken stanza, a taken one that reports nothing and one that reports twice all come back
    // as nullopt, so callers check the optional before they use it.
    if (!t.io().dispatch(t.parseStanza(stanza)) || spy.size() != 1)
        return std::nullopt;
    // The first at(0) picks the emission, the second its first argument. The message is copied out
    // of the variant, so it outlives the root, the listener and the spy, which are local to this
    // call.
    return spy.at(0).at(0).value<CJabMessage>();
}

} // namespace

// Tests with a name_data() partner run once per row, and each run builds its own TaskTestRoot, so
// no stanza or reply leaks into the next. Two ways in are used: dispatch() tells whether a task
// took the stanza, while inject() also returns true for stanzas that no task takes, as
// unhandledIq() shows. A test of taking or refusing therefore has to use dispatch().
class TestListeners : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The override is static state shared by the whole run, set once before the first test. It
        // makes the home domain the same host that the test root uses as its server, which the
        // rows about stanzas from the service or the own account build on.
        Endpoints::setOverride(Endpoints::Key::HomeDomain, TaskTestRoot::defaultServerHost());
    }
    void cleanupTestCase()
    {
        Endpoints::clearOverrides();
        // timeReply() resets the clock itself, but a failed QVERIFY returns from it before that
        // line is reached. Resetting here as well keeps the fixed time from outliving the run.
        Clock::setUtcSource({});
    }

    void presence_data()
    {
        QTest::addColumn<QString>("stanza");
        // The numbers in this table are 0 for offline, 1 for online and 2 for away. The column
        // holds a plain int, so presence() casts the enum before comparing; the type named here
        // and the one in QFETCH have to match exactly.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("music");
        // The bare stanza fixes the defaults: online, priority 0, no text, no music. String
        // literals can be streamed into the QString columns because Qt Test has an overload that
        // turns them into QString.
        QTest::newRow("bare") << "<presence from='bob@x/Home'/>" << 1 << 0 << ""
                              << "";
        // The priority is read as a signed number, so -3 has to arrive as -3 and not as 0 or 3.
        QTest::newRow("away with text and priority")
            << "<presence "
               "from='bob@x/Home'><show>away</show><status>Lunch</status><priority>-3</priority></presence>"
            << 2 << -3 << "Lunch"
            << "";
        QTest::newRow("show chat is online")
            << "<presence from='bob@x/Home'><show>chat</show></presence>" << 1 << 0 << ""
            << "";
        QTest::newRow("empty show is online")
            << "<presence from='bob@x/Home'><show/></presence>" << 1 << 0 << ""
            << "";
        // A priority that is no number counts as 0, and the presence is still reported with its
        // status.
        QTest::newRow("non-numeric priority")
            << "<presence from='bob@x/Home'><priority>high</priority></presence>" << 1 << 0 << ""
            << "";
        // The type decides the status here, giving 0, while the parting text is still handed on.
        QTest::newRow("unavailable")
            << "<presence from='bob@x/Home' type='unavailable'><status>Bye</status></presence>" << 0 << 0
            << "Bye"
            << "";
        // Going offline is not undone by a show in the same stanza.
        QTest::newRow("unavailable with show")
            << "<presence from='bob@x/Home' type='unavailable'><show>away</show></presence>" << 0 << 0 << ""
            << "";
        // The title is passed on because the state is "playing". The next two rows take away one
        // half each, first the playing state and then the title, and both expect empty music.
        QTest::newRow("music playing")
            << "<presence from='bob@x/Home'><x "
               "xmlns='gabber:x:music:info'><title>Song</title><state>playing</state></x>"
               "</presence>"
            << 1 << 0 << ""
            << "Song";
        QTest::newRow("music paused")
            << "<presence from='bob@x/Home'><x "
               "xmlns='gabber:x:music:info'><title>Song</title><state>paused</state></x>"
               "</presence>"
            << 1 << 0 << ""
            << "";
        QTest::newRow("music without title")
            << "<presence from='bob@x/Home'><x "
               "xmlns='gabber:x:music:info'><state>playing</state></x></presence>"
            << 1 << 0 << ""
            << "";
    }
    void presence()
    {
        QFETCH(QString, stanza);
        QFETCH(int, status);
        QFETCH(int, priority);
        QFETCH(QString, statusText);
        QFETCH(QString, music);
        TaskTestRoot t;
        auto *listener = new CJTaskPushPresence(t.root());
        QSignalSpy presences(listener, &CJTaskPushPresence::presence);
        QSignalSpy subscriptions(listener, &CJTaskPushPresence::subscription);
        // Taken before the dispatch to bound the stamp from below. With no delay element in the
        // stanza the listener has to use the current time, and the check further down allows a
        // second of slack on both sides.
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(t.io().dispatch(t.parseStanza(stanza)));
        QCOMPARE(presences.size(), 1);
        // An ordinary presence and a subscription request go out through different signals, so one
        // stanza must not raise both.
        QCOMPARE(subscriptions.size(), 0);
        const auto info = presences.at(0).at(0).value<CJTaskPushPresence::Info>();
        QCOMPARE(info.jid.full(), QStringLiteral("bob@x/Home"));
        QCOMPARE(int(info.status), status);
        QCOMPARE(info.priority, priority);
        QCOMPARE(info.statusText, statusText);
        QCOMPARE(info.music, music);
        QVERIFY(info.stamp >= before.addSecs(-1) && info.stamp <= QDateTime::currentDateTime().addSecs(1));
        // Asked after a stanza has been handled: the listener must still count as persistent,
        // since it has to serve the presences that follow.
        QVERIFY(listener->isPersistent());
    }

    void presenceOthers_data()
    {
        QTest::addColumn<QString>("stanza");
        // The expected second argument of the signal: 0 subscribe, 1 subscribed, 2 unsubscribe, 3
        // unsubscribed. A value of -1 stands for no signal at all, and presenceOthers() then
        // expects an empty spy.
        QTest::addColumn<int>("subscription");
        QTest::newRow("subscribe")
            << "<presence from='bob@x' type='subscribe'><status>Add me</status></presence>" << 0;
        QTest::newRow("subscribed") << "<presence from='bob@x' type='subscribed'/>" << 1;
        QTest::newRow("unsubscribe") << "<presence from='bob@x' type='unsubscribe'/>" << 2;
        QTest::newRow("unsubscribed") << "<presence from='bob@x' type='unsubscribed'/>" << 3;
        // Swallowed means that dispatch() still returns true although neither signal fires: the
        // listener takes the stanza and reports nothing.
        QTest::newRow("error, swallowed") << "<presence from='bob@x' type='error'/>" << -1;
        QTest::newRow("probe, swallowed") << "<presence from='bob@x' type='probe'/>" << -1;
    }
    void presenceOthers()
    {
        QFETCH(QString, stanza);
        QFETCH(int, subscription);
        TaskTestRoot t;
        auto *listener = new CJTaskPushPresence(t.root());
        QSignalSpy presences(listener, &CJTaskPushPresence::presence);
        QSignalSpy subscriptions(listener, &CJTaskPushPresence::subscription);
        QVERIFY(t.io().dispatch(t.parseStanza(stanza)));
        QCOMPARE(presences.size(), 0);
        // The -1 rows expect zero emissions and the others exactly one. The reads below are
        // guarded by the same condition, since at(0) on an empty spy is out of range.
        QCOMPARE(subscriptions.size(), subscription >= 0 ? 1 : 0);
        if (subscription >= 0) {
            QCOMPARE(subscriptions.at(0).at(0).value<Jid>().full(), QStringLiteral("bob@x"));
            QCOMPARE(subscriptions.at(0).at(1).toInt(), subscription);
        }
        // The presence listener is the one task this test puts on the root, so a false result here
        // shows that it refuses a message and does not claim whatever arrives.
        QVERIFY(!t.io().dispatch(t.parseStanza("<message from='bob@x'><body>x</body></message>")));
    }

    // Delay stamps are UTC; the record holds the same instant in local time.
    void delayStamps()
    {
        TaskTestRoot t;
        auto *presences = new CJTaskPushPresence(t.root());
        auto *messages = new CJTaskPushMessage(t.root());
        QSignalSpy presenceSpy(presences, &CJTaskPushPresence::presence);
        QSignalSpy messageSpy(messages, &CJTaskPushMessage::message);
        // The instant the legacy stamp 20030124T10:00:00 must yield. That form names no offset, so
        // the listener has to supply UTC itself; taking the digits as local time would shift the
        // result by the zone's offset.
        const QDateTime utc(QDate(2003, 1, 24), QTime(10, 0, 0), QTimeZone::utc());
        QVERIFY(t.inject(
            "<presence from='bob@x/r'><x xmlns='jabber:x:delay' stamp='20030124T10:00:00'/></presence>"));
        QVERIFY(t.inject("<message from='bob@x/r' type='chat'><body>b</body>"
                         "<x xmlns='jabber:x:delay' stamp='20020101T00:00:00'/>"
                         "<x xmlns='jabber:x:delay' stamp='20030124T10:00:00'/></message>"));
        // This stamp lacks its seconds and cannot be read. The message is still reported, but as
        // not delayed and with the current time.
        QVERIFY(t.inject("<message from='bob@x/r' type='chat'><body>b</body>"
                         "<x xmlns='jabber:x:delay' stamp='20030124T10:00'/></message>"));
        QVERIFY(!presenceSpy.isEmpty());
        const auto info = presenceSpy.at(0).at(0).value<CJTaskPushPresence::Info>();
        // Local wall-clock time, the zone's real offset included.
        QCOMPARE(info.stamp.toUTC(), utc);
        // The numbers hold for a local zone 5 hours 30 minutes ahead of UTC: 10:00 UTC becomes
        // 15:30, and the offset is 5 * 3600 + 1800 = 19800 seconds. In another zone both checks
        // fail although the instant above is right.
        QCOMPARE(info.stamp.time(), QTime(15, 30));
        QCOMPARE(info.stamp.offsetFromUtc(), 5 * 3600 + 1800);
        // Both chat messages must have arrived before at(0) and at(1) are read. They are stored in
        // the order of injection, so index 0 is the one with two stamps and index 1 the one with
        // the unreadable stamp.
        QVERIFY(messageSpy.size() > 1);
        const auto delayed = messageSpy.at(0).at(0).value<CJabMessage>();
        QVERIFY(delayed.delayed);
        QCOMPARE(delayed.stamp.toUTC(), utc); // the later stamp wins
        const auto unreadable = messageSpy.at(1).at(0).value<CJabMessage>();
        QVERIFY(!unreadable.delayed);
        QVERIFY(qAbs(unreadable.stamp.secsTo(QDateTime::currentDateTime())) < 5);
    }

    // The current stamp form names its own offset; where a stanza carries
    // both forms the legacy one counts.
    void standardDelayStamps_data()
    {
        // The same child elements are put into a presence and into a message, so one row checks
        // both listeners.
        QTest::addColumn<QString>("children");
        QTest::addColumn<QDateTime>("utc"); // invalid: not delayed
        const QDateTime utc(QDate(2003, 1, 24), QTime(10, 0, 0), QTimeZone::utc());
        const QString legacy = "<x xmlns='jabber:x:delay' stamp='20030124T10:00:00'/>";
        QTest::newRow("utc") << "<delay xmlns='urn:xmpp:delay' stamp='2003-01-24T10:00:00Z'/>" << utc;
        // The expected instant has no milliseconds and QDateTime compares them, so the .123 has to
        // be dropped and not carried along.
        QTest::newRow("fraction") << "<delay xmlns='urn:xmpp:delay' stamp='2003-01-24T10:00:00.123Z'/>"
                                  << utc;
        // The offset is subtracted to reach UTC: 12:30 minus 2:30 is 10:00. In the next row the
        // offset is negative, so 05:00 plus 5:00 gives 10:00 again; a sign mix-up would give 15:00
        // here and 00:00 there.
        QTest::newRow("offset ahead")
            << "<delay xmlns='urn:xmpp:delay' stamp='2003-01-24T12:30:00+02:30'/>" << utc;
        QTest::newRow("offset behind")
            << "<delay xmlns='urn:xmpp:delay' stamp='2003-01-24T05:00:00-05:00'/>" << utc;
        // The standard element carries a date in 2001, so picking the wrong form shows at once.
        // This row and the next swap the two elements, which shows that the choice goes by form
        // and not by position.
        QTest::newRow("legacy first")
            << "<delay xmlns='urn:xmpp:delay' stamp='2001-01-01T00:00:00Z'/>" + legacy << utc;
        QTest::newRow("legacy after")
            << legacy + "<delay xmlns='urn:xmpp:delay' stamp='2001-01-01T00:00:00Z'/>" << utc;
        // The legacy form takes precedence only when it can be read. A stamp of just "2003" is
        // passed over and the standard element beside it counts.
        QTest::newRow("unreadable legacy, standard read")
            << "<x xmlns='jabber:x:delay' stamp='2003'/><delay xmlns='urn:xmpp:delay' "
               "stamp='2003-01-24T10:00:00Z'/>"
            << utc;
        // Unlike the legacy form, this one must name its offset. Without one the stamp is not
        // taken as UTC but ignored, and the message counts as not delayed.
        QTest::newRow("no offset") << "<delay xmlns='urn:xmpp:delay' stamp='2003-01-24T10:00:00'/>"
                                   << QDateTime();
        QTest::newRow("no date") << "<delay xmlns='urn:xmpp:delay' stamp='10:00:00Z'/>" << QDateTime();
        QTest::newRow("bad month") << "<delay xmlns='urn:xmpp:delay' stamp='2003-13-24T10:00:00Z'/>"
                                   << QDateTime();
        // The element name alone is not enough: the stamp is well formed, but its namespace is not
        // the one the listener reads.
        QTest::newRow("other namespace")
            << "<delay xmlns='urn:xmpp:other' stamp='2003-01-24T10:00:00Z'/>" << QDateTime();
    }
    void standardDelayStamps()
    {
        QFETCH(QString, children);
        QFETCH(QDateTime, utc);
        TaskTestRoot t;
        auto *presences = new CJTaskPushPresence(t.root());
        auto *messages = new CJTaskPushMessage(t.root());
        QSignalSpy presenceSpy(presences, &CJTaskPushPresence::presence);
        QSignalSpy messageSpy(messages, &CJTaskPushMessage::message);
        QVERIFY(t.inject("<presence from='bob@x/r'>" + children + "</presence>"));
        QVERIFY(t.inject("<message from='bob@x/r'><body>b</body>" + children + "</message>"));
        QVERIFY(!presenceSpy.isEmpty());
        const auto info = presenceSpy.at(0).at(0).value<CJTaskPushPresence::Info>();
        QVERIFY(!messageSpy.isEmpty());
        const auto m = messageSpy.at(0).at(0).value<CJabMessage>();
        // The flag has to follow whether a stamp could be read, so the invalid QDateTime of a row
        // serves as the expectation "not delayed".
        QCOMPARE(m.delayed, utc.isValid());
        if (utc.isValid()) {
            QCOMPARE(m.stamp.toUTC(), utc);
            QCOMPARE(m.stamp.offsetFromUtc(), 5 * 3600 + 1800); // shown in local time
            QCOMPARE(info.stamp.toUTC(), utc);
        } else {
            QVERIFY(qAbs(m.stamp.secsTo(QDateTime::currentDateTime())) < 5);
        }
    }

    void rosterPush_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("reply");
        // The second item has the subscription "remove". The listener is expected to hand it on
        // like any other item, leaving it to the receiver to delete the contact.
        const QString query = "<query xmlns='jabber:iq:roster'><item jid='a@x' subscription='both'/>"
                              "<item jid='b@x' subscription='remove'/></query>";
        // Without an id there is nothing an answer could refer to, so the push is taken but no
        // acknowledgement goes out. The next row differs in the id alone and gets a result
        // carrying it.
        QTest::newRow("without id") << "<iq type='set'>" + query + "</iq>" << true << "";
        QTest::newRow("with id, acknowledged")
            << "<iq type='set' id='push7'>" + query + "</iq>" << true << "<iq type='result' id='push7'/>";
        // Of the rows that name a sender, this is the one whose push is taken: the account's own
        // address without a resource. The server's bare domain, the same account with a resource
        // and other users are all refused, because whoever can push a roster can change the
        // contact list.
        QTest::newRow("from the own account") << "<iq type='set' id='p' from='tester@home.example'>" + query
                + "</iq>" << true << "<iq type='result' id='p'/>";
        QTest::newRow("from the own server")
            << "<iq type='set' id='p' from='home.example'>" + query + "</iq>" << false << "";
        QTest::newRow("from another client of the own account")
            << "<iq type='set' id='p' from='tester@home.example/other'>" + query + "</iq>" << false << "";
        QTest::newRow("from a stranger")
            << "<iq type='set' id='p' from='mallory@evil.example'>" + query + "</iq>" << false << "";
        QTest::newRow("from another user of the server")
            << "<iq type='set' from='bob@home.example/r'>" + query + "</iq>" << false << "";
        QTest::newRow("a result, not a push") << "<iq type='result' id='p'>" + query + "</iq>" << false << "";
        QTest::newRow("other namespace")
            << "<iq type='set'><query xmlns='jabber:iq:private'/></iq>" << false << "";
        // A push with no items is still a push: the signal fires once, with an empty list.
        QTest::newRow("empty push") << "<iq type='set'><query xmlns='jabber:iq:roster'/></iq>" << true << "";
    }
    void rosterPush()
    {
        QFETCH(QString, stanza);
        QFETCH(bool, taken);
        QFETCH(QString, reply);
        TaskTestRoot t;
        auto *listener = new CJTaskPushRoster(t.root());
        int pushes = 0;
        QStringList jids;
        // The list comes as a reference, so the handler reads it while dispatch() is still running
        // and keeps just strings. Everything is on one thread, so the counters are up to date as
        // soon as dispatch() returns.
        connect(listener, &CJTaskPushRoster::roster, this, [&](CJabRoster &items) {
            ++pushes;
            for (const auto &e : items) {
                // Inside a lambda a failed QVERIFY returns from the lambda and not from the test.
                // The failure is still recorded, but the checks after the dispatch go on.
                QVERIFY(e->fromPush);
                jids << e->jid + ":" + e->subscription;
            }
        });
        QCOMPARE(t.io().dispatch(t.parseStanza(stanza)), taken);
        QCOMPARE(pushes, taken ? 1 : 0);
        // The test for "item" leaves out the empty push, which is taken but yields no addresses.
        // The others must deliver both items in the order of the stanza, the removal included.
        if (taken && stanza.contains("item"))
            QCOMPARE(jids, (QStringList { "a@x:both", "b@x:remove" }));
        if (reply.isEmpty())
            t.expectNoPacket();
        else
            t.expect(reply);
    }

    void message_data()
    {
        QTest::addColumn<QString>("stanza");
        // The type numbers used in this table are 0 normal, 1 chat, 2 error, 3 headline, 4
        // groupchat, 6 avatar and 7 event.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("nickColor");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("urlDesc");
        QTest::newRow("chat")
            << "<message from='bob@x/r' type='chat' to='me@x' id='9'><body>Hi</body></message>" << 1
            << "bob@x/r"
            << "Hi"
            << "" << 0 << ""
            << "";
        // A missing type and, in the next row, an unknown one both fall back to 0, so such a
        // message is shown and not lost.
        QTest::newRow("no type is normal")
            << "<message from='bob@x'><body>Hi</body></message>" << 0 << "bob@x"
            << "Hi"
            << "" << 0 << ""
            << "";
        QTest::newRow("unknown type is normal")
            << "<message from='bob@x' type='weird'><body>Hi</body></message>" << 0 << "bob@x"
            << "Hi"
            << "" << 0 << ""
            << "";
        QTest::newRow("headline")
            << "<message from='news@x' type='headline'><subject>S</subject><body>B</body></message>" << 3
            << "news@x"
            << "B"
            << "S" << 0 << ""
            << "";
        QTest::newRow("groupchat") << "<message from='room@x/n' type='groupchat'><body>B</body></message>"
                                   << 4 << "room@x/n"
                                   << "B"
                                   << "" << 0 << ""
                                   << "";
        // The body element is empty, yet the message is reported: for this type the notice itself
        // is what matters, not the text.
        QTest::newRow("avatar") << "<message from='bob@x' type='avatar'><body/></message>" << 6 << "bob@x"
                                << ""
                                << "" << 0 << ""
                                << "";
        // The url child is handed on as the text it holds. Here it is "2", which is no address, so
        // receivers must look at the type before they treat the field as a link.
        QTest::newRow("event")
            << "<message from='bob@x' type='event'><subject>chatstatus</subject><body>t</body>"
               "<x xmlns='jabber:x:oob'><url>2</url></x></message>"
            << 7 << "bob@x"
            << "t"
            << "chatstatus" << 0 << "2"
            << "";
        QTest::newRow("nick colour and link")
            << "<message from='bob@x' type='chat'><body>B</body><nikcolor>255</nikcolor>"
               "<x xmlns='jabber:x:oob'><url>http://a.example/</url><desc>D</desc></x></message>"
            << 1 << "bob@x"
            << "B"
            << "" << 255 << "http://a.example/"
            << "D";
        // Digits are read up to the first other character, so "12px" gives 12. With no leading
        // digit, as in "red", the colour is 0.
        QTest::newRow("nick colour with letters")
            << "<message from='bob@x'><body>B</body><nikcolor>12px</nikcolor></message>" << 0 << "bob@x"
            << "B"
            << "" << 12 << ""
            << "";
        QTest::newRow("nick colour letters only")
            << "<message from='bob@x'><body>B</body><nikcolor>red</nikcolor></message>" << 0 << "bob@x"
            << "B"
            << "" << 0 << ""
            << "";
        // Twenty digits do not fit an int. The value is held at 2147483647, the largest 32-bit
        // int, and must not wrap round to an arbitrary or negative colour.
        QTest::newRow("nick colour too long")
            << "<message from='bob@x'><body>B</body><nikcolor>99999999999999999999</nikcolor></message>" << 0
            << "bob@x"
            << "B"
            << "" << 2147483647 << ""
            << "";
        // For an error the body is put together from the error text, a line of six dashes and the
        // original body. The separator stays even when both sides are empty, as the next row
        // shows, so the shape of the text does not vary.
        QTest::newRow("error with text")
            << "<message from='bob@x' type='error'><body>B</body><error code='404'>E</error>"
               "</message>"
            << 2 << "bob@x"
            << "E\n------\nB"
            << "" << 0 << ""
            << "";
        QTest::newRow("error, nothing") << "<message from='bob@x' type='error'/>" << 2 << "bob@x"
                                        << "\n------\n"
                                        << "" << 0 << ""
                                        << "";
        // With no text in the error element the code is turned into words: 401 gives "Not
        // Authorized" and 409 below gives "Conflict". A code without a known wording, such as 499,
        // leaves the part above the dashes empty.
        QTest::newRow("error, code only")
            << "<message from='bob@x' type='error'><body>B</body><error code='401'/></message>" << 2
            << "bob@x"
            << "Not Authorized\n------\nB"
            << "" << 0 << ""
            << "";
        QTest::newRow("error, code 409")
            << "<message from='bob@x' type='error'><error code='409'/></message>" << 2 << "bob@x"
            << "Conflict\n------\n"
            << "" << 0 << ""
            << "";
        QTest::newRow("error, unknown code")
            << "<message from='bob@x' type='error'><error code='499'/></message>" << 2 << "bob@x"
            << "\n------\n"
            << "" << 0 << ""
            << "";
        // Both a code and a named condition are present, and the wording of the condition wins
        // over that of the code.
        QTest::newRow("error, condition before code")
            << "<message from='bob@x' type='error'><error code='503'><service-unavailable "
               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></message>"
            << 2 << "bob@x"
            << "The service is not available.\n------\n"
            << "" << 0 << ""
            << "";
        // With no plain body the text is drawn from the formatted one. The end of the first
        // paragraph and the br each become a line break, giving three lines, and no break is left
        // at the end.
        QTest::newRow("xhtml only")
            << "<message from='bob@x' type='chat'><html xmlns='http://jabber.org/protocol/xhtml-im'>"
               "<body xmlns='http://www.w3.org/1999/xhtml'><p><b>Hello</b></p><p>two<br/>lines</p>"
               "</body></html></message>"
            << 1 << "bob@x"
            << "Hello\ntwo\nlines"
            << "" << 0 << ""
            << "";
        QTest::newRow("body beside xhtml")
            << "<message from='bob@x'><body>plain</body><html xmlns='http://jabber.org/protocol/xhtml-im'>"
               "<body xmlns='http://www.w3.org/1999/xhtml'>rich</body></html></message>"
            << 0 << "bob@x"
            << "plain"
            << "" << 0 << ""
            << "";
        // A link is enough for a message to be reported, even with no body or subject. The
        // description goes into a field of its own and is not copied into the body.
        QTest::newRow("link only")
            << "<message from='bob@x'><x xmlns='jabber:x:oob'><url>http://a.example/f</url>"
               "<desc>D</desc></x></message>"
            << 0 << "bob@x"
            << ""
            << "" << 0 << "http://a.example/f"
            << "D";
        QTest::newRow("subject only")
            << "<message from='bob@x' type='chat'><subject>Lunch?</subject></message>" << 1 << "bob@x"
            << ""
            << "Lunch?" << 0 << ""
            << "";
        // The unmarked elements win although a German subject and body come before them, so
        // position does not decide. When every body is marked, as in the next row, the first one
        // is used; bodyInStreamLanguage() covers the case where the stream has a language of its
        // own.
        QTest::newRow("languages: the one without")
            << "<message from='bob@x'><subject xml:lang='de'>Betreff</subject><subject>Topic</subject>"
               "<body xml:lang='de'>Hallo</body><body>Hello</body><body xml:lang='fr'>Salut</body></message>"
            << 0 << "bob@x"
            << "Hello"
            << "Topic" << 0 << ""
            << "";
        QTest::newRow("languages: none without, the first")
            << "<message from='bob@x'><body xml:lang='de'>Hallo</body><body "
               "xml:lang='fr'>Salut</body></message>"
            << 0 << "bob@x"
            << "Hallo"
            << "" << 0 << ""
            << "";
        // A message from the bare home domain gets a readable sender name in place of the address.
        // The next row has a user at the same domain, whose address must stay as it is, so the
        // comparison cannot go by domain alone.
        QTest::newRow("from the service")
            << "<message from='home.example'><body>Maintenance</body></message>" << 0 << "System Message"
            << "Maintenance"
            << "" << 0 << ""
            << "";
        QTest::newRow("from a service user")
            << "<message from='bob@home.example'><body>B</body></message>" << 0 << "bob@home.example"
            << "B"
            << "" << 0 << ""
            << "";
    }
    void message()
    {
        QFETCH(QString, stanza);
        QFETCH(int, type);
        QFETCH(QString, from);
        QFETCH(QString, body);
        QFETCH(QString, subject);
        QFETCH(int, nickColor);
        QFETCH(QString, url);
        QFETCH(QString, urlDesc);
        TaskTestRoot t;
        auto *listener = new CJTaskPushMessage(t.root());
        QSignalSpy spy(listener, &CJTaskPushMessage::message);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(t.io().dispatch(t.parseStanza(stanza)));
        QCOMPARE(spy.size(), 1);
        const auto m = spy.at(0).at(0).value<CJabMessage>();
        QCOMPARE(m.type, type);
        QCOMPARE(m.from.full(), from);
        // The recipient is left empty even where the stanza names one: the first row has to='me@x'
        // and still expects nothing here.
        QVERIFY(m.to.full().isEmpty());
        QCOMPARE(m.body, body);
        QCOMPARE(m.subject, subject);
        QCOMPARE(m.nickColor, nickColor);
        QCOMPARE(m.url, url);
        QCOMPARE(m.urlDesc, urlDesc);
        // No row of this table carries a delay element, so each message must be undelayed and
        // stamped with the time of its arrival.
        QVERIFY(!m.delayed);
        QVERIFY(m.stamp >= before);
    }

    // This client's formatted text travels beside the plain body; only the
    // element in its own namespace is read.
    void formattedTextBesideTheBody_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<QString>("markup");
        // Two layers of escaping are at work. Parsing the stanza turns &lt;font into <font and
        // &amp;lt; into &lt;, so the markup arrives as HTML in which the user's own "<" is still
        // escaped. Unescaping it once more would turn that text into a tag.
        QTest::newRow("formatted") << "<message from='bob@x' type='chat'><body>a &lt; b</body>"
                                      "<markup xmlns='tlm:markup'>&lt;font color=\"#000000\"&gt;a &amp;lt; "
                                      "b&lt;/font&gt;</markup></message>"
                                   << "<font color=\"#000000\">a &lt; b</font>";
        QTest::newRow("plain") << "<message from='bob@x' type='chat'><body>a &lt; b</body></message>"
                               << "";
        QTest::newRow("other namespace") << "<message from='bob@x' type='chat'><body>x</body><markup "
                                            "xmlns='urn:other'>y</markup></message>"
                                         << "";
    }
    void formattedTextBesideTheBody()
    {
        QFETCH(QString, stanza);
        QFETCH(QString, markup);
        const std::optional<CJabMessage> m = reported(stanza);
        QVERIFY(m);
        QCOMPARE(m->markup, markup);
        // The formatting must not spill into the plain body, whether the markup element was read
        // or skipped.
        QVERIFY(!m->body.contains(QLatin1String("font")));
    }

    // What has nothing to show and no notice to give is left to other tasks;
    // a room's own subject goes to the room.
    void messageNotTaken()
    {
        TaskTestRoot t;
        auto *listener = new CJTaskPushMessage(t.root());
        QSignalSpy spy(listener, &CJTaskPushMessage::message);
        QVERIFY(!t.io().dispatch(
            t.parseStanza("<message from='bob@x'><received xmlns='urn:xmpp:receipts' id='1'/></message>")));
        // A subject alone is refused here because of the groupchat type; the "subject only" row of
        // message_data() has the same content as a chat message and is taken.
        QVERIFY(!t.io().dispatch(
            t.parseStanza("<message from='room@conf' type='groupchat'><subject>Topic</subject></message>")));
        QVERIFY(!t.io().dispatch(t.parseStanza("<presence from='bob@x'/>")));
        QCOMPARE(spy.size(), 0);
    }

    // Chat states and standard room invitations, as other clients and room
    // services send them.
    void standardNoticesAndInvitations_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("inviter");
        QTest::addColumn<QString>("reason");
        // The text starts with a space and closes the tag itself, so "<composing" + states makes a
        // complete element and the rows differ in the element name alone.
        const QString states = QStringLiteral(" xmlns='http://jabber.org/protocol/chatstates'/>");
        using S = CJabMessage::ChatState;
        // There is no body, but the chat state is a notice worth reporting, so the message is
        // taken. A receiver therefore has to expect an empty body and must not open an empty line
        // of conversation for it.
        QTest::newRow("composing, no body")
            << "<message from='bob@x/r' type='chat'><composing" + states + "</message>" << int(S::Composing)
            << ""
            << ""
            << ""
            << "";
        QTest::newRow("paused") << "<message from='bob@x/r' type='chat'><paused" + states + "</message>"
                                << int(S::Paused) << ""
                                << ""
                                << ""
                                << "";
        QTest::newRow("gone") << "<message from='bob@x/r' type='chat'><gone" + states + "</message>"
                              << int(S::Gone) << ""
                              << ""
                              << ""
                              << "";
        QTest::newRow("active with the line")
            << "<message from='bob@x/r' type='chat'><body>hi</body><active" + states + "</message>"
            << int(S::Active) << "hi"
            << ""
            << ""
            << "";
        QTest::newRow("the old event form is no chat state")
            << "<message from='bob@x/r' type='chat'><body>hi</body><x xmlns='jabber:x:event'><composing/>"
               "</x></message>"
            << int(S::None) << "hi"
            << ""
            << ""
            << "";
        // The room sends this form itself: its address is the sender of the message, and the
        // person inviting is named in the invite element. The body is kept as well, so the text
        // for older clients is still there.
        QTest::newRow("mediated invitation")
            << "<message from='room@conf.x' to='me@x'><x xmlns='http://jabber.org/protocol/muc#user'>"
               "<invite from='bob@x/r'><reason>Come in</reason></invite></x>"
               "<body>bob@x/r invited you to the room room@conf.x</body></message>"
            << int(S::None) << "bob@x/r invited you to the room room@conf.x"
            << "room@conf.x"
            << "bob@x/r"
            << "Come in";
        // Here the roles are turned round: the sender is the person inviting, and the room and the
        // reason come from attributes. Both forms must fill the same three fields.
        QTest::newRow("direct invitation, no body")
            << "<message from='bob@x/r' to='me@x'><x xmlns='jabber:x:conference' jid='room@conf.x' "
               "reason='Talk'/></message>"
            << int(S::None) << ""
            << "room@conf.x"
            << "bob@x/r"
            << "Talk";
        // The namespace is that of a mediated invitation, but there is no invite child. The room
        // must stay empty, or each change of a room's settings would look like an invitation.
        QTest::newRow("a room's other notice is none")
            << "<message from='room@conf.x'><x xmlns='http://jabber.org/protocol/muc#user'><status "
               "code='104'/></x><body>changed</body></message>"
            << int(S::None) << "changed"
            << ""
            << ""
            << "";
    }
    void standardNoticesAndInvitations()
    {
        QFETCH(QString, stanza);
        QFETCH(int, state);
        QFETCH(QString, body);
        QFETCH(QString, room);
        QFETCH(QString, inviter);
        QFETCH(QString, reason);
        const std::optional<CJabMessage> m = reported(stanza);
        QVERIFY(m);
        QCOMPARE(int(m->chatState), state);
        QCOMPARE(m->body, body);
        QCOMPARE(m->inviteRoom, room);
        QCOMPARE(m->inviter, inviter);
        QCOMPARE(m->inviteReason, reason);
    }

    void fileOfferAndInvite()
    {
        TaskTestRoot t;
        auto *listener = new CJTaskPushMessage(t.root());
        QSignalSpy messages(listener, &CJTaskPushMessage::message);
        QList<SendFileQuery> offers;
        // The offer comes as a pointer and the receiver deletes it after copying what it needs. A
        // second slot doing the same would delete it twice.
        connect(listener, &CJTaskPushMessage::file, this, [&](SendFileQuery *q) {
            offers.append(*q);
            delete q;
        });
        QStringList invites;
        connect(listener, &CJTaskPushMessage::invite, this,
            [&](QString &from, QString &text) { invites << from + "|" + text; });

        QVERIFY(
            t.inject("<message from='bob@x/r' type='file'><url>http://h/k/f.txt</url><file>C:\\f.txt</file>"
                     "<desc>The <b>file</b></desc></message>"));
        QCOMPARE(offers.size(), 1);
        QCOMPARE(offers.at(0).url, QStringLiteral("http://h/k/f.txt"));
        QCOMPARE(
            offers.at(0).description, QStringLiteral("Thefile")); // whole text, pieces trimmed by the stream
        QCOMPARE(offers.at(0).from, QStringLiteral("bob@x/r"));
        // The stanza does name a file, C:\f.txt on the sender's disk, but that path is not taken
        // over into the query.
        QVERIFY(offers.at(0).file.isEmpty());

        QVERIFY(
            t.inject("<message from='room@conf' type='invite'><subject>Join <i>us</i></subject></message>"));
        // An invite without a subject is dropped: the list below holds just the first invitation,
        // and neither of the two shows up as an ordinary message.
        QVERIFY(t.inject("<message from='room@conf' type='invite'><body>no subject</body></message>"));
        // The nested tag splits the subject into "Join" and "us". Each piece is trimmed before
        // they are joined, so the space between them is gone.
        QCOMPARE(invites, QStringList { "room@conf|Joinus" });
        QCOMPARE(messages.size(), 0);
    }

    void bodyInStreamLanguage()
    {
        TaskTestRoot t;
        // Set before the message is injected, since the choice among the bodies is made while the
        // stanza is handled.
        t.io().setStreamLanguage(QStringLiteral("de"));
        auto *listener = new CJTaskPushMessage(t.root());
        QSignalSpy spy(listener, &CJTaskPushMessage::message);
        // The second body wins over the first because its language is that of the stream. The
        // stanza says DE and the stream de, so the comparison must ignore case.
        QVERIFY(
            t.inject("<message from='bob@x'><body xml:lang='fr'>Salut</body><body xml:lang='DE'>Hallo</body>"
                     "</message>"));
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.at(0).at(0).value<CJabMessage>().body, QStringLiteral("Hallo"));
    }

    // An offer is told by its own url child whatever type a server left on
    // it; its body and link are for other clients and do not show as a
    // message here.
    void fileOfferWhateverType_data()
    {
        // The column holds the whole attribute, not just its value, so an empty string leaves the
        // type out altogether.
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("offer");
        QTest::newRow("file") << "type='file'" << true;
        QTest::newRow("type stripped") << "" << true;
        QTest::newRow("normal") << "type='normal'" << true;
        QTest::newRow("chat") << "type='chat'" << true;
        QTest::newRow("bounced as error") << "type='error'" << false;
    }
    void fileOfferWhateverType()
    {
        QFETCH(QString, type);
        QFETCH(bool, offer);
        TaskTestRoot t;
        // The offer is built by the sending task itself and then fed to the listener, so the test
        // fails if the two sides stop agreeing on the form of the stanza.
        SendFileQuery sent;
        sent.to = QStringLiteral("bob@x/r");
        sent.url = QStringLiteral("http://127.0.0.1:8080/k/report.pdf");
        sent.file = QStringLiteral("report.pdf");
        sent.description = QStringLiteral("The report");
        (new CJTaskSendFile(t.root(), sent))->go();
        QVERIFY(!t.sent().isEmpty());
        // QDom elements share their data when copied, so the deep clone keeps the changes below
        // away from the stanza held in t.sent(). Recipient and type are removed and a sender is
        // added, as if a server had passed the offer on.
        QDomElement stanza = t.sent().last().cloneNode(true).toElement();
        stanza.removeAttribute(QStringLiteral("to"));
        stanza.removeAttribute(QStringLiteral("type"));
        stanza.setAttribute(QStringLiteral("from"), QStringLiteral("ann@x/r"));
        QString text;
        QTextStream stream(&text);
        // An indent of -1 writes the XML with no added whitespace, so the texts inside the stanza
        // stay as they were. The flush that follows makes sure all of it is in the string before
        // that is edited.
        stanza.save(stream, -1);
        stream.flush();
        // The from attribute set above guarantees a space after the tag name, so the pattern is
        // found. The type is filled into the replacement and not into the whole stanza, so a
        // percent sign elsewhere in the text cannot be mistaken for a placeholder.
        text.replace(QStringLiteral("<message "), QStringLiteral("<message %1 ").arg(type));

        auto *listener = new CJTaskPushMessage(t.root());
        QSignalSpy messages(listener, &CJTaskPushMessage::message);
        QList<SendFileQuery> offers;
        connect(listener, &CJTaskPushMessage::file, this, [&](SendFileQuery *q) {
            offers.append(*q);
            delete q;
        });
        QVERIFY(t.inject(text));
        // A bounced offer is the sender's own coming back, so it must not be offered for download.
        // It still shows as a message, like the others.
        QCOMPARE(offers.size(), offer ? 1 : 0);
        // The text beside an offer stays a message of the conversation.
        QCOMPARE(messages.size(), 1);
        if (offer) {
            QVERIFY(messages.at(0).at(0).value<CJabMessage>().body.startsWith(
                QLatin1String("File offer: report.pdf\n")));
            QCOMPARE(offers.at(0).url, sent.url);
            QCOMPARE(offers.at(0).description, sent.description);
            QCOMPARE(offers.at(0).from, QStringLiteral("ann@x/r"));
        }
    }

    void versionReply()
    {
        TaskTestRoot t;
        // This task reports through no signal; what it does is seen in the packets it sends.
        new CJTaskServInfo(t.root());
        QVERIFY(t.inject("<iq type='get' id='v1' from='peer@x/r'><query xmlns='jabber:iq:version'/></iq>"));
        // Both values go into one arg() call, so a percent sign in the first is not replaced by
        // the second. The system's name is escaped because it lands in XML text.
        t.expect(QStringLiteral("<iq type='result' to='peer@x/r' id='v1'><query xmlns='jabber:iq:version'>"
                                "<name>%1</name><os>%2</os></query></iq>")
                     .arg(CAppConfig::shortProductName(), osName().toHtmlEscaped()));
        QVERIFY(t.inject("<iq type='get' id='v2'><query xmlns='jabber:iq:version'/></iq>"));
        // A question without a sender came from the server, so the reply must carry no recipient
        // attribute. The leading space in the searched text keeps it from matching inside another
        // word.
        QVERIFY(!t.takeSent().contains(" to="));
    }

    void timeReply()
    {
        const QDateTime now(QDate(2003, 12, 24), QTime(17, 5, 9), QTimeZone::utc());
        // The lambda holds its own copy of the time, so it stays valid even if a failed check
        // leaves the source set after this function has returned.
        Clock::setUtcSource([now] { return now; });
        TaskTestRoot t;
        new CJTaskServInfo(t.root());
        QVERIFY(t.inject("<iq type='get' id='t1' from='peer@x/r'><query xmlns='jabber:iq:time'/></iq>"));
        // The display part has to be local time although the clock source gives UTC. The expected
        // text is made by the same conversion, so this check does not depend on the zone of the
        // machine.
        const QString local = now.toLocalTime().toString(Qt::TextDate);
        t.expect(
            QStringLiteral("<iq type='result' to='peer@x/r' id='t1'><query xmlns='jabber:iq:time'>"
                           "<utc>20031224T17:05:09</utc><tz>%1</tz><display>%2 %1</display></query></iq>")
                .arg(timeZoneName().toHtmlEscaped(), local));
        // Without this the tests that follow would get the fixed time of 2003 from the clock.
        Clock::setUtcSource({});
    }

    void pingAndDisco()
    {
        TaskTestRoot t;
        new CJTaskServInfo(t.root());
        QVERIFY(t.inject("<iq type='get' id='p1' from='home.example'><ping xmlns='urn:xmpp:ping'/></iq>"));
        // The pong is an empty result: the same id, the asker as recipient and no child element.
        t.expect("<iq type='result' to='home.example' id='p1'/>");
        QVERIFY(t.inject("<iq type='get' id='d1' from='peer@x/r'>"
                         "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>"));
        // The list has to match what the client really handles: version, time and ping are
        // answered by this same task, and jabber:x:oob is the link form that CJTaskPushMessage
        // reads. A newly supported query belongs in this expectation too.
        t.expect(QStringLiteral("<iq type='result' to='peer@x/r' id='d1'>"
                                "<query xmlns='http://jabber.org/protocol/disco#info'>"
                                "<identity category='client' type='pc' name='%1'/>"
                                "<feature var='http://jabber.org/protocol/disco#info'/>"
                                "<feature var='jabber:iq:time'/><feature var='jabber:iq:version'/>"
                                "<feature var='jabber:x:oob'/><feature var='urn:xmpp:ping'/>"
                                "</query></iq>")
                     .arg(CAppConfig::shortProductName()));
    }

    // What no task takes: a question gets service-unavailable back to its
    // sender with its id; an answer nobody waits for and anything else is
    // dropped without a word.
    void unhandledIq_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<QString>("reply");
        const QString error = "<error type='cancel' code='503'>"
                              "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>";
        QTest::newRow("get") << "<iq type='get' id='q1' from='peer@x/r'><query xmlns='jabber:iq:last'/></iq>"
                             << "<iq type='error' to='peer@x/r' id='q1'>" + error + "</iq>";
        // With no sender in the question the error goes out without a recipient, which addresses
        // the server.
        QTest::newRow("set from the server")
            << "<iq type='set' id='q2'><query xmlns='jabber:iq:private'/></iq>"
            << "<iq type='error' id='q2'>" + error + "</iq>";
        // The plain disco question is answered in pingAndDisco(). Naming a node asks about
        // something this client does not have, so the task leaves it alone and the error goes
        // back.
        QTest::newRow("disco of a node")
            << "<iq type='get' id='q3' from='peer@x/r'>"
               "<query xmlns='http://jabber.org/protocol/disco#info' node='n'/></iq>"
            << "<iq type='error' to='peer@x/r' id='q3'>" + error + "</iq>";
        // The roster listener refuses this push because of its sender, and the refusal then shows
        // as an error reply. The contact list stays untouched and the sender gets no
        // acknowledgement.
        QTest::newRow("stranger's roster push")
            << "<iq type='set' id='q4' from='evil@y'><query xmlns='jabber:iq:roster'>"
               "<item jid='a@x'/></query></iq>"
            << "<iq type='error' to='evil@y' id='q4'>" + error + "</iq>";
        QTest::newRow("result") << "<iq type='result' id='q5' from='peer@x/r'/>"
                                << "";
        // An error must not be answered with an error, or two clients could go on sending them to
        // each other without end.
        QTest::newRow("error") << "<iq type='error' id='q6' from='peer@x/r'>" + error + "</iq>"
                               << "";
        QTest::newRow("no type") << "<iq id='q7' from='peer@x/r'/>"
                                 << "";
        QTest::newRow("message") << "<message from='peer@x/r'><subject>s</subject></message>"
                                 << "";
    }
    void unhandledIq()
    {
        QFETCH(QString, stanza);
        QFETCH(QString, reply);
        TaskTestRoot t;
        new CJTaskServInfo(t.root());
        // The roster and message listeners are present as well, so a row shows that they leave the
        // stanza alone and not merely that nobody was there to take it.
        new CJTaskPushRoster(t.root());
        new CJTaskPushMessage(t.root());
        QVERIFY(t.inject(stanza));
        if (reply.isEmpty())
            t.expectNoPacket();
        else
            t.expect(reply);
    }

    void serverInfoLeavesOthers_data()
    {
        QTest::addColumn<QString>("stanza");
        // Each row misses one condition for an answer: the type is not get, the namespace is not
        // handled, or there is no query element at all.
        QTest::newRow("version set") << "<iq type='set' id='1'><query xmlns='jabber:iq:version'/></iq>";
        QTest::newRow("time result") << "<iq type='result' id='1'><query xmlns='jabber:iq:time'/></iq>";
        QTest::newRow("other namespace") << "<iq type='get' id='1'><query xmlns='jabber:iq:last'/></iq>";
        QTest::newRow("no query") << "<iq type='get' id='1'/>";
    }
    void serverInfoLeavesOthers()
    {
        QFETCH(QString, stanza);
        TaskTestRoot t;
        new CJTaskServInfo(t.root());
        // dispatch() is used because it offers the stanza to the tasks and adds no error reply of
        // its own. The same jabber:iq:last question sent through inject() does get
        // service-unavailable in unhandledIq(), which would make the check for no packet fail.
        QVERIFY(!t.io().dispatch(t.parseStanza(stanza)));
        t.expectNoPacket();
    }
};

// This main runs the tests with a QCoreApplication, so no display is needed. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestListeners)
#include "tst_cprotocol_listeners.moc"
