/*
 * Exercises room, details, directory search and registration tasks end to end against a running
 * server, mostly with two logged-in users so that what one does can be seen by the other. A test
 * registers fresh accounts and makes up unique room names, so leftovers of earlier tests don't
 * disturb it. Requests are checked twice: by the finished task's own result, and by the presences,
 * lines and invites each client collects. Those collections grow through a test, so the indexes
 * and counts used in later steps depend on every step before them.
 */
#include <QtTest>
#include <memory>

#include "Common/base/CUserInfo.h"
#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "jabber/tasks/CJTaskRegForm.h"
#include "jabber/tasks/CJTaskSearch.h"
#include "jabber/tasks/CJTaskVCard.h"
#include "jabber/types/CJabForm.h"
#include "tests/jabber/ServiceClient.h"

namespace
{

// An empty user marks an account whose registration failed; the other two strings are filled in
// even then. bare is the address without a resource, user@domain.
struct Account {
    QString user;
    QString password;
    QString bare;
};

// Two users of the run's server, logged in.
struct Pair {
    // a is the account alice logs in with and b the one of bob. Both are empty until connectPair
    // has filled them.
    Account a;
    Account b;
    ServiceClient alice;
    ServiceClient bob;
};

// Builds a request form for the service at the given address, with the fields in the order given.
// A field with an empty value is added too, which directorySearch uses to have blank fields beside
// a filled one.
CJabForm form(const QString &to, const QList<QPair<int, QString>> &fields)
{
    CJabForm f;
    f.setJid(Jid(to));
    for (const auto &[kind, value] : fields) {
        auto field = std::make_unique<CJabFormField>();
        field->setKind(kind);
        field->setValue(value);
        // The form takes over the field, so kind and value must be set before the move.
        f.append(std::move(field));
    }
    return f;
}

} // namespace

// The service requests against the real server of the test tree: its user
// directory, its registration service, and our own module for conference
// rooms and public details.
class TestServicesProsody : public QObject
{
    Q_OBJECT
private:
    // Filled once in initTestCase and read by the tests after that for the domain and port of the
    // server.
    ProsodyPeer m_peer;

    // Registers a new user and gives back its login data. Callers must look at user before going
    // on, as a refused registration is reported by clearing it and not by a failing check here.
    Account newAccount(const QString &prefix)
    {
        Account account;
        // Lower case, because the server folds the user part of addresses and the tests compare
        // addresses as exact strings.
        account.user = ProsodyPeer::uniqueUser(prefix).toLower();
        account.password = QStringLiteral("pw-") + account.user;
        account.bare = account.user + QLatin1Char('@') + m_peer.domain;
        if (!m_peer.registerUser(account.user, account.password))
            account.user.clear();
        return account;
    }

    // Fills the pair in place and gives true when both accounts exist and both logins worked. The
    // chain stops at the first failure, so no login is tried with a cleared user name.
    bool connectPair(Pair &p)
    {
        p.a = newAccount(QStringLiteral("al"));
        p.b = newAccount(QStringLiteral("bo"));
        return !p.a.user.isEmpty() && !p.b.user.isEmpty()
            && p.alice.login(m_peer.domain, m_peer.port, p.a.user, p.a.password)
            && p.bob.login(m_peer.domain, m_peer.port, p.b.user, p.b.password);
    }

    // Describes a room for a request. The password flag follows from the password: "s3cret" sets
    // it, while leaving the argument out gives false and an empty password.
    static GROUP_PROP room(const QString &name, const QString &nickname, const QString &password = QString())
    {
        GROUP_PROP r;
        r.name = name;
        r.nickname = nickname;
        r.needPassword = !password.isEmpty();
        r.password = password;
        return r;
    }

    // Left as generated, unlike the user names; findRoom compares room names with regard to case.
    static QString uniqueRoom() { return ProsodyPeer::uniqueUser(QStringLiteral("room")); }

    // True when the request has finished and was accepted. The presences that come with a join are
    // separate stanzas, so callers that need them wait for them afterwards.
    static bool joinAs(ServiceClient &c, const GROUP_PROP &r)
    {
        auto *join = new CJTaskGCSubscribe(c.container(), r, QStringLiteral("subscribe"));
        return ServiceClient::run(join) && join->success();
    }

