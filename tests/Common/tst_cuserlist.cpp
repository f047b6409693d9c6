/*
 * Checks how a list of CUserListItem records finds addresses, walks its records by kind and
 * removes them. Each list test builds its own list, mostly through fill(), and reads it back with
 * find() or with the first()/next() cursor that walk() wraps. The cursor is state of the list:
 * first(mask) sets where and what to walk, and next() carries on without arguments. The last test
 * copies a single record instead.
 */
#include <QtTest>

#include "Common/CUserListItem.h"

namespace
{

// The unique_ptr goes straight into append(), so the list receives the owning pointer and the
// tests see only the raw pointers that find(), first() and next() give back.
std::unique_ptr<CUserListItem> record(const QString &jid, bool isAgent = false)
{
    auto item = std::make_unique<CUserListItem>();
    item->jid = jid;
    item->isAgent = isAgent;
    return item;
}

// Walks the list from first(mask) to the end and lists the addresses seen.
QStringList walk(CUserList &list, int mask)
{
    QStringList seen;
    // This moves the list's own cursor, so calling it in the middle of another walk loses that
    // walk's place.
    for (CUserListItem *item = list.first(mask); item; item = list.next())
        seen << item->jid;
    return seen;
}

} // namespace

class TestCUserList : public QObject
{
    Q_OBJECT
private:
    // A mixed list: contacts and agents interleaved.
    void fill(CUserList &list)
    {
        // Stored with capitals: a lookup in other letter case must still match, and the result
        // must show this spelling, not the one asked for.
        list.append(record(QStringLiteral("Alice@Example.org")));
        list.append(record(QStringLiteral("icq.example.org"), true));
        list.append(record(QStringLiteral("bob@example.org")));
        list.append(record(QStringLiteral("msn.example.org"), true));
    }

private slots:
    void find_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected"); // empty: not found
        QTest::newRow("exact") << "bob@example.org"
                               << "bob@example.org";
        QTest::newRow("letter case") << "alice@example.ORG"
                                     << "Alice@Example.org";
        QTest::newRow("case and resource") << "ALICE@example.org/Home"
                                           << "Alice@Example.org";
        QTest::newRow("agent with resource") << "icq.example.org/registered"
                                             << "icq.example.org";
        QTest::newRow("other user") << "carol@example.org" << QString();
        QTest::newRow("user part only") << "bob" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void find()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        CUserList list;
        fill(list);
        CUserListItem *found = list.find(address);
        // A null result turns into an empty string, which is what the not-found rows expect. That
        // is unambiguous because no record from fill() has an empty address.
        QCOMPARE(found ? found->jid : QString(), expected);
    }

    void masksSelectKinds_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QStringList>("expected");
        // The mask is a set of bits: 1 picks contacts, 2 picks agents, and 3 is 1 | 2, so it picks
        // both.
        QTest::newRow("contacts") << 1 << QStringList { "Alice@Example.org", "bob@example.org" };
        QTest::newRow("agents") << 2 << QStringList { "icq.example.org", "msn.example.org" };
        QTest::newRow("all, insertion order")
            << 3
            << QStringList { "Alice@Example.org", "icq.example.org", "bob@example.org", "msn.example.org" };
        QTest::newRow("none") << 0 << QStringList();
    }
    void masksSelectKinds()
    {
        QFETCH(int, mask);
        QFETCH(QStringList, expected);
        CUserList list;
        fill(list);
        QCOMPARE(walk(list, mask), expected);
        // At the end the cursor stays there.
        QVERIFY(!list.next());
    }

    void agentsOfContactsOnlyList()
    {
        CUserList list;
        list.append(record(QStringLiteral("a@example.org")));
        // The only record is a contact, so the search passes it and ends with null. The following
        // next() must not bring the contact up either.
        QVERIFY(!list.first(CUserList::Agents));
        QVERIFY(!list.next());
    }

    void firstRestartsTheWalk()
    {
        CUserList list;
        fill(list);
        QCOMPARE(list.first(CUserList::Contacts)->jid, QStringLiteral("Alice@Example.org"));
        QCOMPARE(list.next()->jid, QStringLiteral("bob@example.org"));
        // No endIteration: the controller walks contacts, then transports.
        QCOMPARE(list.first(CUserList::Agents)->jid, QStringLiteral("icq.example.org"));
        QCOMPARE(list.next()->jid, QStringLiteral("msn.example.org"));
        QVERIFY(!list.next());

        list.endIteration();
        QVERIFY(!list.next());
    }

    void removeUnknownLeavesList()
    {
        CUserList list;
        fill(list);
        list.remove(QStringLiteral("carol@example.org"));
        list.remove(QString());
        QCOMPARE(walk(list, CUserList::All).size(), 4);
    }

    void removeDuringWalkKeepsNextRecord()
    {
        CUserList list;
        fill(list);
        CUserListItem *current = list.first(CUserList::All);
        QCOMPARE(current->jid, QStringLiteral("Alice@Example.org"));
        // Removes the record the cursor stands on, matched without regard to case or resource. The
        // walk must then go on with icq.example.org, neither skipping it nor ending. The pointer
        // in current is not used after this.
        list.remove(QStringLiteral("alice@example.org/x"));
        QVERIFY(!list.find(QStringLiteral("alice@example.org")));
        QCOMPARE(list.next()->jid, QStringLiteral("icq.example.org"));
        QCOMPARE(list.count(), 3);
    }

    // The list keeps duplicates: the first one is found and removed, then
    // the next one of the address comes forward.
    void duplicatesAreFoundInOrder()
    {
        CUserList list;
        fill(list);
        // Now three records differ only in letter case, in the first, fifth and sixth place, so
        // the spelling of a result tells which one was found.
        list.append(record(QStringLiteral("ALICE@example.org")));
        list.append(record(QStringLiteral("alice@EXAMPLE.org")));
        QCOMPARE(list.find(QStringLiteral("alice@example.org/x"))->jid, QStringLiteral("Alice@Example.org"));
        list.remove(QStringLiteral("alice@example.org"));
        QCOMPARE(list.find(QStringLiteral("alice@example.org"))->jid, QStringLiteral("ALICE@example.org"));
        list.remove(QStringLiteral("Alice@Example.org"));
        QCOMPARE(list.find(QStringLiteral("alice@example.org"))->jid, QStringLiteral("alice@EXAMPLE.org"));
        list.remove(QStringLiteral("alice@example.org"));
        QVERIFY(!list.find(QStringLiteral("alice@example.org")));
        QCOMPARE(walk(list, CUserList::All),
            QStringList({ "icq.example.org", "bob@example.org", "msn.example.org" }));
        // A record added after the others were removed is found again.
        list.append(record(QStringLiteral("alice@example.org")));
        QCOMPARE(
            list.find(QStringLiteral("Alice@Example.org/Home"))->jid, QStringLiteral("alice@example.org"));
    }

    void copiedRecordOwnsItsResources()
    {
        CUserListItem original;
        original.jid = QStringLiteral("a@example.org");
        auto resource = std::make_unique<CJabResource>();
        resource->name = QStringLiteral("home");
        original.resources.append(std::move(resource));

        CUserListItem copy = original;
        QCOMPARE(copy.resources.count(), 1);
        // Different pointers show that the copy made its own CJabResource. If the two shared it,
        // clearing the original below would leave the copy with a dangling pointer.
        QVERIFY(copy.resources.first() != original.resources.first());
        original.resources.clear();
        QCOMPARE(copy.resources.first()->name, QStringLiteral("home"));
    }
};

QTEST_GUILESS_MAIN(TestCUserList)
#include "tst_cuserlist.moc"
