#include <QtTest>

#include "tests/e2e/TlmClient.h"
#include "tests/e2e/TwoUsers.h"
#include "tests/e2e/XDriver.h"
#include "tests/peers/ProsodyPeer.h"

// A conference room on the home server, used by two copies of the real
// program the way two users would: alice makes the room in the new-room
// dialog and invites bob from her contact list, bob accepts, both talk,
// alice gives bob moderator rights and takes them back, kicks him, and bob
// finds the room again in the room list and comes back. Each copy has its
// own data folder and profile on the test tree's Prosody; the display,
// xdotool and a private keyring come from tlm-binary-session.sh.
using namespace XDriver;

namespace
{

// Window coordinates of the default skin. The main window's menu bar, and
// the contact row under its group.
constexpr QPoint MainEdit(130, 40);
constexpr QPoint FirstContact(120, 122);
constexpr QRect FirstContactRow(60, 114, 170, 16);
// The room window: its Edit menu, the input, the log, and the participant
// list with its first two rows (the owner, then everyone else).
constexpr QPoint RoomEdit(130, 40);
constexpr QPoint RoomInput(140, 280);
constexpr QRect RoomLog(60, 66, 310, 185);
constexpr QPoint SecondMember(430, 97);
constexpr QRect FirstMemberRow(381, 68, 114, 18);
constexpr QRect SecondMemberRow(381, 88, 114, 18);
// The role mark at the start of that row.
constexpr QRect SecondMemberMark(381, 88, 22, 18);
// The room list's first row, and where it shows.
constexpr QPoint FirstRoom(80, 37);
constexpr QRect FirstRoomRow(12, 30, 220, 14);

// xdotool's synchronous move waits long for a motion that never comes when
// the pointer is already there: the two copies put their room windows in
// one place, and the participant menu is opened where the row was clicked.
void parkPointer()
{
    xdotool({ "mousemove", "1023", "767" });
}

// Keys to whatever holds the keyboard (an open popup menu grabs it).
bool keys(const QStringList &names)
{
    for (const QString &name : names) {
        bool ok = false;
        xdotool({ "key", name }, &ok);
        if (!ok)
            return false;
    }
    return true;
}

// Opens a menu with a click and walks it with the keyboard, the last key
// choosing; the menu is pictured before that key.
bool runMenu(const TlmClient &client, const QString &window, QPoint at, int button, const QStringList &walk,
    const QString &picture = QString())
{
    const QStringList before = windowsOf(client.pid());
    parkPointer();
    if (!clickAt(window, at.x(), at.y(), button))
        return false;
    const QString menu = waitNewWindow(client.pid(), before);
    if (menu.isEmpty()) {
        XDriver::screenshot(QStringLiteral("root"), client.name() + QStringLiteral("-no-menu.png"));
        return false;
    }
    // The menu takes the keyboard once it is shown and painted.
    if (!waitSteady(menu))
        return false;
    if (!keys(walk.mid(0, walk.size() - 1)))
        return false;
    if (!picture.isEmpty())
        XDriver::screenshot(QStringLiteral("root"), client.name() + QLatin1Char('-') + picture);
    return keys(walk.mid(walk.size() - 1));
}

QImage grab(const QString &window, const QRect &part)
{
    return XDriver::grab(window).copy(part);
}

// Waits until that part of the window looks different from before.
bool waitChanged(const QString &window, const QRect &part, const QImage &before)
{
    return QTest::qWaitFor([&] { return grab(window, part) != before; }, Timeout);
}

bool waitLooksLike(const QString &window, const QRect &part, const QImage &expected)
{
    return QTest::qWaitFor([&] { return grab(window, part) == expected; }, Timeout);
}

} // namespace

class TestWalkRooms : public QObject, private TwoUsers
{
    Q_OBJECT
private:
    QString m_room;
    QString m_aliceRoom;
    QString m_bobRoom;
    // Alice's participant list before bob came in: his row's place empty.
    QImage m_noSecondMember;

    // The room log as the user saves it from the room window's Edit menu.
    QString savedLog(const TlmClient &client, const QString &window, const QString &file)
    {
        if (!runMenu(client, window, RoomEdit, 1, { "s" }))
            return QStringLiteral("<no Edit menu>");
        const QString dialog = client.waitWindow(QStringLiteral("Save file"));
        if (dialog.isEmpty())
            return QStringLiteral("<no file dialog>");
        const QString path = client.dataDir() + QLatin1Char('/') + file;
        if (!pressKey(dialog, QStringLiteral("ctrl+a")) || !typeText(dialog, path)
            || !pressKey(dialog, QStringLiteral("Return")) || !client.waitGone(QStringLiteral("Save file")))
            return QStringLiteral("<file dialog took no path>");
        QFile saved(path);
        if (!QTest::qWaitFor([&] { return saved.exists(); }, Timeout) || !saved.open(QIODevice::ReadOnly))
            return QStringLiteral("<nothing saved>");
        return QString::fromUtf8(saved.readAll());
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(prepare(&why), qPrintable(why));
        m_room = ProsodyPeer::uniqueUser(QStringLiteral("team")).toLower();
    }

