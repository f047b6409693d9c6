/*
 * Checks the roster types: finding entries and resources, deep copying, the status an entry takes
 * from its resources, and how long a search stays fresh. The two helpers build objects in
 * unique_ptrs that append() takes over; the raw pointer append() returns then serves as the
 * identity to compare with. Only freshness() touches state shared by the process, the clock's
 * source, and it hands in an empty source once its fixed times are done.
 */
#include <QtTest>

#include "Common/base/Clock.h"
#include "jabber/types/CJabRoster.h"

namespace
{

std::unique_ptr<CJabResource> resource(const QString &name, int priority, MSTATUS status)
{
    auto r = std::make_unique<CJabResource>();
    r->name = name;
    r->priority = priority;
    r->status = status;
    // Derived from the name, so a copied resource can be checked without passing a text: "Home"
    // gives "Home text", which deepCopy() expects.
    r->statusText = name + QStringLiteral(" text");
    return r;
}

// Sets the address alone; the other fields keep the defaults that newEntry() checks.
std::unique_ptr<CJabRosterEntry> entry(const QString &jid)
{
    auto e = std::make_unique<CJabRosterEntry>();
    e->jid = jid;
    return e;
}

} // namespace

class TestJabRoster : public QObject
{
    Q_OBJECT
private slots:
    void newEntry()
    {
        const CJabRosterEntry e;
        QVERIFY(!e.isAvailable());
        QCOMPARE(e.status(), MSTATUS::Offline);
        // Null is the answer for an entry without resources, so callers have to test it before
        // use.
        QVERIFY(e.firstResource() == nullptr);
        QCOMPARE(e.lastSearch, 0u);
        QCOMPARE(e.askPending, 0);
        QVERIFY(!e.stale && !e.fromPush);
        for (bool flag : e.spareFlags)
            QVERIFY(!flag);
        // A lastSearch of 0 stands for 1970, so an entry that was never searched is not fresh by
        // today's clock.
        QVERIFY(!e.isFresh());
    }

    void find()
    {
        CJabRoster roster;
        roster.append(entry(QStringLiteral("alice@host")));
        CJabRosterEntry *bob = roster.append(entry(QStringLiteral("bob@host")));
        // Differs from bob in case and resource only. append() neither merges nor refuses such a
        // duplicate, so the roster now holds three entries.
        CJabRosterEntry *bobAgain = roster.append(entry(QStringLiteral("BOB@host/Other")));
        // Case and resource are ignored, and of two matching entries the earlier one is returned.
        QCOMPARE(roster.find(QStringLiteral("Bob@Host/Work")), bob);
        // A longer host must not match on its beginning.
        QVERIFY(roster.find(QStringLiteral("bob@host2")) == nullptr);
        QVERIFY(roster.find(QString()) == nullptr);

        QVERIFY(roster.remove(bob));
        // With the first match gone the later duplicate comes forward.
        QCOMPARE(roster.find(QStringLiteral("bob@host")), bobAgain);
        QCOMPARE(roster.count(), 2);
        // Removal goes by pointer, not by address: bobAgain has the same bare address and still
        // must not be taken.
        QVERIFY(!roster.remove(bob));
    }

