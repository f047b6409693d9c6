/*
 * Drives the two room dialogs from outside, through their buttons, their slots and the signals
 * they emit, with signal spies standing in for the controller. The list dialog asks for rooms by
 * signal, waits until it is handed an answer or a failure, and emits the record of the room to
 * join. The new-room dialog emits a single record, filled differently for creating and for
 * joining. Both delete themselves once closed, which happens later in the event loop, so the tests
 * hold them by guarded pointer and poll until it turns null.
 */
#include <QtTest>

#include "chat/CDlgEnumChatGroups.h"
#include "chat/CDlgNewChat.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/Screenshots.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/DefaultSkin.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

// The room list and the new-room dialog, driven as the controller and the
// user drive them.

namespace
{

// Sets just the fields the list and join tests look at and leaves the others at their defaults.
// The nickname serves to tell apart two rooms that share a name.
GROUP_PROP room(const QString &name, bool needPassword = false, const QString &nick = QString())
{
    GROUP_PROP prop;
    prop.name = name;
    prop.needPassword = needPassword;
    prop.nickname = nick;
    return prop;
}

// The row must exist, because topLevelItem returns null for an index out of range and the second
// line dereferences it.
void selectRow(QTreeWidget *list, int row)
{
    list->setCurrentItem(list->topLevelItem(row));
    list->topLevelItem(row)->setSelected(true);
}

} // namespace

// The skin is a member, so it is in place before the first dialog is built and outlives the last
// one.
class TestRoomDialogs : public QObject
{
    Q_OBJECT

    DefaultSkin m_skin;

private slots:
    // Qt Test calls init before each test function and again before each data row, so the warning
    // check is set up anew every time.
    void init() { failOnQtWarnings(); }
    void roomListAsksAtOnceAndWaits()
    {
        QPointer<CDlgEnumChatGroups> dialog = new CDlgEnumChatGroups;
        // The spy is attached after construction and still sees the first request, so that request
        // must not be emitted from the constructor itself.
        QSignalSpy refresh(dialog.data(), &CDlgEnumChatGroups::aRefresh);
        dialog->show();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Group Chat Room List"));
        QVERIFY(refresh.wait(2000));
        QCOMPARE(refresh.count(), 1);
        // The signal carries the dialog that asks, which lets the receiver hand its answer back to
        // the right one.
        QCOMPARE(refresh.at(0).at(0).value<CDlgEnumChatGroups *>(), dialog.data());
        QVERIFY(dialog->isWaiting());
        QVERIFY(!dialog->joinButton()->isEnabled());
        QVERIFY(!dialog->refreshButton()->isEnabled());
        QCOMPARE(dialog->cursor().shape(), Qt::WaitCursor);

        // An empty answer: idle with an empty list.
        dialog->OnFinished({});
        QVERIFY(!dialog->isWaiting());
        // Join is enabled even though the list is empty: the buttons follow the waiting state, not
        // the number of rooms.
        QVERIFY(dialog->joinButton()->isEnabled());
        QVERIFY(dialog->refreshButton()->isEnabled());
        QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(dialog->list()->topLevelItemCount(), 0);

        // Refreshing waits again; the next answer replaces the rooms.
        QTest::mouseClick(dialog->refreshButton(), Qt::LeftButton);
        // No wait is needed here, unlike for the first request: the click is delivered directly
        // and the signal is emitted before mouseClick returns.
        QCOMPARE(refresh.count(), 2);
        QVERIFY(dialog->isWaiting());
        // Closed while a request is still pending, which must not keep the dialog alive.
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
    }

