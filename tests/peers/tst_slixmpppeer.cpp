/*
 * Registers two fresh accounts on a running XMPP server, signs a SlixmppPeer in to each and sends
 * one message each way. The first goes through sendMessage, the answer as hand-written XML through
 * sendRaw, and both are checked in what waitMessage returns at the other end.
 */
#include <QtTest>

#include "ProsodyPeer.h"
#include "SlixmppPeer.h"

// The outside client of the tests signs in to the SASL server on loopback
// and passes text through unchanged both ways, stanzas reported as sent.
class TestSlixmppPeer : public QObject
{
    Q_OBJECT
private slots:
    void twoPeersExchangeText()
    {
        const ProsodyPeer server = ProsodyPeer::fromState(QStringLiteral(TLM_PROSODY_SASL_STATE));
        QVERIFY2(server.isValid(), "prosody_sasl fixture state missing");
        QVERIFY2(SlixmppPeer::available(), "python3-slixmpp is not installed for /usr/bin/python3");
        // XMPP servers fold the user part of an address to lower case, so a mixed-case name would
        // not match the "from" compared below.
        const QString a = ProsodyPeer::uniqueUser(QStringLiteral("sa")).toLower();
        const QString b = ProsodyPeer::uniqueUser(QStringLiteral("sb")).toLower();
        QVERIFY(server.registerUser(a, QStringLiteral("pwa")));
        QVERIFY(server.registerUser(b, QStringLiteral("pwb")));
        const QString jidA = a + QLatin1Char('@') + server.domain;
        const QString jidB = b + QLatin1Char('@') + server.domain;

        SlixmppPeer first;
        SlixmppPeer second;
        QVERIFY2(first.start(jidA, QStringLiteral("pwa"), server.port), qPrintable(first.errors()));
        QVERIFY2(second.start(jidB, QStringLiteral("pwb"), server.port), qPrintable(second.errors()));

        // Markup characters, a ready-made entity and an indented second line: a missing or doubled
        // escape, or trimmed white space, would break the exact comparison of the body.
        const QString text = QStringLiteral("2 < 3, AT&T <b>not bold</b> &amp;\n  indented");
        QVERIFY(first.sendMessage(jidB, text));
        const auto got = second.waitMessage(QStringLiteral("AT&T"));
        QVERIFY2(got.has_value(), qPrintable(second.errors()));
        QCOMPARE(got->value(QLatin1String("body")).toString(), text);
        QCOMPARE(got->value(QLatin1String("type")).toString(), QStringLiteral("chat"));
        // The resource after the slash is not known here, so only the part before it is compared.
        QVERIFY(got->value(QLatin1String("from")).toString().startsWith(jidA + QLatin1Char('/')));

        QVERIFY(second.sendRaw(
            QStringLiteral("<message to='%1' type='normal'><body>raw</body></message>").arg(jidA)));
        const auto raw = first.waitMessage(QStringLiteral("raw"));
        QVERIFY(raw.has_value());
        QCOMPARE(raw->value(QLatin1String("type")).toString(), QStringLiteral("normal"));
    }
};

QTEST_GUILESS_MAIN(TestSlixmppPeer)
#include "tst_slixmpppeer.moc"
