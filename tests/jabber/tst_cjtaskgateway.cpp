/*
 * Checks a task that talks to a gateway in two modes: get() asks what the gateway wants to be
 * told, and set() sends it a text to translate into an address. Either call fixes the mode and the
 * gateway, go() sends the iq, and the reply ends the task, leaving what was read in desc(),
 * prompt() and errorText(). The reply tests cover full and partial answers, refusals, and stanzas
 * with the wrong id or sender.
 */
#include <QtTest>

#include "jabber/tasks/CJTaskGateway.h"
#include "tests/jabber/TaskTestRoot.h"

class TestCJTaskGateway : public QObject
{
    Q_OBJECT
private slots:
    void stanzas()
    {
        TaskTestRoot t;
        auto *ask = new CJTaskGateway(t.root());
        // A task has no mode until get() or set() is called, so one of them has to come before
        // go().
        QCOMPARE(ask->mode(), int(CJTaskGateway::NotPrepared));
        ask->get(QStringLiteral("icq.home.example"));
        ask->go();
        QCOMPARE(ask->mode(), int(CJTaskGateway::Get));
        t.expect(QStringLiteral("<iq type='get' to='icq.home.example' id='aabcd'>"
                                "<query xmlns='jabber:iq:gateway'/></iq>"));

        // The second task in the same tree gets the next id, so this request goes out as aabdd.
        auto *translate = new CJTaskGateway(t.root());
        translate->set(QStringLiteral("icq.home.example"), QStringLiteral("123456"));
        translate->go();
        QCOMPARE(translate->mode(), int(CJTaskGateway::Set));
        QCOMPARE(translate->gateway(), QStringLiteral("icq.home.example"));
        t.expect(QStringLiteral("<iq type='set' to='icq.home.example' id='aabdd'>"
                                "<query xmlns='jabber:iq:gateway'><prompt>123456</prompt></query></iq>"));
    }

    // reply holds just the payload, which replies() wraps in an iq of type result. What is read
    // depends on the mode: a get reads both desc and prompt, a set reads the prompt alone. Missing
    // parts give empty strings, and the task still succeeds.
    void replies_data()
    {
        QTest::addColumn<bool>("translate");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("error");

        QTest::newRow("get: desc and prompt") << false
                                              << "<query xmlns='jabber:iq:gateway'><desc>Enter the "
                                                 "UIN</desc><prompt>ICQ Number</prompt></query>"
                                              << true << "Enter the UIN"
                                              << "ICQ Number"
                                              << "";
        QTest::newRow("get: prompt only")
            << false << "<query xmlns='jabber:iq:gateway'><prompt>UIN</prompt></query>" << true << ""
            << "UIN"
            << "";
        QTest::newRow("set: address in prompt")
            << true << "<query xmlns='jabber:iq:gateway'><prompt>123456@icq.home.example</prompt></query>"
            << true << ""
            << "123456@icq.home.example"
            << "";
        // The address comes back in a prompt; a jid element is not read.
        QTest::newRow("set: jid instead of prompt")
            << true << "<query xmlns='jabber:iq:gateway'><jid>123456@icq.home.example</jid></query>" << true
            << ""
            << ""
            << "";
        // The element that fills desc() in the first row is passed over in set mode.
        QTest::newRow("set: desc not read")
            << true << "<query xmlns='jabber:iq:gateway'><desc>d</desc></query>" << true << ""
            << ""
            << "";
        // The iq has no child at all here, and that too counts as success.
        QTest::newRow("result without query") << false << "" << true << ""
                                              << ""
                                              << "";
    }

    void replies()
    {
        QFETCH(bool, translate);
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, desc);
        QFETCH(QString, prompt);
        QFETCH(QString, error);
        TaskTestRoot t;
        auto *task = new CJTaskGateway(t.root());
        if (translate)
            task->set(QStringLiteral("icq.home.example"), QStringLiteral("123456"));
        else
            task->get(QStringLiteral("icq.home.example"));
        task->go();
        QVERIFY(t.inject(
            QStringLiteral("<iq type='result' id='aabcd' from='icq.home.example'>%1</iq>").arg(reply)));
        QVERIFY(task->isDone());
        QCOMPARE(task->success(), ok);
        QCOMPARE(task->desc(), desc);
        QCOMPARE(task->prompt(), prompt);
        QCOMPARE(task->errorText(), error);
    }

    // The error text depends on what the reply offers: the text inside the error element, a ready
    // sentence when there is only a condition, and nothing when there is no error element.
    void refused_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("legacy text") << "<error code='406'>Invalid UIN</error>"
                                     << "Invalid UIN";
        QTest::newRow("condition only") << "<error type='modify'><not-acceptable "
                                           "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
                                        << "The recipient does not accept what the request holds.";
        // The type of the iq alone makes the task fail, so a caller must be ready for a failure
        // with an empty error text.
        QTest::newRow("no error child") << ""
                                        << "";
    }

    void refused()
    {
        QFETCH(QString, error);
        QFETCH(QString, text);
        TaskTestRoot t;
        auto *task = new CJTaskGateway(t.root());
        task->set(QStringLiteral("icq.home.example"), QStringLiteral("x"));
        task->go();
        QVERIFY(t.inject(
            QStringLiteral("<iq type='error' id='aabcd' from='icq.home.example'>%1</iq>").arg(error)));
        QVERIFY(task->isDone());
        QVERIFY(!task->success());
        QCOMPARE(task->errorText(), text);
        // The text passed to set() does not turn up in prompt() after a refusal, so it cannot be
        // mistaken for a translated address.
        QVERIFY(task->prompt().isEmpty());
    }

    // Each reply has one thing wrong. In the last row the sender is a user at the gateway's own
    // domain, which is not the gateway itself: the part before the at sign counts in the
    // comparison.
    void notTaken_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("other id") << "<iq type='result' id='aabdd' from='icq.home.example'/>";
        QTest::newRow("another gateway") << "<iq type='result' id='aabcd' from='msn.home.example'/>";
        QTest::newRow("a user") << "<iq type='result' id='aabcd' from='mallory@icq.home.example'/>";
    }

    void notTaken()
    {
        QFETCH(QString, reply);
        TaskTestRoot t;
        auto *task = new CJTaskGateway(t.root());
        task->get(QStringLiteral("icq.home.example"));
        task->go();
        // A false result shows that the task left the stanza alone, and the next check that it is
        // still waiting for its own reply.
        QVERIFY(!t.io().dispatch(t.parseStanza(reply)));
        QVERIFY(!task->isDone());
    }
};

QTEST_GUILESS_MAIN(TestCJTaskGateway)
#include "tst_cjtaskgateway.moc"