    // Both register through the logon screen and sign on. They know each
    // other already: the server's rosters are given mutual subscriptions
    // before their first login.
    void bothSignOn()
    {
        QString why;
        QVERIFY2(signOnKnowingEachOther(&why), qPrintable(why));
        // Each sees the other online, under the group of the roster.
        for (const auto &[client, window] :
            { std::pair { m_alice.get(), m_aliceMain }, { m_bob.get(), m_bobMain } }) {
            QVERIFY2(QTest::qWaitFor([&] { return colourCount(grab(window, FirstContactRow)) > 2; }, Timeout),
                qPrintable(client->name() + QStringLiteral(": the contact is not listed")));
        }
        m_alice->screenshot(m_aliceMain, QStringLiteral("rooms-main-window.png"));
        m_bob->screenshot(m_bobMain, QStringLiteral("rooms-main-window.png"));
    }

    // Edit, Group Chat, Create Chat Room: the new-room dialog makes the
    // room, and its window opens with alice as its owner.
    void createRoom()
    {
        QVERIFY2(!m_aliceMain.isEmpty(), "not signed on");
        QVERIFY(runMenu(*m_alice, m_aliceMain, MainEdit, 1, { "g", "c" }, QStringLiteral("edit-menu.png")));
        const QString dialog = m_alice->waitWindow(QStringLiteral("Group Chat"));
        QVERIFY2(!dialog.isEmpty(), qPrintable(m_alice->output()));
        QVERIFY(typeText(dialog, m_room));
        m_alice->screenshot(dialog, QStringLiteral("new-room-dialog.png"));
        QVERIFY(pressKey(dialog, QStringLiteral("Return")));
        QVERIFY(m_alice->waitGone(QStringLiteral("Group Chat")));
        m_aliceRoom = m_alice->waitWindow(m_room);
        QVERIFY2(!m_aliceRoom.isEmpty(), qPrintable(m_alice->output()));
        // Her own presence lists her, as the owner, alone.
        QVERIFY(QTest::qWaitFor([&] { return colourCount(grab(m_aliceRoom, FirstMemberRow)) > 2; }, Timeout));
        m_noSecondMember = grab(m_aliceRoom, SecondMemberRow);
        QCOMPARE(colourCount(m_noSecondMember), 1);
        m_alice->screenshot(m_aliceRoom, QStringLiteral("room-created.png"));
    }

    // From her contact list alice invites bob into the room; his copy
    // offers the room to join, and he joins it.
    void inviteAndJoin()
    {
        QVERIFY2(!m_aliceRoom.isEmpty(), "no room");
        // From the foot of the contact's menu: Remove, User Details,
        // History, Send File, then the rooms to invite into.
        QVERIFY(runMenu(*m_alice, m_aliceMain, FirstContact, 3,
            { "Up", "Up", "Up", "Up", "Up", "Right", "Return" }, QStringLiteral("invite-menu.png")));
        // The join dialog names the room it invites to.
        const QString invitation = m_bob->waitWindow(QStringLiteral("Invitation to ") + m_room);
        QVERIFY2(!invitation.isEmpty(), qPrintable(m_bob->output()));
        m_bob->screenshot(invitation, QStringLiteral("invitation.png"));
        QVERIFY(pressKey(invitation, QStringLiteral("Return")));
        m_bobRoom = m_bob->waitWindow(m_room);
        QVERIFY2(!m_bobRoom.isEmpty(), qPrintable(m_bob->output()));
        // Each list shows both: bob's row comes on alice's side, and bob
        // sees the owner above himself.
        QVERIFY(waitChanged(m_aliceRoom, SecondMemberRow, m_noSecondMember));
        QVERIFY(waitChanged(m_bobRoom, SecondMemberRow, m_noSecondMember));
        m_alice->screenshot(m_aliceRoom, QStringLiteral("room-joined.png"));
        m_bob->screenshot(m_bobRoom, QStringLiteral("room-joined.png"));
    }

    // Both talk; each line reaches both logs under its sender's name, as
    // the log each user saves from the room window shows.
    void bothTalk()
    {
        QVERIFY2(!m_bobRoom.isEmpty(), "bob is not in the room");
        const QString fromAlice = QStringLiteral("welcome to the room");
        const QString fromBob = QStringLiteral("thanks, glad to be here");
        for (const auto &[window, text] : { std::pair { m_aliceRoom, fromAlice }, { m_bobRoom, fromBob } }) {
            const QImage aliceLog = grab(m_aliceRoom, RoomLog);
            const QImage bobLog = grab(m_bobRoom, RoomLog);
            parkPointer();
            QVERIFY(typeInto(window, RoomInput.x(), RoomInput.y(), text));
            QVERIFY(pressKey(window, QStringLiteral("Return")));
            QVERIFY(waitChanged(m_aliceRoom, RoomLog, aliceLog));
            QVERIFY(waitChanged(m_bobRoom, RoomLog, bobLog));
        }
        m_alice->screenshot(m_aliceRoom, QStringLiteral("room-talk.png"));
        m_bob->screenshot(m_bobRoom, QStringLiteral("room-talk.png"));
        for (const auto &[client, window] :
            { std::pair { m_alice.get(), m_aliceRoom }, { m_bob.get(), m_bobRoom } }) {
            const QString log = savedLog(*client, window, QStringLiteral("room-log.txt"));
            QVERIFY2(log.contains(m_aliceUser.login + QStringLiteral(": ") + fromAlice), qPrintable(log));
            QVERIFY2(log.contains(m_bobUser.login + QStringLiteral(": ") + fromBob), qPrintable(log));
            QVERIFY2(log.indexOf(fromAlice) < log.indexOf(fromBob), qPrintable(log));
        }
    }

