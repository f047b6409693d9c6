// The contact book alone: the records the roster's reports make, change and
// free, the user's renames and the block list, and the details request in
// flight per contact with its time limit.

#include <QtTest>

#include "../jabber/TaskTestRoot.h"
#include "Common/CUserListItem.h"
#include "Common/base/Clock.h"
#include "core/CContactBook.h"
#include "jabber/CJTask.h"
#include "jabber/types/CJabRoster.h"

namespace
{

// The wanted group comes first, followed by a fixed "Second", so the tests can tell that a record
// takes the first group of its entry. An empty group leaves the entry without groups.
CJabRosterEntry rosterEntry(const QString &jid, const QString &name, const QString &group,
    const QString &subscription = QStringLiteral("both"))
{
    CJabRosterEntry entry;
    entry.jid = jid;
    entry.name = name;
    if (!group.isEmpty())
        entry.groups = QStringList { group, QStringLiteral("Second") };
    entry.subscription = subscription;
    return entry;
}

// A fixed moment in UTC, so the time limits are tested by setting the clock and not by waiting.
const QDateTime Start(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

} // namespace

// QtTest calls init() and cleanup() around each test and each data row, so every one starts with
// an empty list, a new book and the clock at Start.
class TestCContactBook : public QObject
{
    Q_OBJECT
private:
    // Owned by the test and lent to the book as a plain pointer. Declared before the book, it is
    // destroyed after it.
    std::unique_ptr<CUserList> m_records;
    std::unique_ptr<CContactBook> m_contacts;
    // What the clock reads during a test. The source set in init() looks it up on each call, so an
    // assignment moves the time at once.
    QDateTime m_now;

private slots:
    void init()
    {
        m_records = std::make_unique<CUserList>();
        m_contacts = std::make_unique<CContactBook>();
        m_contacts->setList(m_records.get());
        m_now = Start;
        Clock::setUtcSource([this] { return m_now; });
    }

    // The source captures this object, so it is taken away after each test and can't be called
    // once the object is gone.
    void cleanup() { Clock::setUtcSource({}); }

    void rosterEntryMakesOneRecord()
    {
        CContactBook::Added added = m_contacts->addFromRoster(
            rosterEntry(QStringLiteral("Ann@home.test/Laptop"), "Ann", "Work", "to"));
        QVERIFY(added.created);
        QCOMPARE(added.record->jid, QStringLiteral("Ann@home.test"));
        QCOMPARE(added.record->nick, QStringLiteral("Ann"));
        QCOMPARE(added.record->group, QStringLiteral("Work"));
        QCOMPARE(added.record->subscription, QStringLiteral("to"));
        QCOMPARE(added.record->status, MSTATUS::Offline);
        QVERIFY(added.record->inList && !added.record->isAgent);
        QCOMPARE(m_contacts->find(QStringLiteral("ann@HOME.test")), added.record);

        // A stranger who wrote first keeps the record, now listed.
        added.record->inList = false;
        added.record->statusMessage = QStringLiteral("here");
        const CContactBook::Added again
            = m_contacts->addFromRoster(rosterEntry(QStringLiteral("ann@home.test"), "Other", "Home"));
        QVERIFY(!again.created);
        QCOMPARE(again.record, added.record);
        QVERIFY(again.record->inList);
        // The entry brought the name Other, but a record that already has a name keeps it, along
        // with its status text. Just the listing changes.
        QCOMPARE(again.record->nick, QStringLiteral("Ann"));
        QCOMPARE(again.record->statusMessage, QStringLiteral("here"));
        QCOMPARE(m_records->count(), 1);

        // An address without a user part makes a service record. agents() accepts a null pointer
        // when the display texts are not wanted.
        const CContactBook::Added gateway
            = m_contacts->addFromRoster(rosterEntry("icq.home.test", "ICQ", ""));
        QVERIFY(gateway.created && gateway.record->isAgent);
        QCOMPARE(m_contacts->agents(nullptr), QStringList { QStringLiteral("icq.home.test") });
    }

    void rosterChange_data()
    {
        // The flag tells whether the change comes from the roster itself, which sets name and
        // group, or is an entry of a native network, which may bring a new subscription alone.
        QTest::addColumn<QString>("jid");
        QTest::addColumn<bool>("rosterEntry");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("group");

        QTest::newRow("Jabber contact") << "ann@home.test" << true << "Annie"
                                        << "Home";
        // The roster's own entry of a native contact.
        QTest::newRow("native contact") << "123@icq" << true << "Annie"
                                        << "Home";
        QTest::newRow("native authorization") << "123@icq" << false << "Ann"
                                              << "Work";
        // Only a native network sends entries of its own.
        QTest::newRow("Jabber entry of its own") << "ann@home.test" << false << ""
                                                 << "";
    }

