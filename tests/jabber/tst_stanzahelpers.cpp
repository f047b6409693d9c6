/*
 * Checks the helpers that build iq and text elements, pick children and error reasons out of
 * parsed stanzas, turn a roster query into entries, and convert between compact UTC stamps and
 * QDateTime. A slot paired with a _data slot runs once per row, its columns arriving through
 * QFETCH. Stanzas to be read come from TaskTestRoot::parseStanza, and built iq elements are
 * compared in that class's canonical form. Where a slot shares its name with the helper it tests,
 * the call needs a leading ::, because the member would otherwise hide the free function.
 */
#include <QtTest>

#include "jabber/StanzaHelpers.h"
#include "tests/jabber/TaskTestRoot.h"

class TestStanzaHelpers : public QObject
{
    Q_OBJECT
private slots:
    // An empty argument means the attribute is left out, not written with an empty value: the
    // second row has no to attribute at all, and three empty strings give a plain <iq/>.
    void newIq_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("xml");
        QTest::newRow("all") << "get"
                             << "a@b"
                             << "aabcd"
                             << "<iq type='get' to='a@b' id='aabcd'/>";
        QTest::newRow("no to") << "set"
                               << ""
                               << "aabcd"
                               << "<iq type='set' id='aabcd'/>";
        QTest::newRow("bare") << ""
                              << ""
                              << ""
                              << "<iq/>";
    }
    void newIq()
    {
        QFETCH(QString, type);
        QFETCH(QString, to);
        QFETCH(QString, id);
        QFETCH(QString, xml);
        QDomDocument doc;
        QCOMPARE(TaskTestRoot::canonical(newIqElement(doc, type, to, id)), TaskTestRoot::canonical(xml));
    }

    void textElementEscapes()
    {
        QDomDocument doc;
        const QDomElement e = newTextElement(doc, QStringLiteral("body"), QStringLiteral("a < b & \"c\""));
        QString text;
        QTextStream stream(&text);
        // With indent 0, save still ends the element with a line break, which trimmed() takes off
        // before the comparison.
        e.save(stream, 0);
        stream.flush();
        // Double quotes may stand as they are in element text, so just < and & are escaped here.
        // Reading the same element back must give the unescaped string.
        QCOMPARE(text.trimmed(), QStringLiteral("<body>a &lt; b &amp; \"c\"</body>"));
        QCOMPARE(elementContent(e), QStringLiteral("a < b & \"c\""));
    }

    void reading()
    {
        TaskTestRoot t;
        // Two query children with different namespaces show that the first one wins, both in the
        // look-up by name and in the iqQuery helpers.
        const QDomElement iq = t.parseStanza(QStringLiteral(
            "<iq type='result'><x/><query xmlns='jabber:iq:version'><name><b/>TL</name></query>"
            "<query xmlns='second'/></iq>"));
        bool found = false;
        const QDomElement query = firstChildNamed(iq, QStringLiteral("query"), &found);
        QVERIFY(found);
        // QDomNode equality is identity, so this proves that both helpers return the same node and
        // not just one with equal content.
        QCOMPARE(query, iqQueryElement(iq));
        QCOMPARE(iqQueryNamespace(iq), QStringLiteral("jabber:iq:version"));
        // The first text child, even behind an element.
        QCOMPARE(elementContent(firstChildNamed(query, QStringLiteral("name"))), QStringLiteral("TL"));
        // An element without text reads as empty. QString equality treats null and empty alike, so
        // the test doesn't fix which of the two comes back.
        QCOMPARE(elementContent(firstChildNamed(iq, QStringLiteral("x"))), QString());

        // Set to true first, so that the failed look-up has to write false itself. The capital Q
        // also shows that names are matched by case.
        found = true;
        QVERIFY(firstChildNamed(iq, QStringLiteral("Query"), &found).isNull());
        QVERIFY(!found);
        // Only direct children count.
        QVERIFY(firstChildNamed(iq, QStringLiteral("name")).isNull());
        QCOMPARE(iqQueryNamespace(t.parseStanza(QStringLiteral("<iq/>"))), QString());
    }

    // The rows fix an order of preference: a text child beats a condition element, and a condition
    // beats the code. In "condition only" the stanza has code 404, yet the item-not-found sentence
    // is expected. An empty <text/> counts as absent, so "empty text child" falls through to the
    // not-allowed sentence. With nothing usable the reason is empty, even when the iq has
    // type='error'.
    void readError_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no error") << "<iq type='error'/>"
                                  << "";
        QTest::newRow("own text") << "<iq><error code='404'>Not Found</error></iq>"
                                  << "Not Found";
        QTest::newRow("text child")
            << "<iq><error type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
               "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>Nickname in use</text></error></iq>"
            << "Nickname in use";
        QTest::newRow("condition only")
            << "<iq><error code='404' type='cancel'>"
               "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
            << "What was asked for does not exist.";
        QTest::newRow("empty text child")
            << "<iq><error><text/><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
            << "The recipient does not allow this.";
        QTest::newRow("bare error") << "<message><error/></message>"
                                    << "";
        // Older servers send only the number; it reads as its standard text.
        QTest::newRow("code only") << "<message><error code='500'/></message>"
                                   << "Internal Server Error";
        QTest::newRow("code 401") << "<iq type='error'><error code='401'/></iq>"
                                  << "Not Authorized";
        QTest::newRow("code without a text") << "<iq type='error'><error code='499'/></iq>"
                                             << "";
        // The error must be a direct child of the stanza; one inside the query payload is ignored.
        QTest::newRow("nested error not read") << "<iq><query><error>x</error></query></iq>"
                                               << "";
    }
    void readError()
    {
        QFETCH(QString, xml);
        QFETCH(QString, reason);
        TaskTestRoot t;
        QCOMPARE(::readError(t.parseStanza(xml)), reason);
    }

    void rosterItems()
    {
        TaskTestRoot t;
        // Five children that matter: three items to be read in document order, an <other> that
        // must not become an entry although it has a jid, and a <note> that must not end up among
        // Bob's groups.
        const QDomElement iq = t.parseStanza(QStringLiteral(
            "<iq type='result'><query xmlns='jabber:iq:roster'>"
            "<item jid='bob@host' name='Bob' subscription='both'><group>Friends</group><group>Work</group>"
            "<note>ignored</note></item>"
            "<other jid='nobody@host'/>"
            "<item jid='carol@host' subscription='none' ask='subscribe'/>"
            "<item jid='dave@host' ask='unsubscribe'><group/></item>"
            "</query></iq>"));
        // The flag is expected back in the entry, and the other fields must come out the same with
        // either value.
        for (bool fromPush : { false, true }) {
            const CJabRoster roster = readRosterItems(iqQueryElement(iq), fromPush);
            QCOMPARE(roster.count(), 3);
            const CJabRosterEntry *bob = roster.at(0);
            QCOMPARE(bob->jid, QStringLiteral("bob@host"));
            QCOMPARE(bob->name, QStringLiteral("Bob"));
            QCOMPARE(bob->subscription, QStringLiteral("both"));
            QCOMPARE(bob->groups, (QStringList { "Friends", "Work" }));
            QCOMPARE(bob->askPending, 0);
            QCOMPARE(bob->fromPush, fromPush);
            QVERIFY(bob->resources.isEmpty());
            QCOMPARE(roster.at(1)->jid, QStringLiteral("carol@host"));
            QVERIFY(roster.at(1)->name.isEmpty());
            QCOMPARE(roster.at(1)->askPending, 1);
            // Dave's ask='unsubscribe' isn't a pending request; here just Carol's 'subscribe' sets
            // askPending.
            QCOMPARE(roster.at(2)->askPending, 0);
            QVERIFY(roster.at(2)->subscription.isEmpty());
            // An empty <group/> still counts as a group, so the list holds one empty name and
            // isn't itself empty.
            QCOMPARE(roster.at(2)->groups, QStringList { QString() });
        }
        // A null element, such as a stanza without a query would give, yields an empty roster.
        QVERIFY(readRosterItems(QDomElement(), false).isEmpty());
    }

    // A stamp has exactly 17 characters: eight date digits, then two-digit hour, minute and
    // second, with a separator at offsets 8, 11 and 14 whose character doesn't matter. Fields are
    // checked as digits and as a real date and time. The row with "+7" as the hour guards against
    // plain number parsing, which would take the sign and read 7. Refused rows carry a dummy
    // expected value that isn't compared.
    void stampToDateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime stamp(QDate(2003, 12, 24), QTime(17, 5, 9), Qt::UTC);
        QTest::newRow("delay form") << "20031224T17:05:09" << true << stamp;
        QTest::newRow("any separators") << "20031224 17-05.09" << true << stamp;
        QTest::newRow("leap day") << "20040229T00:00:00" << true
                                  << QDateTime(QDate(2004, 2, 29), QTime(0, 0), Qt::UTC);
        QTest::newRow("16 characters") << "20031224T17:05:9" << false << QDateTime();
        QTest::newRow("18 characters") << "20031224T17:05:09Z" << false << QDateTime();
        QTest::newRow("month 13") << "20031324T17:05:09" << false << QDateTime();
        QTest::newRow("february 30") << "20030230T17:05:09" << false << QDateTime();
        QTest::newRow("hour 24") << "20031224T24:05:09" << false << QDateTime();
        QTest::newRow("letter in date") << "2003x224T17:05:09" << false << QDateTime();
        QTest::newRow("sign in time") << "20031224T+7:05:09" << false << QDateTime();
        QTest::newRow("empty") << "" << false << QDateTime();
    }
    void stampToDateTime()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QDateTime, expected);
        QDateTime out;
        QCOMPARE(::stampToDateTime(text, out), valid);
        if (valid) {
            QCOMPARE(out, expected);
            // QDateTime equality compares moments in time, so the UTC spec needs a check of its
            // own.
            QCOMPARE(out.timeSpec(), Qt::UTC);
        }
    }

    void dateTimeToStamp()
    {
        const QDateTime utc(QDate(2003, 12, 24), QTime(17, 5, 9), Qt::UTC);
        QCOMPARE(::dateTimeToStamp(utc), QStringLiteral("20031224T17:05:09"));
        // Another offset is moved to UTC, across the date line too.
        const QDateTime plusTen(QDate(2003, 12, 25), QTime(3, 5, 9), Qt::OffsetFromUTC, 10 * 3600);
        // 03:05:09 on the 25th less ten hours is 17:05:09 on the 24th.
        QCOMPARE(::dateTimeToStamp(plusTen), QStringLiteral("20031224T17:05:09"));
        // The year is padded to four digits, which keeps the stamp at the 17 characters that
        // stampToDateTime demands.
        QCOMPARE(::dateTimeToStamp(QDateTime(QDate(999, 1, 2), QTime(3, 4, 5), Qt::UTC)),
            QStringLiteral("09990102T03:04:05"));

        QDateTime back;
        QVERIFY(::stampToDateTime(::dateTimeToStamp(plusTen), back));
        // Equal as a moment, although back is in UTC and plusTen has an offset of ten hours.
        QCOMPARE(back, plusTen);
    }
};

QTEST_GUILESS_MAIN(TestStanzaHelpers)
#include "tst_stanzahelpers.moc"