    // The owner's participant menu makes bob a moderator, and takes the
    // right back: his row's role mark changes on both sides, and returns.
    void moderatorGivenAndTaken()
    {
        QVERIFY2(!m_bobRoom.isEmpty(), "bob is not in the room");
        // Bob's row selected on alice's side, as her right click leaves it.
        QVERIFY(clickAt(m_aliceRoom, SecondMember.x(), SecondMember.y()));
        QVERIFY(waitSteady(m_aliceRoom));
        const QImage aliceMark = grab(m_aliceRoom, SecondMemberMark);
        const QImage bobMark = grab(m_bobRoom, SecondMemberMark);
        // From the foot: Disable Moderator, then Assign Moderator.
        QVERIFY(runMenu(*m_alice, m_aliceRoom, SecondMember, 3, { "Up", "Up", "Return" },
            QStringLiteral("participant-menu.png")));
        QVERIFY(waitChanged(m_aliceRoom, SecondMemberMark, aliceMark));
        QVERIFY(waitChanged(m_bobRoom, SecondMemberMark, bobMark));
        m_alice->screenshot(m_aliceRoom, QStringLiteral("moderator.png"));
        m_bob->screenshot(m_bobRoom, QStringLiteral("moderator.png"));

        QVERIFY(runMenu(*m_alice, m_aliceRoom, SecondMember, 3, { "Up", "Return" }));
        QVERIFY(waitLooksLike(m_aliceRoom, SecondMemberMark, aliceMark));
        QVERIFY(waitLooksLike(m_bobRoom, SecondMemberMark, bobMark));
        m_bob->screenshot(m_bobRoom, QStringLiteral("moderator-taken.png"));
    }

    // Kicked, bob's room window closes; alice's list loses his row.
    void kicked()
    {
        QVERIFY2(!m_bobRoom.isEmpty(), "bob is not in the room");
        QVERIFY(runMenu(*m_alice, m_aliceRoom, SecondMember, 3, { "Up", "Up", "Up", "Up", "Up", "Return" },
            QStringLiteral("kick-menu.png")));
        QVERIFY2(waitClosed(m_bob->pid(), m_bobRoom), "bob's room window stayed open");
        QVERIFY(waitLooksLike(m_aliceRoom, SecondMemberRow, m_noSecondMember));
        m_alice->screenshot(m_aliceRoom, QStringLiteral("kicked.png"));
        m_bob->screenshot(m_bobMain, QStringLiteral("kicked.png"));
        m_bobRoom.clear();
    }

    // Bob finds the room in the list of the conference service's rooms,
    // and a kick is no ban: joining from there brings him back.
    void roomListShowsTheRoom()
    {
        QVERIFY2(!m_aliceRoom.isEmpty(), "no room");
        QVERIFY(runMenu(*m_bob, m_bobMain, MainEdit, 1, { "g", "g" }));
        const QString list = m_bob->waitWindow(QStringLiteral("Group Chat Room List"));
        QVERIFY2(!list.isEmpty(), qPrintable(m_bob->output()));
        QVERIFY(QTest::qWaitFor([&] { return colourCount(grab(list, FirstRoomRow)) > 2; }, Timeout));
        // Other rooms of the server may come first: the room is picked by
        // typing its name in the list, and joined with the Join button.
        QVERIFY(typeInto(list, FirstRoom.x(), FirstRoom.y(), m_room));
        m_bob->screenshot(list, QStringLiteral("room-list.png"));
        QVERIFY(pressKey(list, QStringLiteral("alt+j")));
        const QString join = m_bob->waitWindow(QStringLiteral("Group Chat"));
        QVERIFY2(!join.isEmpty(), "the room list offered no room to join");
        m_bob->screenshot(join, QStringLiteral("join-from-list.png"));
        QVERIFY(pressKey(join, QStringLiteral("Return")));
        m_bobRoom = m_bob->waitWindow(m_room);
        QVERIFY2(!m_bobRoom.isEmpty(), qPrintable(m_bob->output()));
        QVERIFY(waitChanged(m_aliceRoom, SecondMemberRow, m_noSecondMember));
        m_bob->screenshot(m_bobRoom, QStringLiteral("room-back.png"));
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
    }
};

QTEST_MAIN(TestWalkRooms)
#include "tst_walk_rooms.moc"