    void rosterChange()
    {
        QFETCH(QString, jid);
        // This variable hides the helper function of the same name, so the calls below need the
        // leading :: to reach it.
        QFETCH(bool, rosterEntry);
        QFETCH(QString, nick);
        QFETCH(QString, group);
        m_contacts->addFromRoster(::rosterEntry(jid, "Ann", "Work", "none"));
        CJabRosterEntry changed = ::rosterEntry(jid, "Annie", "Home", "both");
        // Leaves the entry with just address and subscription. A native contact then keeps Ann and
        // Work, while a Jabber contact is given the empty values. The subscription goes from none
        // to both in either case.
        if (!rosterEntry) {
            changed.name.clear();
            changed.groups.clear();
        }
        CUserListItem *contact = m_contacts->changeFromRoster(changed, rosterEntry);
        QVERIFY(contact);
        QCOMPARE(contact->subscription, QStringLiteral("both"));
        QCOMPARE(contact->nick, nick);
        QCOMPARE(contact->group, group);
        // A change for an address that has no record returns null and does not create one.
        QVERIFY(!m_contacts->changeFromRoster(::rosterEntry("nobody@home.test", "X", "Y"), true));
    }

    void removalFreesTheRecord()
    {
        m_contacts->addFromRoster(rosterEntry("ann@home.test", "Ann", "Work"));
        m_contacts->addFromRoster(rosterEntry("bob@home.test", "Bob", "Work"));
        QCOMPARE(m_contacts->membersOf("Work").size(), 2);

        // Found like any other lookup, whatever the case or resource. The record is freed, so
        // pointers to it must not be used afterwards, and a second removal returns false.
        QVERIFY(m_contacts->remove(QStringLiteral("ANN@home.test/Laptop")));
        QVERIFY(!m_contacts->find(QStringLiteral("ann@home.test")));
        QCOMPARE(m_records->count(), 1);
        QCOMPARE(m_contacts->membersOf("Work").size(), 1);
        QVERIFY(!m_contacts->remove(QStringLiteral("ann@home.test")));

        // Back on the roster, the contact gets a fresh record.
        const CContactBook::Added back
            = m_contacts->addFromRoster(rosterEntry("ann@home.test", "Annie", "Home"));
        QVERIFY(back.created);
        QCOMPARE(back.record->nick, QStringLiteral("Annie"));
        // Work is there through Bob and Home through the new record. Second, though in both
        // entries, is not a group of the book, as the first one alone counts.
        QCOMPARE(m_contacts->groups(), (QStringList { QStringLiteral("Work"), QStringLiteral("Home") }));

        // Without a session there is nothing to find or free.
        m_contacts->setList(nullptr);
        QVERIFY(!m_contacts->find(QStringLiteral("bob@home.test")));
        QVERIFY(!m_contacts->remove(QStringLiteral("bob@home.test")));
        QVERIFY(!m_contacts->addFromRoster(rosterEntry("carl@home.test", "Carl", "")).record);
        // Taking the list away from the book frees nothing: Bob and the second Ann are still in
        // it, and Carl was not added.
        QCOMPARE(m_records->count(), 2);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("nick");

        QTest::newRow("new name") << "Annie" << true << "Annie";
        QTest::newRow("same name") << "Ann" << false << "Ann";
        // A name equal to the contact's own address is stored as no name at all, the same as an
        // empty one. Both count as a change, since the name was Ann.
        QTest::newRow("the address itself") << "ann@home.test" << true << "";
        QTest::newRow("empty") << "" << true << "";
    }

    void rename()
    {
        QFETCH(QString, name);
        QFETCH(bool, changed);
        QFETCH(QString, nick);
        CUserListItem *contact
            = m_contacts->addFromRoster(rosterEntry("ann@home.test", "Ann", "Work")).record;
        // Works on the record itself and needs no book. The result tells whether the name changed,
        // so giving Ann the name Ann returns false.
        QCOMPARE(CContactBook::rename(*contact, name), changed);
        QCOMPARE(contact->nick, nick);
        QCOMPARE(contact->group, QStringLiteral("Work"));
    }