    void roomsListedWithPasswordMarkAndJoined()
    {
        QPointer<CDlgEnumChatGroups> dialog = new CDlgEnumChatGroups;
        QSignalSpy join(dialog.data(), &CDlgEnumChatGroups::aJoinGroup);
        // The two twins differ in password flag and nickname, so the record that arrives later
        // shows which of them was picked.
        dialog->OnFinished({ room(QStringLiteral("lounge@conference.tessaline.net")),
            room(QStringLiteral("secret@conference.tessaline.net"), true),
            room(QStringLiteral("twin"), false, QStringLiteral("first")),
            room(QStringLiteral("twin"), true, QStringLiteral("second")) });
        QTreeWidget *list = dialog->list();
        QCOMPARE(list->topLevelItemCount(), 4);
        QCOMPARE(list->topLevelItem(1)->text(CDlgEnumChatGroups::NameColumn),
            QStringLiteral("secret@conference.tessaline.net"));
        // The password mark is an icon, present only for rooms that need one: row 0 has none, row
        // 1 has it.
        QVERIFY(list->topLevelItem(0)->icon(CDlgEnumChatGroups::PasswordColumn).isNull());
        QVERIFY(!list->topLevelItem(1)->icon(CDlgEnumChatGroups::PasswordColumn).isNull());

        // Nothing selected: nothing to join.
        dialog->OnJoin();
        QCOMPARE(join.count(), 0);

        // Either of two rooms of one name joins the first of them.
        selectRow(list, 3);
        // Row 3 is the twin with nickname "second", yet the record expected is the one with
        // "first", so the room is found by its name and not by its row.
        QTest::mouseClick(dialog->joinButton(), Qt::LeftButton);
        QCOMPARE(join.count(), 1);
        QCOMPARE(join.at(0).at(0).value<GROUP_PROP>().nickname, QStringLiteral("first"));

        // A double click joins the row clicked; the dialog stays open.
        dialog->OnItemClicked(list->topLevelItem(1));
        // Row 3 is still the selected one, so the item passed in decides and not the selection.
        QCOMPARE(join.count(), 2);
        const GROUP_PROP chosen = join.at(1).at(0).value<GROUP_PROP>();
        QCOMPARE(chosen.name, QStringLiteral("secret@conference.tessaline.net"));
        QVERIFY(chosen.needPassword);
        QVERIFY(!dialog.isNull());
        // Joining leaves this dialog open and nothing here closes it, so the test has to delete it
        // itself.
        delete dialog.data();
    }

    void createModeRecords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("privateRoom");
        QTest::addColumn<bool>("needPassword");
        QTest::addColumn<QString>("password");

