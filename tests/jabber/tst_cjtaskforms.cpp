/*
 * Checks two tasks that submit a filled form to a service and wait for the answer, one for
 * registration and one for directory search. makeForm() builds the form, submit() hands it to the
 * task, go() sends the iq, and a matching reply fed into the tree ends the task. The tests compare
 * the XML sent, then what can be read back: success, service, error text and, for a search, the
 * list of hits. submit() has to come before go(), since it supplies the address and the fields.
 */
#include <QtTest>
#include <memory>

#include "jabber/tasks/CJTaskRegForm.h"
#include "jabber/tasks/CJTaskSearch.h"
#include "jabber/types/CJabForm.h"
#include "tests/jabber/TaskTestRoot.h"

namespace
{

// A form to `to` with the key and the fields given as "tag=value".
CJabForm makeForm(const QString &to, const QString &key, const QStringList &fields)
{
    CJabForm form;
    form.setJid(Jid(to));
    form.setKey(key);
    for (const QString &f : fields) {
        auto field = std::make_unique<CJabFormField>();
        // Splits at the first equals sign: "nick=bob" gives eq = 4, tag "nick" and value "bob",
        // while "first=" gives an empty value. Every entry needs the sign, since without it
        // indexOf() returns -1 and the whole entry would serve as both tag and value.
        const int eq = f.indexOf(QLatin1Char('='));
        field->setKind(CJabFormField::kindFromTag(f.left(eq)));
        field->setValue(f.mid(eq + 1));
        // The form takes the field over; the local pointer is empty after the move.
        form.append(std::move(field));
    }
    return form;
}

} // namespace

// The registration form and the directory search submit the same kind of
// form; they differ in the namespace, in empty fields, and in what they
// read back.
class TestCJTaskForms : public QObject
{
    Q_OBJECT
private slots:
    // Each row's query is the whole payload expected. An empty key is left out, a set key comes
    // before the fields, and the fields keep their order, repeated kinds included. The two tasks
    // part ways on empty fields: registration writes "first=" as an empty element, while search
    // drops it.
    void submitStanzas_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("query");