    void authorizationAddsAllButServices()
    {
        CUserListItem *contact = m_contacts->addFromRoster(rosterEntry("ann@home.test", "Ann", "")).record;
        CUserListItem *gateway = m_contacts->addFromRoster(rosterEntry("msn.home.test", "MSN", "")).record;
        QVERIFY(CContactBook::addsWithAuthorization(*contact));
        QVERIFY(!CContactBook::addsWithAuthorization(*gateway));
        QStringList texts;
        // The texts are filled in the order of the addresses, each as name and address in
        // brackets. Ann is no service and appears in neither list.
        QCOMPARE(m_contacts->agents(&texts), QStringList { QStringLiteral("msn.home.test") });
        QCOMPARE(texts, QStringList { QStringLiteral("MSN (msn.home.test)") });
    }

    void blockListHoldsEachAddressOnce()
    {
        QStringList list;
        // The address is stored as first written. The second attempt differs just in case and
        // resource, so it counts as a repeat and leaves the list alone.
        QVERIFY(CContactBook::addToBlockList(list, QStringLiteral("Spam@Home.test")));
        QVERIFY(!CContactBook::addToBlockList(list, QStringLiteral("spam@home.test/Bot")));
        QVERIFY(CContactBook::addToBlockList(list, QStringLiteral("other@home.test")));
        QCOMPARE(list, (QStringList { QStringLiteral("Spam@Home.test"), QStringLiteral("other@home.test") }));
        QVERIFY(CContactBook::onBlockList(list, QStringLiteral("SPAM@home.test/x")));
        // The domain belongs to the comparison: the same user name on another server is not
        // blocked.
        QVERIFY(!CContactBook::onBlockList(list, QStringLiteral("spam@other.test")));
    }

    void detailsRequestIsSharedUntilItEnds()
    {
        TaskTestRoot tree;
        // The tree owns the tasks and the book merely refers to them. The last argument of
        // detailsRequested() is the time limit in milliseconds.
        auto *first = new CJTask(tree.root());
        m_contacts->detailsRequested(QStringLiteral("Ann@home.test"), first, 60000);
        // A second request for the contact, under any of its addresses,
        // reuses the pending one.
        QCOMPARE(m_contacts->pendingDetails(QStringLiteral("ann@HOME.test/Laptop")), first);
        QVERIFY(!m_contacts->pendingDetails(QStringLiteral("bob@home.test")));

        // Answered, it is asked anew.
        first->finish(true);
        QVERIFY(!m_contacts->pendingDetails(QStringLiteral("ann@home.test")));
        auto *second = new CJTask(tree.root());
        m_contacts->detailsRequested(QStringLiteral("ann@home.test"), second, 60000);
        // The request was first noted under Ann and now under ann. Both are one contact, so the
        // new request takes the old one's place and the count stays at 1.
        QCOMPARE(m_contacts->detailsRequests(), 1);
        QCOMPARE(m_contacts->pendingDetails(QStringLiteral("ann@home.test")), second);

        // A request dropped with its connection is not waited on.
        delete second;
        QVERIFY(!m_contacts->pendingDetails(QStringLiteral("ann@home.test")));
    }

    void detailsRequestPastItsTimeLimitIsNotReused()
    {
        TaskTestRoot tree;
        auto *silent = new CJTask(tree.root());
        m_contacts->detailsRequested(QStringLiteral("ann@home.test"), silent, 60000);
        // One millisecond before the limit the request is still shared. At 60000 exactly it is
        // not, so the limit itself counts as too late.
        m_now = Start.addMSecs(59999);
        QCOMPARE(m_contacts->pendingDetails(QStringLiteral("ann@home.test")), silent);
        // The window that waited was told that no answer came; asking again
        // sends a new request instead of waiting on the silent one.
        m_now = Start.addMSecs(60000);
        QVERIFY(!m_contacts->pendingDetails(QStringLiteral("ann@home.test")));
        auto *retry = new CJTask(tree.root());
        m_contacts->detailsRequested(QStringLiteral("ann@home.test"), retry, 60000);
        QCOMPARE(m_contacts->pendingDetails(QStringLiteral("ann@home.test")), retry);
        // The silent task still exists and has not finished, yet its entry was replaced by the
        // retry and not kept beside it.
        QCOMPARE(m_contacts->detailsRequests(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCContactBook)
#include "tst_ccontactbook.moc"