        QTest::newRow("private room with password") << "team" << true << true << "s3cret";
        QTest::newRow("regular room") << "lounge" << false << false << "";
        // An empty name is not held back by the dialog: the record is emitted all the same, and
        // judging the name is left to the receiver.
        QTest::newRow("empty name handed over") << "" << false << false << "";
    }

    void createModeRecords()
    {
        QFETCH(QString, name);
        QFETCH(bool, privateRoom);
        QFETCH(bool, needPassword);
        QFETCH(QString, password);

        QPointer<CDlgNewChat> dialog = new CDlgNewChat;
        QSignalSpy created(dialog.data(), &CDlgNewChat::aNewChat);
        dialog->show();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Group Chat"));
        QCOMPARE(dialog->createButton()->text(), QStringLiteral("Cre&ate"));
        QCOMPARE(dialog->passwordCheck()->text(), QStringLiteral("Pass&word Requred Group Chat"));
        // Id 0 is the regular room and the default; id 1, clicked below for private rooms, sets
        // isProtected in the record.
        QCOMPARE(dialog->kindGroup()->checkedId(), 0);
        QCOMPARE(dialog->passwordEdit()->echoMode(), QLineEdit::Password);

        QTest::keyClicks(dialog->nameEdit(), name);
        if (privateRoom)
            QTest::mouseClick(dialog->kindGroup()->button(1), Qt::LeftButton);
        if (needPassword)
            QTest::mouseClick(dialog->passwordCheck(), Qt::LeftButton);
        QTest::keyClicks(dialog->passwordEdit(), password);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);

        QCOMPARE(created.count(), 1);
        // The signal has two arguments, the record first and then the join flag, which is false
        // when a room is created.
        const GROUP_PROP record = created.at(0).at(0).value<GROUP_PROP>();
        QCOMPARE(created.at(0).at(1).toBool(), false);
        QCOMPARE(record.name, name);
        QCOMPARE(record.isProtected, privateRoom);
        QCOMPARE(record.needPassword, needPassword);
        QCOMPARE(record.remove, false);
        QCOMPARE(record.password, password);
        QCOMPARE(record.nickname, QString());
        // Whoever creates a room is recorded as its owner. In join mode the role stays empty.
        QCOMPARE(record.role, QStringLiteral("owner"));
        QTRY_VERIFY(dialog.isNull());
    }

    // An invitation says who invites to which room, as text.
    void invitationNamesInviterAndRoom()
    {
        QPointer<CDlgNewChat> dialog = new CDlgNewChat;
        GROUP_PROP invitation = room(QStringLiteral("team@conference.tessaline.net"));
        // A filled inviter is what turns join mode into an invitation. The "<b>" in the name must
        // appear literally, which holds because the label is set to plain text.
        invitation.inviter = QStringLiteral("Bob <b>(bob@tessaline.net)");
        dialog->setJoinMode(invitation);
        dialog->show();
        QVERIFY(dialog->isInvitation());
        // isVisible is true only once the parent window is shown, so this check has to follow
        // show().
        QVERIFY(dialog->invitationLabel()->isVisible());
        QCOMPARE(dialog->invitationLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(dialog->invitationLabel()->text(),
            QStringLiteral(
                "Bob <b>(bob@tessaline.net) invites you to the room team@conference.tessaline.net."));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Invitation to team@conference.tessaline.net"));
        dialog->grab().save(QDir(screenshotFolder()).filePath(QStringLiteral("room-invitation.png")));
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
    }

    // A refused list ends the wait with the reason; Refresh asks again.
    void roomListFailureEndsTheWait()
    {
        // Stands in for the desktop and records each message the dialog would put up, so the test
        // can count and read them without a box blocking it.
        FakeDesktop desktop;
        QPointer<CDlgEnumChatGroups> dialog = new CDlgEnumChatGroups;
        QSignalSpy refresh(dialog.data(), &CDlgEnumChatGroups::aRefresh);
        // The dialog is never shown here and still sends its request. Waiting for it makes sure
        // the failure below answers a request that is really pending.
        QVERIFY(refresh.wait(2000));
        dialog->OnFailed(QStringLiteral("<service-unavailable>"));
        QVERIFY(!dialog->isWaiting());
        QVERIFY(dialog->refreshButton()->isEnabled());
        QCOMPARE(desktop.calls.size(), 1);
        // The reason is escaped before display, so its angle brackets reach the user as characters
        // instead of vanishing as an unknown tag.
        QVERIFY(desktop.calls.at(0).text.contains(QStringLiteral("&lt;service-unavailable&gt;")));
        // A late failure after the answer is not shown.
        QTest::mouseClick(dialog->refreshButton(), Qt::LeftButton);
        QCOMPARE(refresh.count(), 2);
        dialog->OnFinished({ room(QStringLiteral("lounge")) });
        dialog->OnFailed(QStringLiteral("late"));
        // The count still stands at one: the answer had ended the wait, so the late failure adds
        // no message and leaves the listed room in place.
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(dialog->list()->topLevelItemCount(), 1);
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
    }

    void joinModeRecord()
    {
        QPointer<CDlgNewChat> dialog = new CDlgNewChat;
        QSignalSpy joined(dialog.data(), &CDlgNewChat::aNewChat);
        // The room's own record decides about the password, so the box comes up ticked and locked
        // and the user only types the password.
        dialog->setJoinMode(room(QStringLiteral("secret@conference.tessaline.net"), true));
        QVERIFY(dialog->isJoinMode());
        QCOMPARE(dialog->createButton()->text(), QStringLiteral("Join"));
        QCOMPARE(dialog->nameEdit()->text(), QStringLiteral("secret@conference.tessaline.net"));
        QVERIFY(dialog->passwordCheck()->isChecked());
        QVERIFY(!dialog->passwordCheck()->isEnabled());
        QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("pw"));
        dialog->OnOK();
        QCOMPARE(joined.count(), 1);
        // True marks the record as a join, so the receiver can tell it from a request to create a
        // room.
        QCOMPARE(joined.at(0).at(1).toBool(), true);
        const GROUP_PROP record = joined.at(0).at(0).value<GROUP_PROP>();
        QCOMPARE(record.role, QString());
        QCOMPARE(record.password, QStringLiteral("pw"));
        QVERIFY(record.needPassword);
        QTRY_VERIFY(dialog.isNull());

        // Cancel closes without a record.
        QPointer<CDlgNewChat> other = new CDlgNewChat;
        QSignalSpy none(other.data(), &CDlgNewChat::aNewChat);
        other->setJoinMode(room(QStringLiteral("open")));
        QVERIFY(!other->passwordCheck()->isChecked());
        QVERIFY(!other->isInvitation());
        // This dialog is never shown, so isVisible would be false for every child. isHidden tells
        // whether the label itself was hidden.
        QVERIFY(other->invitationLabel()->isHidden());
        other->OnCancel();
        QTRY_VERIFY(other.isNull());
        // Checked after the dialog is gone, so a record emitted at any point while it closed would
        // be counted too. The spy keeps its own list and outlives the sender.
        QCOMPARE(none.count(), 0);
    }
};

// The dialogs are widgets and need a QApplication, which this main creates before the test object
// and its skin.
QTEST_MAIN(TestRoomDialogs)
#include "tst_roomdialogs.moc"
