/*
 * Tests the task that fetches another user's details or publishes the user's own. The call to
 * get() or set() chooses the kind and must come before go(), which sends the stanza; a reply with
 * the same id then ends the task. A fetch fills the record behind details() and announces it
 * through aGetUI, but only if the reply holds something worth keeping. Who may answer is checked
 * as well, since a guessed id could otherwise slip in false details.
 */
#include <QtTest>

#include "Common/base/CUserInfo.h"
#include "jabber/tasks/CJTaskVCard.h"
#include "tests/jabber/TaskTestRoot.h"

class TestCJTaskVCard : public QObject
{
    Q_OBJECT
private slots:
    // A fetch is addressed to the user asked about, so the "to" attribute is that user's address.
    void fetchStanza()
    {
        TaskTestRoot t;
        auto *task = new CJTaskVCard(t.root());
        task->get(QStringLiteral("bob@home.example"));
        task->go();
        QCOMPARE(task->kind(), int(CJTaskVCard::Fetch));
        t.expect(QStringLiteral("<iq type='get' to='bob@home.example' id='aabcd'>"
                                "<vcard xmlns='userdata:public'/></iq>"));
    }

    // Publishing has no "to", as it concerns the own account, and the user element names its owner
    // as "me". Only the nickname and the city are filled in, and the other fields leave no empty
    // elements behind.
    void publishStanza()
    {
        TaskTestRoot t;
        auto *task = new CJTaskVCard(t.root());
        CUserInfo info;
        info.NickName = QStringLiteral("Bobby");
        info.City = QStringLiteral("Riga");
        info.lastUpdate = 7;
        task->set(info);
        task->go();
        QCOMPARE(task->kind(), int(CJTaskVCard::Publish));
        QCOMPARE(*task->details(), info);
        t.expect(
            QStringLiteral("<iq type='set' id='aabcd'><vcard xmlns='userdata:public'>"
                           "<user jid='me' lastupdate='7'><nickname>Bobby</nickname><city>Riga</city></user>"
                           "</vcard></iq>"));

        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd'/>")));
        QVERIFY(task->isDone());
        QVERIFY(task->success());
    }

    // Even a blank record is sent; the refusal comes from the server, whose text is handed on
    // unchanged.
    void publishRefused()
    {
        TaskTestRoot t;
        auto *task = new CJTaskVCard(t.root());
        task->set(CUserInfo());
        task->go();
        QVERIFY(t.inject(QStringLiteral("<iq type='error' id='aabcd' from='home.example'>"
                                        "<error code='406'>Not Acceptable</error></iq>")));
        QVERIFY(task->isDone());
        QVERIFY(!task->success());
        QCOMPARE(task->errorText(), QStringLiteral("Not Acceptable"));
    }

    void fetchReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("error");