    void deepCopy()
    {
        // Held on the heap so that it can be destroyed before the copies are read; anything they
        // still shared with it would be gone by then.
        auto source = std::make_unique<CJabRoster>();
        CJabRosterEntry *e = source->append(entry(QStringLiteral("bob@host")));
        e->name = QStringLiteral("Bob");
        e->subscription = QStringLiteral("both");
        e->groups = QStringList { QStringLiteral("Friends"), QStringLiteral("Work") };
        e->offlineStatusText = QStringLiteral("gone");
        e->lastSearch = 1234;
        e->askPending = 1;
        e->stale = true;
        e->fromPush = true;
        // Flag 3 is set and flag 0 is left alone, so the check below sees that each element kept
        // its own value.
        e->spareFlags[3] = true;
        e->setSearchDetails(
            QStringLiteral("Robert"), QStringLiteral("Builder"), QStringLiteral("bob@example.org"));
        e->resources.append(resource(QStringLiteral("Home"), 5, MSTATUS::Away));
        source->append(entry(QStringLiteral("carol@host")));

        CJabRoster copy(*source);
        CJabRoster assigned;
        // Gives the assignment something to replace; "old@host" must not be found afterwards.
        assigned.append(entry(QStringLiteral("old@host")));
        assigned = *source;
        // From here on e points to no living entry and is good only for comparing addresses.
        source.reset();

        for (const CJabRoster *r : { &copy, &assigned }) {
            QCOMPARE(r->count(), 2);
            const CJabRosterEntry *c = r->at(0);
            QVERIFY(c != e);
            QCOMPARE(c->jid, QStringLiteral("bob@host"));
            QCOMPARE(c->name, QStringLiteral("Bob"));
            QCOMPARE(c->subscription, QStringLiteral("both"));
            QCOMPARE(c->groups, (QStringList { QStringLiteral("Friends"), QStringLiteral("Work") }));
            QCOMPARE(c->offlineStatusText, QStringLiteral("gone"));
            QCOMPARE(c->lastSearch, 1234u);
            QCOMPARE(c->askPending, 1);
            QVERIFY(c->stale && c->fromPush && c->spareFlags[3] && !c->spareFlags[0]);
            QCOMPARE(c->firstName(), QStringLiteral("Robert"));
            QCOMPARE(c->lastName(), QStringLiteral("Builder"));
            QCOMPARE(c->email(), QStringLiteral("bob@example.org"));
            QCOMPARE(c->resources.count(), 1);
            QCOMPARE(c->resources.first()->name, QStringLiteral("Home"));
            QCOMPARE(c->resources.first()->priority, 5);
            QCOMPARE(c->resources.first()->statusText, QStringLiteral("Home text"));
            QCOMPARE(r->at(1)->jid, QStringLiteral("carol@host"));
            QVERIFY(r->find(QStringLiteral("old@host")) == nullptr);
        }
        // The two copies must not share resources with each other either.
        QVERIFY(copy.at(0)->resources.first() != assigned.at(0)->resources.first());
    }

    void statusIsFirstResource()
    {
        CJabRosterEntry e;
        e.resources.append(resource(QStringLiteral("Laptop"), 1, MSTATUS::Away));
        // The list owns the resource; the pointer stays usable while the resource is in the list.
        CJabResource *online = e.resources.append(resource(QStringLiteral("Desk"), 9, MSTATUS::Online));
        QVERIFY(e.isAvailable());
        // The first resource decides, not the highest priority: Laptop with priority 1 is Away and
        // wins over Desk with 9, which is what highest() returns.
        QCOMPARE(e.status(), MSTATUS::Away);
        QCOMPARE(e.firstResource()->name, QStringLiteral("Laptop"));
        QCOMPARE(e.resources.highest(), online);
    }

    // The "expected" column is an index into the list, with -1 for a null result.
    void highest_data()
    {
        QTest::addColumn<QList<int>>("priorities");
        QTest::addColumn<int>("expected");
        // The value 7 stands at index 1 and 2, and the earlier one wins.
        QTest::newRow("first of equals") << QList<int> { 5, 7, 7, 3 } << 1;
        QTest::newRow("single negative") << QList<int> { -3 } << 0;
        // The highest here is -1 at index 1. A search that started from 0 would find nothing.
        QTest::newRow("all negative") << QList<int> { -5, -1, -2 } << 1;
        QTest::newRow("all equal") << QList<int> { 0, 0, 0 } << 0;
        QTest::newRow("last") << QList<int> { 1, 2, 3 } << 2;
        QTest::newRow("empty") << QList<int> {} << -1;
    }
    void highest()
    {
        QFETCH(QList<int>, priorities);
        QFETCH(int, expected);
        CJabResourceList list;
        for (int i = 0; i < priorities.size(); ++i)
            list.append(resource(QString::number(i), priorities.at(i), MSTATUS::Online));
        CJabResource *best = list.highest();
        if (expected < 0)
            QVERIFY(best == nullptr);
        else
            QCOMPARE(best, list.at(expected));
    }

