// The rooms joined and the join dialogs: one dialog per room whatever the
// case of its name, a bounded number for invitations, closed dialogs
// forgotten, and a list of joined rooms without repeats.

#include <QtTest>

#include "core/CChatRooms.h"

#include <memory>
#include <vector>

class TestCChatRooms : public QObject
{
    Q_OBJECT
private slots:
    // A room's dialog is found again under any case of its name until it
    // closes; then the room may have a new one.
    void oneJoinDialogPerRoom()
    {
        CChatRooms rooms;
        auto lounge = std::make_unique<QWidget>();
        auto other = std::make_unique<QWidget>();
        rooms.addJoinDialog(QStringLiteral("Lounge@conference.home.test"), lounge.get());
        rooms.addJoinDialog(QStringLiteral("other@conference.home.test"), other.get());
        QCOMPARE(rooms.joinDialog(QStringLiteral("lounge@Conference.home.test")), lounge.get());
        QCOMPARE(rooms.joinDialog(QStringLiteral("other@conference.home.test")), other.get());
        QVERIFY(!rooms.joinDialog(QStringLiteral("lounge")));
        QCOMPARE(rooms.openJoinDialogs(), 2);

        lounge.reset();
        QVERIFY(!rooms.joinDialog(QStringLiteral("lounge@conference.home.test")));
        QCOMPARE(rooms.openJoinDialogs(), 1);
        auto again = std::make_unique<QWidget>();
        rooms.addJoinDialog(QStringLiteral("LOUNGE@conference.home.test"), again.get());
        QCOMPARE(rooms.joinDialog(QStringLiteral("lounge@conference.home.test")), again.get());
        QCOMPARE(rooms.joinDialog(QStringLiteral("other@conference.home.test")), other.get());
    }

    // An invitation is let in while there is room for one more dialog, and
    // always to a room whose dialog is open (it is raised, not doubled).
    void invitations_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("closed");
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("admitted");
        const int limit = CChatRooms::MaxInviteDialogs;
        QTest::newRow("room to spare") << limit - 1 << 0 << QStringLiteral("new") << true;
        QTest::newRow("full") << limit << 0 << QStringLiteral("new") << false;
        QTest::newRow("full, its dialog open") << limit << 0 << QStringLiteral("ROOM0") << true;
        QTest::newRow("full until one closed") << limit << 1 << QStringLiteral("new") << true;
        QTest::newRow("all closed") << limit << limit << QStringLiteral("new") << true;
    }
    void invitations()
    {
        QFETCH(int, open);
        QFETCH(int, closed);
        QFETCH(QString, room);
        QFETCH(bool, admitted);
        CChatRooms rooms;
        std::vector<std::unique_ptr<QWidget>> dialogs;
        for (int i = 0; i < open; ++i) {
            dialogs.push_back(std::make_unique<QWidget>());
            rooms.addJoinDialog(QStringLiteral("room%1").arg(i), dialogs.back().get());
        }
        // The last ones close, so that room0's stays open.
        for (int i = 0; i < closed; ++i)
            dialogs.at(open - 1 - i).reset();
        QCOMPARE(rooms.admitsInvitation(room), admitted);
        QCOMPARE(rooms.openJoinDialogs(), open - closed);
    }

    // Joined rooms are listed once each, in the order joined, under the name
    // the server gave; leaving takes a room off, and a second leave finds
    // nothing.
    void joinedRooms()
    {
        CChatRooms rooms;
        QVERIFY(rooms.join(QStringLiteral("Lounge")));
        QVERIFY(rooms.join(QStringLiteral("R&D")));
        QVERIFY(!rooms.join(QStringLiteral("Lounge")));
        QCOMPARE(rooms.joined(), (QStringList { "Lounge", "R&D" }));
        QVERIFY(rooms.isJoined(QStringLiteral("R&D")));

        QVERIFY(rooms.leave(QStringLiteral("Lounge")));
        QVERIFY(!rooms.leave(QStringLiteral("Lounge")));
        QVERIFY(!rooms.leave(QStringLiteral("never")));
        QCOMPARE(rooms.joined(), QStringList { "R&D" });
        QVERIFY(!rooms.isJoined(QStringLiteral("Lounge")));

        // Joining again after leaving lists the room at the end.
        QVERIFY(rooms.join(QStringLiteral("Lounge")));
        QCOMPARE(rooms.joined(), (QStringList { "R&D", "Lounge" }));
    }

    // The list of rooms and the join dialogs are apart: a dialog open for a
    // room does not make it joined, and leaving a room keeps its dialog.
    void dialogsAndRoomsApart()
    {
        CChatRooms rooms;
        QWidget dialog;
        rooms.addJoinDialog(QStringLiteral("lounge"), &dialog);
        QVERIFY(!rooms.isJoined(QStringLiteral("lounge")));
        rooms.join(QStringLiteral("lounge"));
        rooms.leave(QStringLiteral("lounge"));
        QCOMPARE(rooms.joinDialog(QStringLiteral("lounge")), &dialog);
    }
};

QTEST_MAIN(TestCChatRooms)
#include "tst_cchatrooms.moc"