        QTest::newRow("details")
            << "<iq type='result' id='aabcd' from='bob@home.example'>"
               "<vcard xmlns='userdata:public'><user jid='bob@home.example' lastupdate='9'>"
               "<nickname>Bob</nickname><email>bob@mail.example</email></user></vcard></iq>"
            << true << "Bob"
            << "";
        // Only the first user element is read, so a second one can't overwrite Bob with other
        // details.
        QTest::newRow("second user ignored")
            << "<iq type='result' id='aabcd' from='bob@home.example'><vcard xmlns='userdata:public'>"
               "<user jid='me'><nickname>Bob</nickname></user>"
               "<user jid='x'><nickname>Mallory</nickname><email>m@evil.example</email></user></vcard></iq>"
            << true << "Bob"
            << "";
        // The user element is searched for at any depth below the vcard, and it needs no jid.
        QTest::newRow("user nested deeper")
            << "<iq type='result' id='aabcd' from='bob@home.example'><vcard xmlns='userdata:public'>"
               "<wrap><user><nickname>Bob</nickname></user></wrap></vcard></iq>"
            << true << "Bob"
            << "";
        // Nothing published: the cache must not take blanks for details.
        QTest::newRow("empty vcard") << "<iq type='result' id='aabcd' from='bob@home.example'>"
                                        "<vcard xmlns='userdata:public'/></iq>"
                                     << false << ""
                                     << "No details are published for bob@home.example.";
        // A time stamp alone is not a detail, so this counts as nothing published, despite the
        // result type.
        QTest::newRow("empty user")
            << "<iq type='result' id='aabcd' from='bob@home.example'>"
               "<vcard xmlns='userdata:public'><user jid='me' lastupdate='5'/></vcard></iq>"
            << false << ""
            << "No details are published for bob@home.example.";
        QTest::newRow("other payload") << "<iq type='result' id='aabcd' from='bob@home.example'>"
                                          "<query xmlns='jabber:iq:version'/></iq>"
                                       << false << ""
                                       << "No details are published for bob@home.example.";
        QTest::newRow("no payload") << "<iq type='result' id='aabcd' from='bob@home.example'/>" << false << ""
                                    << "No details are published for bob@home.example.";
        // This error has a condition but no text of its own, so the message is derived from
        // item-not-found.
        QTest::newRow("error") << "<iq type='error' id='aabcd' from='bob@home.example'>"
                                  "<error type='cancel'><item-not-found "
                                  "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
                               << false << ""
                               << "What was asked for does not exist.";
    }

    void fetchReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, nickname);
        QFETCH(QString, error);

        TaskTestRoot t;
        auto *task = new CJTaskVCard(t.root());
        // Attached before the reply is injected, so that the number of emissions can be checked
        // for each row.
        QSignalSpy got(task, &CJTaskVCard::aGetUI);
        task->get(QStringLiteral("bob@home.example"));
        task->go();
        QVERIFY(t.inject(reply));
        QVERIFY(task->isDone());
        QCOMPARE(task->success(), ok);
        QCOMPARE(task->errorText(), error);
        // The signal is sent for a success only; a failure has to be noticed through the end of
        // the task.
        QCOMPARE(got.size(), ok ? 1 : 0);
        // The record can be read after a failure too, and is then blank, not null.
        QCOMPARE(task->details()->NickName, nickname);
        if (ok) {
            QCOMPARE(got.at(0).at(0).toString(), QStringLiteral("bob@home.example"));
            // The signal carries a pointer to the task's own record, not a copy. A receiver that
            // wants to keep the details beyond the life of the task must copy them.
            QCOMPARE(got.at(0).at(1).value<CUserInfo *>(), task->details());
        } else {
            QCOMPARE(*task->details(), CUserInfo());
        }
    }

    // Goes the whole way round: a record is written as XML, injected as a reply and read back. The
    // fields chosen cover text, a date and raw bytes.
    void fetchFillsEveryField()
    {
        TaskTestRoot t;
        auto *task = new CJTaskVCard(t.root());
        task->get(QStringLiteral("bob@home.example"));
        task->go();
        CUserInfo sent;
        sent.FirstName = QStringLiteral("Robert");
        sent.birthday = QDate(1970, 2, 3);
        // The length of 6 is one byte for \x89, three for PNG and two for the line end. These
        // bytes are not plain text, so they show that the avatar survives the way through XML.
        sent.avatar = QByteArray("\x89PNG\r\n", 6);
        sent.Country = QStringLiteral("Latvia");
        QDomDocument doc;
        QString user;
        QTextStream stream(&user);
        // An indent of -1 adds no white space, so the elements go into the reply exactly as the
        // record wrote them.
        sent.toXml(doc, QStringLiteral("me")).save(stream, -1);
        stream.flush();
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd' from='bob@home.example/Home'>"
                                        "<vcard xmlns='userdata:public'>%1</vcard></iq>")
                             .arg(user)));
        QVERIFY(task->success());
        // The whole record is compared, so a field that was not sent but got a value in reading
        // would show up too.
        QCOMPARE(*task->details(), sent);
    }

    // Only the address asked (any resource) or the own server answers a
    // fetch; a stranger who guessed the id is left unheard.
    void fetchReplyOnlyFromAddressAsked_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("taken");
        QTest::newRow("asked") << "bob@home.example" << true;
        // Addresses are compared without regard to case, and the resource after the slash is
        // ignored because the bare address was asked.
        QTest::newRow("asked, other case and resource") << "Bob@Home.Example/Work" << true;
        QTest::newRow("own server") << "home.example" << true;
        QTest::newRow("stranger") << "mallory@home.example" << false;
        QTest::newRow("other server") << "evil.example" << false;
    }

    void fetchReplyOnlyFromAddressAsked()
    {
        QFETCH(QString, from);
        QFETCH(bool, taken);
        TaskTestRoot t;
        auto *task = new CJTaskVCard(t.root());
        QSignalSpy got(task, &CJTaskVCard::aGetUI);
        task->get(QStringLiteral("bob@home.example"));
        task->go();
        // The result of inject is true for strangers as well, so it does not tell whether the
        // fetch took the reply; isDone() and the signal count below do.
        QVERIFY(
            t.inject(QStringLiteral("<iq type='result' id='aabcd' from='%1'><vcard xmlns='userdata:public'>"
                                    "<user><nickname>Bob</nickname></user></vcard></iq>")
                         .arg(from)));
        QCOMPARE(task->isDone(), taken);
        QCOMPARE(got.size(), taken ? 1 : 0);
    }

    // The task's own id is "aabcd", the first of the tree. A reply with the next one must be
    // reported as not taken and must leave the fetch waiting.
    void otherIdNotTaken()
    {
        TaskTestRoot t;
        auto *task = new CJTaskVCard(t.root());
        task->get(QStringLiteral("bob@home.example"));
        task->go();
        QVERIFY(!t.io().dispatch(t.parseStanza(QStringLiteral("<iq type='result' id='aabdd'/>"))));
        QVERIFY(!task->isDone());
    }
};

// No GUI is started. The included moc output supplies the meta-object through which QtTest finds
// the slots of the class.
QTEST_GUILESS_MAIN(TestCJTaskVCard)
#include "tst_cjtaskvcard.moc"
