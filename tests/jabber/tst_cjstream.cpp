/*
 * Exercises the XML layer of a Jabber client in two stages. First, bytes are pushed straight into
 * CJXmlHandler, cut at various sizes, because a socket may split input anywhere and the result
 * must not depend on it. Then a CJStream runs against a scripted FakeJabberServer on a local
 * socket, with StreamLog keeping its signals in one list that tests compare. A test writes the
 * server script and the security setting before it connects; the QTRY macros or a signal spy then
 * run the event loop until the expected events are in. Numbers such as error(3) are the codes of
 * CJStream::error.
 */
#include <QtTest>

#include <QDomDocument>

#include "Common/CAppConfig.h"
#include "jabber/CJStream.h"
#include "jabber/CJXmlHandler.h"
#include "jabber/StanzaHelpers.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/FakeSocksProxy.h"
#include "tests/fakes/StartTlsScript.h"
#include "tests/fakes/XmlCompare.h"
#include "tests/jabber/PlainServer.h"

namespace
{

// The XML declaration at the start is 21 bytes long, and tests that want another declaration, or
// none, cut it off with mid(21). A change to it has to be carried over to those calls. The id s1
// comes back in the handshake lists as "ok:s1".
const QByteArray ServerHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.net'>";

// What the parser made of an input fed in chunks of a given size (0: whole).
// The roster entries as "jid|name|subscription|ask|[group][group]" joined by
// ";", so that a row can spell them out.
QString describeRoster(const CJabRoster &roster)
{
    // An entry with nothing but an address reads "a@b|||0|", and an empty roster gives an empty
    // string. The brackets keep an empty group visible as "[]", which a plain join would lose.
    QStringList entries;
    for (const auto &entry : roster) {
        QString groups;
        for (const QString &group : entry->groups)
            groups += QLatin1Char('[') + group + QLatin1Char(']');
        entries << QStringList { entry->jid, entry->name, entry->subscription,
            QString::number(entry->askPending), groups }
                       .join(QLatin1Char('|'));
    }
    return entries.join(QLatin1Char(';'));
}

// stanzas and rosterItems run in parallel: both get one entry per packetReady, so index i in one
// belongs to index i in the other. A stanza without roster items adds an empty string.
struct Parsed {
    QList<QDomElement> stanzas;
    QStringList rosterItems; // described, one per stanza
    QStringList handshakes; // "ok:<id>" or "bad"
    // The verdict of the last feed alone. It stays true for an empty input, for which feed is not
    // called.
    bool ok = true;
};

// Feeds a fresh handler with the input and collects what it signals. The slots run directly inside
// feed, so all results are in place when the loop ends and no event loop is needed.
Parsed parse(const QByteArray &input, int chunkSize)
{
    Parsed parsed;
    QDomDocument document;
    CJXmlHandler handler(document);
    QObject::connect(&handler, &CJXmlHandler::packetReady, [&](const QDomElement &stanza) {
        parsed.stanzas.append(stanza);
        // The items are taken inside the slot, while the handler still stands at the stanza they
        // came with; taken later they could no longer be matched to it.
        parsed.rosterItems.append(describeRoster(handler.takeRosterItems()));
    });
    QObject::connect(&handler, &CJXmlHandler::handshake, [&](bool ok, const QString &id) {
        parsed.handshakes.append(ok ? QStringLiteral("ok:") + id : QStringLiteral("bad"));
    });
    // A chunk size of 0 makes one piece of the whole input. With a size of 7, an input of 20 bytes
    // goes in as 7, 7 and 6 bytes, since mid() stops at the end.
    const qsizetype step = chunkSize > 0 ? chunkSize : qMax<qsizetype>(1, input.size());
    for (qsizetype at = 0; at < input.size(); at += step)
        parsed.ok = handler.feed(input.mid(at, step));
    return parsed;
}

// nested(2) gives "<e><e></e></e>". The elements a row puts around it count towards the depth too:
// nested(63) inside an iq makes 64 levels.
QByteArray nested(int depth)
{
    QByteArray open;
    QByteArray close;
    for (int i = 0; i < depth; ++i) {
        open += "<e>";
        close += "</e>";
    }
    return open + close;
}

// Everything a stream emitted, in order.
struct StreamLog {
    // The lambdas hold the address of this object, so it must not be copied or moved once built.
    // Tests create it before connecting, so that the first "connected" is not missed.
    explicit StreamLog(CJStream &stream)
    {
        QObject::connect(&stream, &CJStream::connected, [this] { events << "connected"; });
        QObject::connect(
            &stream, &CJStream::error, [this](int code) { events << QStringLiteral("error(%1)").arg(code); });
        // Slots run in the order they were connected. A test that connects its own receiver after
        // building the log finds the stanza already recorded and its roster items already taken.
        QObject::connect(&stream, &CJStream::receivePacket, [this, &stream](const QDomElement &stanza) {
            events << QStringLiteral("stanza");
            stanzas.append(stanza);
            rosterItems.append(describeRoster(stream.takeRosterItems()));
        });
    }
    int count(const QString &event) const { return int(events.count(event)); }

    QStringList events;
    QList<QDomElement> stanzas;
    QStringList rosterItems;
};

// A receiver's work on a stanza: the thread busy for that long.
void spendBusy(int ms)
{
    // Blocks without returning to the event loop, so that no socket data is read and no timer runs
    // meanwhile, which a waiting helper such as QTest::qWait would allow. With 0 it returns at
    // once.
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < ms) { }
}

QString testCertificatePath(const QString &name)
{
    // TLM_TEST_CERTS has to be a string literal set by the build, because it is joined to the
    // slash at compile time.
    return QStringLiteral(TLM_TEST_CERTS "/") + name + QStringLiteral(".pem");
}