    // Fetches the public room list and gives it back as a value. The list stays empty if the task
    // ends without sending its signal.
    static QList<GROUP_PROP> listRooms(ServiceClient &c)
    {
        QList<GROUP_PROP> got;
        auto *list = new CJTaskGCEnum(c.container(), QString());
        // Connected before run, because the signal arrives while run is waiting. The task is also
        // the context object, so the connection ends with it.
        QObject::connect(list, &CJTaskGCEnum::aEnumFinished, list,
            [&got](const QList<GROUP_PROP> &rooms) { got = rooms; });
        ServiceClient::run(list);
        return got;
    }

    // The result points into the list passed in, so a caller that reads the entry has to keep the
    // list in a variable. Null means there is no room of that name, and a temporary list will do
    // for that test.
    static const GROUP_PROP *findRoom(const QList<GROUP_PROP> &rooms, const QString &name)
    {
        for (const GROUP_PROP &r : rooms) {
            if (r.name == name)
                return &r;
        }
        return nullptr;
    }

    // The clients log in with the resource tlm, and rooms name their members by this full address.
    static QString fullOf(const Account &a) { return a.bare + QStringLiteral("/tlm"); }

private slots:
    void initTestCase()
    {
        m_peer = ProsodyPeer::fromState();
        // Without a running server there is nothing to test: a failure in initTestCase keeps the
        // test functions from running.
        QVERIFY2(m_peer.isValid(), "prosody fixture state missing");
        // Own addresses and service users live on the server's domain.
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_peer.domain);
    }

    // Follows one room from creation to removal. Alice collects three presences on the way: her
    // own at 0, Bob's arrival at 1, Bob's leaving at 2. Bob collects two, Alice at 0 and himself
    // at 1. A step added in between shifts these numbers.
    void roomCreatedListedJoinedAndLeft()
    {
        Pair p;
        QVERIFY(connectPair(p));
        const QString name = uniqueRoom();

        GROUP_PROP created = room(name, QString(), QStringLiteral("s3cret"));
        // The role is not what makes the creator the owner: rolesGivenAndTaken creates its room
        // without one, and the creator can hand out roles there all the same.
        created.role = QStringLiteral("owner");
        auto *create = new CJTaskGCCreate(p.alice.container(), created);
        QVERIFY(ServiceClient::run(create));
        QVERIFY2(create->success(), qPrintable(create->errorText()));
        QCOMPARE(create->room().name, name);

        auto *again = new CJTaskGCCreate(p.bob.container(), room(name, QString()));
        // The name alone decides: Bob is another user and gives no password, and is still refused.
        QVERIFY(ServiceClient::run(again));
        QVERIFY(!again->success());
        QCOMPARE(again->errorText(), QStringLiteral("The room already exists"));

        // Kept in a variable because entry points into it.
        const QList<GROUP_PROP> listed = listRooms(p.bob);
        const GROUP_PROP *entry = findRoom(listed, name);
        QVERIFY(entry);
        QVERIFY(entry->needPassword);

        // The owner joins and sees itself as owner.
        QVERIFY(joinAs(p.alice, room(name, QStringLiteral("Al"), QStringLiteral("s3cret"))));
        // Creating a room does not put its creator in it, so the presence of this join is the
        // first one Alice sees.
        QVERIFY(ServiceClient::waitFor(p.alice.presences, 1));
        QCOMPARE(p.alice.presences.at(0).room, name);
        QCOMPARE(p.alice.presences.at(0).jid.full(), fullOf(p.a));
        QCOMPARE(p.alice.presences.at(0).nickname, QStringLiteral("Al"));
        QCOMPARE(p.alice.presences.at(0).role, QStringLiteral("owner"));
        QVERIFY(p.alice.rooms()->isJoined(name));

        // An invitation tells that a password is needed, not the password.
        auto *invite = new CJTaskGCInvite(p.alice.container(), room(name, QString()), p.b.bare);
        // The room passed to the invitation has the flag unset and no password, so the
        // needPassword that Bob receives comes from the server.
        QVERIFY(ServiceClient::run(invite));
        QVERIFY2(invite->success(), qPrintable(invite->errorText()));
        QVERIFY(ServiceClient::waitFor(p.bob.invites, 1));
        QCOMPARE(p.bob.invites.at(0).name, name);
        QVERIFY(p.bob.invites.at(0).needPassword);
        QVERIFY(p.bob.invites.at(0).password.isEmpty());

        auto *wrong = new CJTaskGCSubscribe(p.bob.container(),
            room(name, QStringLiteral("Bo"), QStringLiteral("guess")), QStringLiteral("subscribe"));
        // A wrong guess must leave Bob outside. It must not add presences for him either, or the
        // indexes checked after his real join would be off.
        QVERIFY(ServiceClient::run(wrong));
        QVERIFY(!wrong->success());
        QCOMPARE(wrong->errorText(), QStringLiteral("Wrong password"));
        QVERIFY(!p.bob.rooms()->isJoined(name));

        QVERIFY(joinAs(p.bob, room(name, QStringLiteral("Bo"), QStringLiteral("s3cret"))));
        // A newcomer is told of the members already present before seeing itself, so Alice is at 0
        // and Bob at 1.
        QVERIFY(ServiceClient::waitFor(p.bob.presences, 2));
        QCOMPARE(p.bob.presences.at(0).jid.full(), fullOf(p.a));
        QCOMPARE(p.bob.presences.at(0).role, QStringLiteral("owner"));
        QCOMPARE(p.bob.presences.at(1).jid.full(), fullOf(p.b));
        // An empty role stands for a plain member.
        QVERIFY(p.bob.presences.at(1).role.isEmpty());
        QVERIFY(ServiceClient::waitFor(p.alice.presences, 2));
        QCOMPARE(p.alice.presences.at(1).nickname, QStringLiteral("Bo"));
        // available is a number here: 1 for a member in the room, 0 for one who has gone.
        QCOMPARE(p.alice.presences.at(1).available, 1);

        // A line reaches everyone, its sender too (the room echoes it).
        CGCMessage line;
        line.room = name;
        // The markup characters have to be escaped on the way out and restored on arrival, or the
        // text would break the stanza or come back changed.
        line.text = QStringLiteral("hello, room <&>");
        line.nickColor = 0xFF0000;
        // Set on the sent line to show that it stays local: the copies that come back, Bob's own
        // included, have it unset.
        line.outgoing = true;
        QVERIFY(ServiceClient::run(new CJTaskGCMessage(p.bob.container(), line)));
        QVERIFY(ServiceClient::waitFor(p.alice.lines, 1));
        QVERIFY(ServiceClient::waitFor(p.bob.lines, 1));
        // Both copies must agree, so the sender learns of its own line in the same form as the
        // others do.
        for (const CGCMessage &got : { p.alice.lines.at(0), p.bob.lines.at(0) }) {
            QCOMPARE(got.room, name);
            QCOMPARE(got.from, fullOf(p.b));
            QCOMPARE(got.text, QStringLiteral("hello, room <&>"));
            QCOMPARE(got.nickColor, 0xFF0000);
            // No recipients means the line was for the whole room.
            QVERIFY(got.recipients.isEmpty());
            QVERIFY(!got.outgoing);
        }

        // A private line goes to its recipient and back to its sender.
        CGCMessage whisper;
        whisper.room = name;
        whisper.text = QStringLiteral("just you");
        // Recipients are given as full addresses, and the received copy keeps them, which is how a
        // private line can be told from a public one.
        whisper.recipients = QStringList { fullOf(p.b) };
        QVERIFY(ServiceClient::run(new CJTaskGCMessage(p.alice.container(), whisper)));
        QVERIFY(ServiceClient::waitFor(p.bob.lines, 2));
        QCOMPARE(p.bob.lines.at(1).text, QStringLiteral("just you"));
        QCOMPARE(p.bob.lines.at(1).recipients, QStringList { fullOf(p.b) });
        // Alice is not among the recipients, yet gets her own line back as her second.
        QVERIFY(ServiceClient::waitFor(p.alice.lines, 2));
        QCOMPARE(p.alice.lines.at(1).from, fullOf(p.a));

        // Leaving: the others see the member go; the usual answer holds no
        // subscribed mark, so the request itself reports a failure.
        auto *leave
            = new CJTaskGCSubscribe(p.bob.container(), room(name, QString()), QStringLiteral("unsubscribe"));
        QVERIFY(ServiceClient::run(leave));
        QVERIFY(!leave->success());
        // The membership ends although the task reports no success, so a caller can't judge
        // leaving by success.
        QVERIFY(!p.bob.rooms()->isJoined(name));
        QVERIFY(ServiceClient::waitFor(p.alice.presences, 3));
        QCOMPARE(p.alice.presences.at(2).jid.full(), fullOf(p.b));
        QCOMPARE(p.alice.presences.at(2).available, 0);

        // Lines after leaving no longer reach the one who left.
        line.text = QStringLiteral("after");
        QVERIFY(ServiceClient::run(new CJTaskGCMessage(p.alice.container(), line)));
        // This is Alice's third line, after the greeting and the private one. It is waited for
        // first, so the room has dealt with the line by the time Bob's count is read.
        QVERIFY(ServiceClient::waitFor(p.alice.lines, 3));
        QCOMPARE(p.bob.lines.size(), 2);

        // Only the owner removes the room.
        GROUP_PROP removal = room(name, QString());
        // The creating task also removes: this flag turns the request round. No password is given
        // although the room has one, as removal depends on who asks.
        removal.remove = true;
        auto *notOwner = new CJTaskGCCreate(p.bob.container(), removal);
        // Bob's attempt comes first, while the room still exists; after the removal it could not
        // show the refusal for a stranger.
        QVERIFY(ServiceClient::run(notOwner));
        QVERIFY(!notOwner->success());
        QCOMPARE(notOwner->errorText(), QStringLiteral("Only the owner may remove the room"));
        auto *remove = new CJTaskGCCreate(p.alice.container(), removal);
        QVERIFY(ServiceClient::run(remove));
        QVERIFY2(remove->success(), qPrintable(remove->errorText()));
        // The room has to be gone from the list as well, not just reported as removed.
        QVERIFY(!findRoom(listRooms(p.alice), name));
        QVERIFY(p.alice.protocol.isLoggedIn());
        QVERIFY(p.bob.protocol.isLoggedIn());
    }

    void privateRoomIsNotListed()
    {
        Pair p;
        QVERIFY(connectPair(p));
        const QString name = uniqueRoom();
        GROUP_PROP hidden = room(name, QString());
        // Keeps the room out of the list. It is a separate matter from the password flag, which a
        // listed room can have too.
        hidden.isProtected = true;
        QVERIFY(ServiceClient::run(new CJTaskGCCreate(p.alice.container(), hidden)));
        QVERIFY(!findRoom(listRooms(p.bob), name));
        // Knowing the name is enough to join.
        QVERIFY(joinAs(p.bob, room(name, QStringLiteral("Bo"))));
    }

    // Takes Bob through the roles one after another: plain member, moderator, plain again, banned,
    // back in, kicked. Each refusal depends on the role he holds at that point, so the steps can't
    // be swapped.
    void rolesGivenAndTaken()
    {
        Pair p;
        QVERIFY(connectPair(p));
        const QString name = uniqueRoom();
        QVERIFY(ServiceClient::run(new CJTaskGCCreate(p.alice.container(), room(name, QString()))));
        QVERIFY(joinAs(p.alice, room(name, QStringLiteral("Al"))));
        QVERIFY(joinAs(p.bob, room(name, QStringLiteral("Bo"))));
        // Each side is due two presences from the joins. Both must be in before the lists are
        // emptied, as a late one would be taken for the answer to a role change.
        QVERIFY(ServiceClient::waitFor(p.alice.presences, 2));
        QVERIFY(ServiceClient::waitFor(p.bob.presences, 2));
        p.alice.presences.clear();
        p.bob.presences.clear();

        // Runs one role change in this room for the given client and gives back the finished task,
        // so that callers can read both success and the error text. With remove set, the role is
        // taken away instead of given.
        auto setRole = [&](ServiceClient &c, const QString &role, const Account &who, bool remove) {
            auto *task = new CJTaskGCSetRole(c.container(), { name, fullOf(who), role, remove });
            ServiceClient::run(task);
            return task;
        };

        // A plain member changes nobody's role.
        CJTaskGCSetRole *refused = setRole(p.bob, QStringLiteral("kick"), p.a, false);
        QVERIFY(!refused->success());
        QCOMPARE(refused->errorText(), QStringLiteral("Only the owner and moderators may change roles"));

        QVERIFY(setRole(p.alice, QStringLiteral("moderator"), p.b, false)->success());
        // After the clearing, Bob's changes are at 0 for becoming moderator, 1 for losing it and 2
        // for the ban.
        QVERIFY(ServiceClient::waitFor(p.bob.presences, 1));
        QCOMPARE(p.bob.presences.at(0).jid.full(), fullOf(p.b));
        QCOMPARE(p.bob.presences.at(0).role, QStringLiteral("moderator"));
        // The change is announced to the whole room, so Alice gets the same presence.
        QVERIFY(ServiceClient::waitFor(p.alice.presences, 1));
        QCOMPARE(p.alice.presences.at(0).role, QStringLiteral("moderator"));

        // A moderator may not touch the owner.
        CJTaskGCSetRole *owner = setRole(p.bob, QStringLiteral("kick"), p.a, false);
        // Bob is a moderator by now, so he passes the check that stopped his first attempt and
        // meets a different refusal. This has to run before the role is taken back.
        QVERIFY(!owner->success());
        QCOMPARE(owner->errorText(), QStringLiteral("The owner keeps the room"));

        QVERIFY(setRole(p.alice, QStringLiteral("moderator"), p.b, true)->success());
        QVERIFY(ServiceClient::waitFor(p.bob.presences, 2));
        // Losing the role is told by a presence with an empty role and available still 1, so it
        // must not be read as leaving.
        QVERIFY(p.bob.presences.at(1).role.isEmpty());
        QCOMPARE(p.bob.presences.at(1).available, 1);

        // A ban takes the member out; the user's own banned presence ends
        // the room for that client, and joining again is refused.
        QVERIFY(setRole(p.alice, QStringLiteral("ban"), p.b, false)->success());
        QVERIFY(ServiceClient::waitFor(p.bob.presences, 3));
        QCOMPARE(p.bob.presences.at(2).role, QStringLiteral("banned"));
        QCOMPARE(p.bob.presences.at(2).available, 0);
        QVERIFY(!p.bob.rooms()->isJoined(name));
        auto *rejoin = new CJTaskGCSubscribe(
            p.bob.container(), room(name, QStringLiteral("Bo")), QStringLiteral("subscribe"));
        QVERIFY(ServiceClient::run(rejoin));
        QVERIFY(!rejoin->success());
        QCOMPARE(rejoin->errorText(), QStringLiteral("You are banned from this room"));

        // Lifting the ban is the same request with remove set; the join refused just before then
        // goes through.
        QVERIFY(setRole(p.alice, QStringLiteral("ban"), p.b, true)->success());
        QVERIFY(joinAs(p.bob, room(name, QStringLiteral("Bo"))));

        const int before = p.bob.presences.size();
        QVERIFY(setRole(p.alice, QStringLiteral("kick"), p.b, false)->success());
        QVERIFY(ServiceClient::waitFor(p.bob.presences, before + 1));
        // The request says kick and the presence says kicked, as ban becomes banned. Unlike the
        // role changes above, both come with available 0 and end the membership.
        QCOMPARE(p.bob.presences.last().role, QStringLiteral("kicked"));
        QCOMPARE(p.bob.presences.last().available, 0);
        QVERIFY(!p.bob.rooms()->isJoined(name));
        // Alice saw the same traffic, but a presence about someone else leaves her own membership
        // alone.
        QVERIFY(p.alice.rooms()->isJoined(name));
    }

    // One user publishes details and the other fetches them, so what is compared has been through
    // the server and not just through the sender's memory.
    void detailsPublishedAndFetched()
    {
        Pair p;
        QVERIFY(connectPair(p));

        // Nobody has published yet: no details, and nothing for the cache.
        auto *none = new CJTaskVCard(p.alice.container());
        // Attached before the request runs, so that a count of 0 means no signal and not a late
        // spy.
        QSignalSpy noneGot(none, &CJTaskVCard::aGetUI);
        none->get(p.b.bare);
        QVERIFY(ServiceClient::run(none));
        QVERIFY(!none->success());
        QCOMPARE(noneGot.size(), 0);

        CUserInfo mine;
        mine.NickName = QStringLiteral("Ally");
        mine.FirstName = QStringLiteral("Alice");
        // A letter outside ASCII shows that text keeps its encoding on the way there and back.
        mine.City = QStringLiteral("Rīga");
        mine.birthday = QDate(1990, 4, 1);
        // The length is given because the data has a zero byte after the first eight; without it
        // the array would end there and the last three bytes would be lost.
        mine.avatar = QByteArray("\x89PNG\r\n\x1a\n\0\1\2", 11);
        auto *publish = new CJTaskVCard(p.alice.container());
        publish->set(mine);
        QVERIFY(ServiceClient::run(publish));
        QVERIFY2(publish->success(), qPrintable(publish->errorText()));

        auto *fetch = new CJTaskVCard(p.bob.container());
        QSignalSpy got(fetch, &CJTaskVCard::aGetUI);
        fetch->get(p.a.bare);
        QVERIFY(ServiceClient::run(fetch));
        QVERIFY2(fetch->success(), qPrintable(fetch->errorText()));
        QCOMPARE(got.size(), 1);
        // The signal names the user by bare address, the same form that was asked for.
        QCOMPARE(got.at(0).at(0).toString(), p.a.bare);
        // A copy, so the change on the next line doesn't touch the task's own record. lastUpdate
        // is levelled because it need not match between the two sides; every other compared member
        // must.
        CUserInfo fetched = *fetch->details();
        fetched.lastUpdate = mine.lastUpdate;
        QCOMPARE(fetched, mine);

        // Publishing again replaces the record.
        CUserInfo changed;
        // Just the nickname is set. The city checked below must then be empty, where a merge with
        // the old record would still give the first one.
        changed.NickName = QStringLiteral("Al");
        auto *republish = new CJTaskVCard(p.alice.container());
        republish->set(changed);
        QVERIFY(ServiceClient::run(republish));
        auto *again = new CJTaskVCard(p.bob.container());
        again->get(p.a.bare);
        QVERIFY(ServiceClient::run(again));
        QCOMPARE(again->details()->NickName, QStringLiteral("Al"));
        QVERIFY(again->details()->City.isEmpty());

        auto *unknown = new CJTaskVCard(p.bob.container());
        unknown->get(QStringLiteral("nobody-at-all@") + m_peer.domain);
        QVERIFY(ServiceClient::run(unknown));
        QVERIFY(!unknown->success());
        // Differs from the first request of this test, where the account existed but had no
        // details to give.
        QCOMPARE(unknown->errorText(), QStringLiteral("No such user"));
    }

    // Stores a directory entry and then searches for it, for a name nobody has, and with a value
    // that is too short. The last two differ: no match is a success with an empty result, a bad
    // query is an error.
    void directorySearch()
    {
        ServiceClient c;
        const Account me = newAccount(QStringLiteral("dir"));
        QVERIFY(!me.user.isEmpty());
        QVERIFY(c.login(m_peer.domain, m_peer.port, me.user, me.password));
        // The directory finds only users with a stored vcard-temp.
        const QString nick = QStringLiteral("N") + me.user;
        // Written as raw XML because this storage uses the vcard-temp format, not the one
        // CJTaskVCard sends. The search goes out later on the same stream.
        c.protocol.sendXml(
            QStringLiteral("<iq type='set' id='vc1'><vCard xmlns='vcard-temp'>"
                           "<N><FAMILY>Searchable</FAMILY><GIVEN>Sam</GIVEN></N>"
                           "<NICKNAME>%1</NICKNAME><EMAIL><USERID>%2@mail.example</USERID></EMAIL>"
                           "</vCard></iq>")
                .arg(nick, me.user));

        const QString directory = QStringLiteral("vjud.") + m_peer.domain;
        auto *search = new CJTaskSearch(c.container());
        // The blank fields must not narrow or spoil the search; the nickname alone has to find the
        // entry.
        search->submit(form(directory,
            { { CJabFormField::Nick, nick }, { CJabFormField::First, QString() },
                { CJabFormField::Email, QString() } }));
        QVERIFY(ServiceClient::run(search));
        QVERIFY2(search->success(), qPrintable(search->errorText()));
        QCOMPARE(search->service(), directory);
        // The nickname is N followed by the unique user name, so exactly one entry can match.
        QCOMPARE(search->results().count(), 1);
        // The entry belongs to the task's results and is read while the task is still there.
        const CJabRosterEntry *found = search->results().at(0);
        QCOMPARE(found->jid, me.bare);
        QCOMPARE(found->name, nick);
        QCOMPARE(found->firstName(), QStringLiteral("Sam"));
        QCOMPARE(found->lastName(), QStringLiteral("Searchable"));
        QCOMPARE(found->email(), me.user + QStringLiteral("@mail.example"));

        auto *nobody = new CJTaskSearch(c.container());
        // The user name at the end makes this family name unique too, so no stored entry can match
        // by chance.
        nobody->submit(
            form(directory, { { CJabFormField::Last, QStringLiteral("no-such-family-") + me.user } }));
        QVERIFY(ServiceClient::run(nobody));
        QVERIFY(nobody->success());
        QCOMPARE(nobody->results().count(), 0);

        auto *tooShort = new CJTaskSearch(c.container());
        tooShort->submit(form(directory, { { CJabFormField::Nick, QStringLiteral("x") } }));
        QVERIFY(ServiceClient::run(tooShort));
        QVERIFY(!tooShort->success());
        QCOMPARE(tooShort->errorText(), QStringLiteral("All fields were empty or too short"));
        QCOMPARE(tooShort->results().count(), 0);
    }

    // The server's own registration service takes a filled-in form: for a
    // logged-in account, its user name and a new password.
    void registrationForm()
    {
        // This first session stays open to the end of the test, while the login below opens a
        // second one for the same account.
        ServiceClient c;
        const Account me = newAccount(QStringLiteral("reg"));
        QVERIFY(!me.user.isEmpty());
        QVERIFY(c.login(m_peer.domain, m_peer.port, me.user, me.password));

        auto *change = new CJTaskRegForm(c.container());
        // Addressed to the server's own domain, not to a service below it as the directory search
        // is.
        change->submit(form(m_peer.domain,
            { { CJabFormField::Username, me.user },
                { CJabFormField::Password, QStringLiteral("fresh-pw") } }));
        QVERIFY(ServiceClient::run(change));
        QVERIFY2(change->success(), qPrintable(change->errorText()));

        ServiceClient again;
        // A reported success is not enough: logging in with the new password shows that the server
        // stored it.
        QVERIFY(again.login(m_peer.domain, m_peer.port, me.user, QStringLiteral("fresh-pw")));

        auto *other = new CJTaskRegForm(again.container());
        other->submit(form(m_peer.domain,
            { { CJabFormField::Username, QStringLiteral("someone-else") },
                { CJabFormField::Password, QStringLiteral("x") } }));
        QVERIFY(ServiceClient::run(other));
        // A user name other than the logged-in one is refused. The error is checked just for
        // having some text, as the wording is the server's.
        QVERIFY(!other->success());
        QVERIFY(!other->errorText().isEmpty());
    }
};

// Builds a console main with an event loop, which the sockets need. The moc include has to follow
// the class, as its generated code refers to it.
QTEST_GUILESS_MAIN(TestServicesProsody)
#include "tst_services_prosody.moc"