        const QString to = QStringLiteral("users.home.example");
        QTest::newRow("register: key, nick, email")
            << false << "k1" << QStringList { "nick=bob", "email=b@x.example" }
            << "<query "
               "xmlns='jabber:iq:register'><key>k1</key><nick>bob</nick><email>b@x.example</email></query>";
        QTest::newRow("register: no key, empty field written, repeated kind")
            << false << "" << QStringList { "first=", "misc=a", "misc=b" }
            << "<query xmlns='jabber:iq:register'><first/><misc>a</misc><misc>b</misc></query>";
        // The tag that selects the kind and the tag that is sent differ here: zip goes in, zipcode
        // comes out.
        QTest::newRow("register: zip goes out as zipcode")
            << false << "" << QStringList { "zip=LV-1010" }
            << "<query xmlns='jabber:iq:register'><zipcode>LV-1010</zipcode></query>";
        QTest::newRow("search: only filled fields")
            << true << "" << QStringList { "nick=bob", "first=", "last=", "email=" }
            << "<query xmlns='jabber:iq:search'><nick>bob</nick></query>";
        QTest::newRow("search: key first")
            << true << "s3" << QStringList { "first=Rob", "last=" }
            << "<query xmlns='jabber:iq:search'><key>s3</key><first>Rob</first></query>";
        // With its only field dropped the query is still sent, as an empty element.
        QTest::newRow("search: nothing filled")
            << true << "" << QStringList { "nick=" } << "<query xmlns='jabber:iq:search'/>";
    }

    void submitStanzas()
    {
        QFETCH(bool, search);
        QFETCH(QString, key);
        QFETCH(QStringList, fields);
        QFETCH(QString, query);

        TaskTestRoot t;
        // The resource /dir has to survive both in the address sent and in service().
        const CJabForm form = makeForm(QStringLiteral("users.home.example/dir"), key, fields);
        QString service;
        if (search) {
            auto *task = new CJTaskSearch(t.root());
            task->submit(form);
            task->go();
            service = task->service();
        } else {
            auto *task = new CJTaskRegForm(t.root());
            task->submit(form);
            task->go();
            service = task->service();
        }
        // No reply has arrived yet, so service() still gives the address taken from the form.
        QCOMPARE(service, QStringLiteral("users.home.example/dir"));
        // Whichever task was made is the first in its own tree, so the id is aabcd in every row.
        t.expect(QStringLiteral("<iq type='set' to='users.home.example/dir' id='aabcd'>%1</iq>").arg(query));
    }

    // After a reply, service() gives the sender of that reply in place of the form's address. The
    // row without a sender therefore expects an empty service, although the form went to
    // users.home.example.
    void registerReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("error");
        QTest::newRow("result")
            << "<iq type='result' id='aabcd' from='users.home.example'>"
               "<query xmlns='jabber:iq:register'><instructions>x</instructions></query></iq>"
            << true << "users.home.example"
            << "";
        // The own server may answer for its service without naming itself.
        QTest::newRow("result without from") << "<iq type='result' id='aabcd'/>" << true << ""
                                             << "";
        // The text inside the error element becomes the error text unchanged.
        QTest::newRow("refused") << "<iq type='error' id='aabcd' from='users.home.example'>"
                                    "<error code='409'>Username Not Available</error></iq>"
                                 << false << "users.home.example"
                                 << "Username Not Available";
    }

    void registerReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, service);
        QFETCH(QString, error);
        TaskTestRoot t;
        auto *task = new CJTaskRegForm(t.root());
        task->submit(makeForm(QStringLiteral("users.home.example"), QString(), { "nick=bob" }));
        task->go();
        QVERIFY(t.inject(reply));
        QVERIFY(task->isDone());
        QCOMPARE(task->success(), ok);
        QCOMPARE(task->service(), service);
        QCOMPARE(task->errorText(), error);
    }

    // Only item elements count as hits. The instructions and the empty nick beside them belong to
    // the search form, so three entries are expected, in the order of the reply.
    void searchResults()
    {
        TaskTestRoot t;
        auto *task = new CJTaskSearch(t.root());
        task->submit(makeForm(QStringLiteral("vjud.home.example"), QString(), { "nick=b" }));
        task->go();
        QVERIFY(t.inject(QStringLiteral(
            "<iq type='result' id='aabcd' from='vjud.home.example'><query xmlns='jabber:iq:search'>"
            "<instructions>Fill in</instructions><nick/>"
            "<item jid='bob@home.example'><nick>Bob</nick><first>Robert</first><last>Smith</last>"
            "<email>bob@mail.example</email></item>"
            "<item jid='bea@home.example'><first>Beatrice</first></item>"
            "<item jid='ben@home.example'><nick>Ben</nick><email>ben@mail.example</email></item>"
            "</query></iq>")));
        QVERIFY(task->isDone());
        QVERIFY(task->success());
        QCOMPARE(task->service(), QStringLiteral("vjud.home.example"));
        const CJabRoster &r = task->results();
        QCOMPARE(r.count(), 3);
        QCOMPARE(r.at(0)->jid, QStringLiteral("bob@home.example"));
        QCOMPARE(r.at(0)->name, QStringLiteral("Bob"));
        QCOMPARE(r.at(0)->firstName(), QStringLiteral("Robert"));
        QCOMPARE(r.at(0)->lastName(), QStringLiteral("Smith"));
        QCOMPARE(r.at(0)->email(), QStringLiteral("bob@mail.example"));
        QCOMPARE(r.at(1)->jid, QStringLiteral("bea@home.example"));
        // The name comes from the nick element. This hit has none, and neither its first name nor
        // its jid is used instead.
        QVERIFY(r.at(1)->name.isEmpty());
        QCOMPARE(r.at(1)->firstName(), QStringLiteral("Beatrice"));
        QVERIFY(r.at(1)->email().isEmpty());
        QCOMPARE(r.at(2)->name, QStringLiteral("Ben"));
        // The reply says nothing about subscription or groups, and the entry leaves both empty.
        QVERIFY(r.at(2)->subscription.isEmpty());
        QVERIFY(r.at(2)->groups.isEmpty());
    }

    // Finding nothing is a success with zero results, whether the query element is empty or
    // missing. In the refused row, the text element is preferred to the condition that stands
    // beside it.
    void searchEmptyOrRefused_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("no query") << "<iq type='result' id='aabcd' from='vjud.home.example'/>" << true << "";
        QTest::newRow("no items") << "<iq type='result' id='aabcd' from='vjud.home.example'>"
                                     "<query xmlns='jabber:iq:search'/></iq>"
                                  << true << "";
        QTest::newRow("refused") << "<iq type='error' id='aabcd' from='vjud.home.example'>"
                                    "<error type='modify'><not-acceptable "
                                    "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text "
                                    "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>Too many results</text>"
                                    "</error></iq>"
                                 << false << "Too many results";
    }

    void searchEmptyOrRefused()
    {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        TaskTestRoot t;
        auto *task = new CJTaskSearch(t.root());
        task->submit(makeForm(QStringLiteral("vjud.home.example"), QString(), { "nick=b" }));
        task->go();
        QVERIFY(t.inject(reply));
        QVERIFY(task->isDone());
        QCOMPARE(task->success(), ok);
        QCOMPARE(task->errorText(), error);
        // The list is empty after a refusal too, so a caller has to look at success() to tell
        // "nothing found" from "refused".
        QCOMPARE(task->results().count(), 0);
    }

    // A reply is heard only from the service asked or the own server, and
    // only with the request's id.
    void repliesOnlyFromServiceAsked_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("taken");
        QTest::newRow("service") << "<iq type='result' id='aabcd' from='vjud.home.example'/>" << true;
        QTest::newRow("own server") << "<iq type='result' id='aabcd' from='home.example'/>" << true;
        // Sharing the own server's domain is not enough: a user address at home.example is turned
        // down, while the bare domain in the row above is accepted.
        QTest::newRow("stranger") << "<iq type='result' id='aabcd' from='mallory@home.example/x'/>" << false;
        QTest::newRow("other service") << "<iq type='result' id='aabcd' from='vjud.evil.example'/>" << false;
        // The sender is right here, but no task in the tree holds the id aabdd.
        QTest::newRow("other id") << "<iq type='result' id='aabdd' from='vjud.home.example'/>" << false;
    }

    void repliesOnlyFromServiceAsked()
    {
        QFETCH(QString, reply);
        QFETCH(bool, taken);
        TaskTestRoot t;
        auto *search = new CJTaskSearch(t.root());
        search->submit(makeForm(QStringLiteral("vjud.home.example"), QString(), { "nick=b" }));
        search->go();
        // Whether the stanza was taken has to agree with whether the search is done: a reply that
        // is turned down leaves the search waiting.
        QCOMPARE(t.io().dispatch(t.parseStanza(reply)), taken);
        QCOMPARE(search->isDone(), taken);
    }
};

QTEST_GUILESS_MAIN(TestCJTaskForms)
#include "tst_cjtaskforms.moc"