    void resourceFindIsExact()
    {
        CJabResourceList list;
        list.append(resource(QStringLiteral("home"), 0, MSTATUS::Online));
        // Resource names are compared with their case, unlike the addresses in CJabRoster::find().
        QVERIFY(list.find(QStringLiteral("Home")) == nullptr);
        QVERIFY(list.find(QStringLiteral("home")) != nullptr);

        // Taken before the removal, so it shows that the copy owns its resource and looks it up in
        // its own index.
        const CJabResourceList copy = list;
        QVERIFY(list.remove(list.first()));
        QCOMPARE(copy.count(), 1);
        QCOMPARE(copy.first()->name, QStringLiteral("home"));
        QVERIFY(list.find(QStringLiteral("home")) == nullptr);
        QCOMPARE(copy.find(QStringLiteral("home")), copy.first());
    }

    // The index by name follows every change of the list: the first of a
    // name is found, and the next of that name once it is gone.
    void resourceIndexFollowsTheList()
    {
        CJabResourceList list;
        list.append(resource(QStringLiteral("a"), 1, MSTATUS::Online));
        list.append(resource(QStringLiteral("b"), 2, MSTATUS::Away));
        // Same name as the first item; the priority of 3 is what tells the two apart.
        list.append(resource(QStringLiteral("a"), 3, MSTATUS::Online));
        QCOMPARE(list.find(QStringLiteral("a")), list.at(0));
        QVERIFY(list.remove(list.at(0)));
        QCOMPARE(list.find(QStringLiteral("a"))->priority, 3);
        CJabResourceList assigned;
        assigned.append(resource(QStringLiteral("old"), 0, MSTATUS::Online));
        assigned = list;
        QVERIFY(assigned.find(QStringLiteral("old")) == nullptr);
        // After the removal the list was b, a, so "b" stands first in the copy.
        QCOMPARE(assigned.find(QStringLiteral("b")), assigned.at(0));
        // The copy has a "b" of its own, but removal goes by pointer, so the other list's item is
        // refused.
        QVERIFY(!assigned.remove(list.at(0))); // not in this list
        list.clear();
        QVERIFY(list.find(QStringLiteral("b")) == nullptr);
        // Clearing the source leaves the copy with its two items, b and a.
        QCOMPARE(assigned.count(), 2);
    }

    void freshness()
    {
        CJabRosterEntry e;
        // A fixed stamp; a search stays fresh for 86400 seconds, so now + 86399 is the last fresh
        // second.
        const quint32 now = 1700000000u;
        e.lastSearch = now;
        // "Now" is the clock seam's.
        Clock::setUtcSource([] { return QDateTime::fromSecsSinceEpoch(1700000000 + 86399, Qt::UTC); });
        QVERIFY(e.isFresh());
        Clock::setUtcSource([] { return QDateTime::fromSecsSinceEpoch(1700000000 + 86400, Qt::UTC); });
        QVERIFY(!e.isFresh());
        // An empty source ends the fixed time. The checks that follow pass their own time and do
        // not depend on the clock.
        Clock::setUtcSource({});
        QVERIFY(e.isFresh(now + 1));
        QVERIFY(e.isFresh(now + 86399));
        QVERIFY(!e.isFresh(now + 86400));

        // The sum wraps in 32 bits, so a stamp within a day of the end of the
        // range is never fresh.
        e.lastSearch = 0xFFFFFFF0u;
        // 0xFFFFFFF0 is 16 below the wrap, so adding 86400 gives 86384. That is far below
        // 0xFFFFFFF5, and the entry counts as old after only five seconds.
        QVERIFY(!e.isFresh(0xFFFFFFF5u));
    }
};

QTEST_GUILESS_MAIN(TestJabRoster)
#include "tst_jabroster.moc"