// Worked out apart from the stream's code: SHA-256 of the DER form.
QString testFingerprint(const QString &name)
{
    // Gives upper-case hex pairs joined by colons, 95 characters for the 32 bytes of the hash. An
    // unreadable file gives an empty string, which no fingerprint of a real certificate equals.
    QFile file(testCertificatePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray pem = file.readAll();
    // Skips the line that opens the PEM block: the search finds its closing dashes with the line
    // break, six characters in all. fromBase64 passes over the line breaks in the data, so the
    // text up to the END line can be decoded as it stands.
    const qsizetype begin = pem.indexOf("-----\n") + 6;
    const QByteArray der = QByteArray::fromBase64(pem.mid(begin, pem.indexOf("-----END") - begin));
    return QString::fromLatin1(
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

QString failuresOf(const FakeJabberServer &server)
{
    return server.failures().join(QLatin1Char('\n'));
}

// The server requires STARTTLS and the stream takes it, or both speak in
// the clear.
void speakTlsOrPlain(FakeJabberServer &server, CJStream &stream, bool tls)
{
    // Sets both sides to the same mode, since a stream with only one of them changed would not get
    // through its handshake. The callers run it before they add their own steps to the server's
    // script, so that the STARTTLS exchange comes first.
    if (tls) {
        requireStartTls(server);
        stream.setSecurity(JabSecurity());
    } else {
        stream.setSecurity(unencryptedAllowed());
    }
}

} // namespace

// Each private slot is a test, and a slot with the suffix _data supplies the rows for the test of
// the same name. The tests build their own server and stream; what they share is the proxy setting
// in CAppConfig.
class TestCJStream : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Starts all tests from a default-made proxy setting. runsThroughASocksProxy is the one
        // test that changes it, and it puts this value back.
        CAppConfig::instance().defaultproxy = CProxySettings();
        CAppConfig::publishProxy();
    }

    // A certificate the system does not vouch for passes only as the user
    // chose it, by its fingerprint. A handshake without a certificate has
    // none, and an account that trusts nothing, or trusts the hash of no
    // bytes, must not take it for a trusted one.
    void certificateTrustIsTheUsersChoice_data()
    {
        QTest::addColumn<QString>("certificate"); // a test certificate; empty: none
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QString>("once");
        QTest::addColumn<bool>("passes");
        // Looks like any other fingerprint, but is what hashing the data of a missing certificate
        // would give. A check that hashed first and compared afterwards would let the rows that
        // use it pass.
        const QString hashOfNothing = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex(':').toUpper());
        const QString selfSigned = testFingerprint(QStringLiteral("selfsigned"));
        const QString expired = testFingerprint(QStringLiteral("expired"));
        QTest::newRow("none, nothing trusted") << QString() << QString() << QString() << false;
        QTest::newRow("none, the hash of nothing trusted")
            << QString() << hashOfNothing << QString() << false;
        QTest::newRow("none, the hash of nothing accepted once")
            << QString() << QString() << hashOfNothing << false;
        // Both fields name a real certificate and none is presented: trust in one certificate must
        // not carry over to a handshake without any.
        QTest::newRow("none, a certificate trusted") << QString() << selfSigned << selfSigned << false;
        QTest::newRow("trusted") << "selfsigned" << selfSigned << QString() << true;
        QTest::newRow("accepted once") << "selfsigned" << QString() << selfSigned << true;
        // Either field is enough. Accepting a certificate once must work although another one is
        // stored as trusted, as happens when a server has changed its certificate.
        QTest::newRow("another trusted, this one once") << "selfsigned" << expired << selfSigned << true;
        QTest::newRow("another trusted") << "selfsigned" << expired << QString() << false;
        QTest::newRow("another accepted once") << "selfsigned" << QString() << expired << false;
        QTest::newRow("nothing trusted") << "selfsigned" << QString() << QString() << false;
    }
    void certificateTrustIsTheUsersChoice()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, trusted);
        QFETCH(QString, once);
        QFETCH(bool, passes);
        // Stays a null certificate in the rows that name none, which is how a handshake without a
        // certificate looks to the code under test.
        QSslCertificate presented;
        if (!certificate.isEmpty()) {
            const QList<QSslCertificate> read = QSslCertificate::fromPath(testCertificatePath(certificate));
            QVERIFY(!read.isEmpty());
            presented = read.first();
        }
        const QString fingerprint = certificateFingerprint(presented);
        // The fingerprint must be empty exactly when there is no certificate.
        // userTrustsCertificate is given only this string, so emptiness is its one sign that
        // nothing was presented.
        QCOMPARE(fingerprint.isEmpty(), certificate.isEmpty());
        if (!certificate.isEmpty())
            QCOMPARE(fingerprint, testFingerprint(certificate));
        JabSecurity security;
        security.trustedCertificate = trusted;
        security.acceptOnce = once;
        QCOMPARE(userTrustsCertificate(fingerprint, security), passes);
    }

    // The parser, fed whole, byte by byte and in odd chunks.

    void buildsOneElementPerStanza_data()
    {
        // Each row holds raw stanzas without the stream header and the trees expected from them,
        // one string per stanza. The expected text is compared as XML, so quoting and the form of
        // empty elements may differ from the input.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("names lower-cased, values kept")
            << QByteArray("<Message TO='Ann@Example.net' Type='chat'><Body>Hi There</Body></Message>")
            << QStringList { "<message to='Ann@Example.net' type='chat'><body>Hi There</body></message>" };
        // The item elements inherit the namespace of the query. Writing it on them again would
        // make the tree differ from the expected one, where only the query carries xmlns.
        QTest::newRow("namespace once, on the outermost element")
            << QByteArray("<iq type='set'><query xmlns='jabber:iq:roster'><item jid='a@b'><group>G</group>"
                          "</item><item jid='c@d'/></query></iq>")
            << QStringList { "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='a@b'><group>G</group>"
                             "</item><item jid='c@d'/></query></iq>" };
        QTest::newRow("jabber:client is never written")
            << QByteArray("<message><body xmlns='jabber:client'>x</body></message>")
            << QStringList { "<message><body>x</body></message>" };
        // The prefix stays part of the element name, while its declaration turns into a plain
        // xmlns attribute. Code that looks for the extension by its xmlns value finds it whatever
        // prefix the sender chose.
        QTest::newRow("prefixed element")
            << QByteArray("<message><d:x xmlns:d='jabber:x:delay' stamp='20020910T23:41:07'/></message>")
            << QStringList { "<message><d:x xmlns='jabber:x:delay' stamp='20020910T23:41:07'/></message>" };
        // The error is consumed without a packetReady and without making feed fail, so only the
        // message before it is counted.
        QTest::newRow("a stream error is no stanza")
            << QByteArray("<message id='1'/><stream:error><conflict "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>")
            << QStringList { "<message id='1'/>" };
        QTest::newRow("body trimmed at its ends")
            << QByteArray("<message><body>\n   hello  world \r\n</body></message>")
            << QStringList { "<message><body>hello  world</body></message>" };
        QTest::newRow("CDATA joined with the text around it")
            << QByteArray("<message><body>a<![CDATA[ b ]]>c</body></message>")
            << QStringList { "<message><body>a b c</body></message>" };
        QTest::newRow("entities joined with the text around it")
            << QByteArray("<message><body>a &amp; b &lt;&#x41;&#66;&gt;</body></message>")
            << QStringList { "<message><body>a &amp; b &lt;AB&gt;</body></message>" };
        // Only the outer ends of an element's content are trimmed. The blank between "hello" and
        // the b element stands inside the paragraph and must survive, or the words would run
        // together.
        QTest::newRow("mixed content keeps inner blanks")
            << QByteArray("<message><html><p> hello <b>big</b> world </p></html></message>")
            << QStringList { "<message><html><p>hello <b>big</b> world</p></html></message>" };
        // Line breaks and indents between child elements leave no text nodes behind, and neither
        // they nor the word "stray" between stanzas yield a stanza or a refusal.
        QTest::newRow("layout blanks and text between stanzas dropped")
            << QByteArray("\n<presence>\n  <status>away</status>\n  <show>dnd</show>\n</presence>\n stray \n")
            << QStringList { "<presence><status>away</status><show>dnd</show></presence>" };
        QTest::newRow("several stanzas in order")
            << QByteArray("<message id='1'/><presence id='2'/><iq id='3' type='get'/>")
            << QStringList { "<message id='1'/>", "<presence id='2'/>", "<iq id='3' type='get'/>" };
        QTest::newRow("multi-byte text") << QByteArray("<message><body>Привет, 世界 😀</body></message>")
                                         << QStringList { "<message><body>Привет, 世界 😀</body></message>" };
        QTest::newRow("attribute entities")
            << QByteArray("<message to='a&amp;b&apos;c'/>") << QStringList { "<message to=\"a&amp;b'c\"/>" };
        // No peer's text reverses what is shown around it: embeddings,
        // overrides and isolates go, plain marks and right-to-left letters stay.
        QTest::newRow("bidi controls left out of texts and values")
            << QByteArray("<presence from='a@b/\xe2\x80\xaer' nick='x\xe2\x81\xa6y\xe2\x81\xa9'><status>"
                          "\xe2\x80\xabpay\xe2\x80\xac \xe2\x80\x8f\xd7\xa9\xe2\x80\xad"
                          "exe.txt"
                          "\xe2\x81\xa7\xe2\x81\xa8</status></presence>")
            << QStringList { QString::fromUtf8("<presence from='a@b/r' nick='xy'><status>pay "
                                               "\xe2\x80\x8f\xd7\xa9"
                                               "exe.txt</status></presence>") };
        // Once the control is taken out nothing is left, so the body must come out empty and not
        // with an empty text node in it.
        QTest::newRow("a text of bidi controls alone is no text") << QByteArray(
            "<message><body>\xe2\x80\xae</body></message>") << QStringList { "<message><body/></message>" };
        // The deepest stanza that passes: the iq and 63 elements inside it. The row "nested too
        // deep" further down has one level more and is refused.
        QTest::newRow("64 levels") << "<iq>" + nested(63) + "</iq>"
                                   << QStringList { "<iq>" + nested(63) + "</iq>" };
    }

    void buildsOneElementPerStanza()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expected);
        // Whole, byte by byte, and in sevens. Single bytes cut every tag, entity and multi-byte
        // character apart; sevens put the cuts at changing places, with several bytes on either
        // side.
        for (int chunk : { 0, 1, 7 }) {
            const Parsed parsed = parse(ServerHeader + input, chunk);
            QVERIFY(parsed.ok);
            // Exactly one handshake for each way of cutting. A header reported again at a later
            // chunk would make this list longer.
            QCOMPARE(parsed.handshakes, QStringList { "ok:s1" });
            QCOMPARE(parsed.stanzas.size(), expected.size());
            for (int i = 0; i < expected.size(); ++i) {
                // xmlDifference gives an empty string for equal trees and otherwise a description,
                // which is shown with the chunk size, as a failure may occur for one size only.
                const QString difference = xmlDifference(expected.at(i), parsed.stanzas.at(i));
                QVERIFY2(difference.isEmpty(),
                    qPrintable(QStringLiteral("chunk %1: %2").arg(chunk).arg(difference)));
            }
        }
    }

    // A roster reply's items come out as entries, not as elements; every
    // other stanza, a push included, keeps its items as elements.
    void readsRosterReplyItemsAhead_data()
    {
        // expected holds the stanzas as elements and rosterItems the entries read beside them, in
        // the form describeRoster writes. Both lists have one string per stanza, with "" for a
        // stanza that carries no entries.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("rosterItems");

        // The iq comes out with an empty query, and its two items as entries. Blanks around
        // "Friends" go, the three pieces of "Work" are joined, and ask='subscribe' shows as 1. The
        // message behind the reply has "", so entries must not leak into the next stanza.
        QTest::newRow("reply")
            << QByteArray("<iq type='result' id='r1' from='me@x'><query xmlns='jabber:iq:roster'>\n"
                          " <item jid='a@b' name='Ann' subscription='both'><group> Friends </group>"
                          "<group>W<![CDATA[or]]>k</group></item>\n"
                          " <item jid='c@d' subscription='none' ask='subscribe'/>\n"
                          "</query></iq><message id='m'/>")
            << QStringList { "<iq type='result' id='r1' from='me@x'><query xmlns='jabber:iq:roster'/></iq>",
                   "<message id='m'/>" }
            << QStringList { "a@b|Ann|both|0|[Friends][Work];c@d||none|1|", "" };
        // The names are compared after they are lower-cased, or a reply written like this would be
        // taken for a stanza with ordinary elements.
        QTest::newRow("names in any letter case")
            << QByteArray("<IQ TYPE='result'><Query xmlns='jabber:iq:roster'><ITEM JID='a@b'><Group>G</Group>"
                          "</ITEM></Query></IQ>")
            << QStringList { "<iq type='result'><query xmlns='jabber:iq:roster'/></iq>" }
            << QStringList { "a@b|||0|[G]" };
        // Just the items leave the tree. Another child of the query stays where it was, even when
        // it stands before the first item.
        QTest::newRow("other children of the query stay")
            << QByteArray("<iq type='result'><query xmlns='jabber:iq:roster'><x a='1'/><item jid='a@b'/>"
                          "</query></iq>")
            << QStringList { "<iq type='result'><query xmlns='jabber:iq:roster'><x a='1'/></query></iq>" }
            << QStringList { "a@b|||0|" };
        // The items of the second query stay elements, so one stanza never yields entries merged
        // from two lists.
        QTest::newRow("only the first query")
            << QByteArray("<iq type='result'><query xmlns='jabber:iq:roster'><item jid='a@b'/></query>"
                          "<query xmlns='jabber:iq:roster'><item jid='c@d'/></query></iq>")
            << QStringList { "<iq type='result'><query xmlns='jabber:iq:roster'/><query "
                             "xmlns='jabber:iq:roster'><item jid='c@d'/></query></iq>" }
            << QStringList { "a@b|||0|" };
        // A push has the type "set" and differs from a reply in little else. The type of the iq
        // decides here, not the namespace of the query.
        QTest::newRow("push") << QByteArray(
            "<iq type='set' id='p'><query xmlns='jabber:iq:roster'><item jid='a@b'/></query></iq>")
                              << QStringList { "<iq type='set' id='p'><query xmlns='jabber:iq:roster'><item "
                                               "jid='a@b'/></query></iq>" }
                              << QStringList { "" };
        // Search results have items of their own in the same places, so the namespace has to match
        // as well as the type.
        QTest::newRow("another namespace")
            << QByteArray("<iq type='result'><query xmlns='jabber:iq:search'><item jid='a@b'/></query></iq>")
            << QStringList { "<iq type='result'><query xmlns='jabber:iq:search'><item "
                             "jid='a@b'/></query></iq>" }
            << QStringList { "" };
        // Entries bypass the element tree, so the removal of these controls has to work on their
        // path too. The literal is split before "Ann" because the A would otherwise be read as one
        // more digit of the hex escape.
        QTest::newRow("bidi controls left out of item names and groups")
            << QByteArray("<iq type='result'><query xmlns='jabber:iq:roster'><item jid='a@b' "
                          "name='\xe2\x80\xae"
                          "Ann'><group>G\xe2\x81\xa6</group></item></query></iq>")
            << QStringList { "<iq type='result'><query xmlns='jabber:iq:roster'/></iq>" }
            << QStringList { "a@b|Ann||0|[G]" };
        // An item counts as a roster item only as a direct child of the query. Inside another
        // element it is ordinary content and stays in the tree.
        QTest::newRow("items deeper down")
            << QByteArray(
                   "<iq type='result'><query xmlns='jabber:iq:roster'><x><item jid='a@b'/></x></query></iq>")
            << QStringList { "<iq type='result'><query xmlns='jabber:iq:roster'><x><item "
                             "jid='a@b'/></x></query></iq>" }
            << QStringList { "" };
    }

    void readsRosterReplyItemsAhead()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, rosterItems);
        // The same three cuts as for ordinary stanzas, since the entries are put together from
        // attributes and group texts that may arrive in pieces.
        for (int chunk : { 0, 1, 7 }) {
            const Parsed parsed = parse(ServerHeader + input, chunk);
            QVERIFY(parsed.ok);
            QCOMPARE(parsed.stanzas.size(), expected.size());
            for (int i = 0; i < expected.size(); ++i) {
                const QString difference = xmlDifference(expected.at(i), parsed.stanzas.at(i));
                QVERIFY2(difference.isEmpty(),
                    qPrintable(QStringLiteral("chunk %1: %2").arg(chunk).arg(difference)));
            }
            // Compares the whole list, so an entry reported with the wrong stanza fails just as a
            // missing one does.
            QCOMPARE(parsed.rosterItems, rosterItems);
        }
    }

    // A reply's items are read without elements, and come out as the same
    // items read from their elements (a push keeps them).
    void rosterReplyItemsMatchTheirElements_data()
    {
        // The rows hold only items, with no expected result: the test asks that two ways of
        // reading agree, so a row can be odd without anyone having to spell out the outcome.
        QTest::addColumn<QByteArray>("items");
        QTest::newRow("plain") << QByteArray("<item jid='a@b' name='A' subscription='to' ask='subscribe'/>");
        // Decides whether an empty, a blank and a padded group are treated alike on both paths.
        // The brackets in describeRoster make an extra or a missing empty group show.
        QTest::newRow("groups, empty and blank") << QByteArray(
            "<item jid='a@b'><group>One</group><group/><group>  </group><group> Two </group></item>");
        QTest::newRow("entities and CDATA in a group")
            << QByteArray("<item jid='a&amp;b'><group>&lt;x&gt; <![CDATA[ y ]]> </group></item>");
        QTest::newRow("text and elements inside a group")
            << QByteArray("<item jid='a@b'><group> before <b>bold</b> after </group>"
                          "<group><b>first</b> then</group><group><b/>  <c/>last</group></item>");
        // Loose text, a group one level too deep, a group in upper case and a group with a prefix:
        // cases where a reader that merely looks for the name could pick up more or fewer groups
        // than the element reader.
        QTest::newRow("text and other children in the item")
            << QByteArray("<item jid='a@b'> loose <x><group>not a group</group></x>"
                          "<GROUP>Upper</GROUP><p:group xmlns:p='urn:p'>prefixed</p:group></item>");
        // JID and jid are two different attributes in XML, so the input is well-formed. They
        // become one only when names are lower-cased, and both readers must then settle on the
        // same value.
        QTest::newRow("attribute names in any case, the last one wins")
            << QByteArray("<item JID='first@b' jid='last@b' Name='N' SUBSCRIPTION='both' Ask='SUBSCRIBE'/>");
        QTest::newRow("several items, text between")
            << QByteArray("<item jid='a@b'/> between <item jid='c@d'><group>G</group></item><x/>");
    }

    void rosterReplyItemsMatchTheirElements()
    {
        QFETCH(QByteArray, items);
        for (int chunk : { 0, 1, 5 }) {
            // The same items go in twice, as a result and as a set. The first is read ahead into
            // entries; the second keeps its elements, which readRosterItems then turns into
            // entries for the comparison.
            const Parsed reply = parse(
                ServerHeader + "<iq type='result'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>",
                chunk);
            const Parsed push = parse(
                ServerHeader + "<iq type='set'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>",
                chunk);
            QVERIFY(reply.ok && push.ok);
            QCOMPARE(reply.stanzas.size(), 1);
            QCOMPARE(push.stanzas.size(), 1);
            // Taken from the push alone, as the query of the reply has lost its items by now.
            const QDomElement query = push.stanzas.first().firstChildElement(QStringLiteral("query"));
            QCOMPARE(reply.rosterItems.size(), 1);
            QCOMPARE(reply.rosterItems.first(), describeRoster(readRosterItems(query, false)));
        }
    }

    void checksTheRootElement_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("handshake");

        QTest::newRow("with id") << ServerHeader << "ok:s1";
        // An id is not required. The handshake succeeds with an empty one, written as "ok:" with
        // nothing behind the colon.
        QTest::newRow("without id") << QByteArray(
            "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>")
                                    << "ok:";
        // Prefix, element name and attribute name are all compared without regard to case, while
        // the value X1 keeps its case.
        QTest::newRow("any letter case")
            << QByteArray("<STREAM:Stream xmlns:STREAM='http://etherx.jabber.org/streams' ID='X1'>")
            << "ok:X1";
        QTest::newRow("another root") << QByteArray("<html id='s1'>") << "bad";
    }

    void checksTheRootElement()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, handshake);
        // The message behind the header shows whether the handler went on: an accepted root
        // delivers it, and a wrong root delivers nothing and makes feed return false. The root is
        // left open on purpose, which is no error for a stream.
        const Parsed parsed = parse(header + "<message/>", 0);
        QCOMPARE(parsed.handshakes, QStringList { handshake });
        const bool accepted = handshake != QLatin1String("bad");
        QCOMPARE(parsed.ok, accepted);
        QCOMPARE(parsed.stanzas.size(), accepted ? 1 : 0);
    }

    // Once the root has closed the stream is over: only whitespace may
    // follow, and the verdict cannot depend on where the socket cut it.
    void refusesAllButWhitespaceAfterTheClosedRoot_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("stanzas");

        // Left without its closing bracket, so that each row can choose between "/>" for a root
        // that closes itself and ">" for one that is closed by an end tag later.
        const QByteArray root = "<stream:stream xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams' id='s1'";
        QTest::newRow("self-closed root, whitespace") << root + "/> \r\n\t " << true << 0;
        QTest::newRow("closed root, whitespace") << root + "><message/></stream:stream>\n" << true << 1;
        // The input stops inside the tag and nothing follows. The refusal must come with the bytes
        // that are there; a handler that waited for the end of the tag would still answer true.
        QTest::newRow("self-closed root, unfinished tag") << root + "/><iq type='result' id='r" << false << 0;
        // A complete stanza behind the end must not be delivered either, hence 0 stanzas although
        // the message itself is well-formed.
        QTest::newRow("self-closed root, whole stanza")
            << root + "/><message><body>x</body></message>" << false << 0;
        QTest::newRow("closed root, unfinished tag")
            << root + "><message/></stream:stream><iq type='result' id='r" << false << 1;
        QTest::newRow("closed root, a bracket") << root + "></stream:stream>]" << false << 0;
        QTest::newRow("closed root, not UTF-8") << root + "></stream:stream> \xff" << false << 0;
        // The letter takes two bytes and a blank follows it. With chunks of one byte the last feed
        // holds the blank alone, so the row also shows that an earlier refusal is kept.
        QTest::newRow("closed root, a letter not ASCII") << root + "></stream:stream>\xc3\xa9 " << false << 0;
    }

    void refusesAllButWhitespaceAfterTheClosedRoot()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, accepted);
        QFETCH(int, stanzas);
        // Sizes 2 and 3 are added here so that the cut falls at varying distances from the closed
        // root, with the end tag and what follows it sometimes in one piece and sometimes in two.
        for (const int chunk : { 0, 1, 2, 3, 7 }) {
            const Parsed parsed = parse(input, chunk);
            QVERIFY2(parsed.ok == accepted, qPrintable(QStringLiteral("chunks of %1").arg(chunk)));
            // The handshake came before the end and stands, even in the rows that are refused
            // afterwards.
            QCOMPARE(parsed.handshakes, QStringList { QStringLiteral("ok:s1") });
            QCOMPARE(parsed.stanzas.size(), stanzas);
        }
    }

    void refusesUnacceptableInput_data()
    {
        // stanzasBefore counts the stanzas completed ahead of the bad part. They must still be
        // delivered, and nothing after them.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("stanzasBefore");

        QTest::newRow("not well-formed") << ServerHeader + "<message/><message><body></message>" << 1;
        QTest::newRow("undeclared prefix") << ServerHeader + "<x:message/>" << 0;
        // The declaration is taken off the header and put before the DOCTYPE, since XML allows it
        // only at the very start. The refusal must come before any stanza, so that no entity of
        // the server's making is ever expanded.
        QTest::newRow("DOCTYPE") << "<?xml version='1.0'?><!DOCTYPE stream:stream [<!ENTITY a 'aaaaaaaaaa'>]>"
                + ServerHeader.mid(21)
                                 << 0;
        // The iq and 64 elements inside it make 65 levels, one more than the row "64 levels"
        // above, which passes.
        QTest::newRow("nested too deep") << ServerHeader + "<message/><iq>" + nested(64) + "</iq>" << 1;
        // The text alone has the size of the limit, so the tags around it take the stanza past it.
        QTest::newRow("stanza too large") << ServerHeader + "<message><body>"
                + QByteArray(CJXmlHandler::MaxStanzaSize, 'x')
                + "</body></message>" << 0;
        // The end tags never come. The limit has to act on what is gathered so far, or a stanza
        // without an end could grow without bound.
        QTest::newRow("unfinished text too large")
            << ServerHeader + "<message><body>" + QByteArray(CJXmlHandler::MaxStanzaSize + 100, 'x') << 0;
        QTest::newRow("unfinished tag too large")
            << ServerHeader + "<message to='" + QByteArray(CJXmlHandler::MaxStanzaSize + 100, 'x') << 0;
        // The items of a reply have limits of their own, but the rest of the stanza stays under
        // the ordinary one. The filler stands in an x element beside the item and must not count
        // as roster data.
        QTest::newRow("roster reply too large beside its items") << ServerHeader
                + "<message/><iq type='result'><query xmlns='jabber:iq:roster'><item jid='a@b'/><x>"
                + QByteArray(CJXmlHandler::MaxStanzaSize, 'x')
                + "</x></query></iq>" << 1;
        // An item has a smaller frame than the whole reply: its own limit refuses it, while the
        // message before the reply is still delivered.
        QTest::newRow("roster item too large") << ServerHeader
                + "<message/><iq type='result'><query xmlns='jabber:iq:roster'><item jid='a@b'><group>"
                + QByteArray(CJXmlHandler::MaxRosterItemSize, 'g') + "</group></item></query></iq>"
                                               << 1;
        QTest::newRow("unfinished roster item too large")
            << ServerHeader + "<iq type='result'><query xmlns='jabber:iq:roster'><item jid='a@b'><group>"
                + QByteArray(CJXmlHandler::MaxRosterItemSize + 100, 'g')
            << 0;
        // Three levels for iq, query and item and 62 inside them make 65, so the depth is counted
        // from the stanza and not anew from each item.
        QTest::newRow("roster item nested too deep") << ServerHeader
                + "<iq type='result'><query xmlns='jabber:iq:roster'><item jid='a@b'>" + nested(62)
                + "</item></query></iq>" << 0;
        QTest::newRow("second root") << ServerHeader + "</stream:stream><stream:stream>" << 0;
        // A "]" may begin the mark that ends a CDATA section, so a reader can hold a run of them
        // back until it sees what follows. Such a run has to count towards the limit all the same.
        QTest::newRow("unfinished run of ] too large")
            << ServerHeader + "<message><body>" + QByteArray(CJXmlHandler::MaxStanzaSize + 100, ']') << 0;
        QTest::newRow("CDATA end in text") << QByteArray("<stream:stream xmlns:stream='.0'>]]>") << 0;
    }

    void refusesUnacceptableInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, stanzasBefore);
        // 4096 stands for a chunk of a usual read size, large enough to hold several stanzas or a
        // whole refusal case, and small enough to cut the oversized ones.
        for (int chunk : { 0, 1, 2, 4096 }) {
            Parsed parsed = parse(input, chunk);
            QVERIFY2(!parsed.ok, qPrintable(QString::number(chunk)));
            QCOMPARE(parsed.stanzas.size(), stanzasBefore);
        }
    }

    // Big rosters: the reply is bounded item by item and by the number of
    // items, not by the stanza limit, and keeps the server's order.
    void readsRosterRepliesFarOverTheStanzaLimit_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("50,000 contacts") << 50000 << true;
        // This row and the next sit on both sides of the limit: the full number is taken, and one
        // item more refuses the entire reply.
        QTest::newRow("the most items") << CJXmlHandler::MaxRosterItems << true;
        QTest::newRow("one item too many") << CJXmlHandler::MaxRosterItems + 1 << false;
    }

    void readsRosterRepliesFarOverTheStanzaLimit()
    {
        QFETCH(int, items);
        QFETCH(bool, accepted);
        QByteArray input = ServerHeader + "<iq type='result' id='r'><query xmlns='jabber:iq:roster'>";
        for (int i = 0; i < items; ++i) {
            input += "<item jid='contact" + QByteArray::number(i) + "@example.net' name='Contact "
                + QByteArray::number(i) + "' subscription='both'><group>Group " + QByteArray::number(i % 20)
                + "</group></item>";
        }
        input += "</query></iq><message id='after'/>";
        // Guards the test itself: if the stanza limit were raised or the items made shorter, the
        // reply might fit under it and the rows would no longer show anything.
        QVERIFY(input.size() > 2 * CJXmlHandler::MaxStanzaSize);

        QDomDocument document;
        CJXmlHandler handler(document);
        QStringList stanzas;
        int read = 0;
        QString first, last, lastGroups;
        bool ordered = true;
        // Counts and compares while the entries pass by, instead of keeping them for later. read
        // is the running index, so an item out of order, missing or doubled turns ordered to false
        // at the first place where it differs.
        QObject::connect(&handler, &CJXmlHandler::packetReady, [&](const QDomElement &stanza) {
            stanzas << stanza.attribute(QStringLiteral("id"));
            const CJabRoster roster = handler.takeRosterItems();
            for (const auto &entry : roster) {
                ordered = ordered && entry->jid == QStringLiteral("contact%1@example.net").arg(read);
                ++read;
            }
            if (!roster.isEmpty()) {
                first = roster.first()->name;
                last = roster.at(roster.count() - 1)->name;
                lastGroups = roster.at(roster.count() - 1)->groups.join(QLatin1Char(','));
            }
        });
        bool ok = true;
        // Runs on after a refusal, so ok is the verdict for the last piece and a refusal has to
        // last to the end of the input.
        for (qsizetype at = 0; at < input.size(); at += 4096)
            ok = handler.feed(input.mid(at, 4096));
        QCOMPARE(ok, accepted);
        if (!accepted) {
            QCOMPARE(handler.errorString(), QStringLiteral("too many roster items"));
            // The sentence for the user gives the limit in the form of the current locale, so the
            // number is built the same way here and not written out.
            QVERIFY(handler.refusal().contains(QLocale().toString(CJXmlHandler::MaxRosterItems)));
            // Not even the reply's own id was seen: a roster that is too long is dropped whole,
            // never delivered up to the limit.
            QVERIFY(stanzas.isEmpty());
            return;
        }
        // The list stands in parentheses because the macro would take the comma between its
        // strings for the one between its own arguments.
        QCOMPARE(stanzas, (QStringList { "r", "after" }));
        QCOMPARE(read, items);
        QVERIFY(ordered);
        QCOMPARE(first, QStringLiteral("Contact 0"));
        QCOMPARE(last, QStringLiteral("Contact %1").arg(items - 1));
        // Groups go round in twenties: with 50,000 items the last is contact 49999, and 49999 % 20
        // puts it in Group 19.
        QCOMPARE(lastGroups, QStringLiteral("Group %1").arg((items - 1) % 20));
    }

    // Each field of a reply's item has a length of its own, counted in
    // characters: at it the item is taken, past it the reply is refused
    // with a sentence that names the field.
    void boundsRosterReplyFields_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("refusal"); // words of it; empty: taken
        const auto name = [](const QByteArray &text) { return "<item jid='a@b' name='" + text + "'/>"; };
        const auto group = [](int length) {
            return "<item jid='a@b'><group>" + QByteArray(length, 'g') + "</group></item>";
        };
        // Two characters are taken off for "@b", so the address as a whole has the length asked
        // for.
        const auto jid = [](int length) { return "<item jid='" + QByteArray(length - 2, 'j') + "@b'/>"; };
        QTest::newRow("name at its length") << name(QByteArray(RosterLimits::MaxNameLength, 'n')) << "";
        QTest::newRow("name past its length")
            << name(QByteArray(RosterLimits::MaxNameLength + 1, 'n')) << "A contact's name";
        // Each letter takes two bytes in UTF-8, so the name has twice as many bytes as the limit
        // has characters. Taking it shows that characters are counted.
        QTest::newRow("two-byte name at its length")
            << name(QStringLiteral("\u00e9").repeated(RosterLimits::MaxNameLength).toUtf8()) << "";
        QTest::newRow("16,000-character name") << name(QByteArray(16000, 'n')) << "A contact's name";
        QTest::newRow("group at its length") << group(RosterLimits::MaxGroupLength) << "";
        QTest::newRow("group past its length") << group(RosterLimits::MaxGroupLength + 1) << "A group name";
        QTest::newRow("address at its length") << jid(RosterLimits::MaxJidLength) << "";
        QTest::newRow("address past its length")
            << jid(RosterLimits::MaxJidLength + 1) << "A contact's address";
        QTest::newRow("subscription past its length") << "<item jid='a@b' subscription='"
                + QByteArray(RosterLimits::MaxSubscriptionLength + 1, 's') + "'/>"
                                                      << "A contact's subscription";
        // Each group is 16 characters with its tags, so 1,100 of them come to 17,600. No single
        // field is too long here; what refuses the item is its size as a whole, and the sentence
        // speaks of the contact and not of a field.
        QTest::newRow("item past its size")
            << "<item jid='a@b'>" + QByteArray("<group>x</group>").repeated(1100) + "</item>"
            << "A contact in";
    }
    void boundsRosterReplyFields()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, refusal);
        QDomDocument document;
        CJXmlHandler handler(document);
        // -1 means that packetReady never came, which a count of 0 could not tell from a reply
        // without items.
        int items = -1;
        QObject::connect(&handler, &CJXmlHandler::packetReady,
            [&](const QDomElement &) { items = handler.takeRosterItems().count(); });
        // One feed is enough here: how the limits behave when input is cut is tested with the
        // other refusals.
        const bool ok = handler.feed(ServerHeader
            + "<iq type='result' id='r'><query xmlns='jabber:iq:roster'>" + item + "</query></iq>");
        QCOMPARE(ok, refusal.isEmpty());
        if (ok) {
            QCOMPARE(items, 1);
            QVERIFY(handler.refusal().isEmpty());
            return;
        }
        // Only the beginning is compared, as the rows name the field at fault and leave the rest
        // of the sentence free. On failure the sentence itself is printed.
        QVERIFY2(handler.refusal().startsWith(refusal), qPrintable(handler.refusal()));
        QCOMPARE(items, -1);
    }

    // A reply's items are held to a total: at it the reply is taken; past it
    // the reply is refused as soon as it passes it, not once it is all
    // there, so the client never holds much more than the cap however much
    // the server sends.
    void boundsRosterReplyTotal_data()
    {
        // The three totals are taken from the handler's constant, so the rows stay at the edge
        // when the cap changes.
        QTest::addColumn<qint64>("total"); // characters of the items together
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the cap") << CJXmlHandler::MaxRosterReplySize << true;
        QTest::newRow("one past the cap") << CJXmlHandler::MaxRosterReplySize + 1 << false;
        QTest::newRow("twice the cap") << 2 * CJXmlHandler::MaxRosterReplySize << false;
    }
    void boundsRosterReplyTotal()
    {
        QFETCH(qint64, total);
        QFETCH(bool, accepted);
        // Items of 8,000 characters, the last one longer to make the total.
        constexpr int ItemLength = 8000;
        // Builds an item of exactly the given length. The address number is padded to seven
        // digits, so that the part before the groups is equally long for every index that fits.
        const auto itemOfLength = [](int i, qint64 length) {
            QByteArray item = "<item jid='c" + QByteArray::number(i).rightJustified(7, '0')
                + "@example.net' subscription='both'>";
            // The 7 is the length of the closing item tag. For an item of 8,000 characters the
            // opening tag takes 53, which leaves 7,940 to fill with groups.
            qint64 left = length - item.size() - 7;
            while (left > 0) {
                // A group costs 15 characters for its tags, so a piece of 1,015 holds a name of
                // 1,000. The 7,940 become seven such pieces and one of 835.
                qint64 take = qMin<qint64>(1015, left);
                // A rest below 16 could not hold a group with even one letter. With 1,020 left,
                // taking 1,015 would leave 5; so 1,004 are taken and the last group gets its 16.
                if (left - take > 0 && left - take < 16)
                    take = left - 16;
                item += "<group>" + QByteArray(take - 15, 'g') + "</group>";
                left -= take;
            }
            return item + "</item>";
        };
        // One item fewer than would fit, so the last one takes up the remainder and is between
        // 8,000 and 15,999 characters long. A total of 80,005 gives nine items of 8,000 and one of
        // 8,005.
        const qint64 full = total / ItemLength - 1;
        QByteArray input = ServerHeader + "<iq type='result' id='r'><query xmlns='jabber:iq:roster'>";
        const qint64 itemsStart = input.size();
        for (int i = 0; i < full; ++i)
            input += itemOfLength(i, ItemLength);
        input += itemOfLength(int(full), total - full * ItemLength);
        // Checks the arithmetic above before anything is fed: one character too many or too few
        // would put the rows on the wrong side of the cap.
        QCOMPARE(input.size() - itemsStart, total);
        input += "</query></iq>";

        QDomDocument document;
        CJXmlHandler handler(document);
        int items = -1;
        QObject::connect(&handler, &CJXmlHandler::packetReady,
            [&](const QDomElement &) { items = handler.takeRosterItems().count(); });
        constexpr int Chunk = 64 * 1024;
        qint64 fed = 0;
        bool ok = true;
        // Stops at the first refusal, unlike parse(), so that fed tells how much the handler had
        // been given by then. It grows by a full chunk each time, also for a shorter last piece.
        while (ok && fed < input.size()) {
            ok = handler.feed(input.mid(fed, Chunk));
            fed += Chunk;
        }
        QCOMPARE(ok, accepted);
        if (accepted) {
            QCOMPARE(items, int(full) + 1);
            return;
        }
        QCOMPARE(items, -1);
        // The total has a sentence of its own, which the user sees in place of one about a single
        // contact.
        QCOMPARE(handler.refusal(), RosterLimits::tooLarge());
        // Refused within the chunk that took the items past the cap.
        QVERIFY2(
            fed <= itemsStart + CJXmlHandler::MaxRosterReplySize + Chunk, qPrintable(QString::number(fed)));
    }

    void refusesBytesThatAreNotUtf8OrZero_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("stanzasBefore");
        // One whole message and the start of a second. The bad bytes then stand inside a body, and
        // the first message must be delivered whatever follows: hence 1 in the rows that use it.
        const QByteArray before = ServerHeader + "<message/><message><body>";
        // No header precedes this one: the bad byte comes before any root, so nothing can have
        // been delivered.
        QTest::newRow("stray continuation byte") << QByteArray(" \x8e") << 0;
        QTest::newRow("stray continuation byte in a stanza") << before + "\x8e</body></message>" << 1;
        QTest::newRow("overlong form") << before + "\xc0\xaf</body></message>" << 1;
        QTest::newRow("surrogate") << before + "\xed\xa0\x80</body></message>" << 1;
        QTest::newRow("beyond U+10FFFF") << before + "\xf4\x90\x80\x80</body></message>" << 1;
        // The character lacks its last byte and a tag follows at once. With small chunks the
        // handler must hold the beginning back and refuse it when the next byte does not continue
        // it.
        QTest::newRow("sequence cut short") << before + "\xe2\x82</body></message>" << 1;
        // The reader itself drops a zero byte that follows a "]", but only
        // when both reach it in one piece.
        QTest::newRow("zero byte") << before + QByteArrayLiteral("x\0y</body></message>") << 1;
        // QByteArrayLiteral takes its length from the literal and so keeps the zero bytes, where a
        // plain C string would end at the first of them and the row would test nothing.
        QTest::newRow("zero byte after a run of ]")
            << before + QByteArrayLiteral("  ]]]]\0\0\0]]</body></message>") << 1;
    }

    // The verdict and what came before it must not depend on how the
    // bytes were cut into chunks.
    void refusesBytesThatAreNotUtf8OrZero()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, stanzasBefore);
        // Sizes of 1 to 3 cut the bad sequences at each of their inner places, so part of a
        // character has to be carried from one feed to the next.
        for (int chunk : { 0, 1, 2, 3, 4096 }) {
            Parsed parsed = parse(input, chunk);
            QVERIFY2(!parsed.ok, qPrintable(QString::number(chunk)));
            QCOMPARE(parsed.stanzas.size(), stanzasBefore);
        }
    }

    void readsUtf8WhateverTheDeclarationSays_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QByteArray body = "<message><body>\xc3\xa9\xf0\x9f\x98\x80</body></message>";
        QTest::newRow("no declaration") << ServerHeader.mid(21) + body;
        // The declaration claims one byte per character, but the body stays UTF-8. XMPP streams
        // are always UTF-8, so the claim must be ignored, or each of the two characters would turn
        // into several.
        QTest::newRow("Latin-1 declared")
            << "<?xml version='1.0' encoding='ISO-8859-1'?>" + ServerHeader.mid(21) + body;
    }

    void readsUtf8WhateverTheDeclarationSays()
    {
        QFETCH(QByteArray, input);
        // The characters in the body take two and four bytes. Chunks of 1 to 3 split them in
        // various ways, and the text must still come out whole.
        for (int chunk : { 0, 1, 2, 3 }) {
            const Parsed parsed = parse(input, chunk);
            QVERIFY(parsed.ok);
            QCOMPARE(parsed.stanzas.size(), 1);
            QCOMPARE(parsed.stanzas.first().text(), QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80"));
        }
    }

    void stanzaJustUnderTheSizeLimitPasses()
    {
        // The tags add 32 characters to the text, so the stanza ends 68 below the limit. Together
        // with the oversized rows it pins the limit from both sides.
        const QByteArray input = ServerHeader + "<message><body>"
            + QByteArray(CJXmlHandler::MaxStanzaSize - 100, 'x') + "</body></message>";
        const Parsed parsed = parse(input, 4096);
        QVERIFY(parsed.ok);
        QCOMPARE(parsed.stanzas.size(), 1);
        QCOMPARE(parsed.stanzas.first().text().size(), CJXmlHandler::MaxStanzaSize - 100);
    }

    void writesElementsAndEscapes()
    {
        // Both kinds of quotes are escaped, so the result can stand in an attribute whichever
        // quote encloses it, as well as in text.
        QCOMPARE(escapeXml(QStringLiteral("a&b<c>\"d'")), QByteArray("a&amp;b&lt;c&gt;&quot;d&apos;"));

        QDomDocument document;
        QDomElement message = document.createElement(QStringLiteral("message"));
        message.setAttribute(QStringLiteral("to"), QStringLiteral("ann@example.net"));
        QDomElement body = document.createElement(QStringLiteral("body"));
        body.appendChild(document.createTextNode(QStringLiteral("fish & <chips> ü")));
        message.appendChild(body);
        const QByteArray wire = elementToString(message);
        // The output is read back and compared as a tree. A wrong escape shows either as a
        // different text or as a string that does not parse, while the choice of quotes stays
        // free.
        const QString difference = xmlDifference(
            QStringLiteral("<message to='ann@example.net'><body>fish &amp; &lt;chips&gt; ü</body></message>"),
            parseXmlElement(QString::fromUtf8(wire)));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void keepsMixedContentExact()
    {
        // A room line carries its text beside recipient elements; no line
        // break may be added to the text on the way out.
        QDomDocument document;
        QDomElement group = document.createElement(QStringLiteral("group"));
        group.appendChild(document.createTextNode(QStringLiteral("hello")));
        QDomElement recipient = document.createElement(QStringLiteral("recipient"));
        recipient.appendChild(document.createTextNode(QStringLiteral("bob")));
        group.appendChild(recipient);
        // Compared byte for byte and not as a tree, because blanks added for layout are just what
        // the test looks for and a tree comparison might pass over them.
        QCOMPARE(elementToString(group), QByteArray("<group>hello<recipient>bob</recipient></group>"));
    }

    void leavesOutCharactersXmlDoesNotAllow()
    {
        QDomDocument document;
        QDomElement message = document.createElement(QStringLiteral("message"));
        // Holds a control character, a code that is no character and half of a surrogate pair,
        // then a tab, which XML allows. The literal is split after the escape because the b would
        // be read as one of its digits.
        const QString bad = QStringLiteral("a\x01"
                                           "b")
            + QChar(0xfffe) + QChar(0xd800) + QStringLiteral("c\td");
        message.setAttribute(QStringLiteral("to"), bad);
        QDomElement body = document.createElement(QStringLiteral("body"));
        // The emoji is a full surrogate pair in UTF-16. It must survive although the lone half
        // before it is removed, so the writer cannot simply drop all surrogates.
        body.appendChild(document.createTextNode(bad + QStringLiteral(" 😀")));
        message.appendChild(body);

        const QDomElement sent = parseXmlElement(QString::fromUtf8(elementToString(message)));
        QVERIFY(!sent.isNull());
        // Attribute and text go through the same filter: the letters and the tab remain, and the
        // three bad codes vanish without a replacement.
        QCOMPARE(sent.attribute(QStringLiteral("to")), QStringLiteral("abc\td"));
        QCOMPARE(sent.firstChildElement().text(), QStringLiteral("abc\td 😀"));
        // The caller's element is not touched.
        QCOMPARE(message.attribute(QStringLiteral("to")), bad);
    }

    // The stream against a fake server.

    void opensWithTheExactHeaderAndTakesTheStreamId()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.events, QStringList { "connected" });
        QCOMPARE(server.clientHeader(),
            QByteArray("<stream:stream to=\"127.0.0.1\" xmlns=\"jabber:client\" "
                       "xmlns:stream=\"http://etherx.jabber.org/streams\" version=\"1.0\">"));
        // The header and one line break are all the server has received: the stream sends nothing
        // more on its own once it is connected.
        QCOMPARE(server.receivedBytes(), server.clientHeader() + "\n");
        QVERIFY(stream.isHandshakeDone());
        QCOMPARE(stream.streamId(), QStringLiteral("fake-stream-id"));

        // The next handshake replaces the id, also by none.
        server.setHeaderWithoutId();
        // Connects anew without a close in between. The handshake flag must fall at once, before
        // the event loop runs, so that no caller takes the old stream's state for the new one's.
        stream.connectToHost(server.host(), server.port());
        QVERIFY(!stream.isHandshakeDone());
        QTRY_COMPARE(log.count("connected"), 2);
        QCOMPARE(stream.streamId(), QString());
        // Two events for two connections: giving up the first one was the client's own doing and
        // must not be reported as an error.
        QCOMPARE(log.events.size(), 2);
    }

    void anotherRootClosesWithError5()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setServerHeader("<html><body>Not here</body></html>");
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(server.host(), server.port());
        // The list is compared whole, so a "connected" ahead of the error, or a second error when
        // the socket goes down, would fail the test.
        QTRY_COMPARE(log.events, QStringList { "error(5)" });
        QVERIFY(!stream.isOpen());
        QTRY_VERIFY(!server.isClientConnected());
    }

    void deliversStanzasWholeAndInOrder_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("one write") << 0;
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("chunks of 5") << 5;
    }

    void deliversStanzasWholeAndInOrder()
    {
        QFETCH(int, chunkSize);
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The header too comes in chunks.
        server.setHeaderMode(FakeJabberServer::NoHeader);
        // Puts the header into the scripted data. The server has been told not to send one of its
        // own, which would go out in one piece.
        const QByteArray input = server.serverHeader()
            + "<message from='a@b/r' id='1'><body> one </body></message>"
              "<presence from='c@d/r'><status>Прочь</status></presence>"
              "<iq type='result' id='3'><query xmlns='jabber:iq:roster'><item jid='e@f'/></query></iq>";
        if (chunkSize == 0)
            server.send(input);
        else
            server.sendInChunks(input, chunkSize);
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.stanzas.size(), 3);
        // Three stanzas and nothing else after the handshake, however the bytes were cut. One
        // stanza split in two, or reported twice, would change the list.
        QCOMPARE(log.events, QStringList({ "connected", "stanza", "stanza", "stanza" }));
        QCOMPARE(log.stanzas.at(0).attribute("id"), QStringLiteral("1"));
        QCOMPARE(log.stanzas.at(0).firstChildElement("body").text(), QStringLiteral("one"));
        QCOMPARE(log.stanzas.at(1).firstChildElement("status").text(), QStringLiteral("Прочь"));
        QCOMPARE(log.stanzas.at(2).firstChildElement("query").attribute("xmlns"),
            QStringLiteral("jabber:iq:roster"));
        // The roster entry belongs to the third stanza. The two before it have empty strings, so
        // the entries were handed over with their own stanza also by way of the stream's queue.
        QCOMPARE(log.rosterItems, QStringList({ "", "", "e@f|||0|" }));
    }

    void receiverMayCloseAndReconnectInItsSlot()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.send("<message id='1'/><message id='2'/><message id='3'/>");
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        bool reconnected = false;
        // Connected after the log, so the stanza is already recorded when the stream is closed
        // from inside its own signal. The flag lets this happen once; the other two stanzas would
        // otherwise close the new connection again.
        connect(&stream, &CJStream::receivePacket, this, [&] {
            if (reconnected)
                return;
            reconnected = true;
            stream.close();
            stream.connectToHost(server.host(), server.port());
        });
        stream.connectToHost(server.host(), server.port());
        // The second "connected" shows that a close and a connect made within the slot were not
        // undone when control returned to the stream.
        QTRY_COMPARE(log.count("connected"), 2);
        // Stanzas parsed before the close still arrive, in order.
        QCOMPARE(log.events, QStringList({ "connected", "stanza", "stanza", "stanza", "connected" }));
        QCOMPARE(log.stanzas.at(2).attribute("id"), QStringLiteral("3"));
        QCOMPARE(server.connectionCount(), 2);
    }

    void sendsStanzasAndText()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The script also settles the order: the stanza dropped before the connection must not
        // turn up here first. The two blanks in the status are the ones on either side of the
        // removed control characters.
        server.expectXml("<message to='ann@example.net' type='chat'><body>hello &amp; bye</body></message>")
            .expectXml("<presence><status>bad  chars</status></presence>")
            .expectXml("<iq type='get' id='raw'/>");
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        QDomDocument document;
        QDomElement early = document.createElement(QStringLiteral("early"));
        stream.sendPacket(early); // not open yet: dropped
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.count("connected"), 1);

        QDomElement message = document.createElement(QStringLiteral("message"));
        message.setAttribute(QStringLiteral("to"), QStringLiteral("ann@example.net"));
        message.setAttribute(QStringLiteral("type"), QStringLiteral("chat"));
        QDomElement body = document.createElement(QStringLiteral("body"));
        body.appendChild(document.createTextNode(QStringLiteral("hello & bye")));
        message.appendChild(body);
        stream.sendPacket(message);

        QDomElement presence = document.createElement(QStringLiteral("presence"));
        QDomElement status = document.createElement(QStringLiteral("status"));
        status.appendChild(document.createTextNode(QStringLiteral("bad \x02\x1b chars")));
        presence.appendChild(status);
        stream.sendPacket(presence);

        // The length is given because the data goes on past a zero byte: 25 bytes for the iq, one
        // zero and 5 of junk make 31. The stream must send the part before the zero and leave out
        // the rest.
        stream.sendString(QByteArray("<iq type='get' id='raw'/>\0<junk", 31));
        QTRY_VERIFY2(server.scriptDone(), qPrintable(failuresOf(server)));
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
        // The three scripted stanzas are all that arrived, so neither the early one nor the junk
        // reached the server in some other form.
        QCOMPARE(server.stanzas().size(), 3);
        QVERIFY(!server.receivedBytes().contains("junk"));
        QCOMPARE(log.events, QStringList { "connected" });
    }

    void keepAliveAndClose()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        // Set before connecting and very short, so that several keep-alive bytes come within the
        // time the test waits.
        stream.setNoop(10);
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.count("connected"), 1);
        const QByteArray opening = server.clientHeader() + "\n";
        // Waits for three bytes and not for one: that proves the timer repeats.
        QTRY_VERIFY(server.receivedBytes().size() >= opening.size() + 3);
        // Builds a run of line breaks as long as all that came after the opening, so a single
        // other byte among them fails the comparison.
        QCOMPARE(server.receivedBytes().mid(opening.size()),
            QByteArray(server.receivedBytes().size() - opening.size(), '\n'));

        stream.close();
        // The state changes within close() itself; the server notices a little later, which is why
        // its side is waited for.
        QVERIFY(!stream.isOpen());
        QVERIFY(!stream.isHandshakeDone());
        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY(server.clientEndedStream());
        QVERIFY(server.receivedBytes().endsWith("\n</stream:stream>\n"));
        // A local close reports nothing, and the interval is kept for the
        // next connection.
        QCOMPARE(log.events, QStringList { "connected" });
        QCOMPARE(stream.noopInterval(), 10);
    }

    // A stream that ends the polite way goes on reading after its end: what
    // the server routed to the session meanwhile is delivered, however the
    // server then stops (its own end, a drop, an error, garbage, nothing at
    // all), and the connection closes only after it, TLS with its close
    // notice. Nothing is written after the end.
    void endingStreamDeliversWhatTheServerStillSends_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("ending"); // after the messages
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("messages");
        const QByteArray ns = "xmlns='urn:ietf:params:xml:ns:xmpp-streams'";
        // Each ending is run in the clear and over TLS, because a TLS connection has a closing
        // exchange of its own that could cut off or delay the last data.
        for (const bool tls : { false, true }) {
            const char *mode = tls ? "TLS" : "plain";
            QTest::addRow("%s: the server's end", mode)
                << tls << QByteArray("</stream:stream>") << false << 3;
            QTest::addRow("%s: a drop", mode) << tls << QByteArray() << true << 3;
            QTest::addRow("%s: an error", mode)
                << tls << "<stream:error><system-shutdown " + ns + "/></stream:error></stream:stream>"
                << false << 2;
            QTest::addRow("%s: garbage", mode) << tls << QByteArray("<message></iq>") << false << 2;
            // No ending and no drop: the server just stops writing and keeps the socket open. Only
            // the limit given to endStream can finish this row.
            QTest::addRow("%s: silence", mode) << tls << QByteArray() << false << 1;
        }
    }
    void endingStreamDeliversWhatTheServerStillSends()
    {
        QFETCH(bool, tls);
        QFETCH(QByteArray, ending);
        QFETCH(bool, drop);
        QFETCH(int, messages);
        const bool silent = ending.isEmpty() && !drop;
        FakeJabberServer server;
        QVERIFY(server.listen());
        CJStream stream;
        speakTlsOrPlain(server, stream, tls);
        // The server answers only after it has read the end of the client's stream, so the late
        // messages are sure to arrive while the stream is ending and not before.
        server.expect(QStringLiteral("message")).expectStreamEnd();
        QByteArray routed;
        for (int i = 0; i < messages; ++i)
            routed += QStringLiteral("<message from='a@example.net/r'><body>late %1</body></message>")
                          .arg(i)
                          .toUtf8();
        server.send(routed + ending);
        if (drop)
            server.closeAbruptly();
        StreamLog log(stream);
        QSignalSpy ended(&stream, &CJStream::ended);
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.events, QStringList { "connected" });
        QCOMPARE(stream.isEncrypted(), tls);

        // Written before the end: it reaches the server whole, ahead of it.
        const QByteArray big(512 * 1024, 'x');
        // Half a megabyte will hardly leave in one write, so the end of the stream is asked for
        // while data is still waiting to go out, and has to line up behind it.
        stream.sendString("<message to='a@example.net'><body>" + big + "</body></message>");
        // In the silent row the limit has to run out, so it is short. In the others it is twice as
        // long as the wait for the signal below, so a stream that sat out its limit instead of
        // noticing the server's end would fail.
        stream.endStream(silent ? 300 : 20000);
        QVERIFY(stream.isEnding());
        // The signal must not come from inside endStream: a caller could otherwise be told of the
        // end before the call has returned to it.
        QVERIFY(ended.isEmpty());
        // Written after the end, so it must be dropped. The check on the last bytes the server
        // received would find it behind the end tag.
        stream.sendString("<presence/>");
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.size(), 1);
        QVERIFY(!stream.isEnding());
        QVERIFY(!stream.isOpen());
        QStringList expected { "connected" };
        for (int i = 0; i < messages; ++i)
            expected << "stanza";
        // No error is in the list, not even after garbage, a stream error or a drop: once the
        // client has asked for the end, how the server stops is no longer a failure.
        QCOMPARE(log.events, expected);
        for (int i = 0; i < messages; ++i)
            QCOMPARE(log.stanzas.at(i).firstChildElement().text(), QStringLiteral("late %1").arg(i));

        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
        QCOMPARE(server.stanzas().last().firstChildElement().text().size(), big.size());
        // The end tag stands directly behind the big message: nothing was lost before it and
        // nothing came after it. On failure only the last 40 bytes are shown, as the whole is too
        // long to read.
        QVERIFY2(server.receivedBytes().endsWith("</body></message></stream:stream>\n"),
            server.receivedBytes().right(40).constData());
        // A dropped connection takes no close notice.
        QCOMPARE(server.clientClosedTls(), tls && !drop);
        // Counted again after the waits for the server, during which a stanza delivered late or
        // twice could still have come in.
        QCOMPARE(log.count("stanza"), messages);
    }

    // An end the server answered in time leaves nothing armed: a connection
    // made right after it is still up, and still delivers, after the wait
    // for that end would have run out.
    void connectionAfterAnEndOutlivesItsLimit_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("TLS") << true;
    }
    void connectionAfterAnEndOutlivesItsLimit()
    {
        QFETCH(bool, tls);
        constexpr int LimitMs = 200;
        FakeJabberServer server;
        QVERIFY(server.listen());
        CJStream stream;
        speakTlsOrPlain(server, stream, tls);
        // The first connection is answered promptly, so its limit is still running when the second
        // one is made. The second needs a STARTTLS exchange of its own.
        server.expectStreamEnd().send("</stream:stream>").expectNewConnection();
        if (tls)
            requireStartTls(server);
        // 600 ms pass before the stanza, three times the limit of 200. A timer left over from the
        // first end would have closed the connection by then.
        server.pause(3 * LimitMs).send("<message id='late'/>");
        StreamLog log(stream);
        QSignalSpy ended(&stream, &CJStream::ended);
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.events, QStringList { "connected" });
        stream.endStream(LimitMs);
        QVERIFY(ended.wait(10000));
        QElapsedTimer sinceEnd;
        sinceEnd.start();
        stream.connectToHost(server.host(), server.port());
        // The stanza, or whatever ends the connection before it.
        QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 3, 10000);
        QCOMPARE(log.events, QStringList({ "connected", "connected", "stanza" }));
        // Confirms that the stanza came after the old limit would have struck; had it come sooner,
        // an armed timer would go unnoticed.
        QVERIFY(sinceEnd.elapsed() > LimitMs);
        // A leftover timer could also report an end a second time without touching the connection,
        // so the count is checked at the close of the test.
        QCOMPARE(ended.size(), 1);
        QVERIFY(stream.isOpen());
        QCOMPARE(stream.isEncrypted(), tls);
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
    }

    // With nothing the server could still send, the end is at once, and
    // still reported from the event loop.
    void endingWithoutAStreamEndsAtOnce()
    {
        CJStream stream;
        QSignalSpy ended(&stream, &CJStream::ended);
        // No connection was ever made. The signal still comes later and not within the call, so
        // callers can treat all cases alike.
        stream.endStream();
        QVERIFY(ended.isEmpty());
        QVERIFY(ended.wait(1000));
        QCOMPARE(ended.size(), 1);

        // A connection that is not made yet.
        FakeJabberServer server;
        QVERIFY(server.listen());
        stream.setSecurity(unencryptedAllowed());
        stream.connectToHost(server.host(), server.port());
        // Follows connectToHost with no return to the event loop between them, so the handshake
        // cannot have taken place and there is no stream to end politely.
        stream.endStream();
        QVERIFY(ended.wait(1000));
        // One more signal for this end and none left over from the first.
        QCOMPARE(ended.size(), 2);
        QVERIFY(!stream.isOpen());
    }

    // The server's stream end closes at once, with its reason kept, even
    // while the server leaves the socket open.
    void streamEndClosesWithError3_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QString>("reason");
        const QByteArray ns = "xmlns='urn:ietf:params:xml:ns:xmpp-streams'";
        QTest::newRow("plain end") << QByteArray("</stream:stream>") << QString();
        // The server's own words win over the name of the condition when it sends both.
        QTest::newRow("error with text") << "<stream:error><conflict " + ns + "/><text " + ns
                + ">Replaced by new connection</text>"
                  "</stream:error></stream:stream>"
                                         << "Replaced by new connection";
        // Without a text the condition is turned into a sentence, so that the user does not get to
        // see a bare element name.
        QTest::newRow("error without text")
            << "<stream:error><system-shutdown " + ns + "/></stream:error></stream:stream>"
            << "The server is shutting down.";
        QTest::newRow("older servers: text only")
            << QByteArray("<stream:error>Disconnected</stream:error></stream:stream>") << "Disconnected";
    }
    void streamEndClosesWithError3()
    {
        QFETCH(QByteArray, ending);
        QFETCH(QString, reason);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.send("<message id='before'/>" + ending);
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.count("error(3)"), 1);
        // The error element itself is not in the list as a stanza, and the message ahead of it is
        // delivered before the error is reported.
        QCOMPARE(log.events, QStringList({ "connected", "stanza", "error(3)" }));
        QCOMPARE(stream.serverErrorText(), reason);
        // The script leaves the socket open, so the disconnection comes from the client, which
        // also sent its own end tag first.
        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY(server.clientEndedStream());
        // A new connection forgets the reason.
        stream.connectToHost(server.host(), server.port());
        // Read straight after connectToHost, before any event could arrive: the reason is cleared
        // when the attempt starts and not when it succeeds.
        QCOMPARE(stream.serverErrorText(), QString());
    }

    // A flood is read as fast as it is delivered, never all at once, and
    // nothing of it is lost, also when the server closes right behind it.
    // What waits is bounded by the number of stanzas for small ones and by
    // their bytes for large ones, also while a slow receiver lets the
    // queue fill.
    void floodIsReadAsItIsDelivered_data()
    {
        QTest::addColumn<QByteArray>("stanza");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("abort"); // the server drops the connection, else ends the stream
        QTest::addColumn<int>("spendMs"); // what the receiver spends on each stanza
        const QByteArray large
            = "<message from='bob@example.net/r'><body>" + QByteArray(8000, 'x') + "</body></message>";
        // 20,000 stanzas of 36 bytes strain the bound on the number waiting. The connection is
        // dropped right behind them, which must not cost any of them.
        QTest::newRow("small stanzas")
            << QByteArray("<presence from='bob@example.net/r'/>") << 20000 << true << 0;
        // About 8,000 bytes each, so the bound on bytes is reached with far fewer stanzas than the
        // bound on their number.
        QTest::newRow("large stanzas") << large << 600 << false << 0;
        QTest::newRow("large stanzas, slow receiver") << large << 200 << false << 2;
    }
    void floodIsReadAsItIsDelivered()
    {
        QFETCH(QByteArray, stanza);
        QFETCH(int, count);
        QFETCH(bool, abort);
        QFETCH(int, spendMs);
        FakeJabberServer server;
        QVERIFY(server.listen());
        // Refers to the row's stanza whatever its kind; in the large rows it is a message.
        const QByteArray &presence = stanza;
        server.send(presence.repeated(count));
        if (abort)
            server.closeAbruptly();
        else
            server.endStream();
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        int delivered = 0;
        int mostWaiting = 0;
        connect(&stream, &CJStream::receivePacket, this, [&] {
            ++delivered;
            // Adds one for the stanza in hand, which has left the queue but is not yet dealt with.
            // Measured at each delivery, since the queue is emptied again by the time the test
            // ends.
            mostWaiting = qMax(mostWaiting, stream.queuedStanzas() + 1);
            spendBusy(spendMs);
        });
        stream.connectToHost(server.host(), server.port());
        // The error is the last thing to happen, so waiting for it means that the whole flood has
        // been worked through.
        QTRY_COMPARE_WITH_TIMEOUT(log.count("error(3)"), 1, 20000);
        QCOMPARE(delivered, count);
        QCOMPARE(log.events.last(), QStringLiteral("error(3)"));
        // Either bound, plus what one read, or the socket's last bytes once
        // the server has closed, can hold beyond it.
        const qint64 beyond = CJStream::ReadChunkSize + CJStream::SocketBufferSize;
        // The smaller of two limits: the allowed number plus the stanzas that fit into the extra
        // bytes, or the allowed bytes plus the extra divided by the size of one stanza. For
        // stanzas of 36 bytes, each 3,600 extra bytes permit 100 more. The one added at the end
        // matches the one counted in hand.
        const int bound = int(qMin(CJStream::MaxQueuedStanzas + beyond / presence.size(),
                              (CJStream::MaxQueuedBytes + beyond) / presence.size()))
            + 1;
        QVERIFY2(mostWaiting <= bound, qPrintable(QString::number(mostWaiting)));
    }

    // A burst that waits whole in the queue still reaches the receiver a
    // slice per turn of the event loop, bounded by count for a quick
    // receiver and by time for a slow one, every stanza once and in order,
    // with other work running between the slices. What ends the stream
    // behind the burst is reported after its last stanza.
    void burstIsDeliveredInSlices_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("spendMs"); // what the receiver spends on each stanza
        // The largest number of stanzas that may reach the receiver before other work gets its
        // chance.
        QTest::addColumn<int>("mostPerTurn");
        QTest::addColumn<QByteArray>("ending"); // sent right behind the burst
        QTest::addColumn<QString>("error");
        QTest::newRow("quick receiver: bounded by count")
            << 3000 << 0 << CJStream::MaxDeliveredPerTurn << QByteArray("</stream:stream>") << "error(3)";
        // The slice ends at the first stanza that finds its time over.
        const int spend = 3;
        // Rounds the division up, as the stanza that crosses the limit is still delivered. If a
        // slice were 10 ms and a stanza took 3, the time would be over after the fourth, at 12 ms,
        // and (10 + 2) / 3 gives 4.
        QTest::newRow("slow receiver: bounded by time")
            << 100 << spend << int(CJStream::DeliverySliceMs + spend - 1) / spend
            << QByteArray("</stream:stream>") << "error(3)";
        // The handler may meet the bad part while the burst still waits in the queue. The error
        // has to wait behind the stanzas and not overtake them.
        QTest::newRow("bad XML behind the burst")
            << 1000 << 0 << CJStream::MaxDeliveredPerTurn << QByteArray("<message <") << "error(6)";
    }
    void burstIsDeliveredInSlices()
    {
        QFETCH(int, count);
        QFETCH(int, spendMs);
        QFETCH(int, mostPerTurn);
        QFETCH(QByteArray, ending);
        QFETCH(QString, error);
        FakeJabberServer server;
        QVERIFY(server.listen());
        QByteArray burst;
        for (int i = 0; i < count; ++i)
            burst += QStringLiteral("<message id='%1'><body>line %1</body></message>").arg(i).toUtf8();
        server.send(burst + ending);
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        // A turn ends when the step posted at its first delivery runs.
        QList<int> perTurn;
        bool turnOpen = false;
        int beats = 0;
        QTimer otherWork;
        // An interval of 0 fires once per turn of the event loop, so beats grows only when the
        // stream gives control back.
        otherWork.setInterval(0);
        connect(&otherWork, &QTimer::timeout, this, [&] { ++beats; });
        QList<int> beatsAtTurn;
        connect(&stream, &CJStream::receivePacket, this, [&] {
            // The first delivery of a turn opens a new count and posts a step that closes it. The
            // step cannot run before the stream returns to the event loop, so all deliveries up to
            // then fall into the same count.
            if (!turnOpen) {
                turnOpen = true;
                perTurn.append(0);
                beatsAtTurn.append(beats);
                QTimer::singleShot(0, this, [&] { turnOpen = false; });
            }
            ++perTurn.last();
            spendBusy(spendMs);
        });
        otherWork.start();
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(error), 1, 20000);
        QCOMPARE(log.stanzas.size(), count);
        // Each id is compared with its place in the list: nothing is lost, doubled or reordered
        // where one slice ends and the next begins.
        for (int i = 0; i < count; ++i)
            QCOMPARE(log.stanzas.at(i).attribute("id"), QString::number(i));
        QCOMPARE(log.events.last(), error);
        // The list cannot be empty here, because the stanzas counted above each went through the
        // slot. The largest slice is shown when it is over the limit.
        QVERIFY2(*std::max_element(perTurn.cbegin(), perTurn.cend()) <= mostPerTurn,
            qPrintable(QString::number(*std::max_element(perTurn.cbegin(), perTurn.cend()))));
        // A check from the other side: with no slice above the limit there must be at least this
        // many of them, so a turn that was counted wrongly would show.
        QVERIFY(perTurn.size() >= count / mostPerTurn);
        // The timer ran between every two slices.
        for (qsizetype i = 1; i < beatsAtTurn.size(); ++i)
            QVERIFY2(beatsAtTurn.at(i) > beatsAtTurn.at(i - 1), qPrintable(QString::number(i)));
    }

    void peerCloseReportsError3AndAllowsAReconnect()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.send("<message id='before'/>").closeAbruptly();
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.count("error(3)"), 1);
        // The stanza sent just before the drop is delivered first, and the drop is reported once.
        QCOMPARE(log.events, QStringList({ "connected", "stanza", "error(3)" }));
        QVERIFY(!stream.isOpen());

        // The same object is used again with no call to close(), since the lost connection has
        // already left it closed.
        stream.connectToHost(server.host(), server.port());
        QTRY_COMPARE(log.count("connected"), 2);
        QCOMPARE(server.connectionCount(), 2);
    }

    // A server that never ends what it started (text, a name, an attribute)
    // is cut off once the unfinished part passes the stanza bound: the
    // client does not read on for as long as the server writes.
    void endlessUnfinishedInputIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<char>("filler");
        // In the first three rows the unfinished part belongs to a stanza. The last row has only
        // loose text between stanzas, which is otherwise dropped without a word and still must not
        // be read without end.
        QTest::newRow("text inside a stanza") << QByteArray("<message><body>") << 'x';
        QTest::newRow("an attribute value") << QByteArray("<message to='") << 'x';
        QTest::newRow("an element name") << QByteArray("<message") << 'x';
        QTest::newRow("text between stanzas") << QByteArray("") << 'x';
    }
    void endlessUnfinishedInputIsCutOff()
    {
        QFETCH(QByteArray, start);
        QFETCH(char, filler);
        FakeJabberServer server;
        QVERIFY(server.listen());
        // Eight times the bound stands for endless: a client that reads it
        // all has no bound.
        server.send("<message id='before'/>" + start)
            .sendInChunks(QByteArray(8 * CJXmlHandler::MaxStanzaSize, filler), 64 * 1024);
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(server.host(), server.port());
        // The code for bad data, not the one for a lost connection: the client gives up by itself
        // while the server is still writing.
        QTRY_COMPARE_WITH_TIMEOUT(log.count("error(6)"), 1, 20000);
        QCOMPARE(log.events, QStringList({ "connected", "stanza", "error(6)" }));
        QTRY_VERIFY(!server.isClientConnected());
    }

    // Once the header is in, bad input is bad data, not a failed handshake.
    void malformedInputClosesWithError6()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The second message closes in the wrong order. The third is well-formed, but lies behind
        // the fault and must not be delivered.
        server.send("<message id='good'/><message><body></message><message id='never'/>");
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(server.host(), server.port());
        // Compare the wrong root element, which gives error(5): here the handshake was done, so
        // the same kind of input problem has another code.
        QTRY_COMPARE(log.count("error(6)"), 1);
        QCOMPARE(log.events, QStringList({ "connected", "stanza", "error(6)" }));
        QCOMPARE(log.stanzas.first().attribute("id"), QStringLiteral("good"));
        QTRY_VERIFY(!server.isClientConnected());
    }

    void socketFailuresMapToStreamCodes_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        // A name that cannot exist fails without asking any name server.
        QTest::newRow("unknown host") << "no..such.host"
                                      << "error(0)";
        QTest::newRow("refused") << "127.0.0.1"
                                 << "error(1)";
    }

    void socketFailuresMapToStreamCodes()
    {
        QFETCH(QString, host);
        QFETCH(QString, expected);
        // The port had no listener when it was chosen, so the second row is refused at once. The
        // first row fails at the name and never gets as far as the port.
        const quint16 deadPort = closedLocalPort();
        QVERIFY(deadPort != 0);
        CJStream stream;
        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(host, deadPort);
        // One event and no more: a failed attempt reports its error once and never "connected".
        QTRY_COMPARE(log.events, QStringList { expected });
        QVERIFY(!stream.isOpen());
    }

    void runsThroughASocksProxy()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The server fills in the id of the stanza it has just matched, so the answer p1-echo
        // shows that the presence went out and the reply came back by the same route.
        server.expect("presence").send("<message id='{id}-echo'/>");
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        CProxySettings settings;
        settings.strProxyHost = proxy.host();
        settings.nProxyPort = proxy.port();
        settings.nProxyType = 2;
        CAppConfig::instance().defaultproxy = settings;

        CJStream stream;

        stream.setSecurity(unencryptedAllowed());
        StreamLog log(stream);
        stream.connectToHost(server.host(), server.port());
        // Put back straight after the connect call, before the first macro that could leave the
        // test early, so that later tests do not run through the proxy. The stream must therefore
        // have read the setting within connectToHost.
        CAppConfig::instance().defaultproxy = CProxySettings();
        QTRY_COMPARE(log.count("connected"), 1);
        QDomDocument document;
        QDomElement presence = document.createElement(QStringLiteral("presence"));
        presence.setAttribute(QStringLiteral("id"), QStringLiteral("p1"));
        stream.sendPacket(presence);
        QTRY_COMPARE(log.stanzas.size(), 1);
        QCOMPARE(log.stanzas.first().attribute("id"), QStringLiteral("p1-echo"));
        // The exchange would also work over a direct connection; this count is what proves that
        // the proxy was used.
        QCOMPARE(proxy.connectionCount(), 1);
        QVERIFY2(server.failures().isEmpty(), qPrintable(failuresOf(server)));
    }

};

// Runs the tests with an event loop but without a GUI, so no display is needed. The moc output is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCJStream)
#include "tst_cjstream.moc"
