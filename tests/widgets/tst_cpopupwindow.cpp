/*
 * Drives the dock station with contacts built by person and inspects the popups it makes. Show
 * calls create or reuse a popup, FindPopup looks one up by contact, and a click, the life timer or
 * ClosePopup removes it from the station at once while the object itself is deleted later by the
 * event loop. QPointer is used to watch that later deletion. The popup option is global and is
 * switched on again before each test, and the skin has to exist before the first popup is built.
 */
#include <QtTest>

#include "Common/CUserListItem.h"
#include "Common/Options.h"
#include "skin/SkinColor.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/DefaultSkin.h"
#include "widgets/CPopupWindow.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QLabel>
#include <QScreen>

// The toast popups and their station: one popup per contact, none for a
// gateway, all at the bottom right of the work area, plain-text labels, and
// a click that reads the message through the controller's present record.

namespace
{

CUserListItem person(const QString &jid, const QString &nick = QString())
{
    CUserListItem contact;
    contact.jid = jid;
    contact.nick = nick;
    // A gateway is recognised by the missing @: "icq.home" is an agent, "bob@home" is a person.
    contact.isAgent = !jid.contains(QLatin1Char('@'));
    return contact;
}

} // namespace

class TestCPopupWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<DefaultSkin> m_skin;

private slots:
    void initTestCase()
    {
        m_skin = std::make_unique<DefaultSkin>();
        QVERIFY(m_skin->skin());
    }
    // Released here and not with the test object, so the skin goes while the application object
    // still exists.
    void cleanupTestCase() { m_skin.reset(); }
    void init()
    {
        failOnQtWarnings();
        // switchedOff turns this global option off, and without the reset the tests that follow
        // would get no popups.
        Options::global().popupwindow = true;
    }

    void onePopupPerContact()
    {
        CPopupWindowDockStation station;
        const CUserListItem alice = person(QStringLiteral("alice@home"), QStringLiteral("Alice"));
        station.ShowMessagePopup(&alice, QStringLiteral("hi"));
        // While a contact has a popup, further notices of either kind change nothing: text and
        // kind stay those of the first message, as checked below.
        station.ShowMessagePopup(&alice, QStringLiteral("are you there?"));
        station.ShowOnlinePopup(&alice);
        QCOMPARE(station.popups().size(), 1);
        // The lookup ignores letter case and the resource after the slash, so this finds the popup
        // made for "alice@home".
        QPointer<CPopupWindow> popup = station.FindPopup(QStringLiteral("Alice@Home/phone"));
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        QVERIFY(popup->isMessagePopup());
        QCOMPARE(popup->messageText(), QStringLiteral("hi"));
        QCOMPARE(popup->titleLabel()->text(), QStringLiteral("Message From:"));
        // The body shows the contact's name; the message text is only available through
        // messageText.
        QCOMPARE(popup->bodyLabel()->text(), QStringLiteral("Alice"));
        QCOMPARE(popup->objectName(), QStringLiteral("popup_window"));

        // A closed popup leaves at once; the next message gets a new one.
        station.ClosePopup(QStringLiteral("alice@home"));
        QVERIFY(!station.FindPopup(QStringLiteral("alice@home")));
        station.ShowMessagePopup(&alice, QStringLiteral("hello again"));
        QVERIFY(station.FindPopup(QStringLiteral("alice@home")));
        // The closed popup is normally still waiting for deletion here, so the station has to skip
        // it and build another instead of bringing it back.
        QVERIFY(station.FindPopup(QStringLiteral("alice@home")) != popup);
        QTRY_VERIFY(!popup); // the closed one is deleted
        QCOMPARE(station.popups().size(), 1);
    }

    void onlinePopups()
    {
        CPopupWindowDockStation station;
        const CUserListItem gateway = person(QStringLiteral("icq.home"));
        station.ShowOnlinePopup(&gateway);
        QVERIFY(station.popups().isEmpty());
        const CUserListItem bob = person(QStringLiteral("bob@home"));
        station.ShowOnlinePopup(&bob);
        CPopupWindow *popup = station.FindPopup(QStringLiteral("bob@home"));
        QVERIFY(popup);
        QVERIFY(!popup->isMessagePopup());
        QCOMPARE(popup->titleLabel()->text(), QStringLiteral("User Online"));
        QCOMPARE(popup->bodyLabel()->text(), QStringLiteral("bob")); // no nickname: the user part
    }

    void newestOnTopAtTheCorner()
    {
        CPopupWindowDockStation station;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The edge is x plus width, one past the last column: an area from 0 with width 800 gives
        // 800, where QRect::right() would give 799. With a popup 180 wide the left edge is then
        // 620, and the popup ends exactly at the border.
        QCOMPARE(station.workAreaRight(), area.x() + area.width());
        QCOMPARE(station.workAreaBottom(), area.y() + area.height());
        const CUserListItem alice = person(QStringLiteral("alice@home"), QStringLiteral("Alice"));
        const CUserListItem bob = person(QStringLiteral("bob@home"), QStringLiteral("Bob"));
        station.ShowMessagePopup(&alice, QStringLiteral("hi"));
        station.ShowOnlinePopup(&bob);
        const QList<CPopupWindow *> popups = station.popups();
        QCOMPARE(popups.size(), 2);
        // The list runs from oldest to newest, so last() is the popup made most recently.
        QCOMPARE(popups.last(), station.FindPopup(QStringLiteral("bob@home")));
        for (CPopupWindow *popup : popups) {
            QCOMPARE(popup->size(), QSize(180, 110)); // the skin's background
            // All popups share this one position and cover each other; they are not stacked
            // upwards.
            QCOMPARE(popup->pos(),
                QPoint(station.workAreaRight() - popup->width(), station.workAreaBottom() - popup->height()));
            const Qt::WindowFlags flags = popup->windowFlags();
            QVERIFY(flags & Qt::FramelessWindowHint);
            QVERIFY(flags & Qt::WindowStaysOnTopHint);
            // Qt::Tool is made of several bits that other window types share, so the type is
            // masked out and compared as a whole; a plain bit test would also pass for a dialog.
            QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
            QVERIFY(popup->testAttribute(Qt::WA_DeleteOnClose));
            QVERIFY(!popup->isModal());
        }
        // Built later, shown later: the newer covers the older.
        const QWindowList windows = QGuiApplication::topLevelWindows();
        QVERIFY(
            windows.indexOf(popups.last()->windowHandle()) > windows.indexOf(popups.first()->windowHandle()));
    }

    void switchedOff()
    {
        CPopupWindowDockStation station;
        const CUserListItem alice = person(QStringLiteral("alice@home"));
        const CUserListItem bob = person(QStringLiteral("bob@home"));
        station.ShowMessagePopup(&alice, QStringLiteral("hi"));
        // The option only stops new popups. The one already open stays in the station and can
        // still be found and closed.
        Options::global().popupwindow = false;
        station.ShowMessagePopup(&bob, QStringLiteral("hi"));
        station.ShowOnlinePopup(&bob);
        QCOMPARE(station.popups().size(), 1);
        station.ClosePopup(QStringLiteral("alice@home")); // still closes
        QVERIFY(station.popups().isEmpty());
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("message");
        QTest::addColumn<bool>("lookup");
        QTest::addColumn<bool>("recordKept");
        QTest::addColumn<bool>("read");
        QTest::newRow("message") << true << true << true << true;
        // The controller is there but no longer knows the contact, so the click closes the popup
        // and reports nothing.
        QTest::newRow("record removed") << true << true << false << false;
        QTest::newRow("no controller") << true << false << true << false;
        // A click on an online notice never asks for a message to be read, even though the record
        // could be found.
        QTest::newRow("online popup") << false << true << true << false;
    }

    void clicks()
    {
        QFETCH(bool, message);
        QFETCH(bool, lookup);
        QFETCH(bool, recordKept);
        QFETCH(bool, read);
        CPopupWindowDockStation station;
        auto record
            = std::make_unique<CUserListItem>(person(QStringLiteral("alice@home"), QStringLiteral("Alice")));
        // The popup is built from a copy, so a pointer to this copy in the signal would be told
        // apart from the controller's own record.
        const CUserListItem shown = *record;
        if (lookup) {
            // The lambda captures record by reference and is asked at click time, so it sees the
            // reset below and returns null. The popup therefore needs only the jid and never holds
            // a pointer that could go stale.
            station.setContactLookup([&](const QString &jid) -> CUserListItem * {
                return record && jid == record->jid ? record.get() : nullptr;
            });
        }
        if (message)
            station.ShowMessagePopup(&shown, QStringLiteral("hi"));
        else
            station.ShowOnlinePopup(&shown);
        if (!recordKept)
            record.reset(); // the contact or the profile went away
        QList<CUserListItem *> reading;
        connect(&station, &CPopupWindowDockStation::DoReadMessage, this,
            [&](CUserListItem *contact) { reading << contact; });
        QPointer<CPopupWindow> popup = station.FindPopup(QStringLiteral("alice@home"));
        QTest::mouseClick(popup, Qt::RightButton, {}, QPoint(90, 60));
        // Pointers are compared, not contents: the signal must carry the record from the lookup
        // and not the copy the popup was shown with.
        QCOMPARE(reading, read ? QList<CUserListItem *> { record.get() } : QList<CUserListItem *> {});
        QVERIFY(!station.FindPopup(QStringLiteral("alice@home"))); // every click closes it
        QTRY_VERIFY(!popup);
    }

    // A full station makes no more windows: the newest popup takes the next
    // contact's notice, of either kind, and a click on it reads that contact.
    void fullStationReplacesTheNewest_data()
    {
        QTest::addColumn<bool>("message");
        QTest::newRow("message") << true;
        QTest::newRow("online") << false;
    }
    void fullStationReplacesTheNewest()
    {
        QFETCH(bool, message);
        CPopupWindowDockStation station;
        QList<CUserListItem> people;
        // Makes one person more than fits. Were the limit 3, p0 to p2 would fill the station and
        // p3 would take over the window of p2. The list is complete before addresses are taken,
        // because a later append could move its elements.
        for (int i = 0; i <= CPopupWindowDockStation::MaxShownPopups; ++i)
            people << person(QStringLiteral("p%1@home").arg(i), QStringLiteral("P%1").arg(i));
        for (int i = 0; i < CPopupWindowDockStation::MaxShownPopups; ++i)
            station.ShowMessagePopup(&people[i], QStringLiteral("hi"));
        const QList<CPopupWindow *> before = station.popups();
        QCOMPARE(before.size(), int(CPopupWindowDockStation::MaxShownPopups));
        // Shortens the remaining life to one second, so a value above 1000 further down can only
        // come from a restarted timer.
        before.last()->lifeTimer()->start(1000);

        CUserListItem &late = people.last();
        if (message)
            station.ShowMessagePopup(&late, QStringLiteral("late"));
        else
            station.ShowOnlinePopup(&late);
        // The same window pointers in the same order: the newest window was given new content, and
        // none was closed or added.
        QCOMPARE(station.popups(), before);
        CPopupWindow *newest = station.FindPopup(late.jid);
        QCOMPARE(newest, before.last());
        // The contact that had the newest popup has lost it and is no longer found, although the
        // window lives on under the late contact's jid.
        QVERIFY(!station.FindPopup(people.at(CPopupWindowDockStation::MaxShownPopups - 1).jid));
        // The kind is replaced together with the text: the window was a message popup before and
        // becomes an online one in the second row.
        QCOMPARE(newest->isMessagePopup(), message);
        QCOMPARE(newest->titleLabel()->text(),
            message ? QStringLiteral("Message From:") : QStringLiteral("User Online"));
        QCOMPARE(newest->bodyLabel()->text(), late.nick);
        QCOMPARE(newest->lifeTimer()->remainingTime() > 1000, true); // its life starts again

        station.setContactLookup([&late](const QString &jid) { return jid == late.jid ? &late : nullptr; });
        QList<CUserListItem *> reading;
        connect(&station, &CPopupWindowDockStation::DoReadMessage, this,
            [&](CUserListItem *contact) { reading << contact; });
        QTest::mouseClick(newest, Qt::LeftButton, {}, QPoint(90, 60));
        // A click must read the late contact, not the one the window was first made for, and must
        // read nothing once the window shows an online notice.
        QCOMPARE(reading, message ? QList<CUserListItem *> { &late } : QList<CUserListItem *> {});
    }

    void closesItselfAfterItsLife()
    {
        CPopupWindowDockStation station;
        const CUserListItem alice = person(QStringLiteral("alice@home"));
        station.ShowMessagePopup(&alice, QString());
        QPointer<CPopupWindow> popup = station.FindPopup(QStringLiteral("alice@home"));
        // The kind cannot be worked out from the text being empty, so the popup has to keep it
        // separately.
        QVERIFY(popup->isMessagePopup()); // an empty text is still a message
        QVERIFY(popup->lifeTimer()->isActive());
        QVERIFY(popup->lifeTimer()->isSingleShot());
        QCOMPARE(popup->lifeTimer()->interval(), 15000);
        // Restarts the same timer with one millisecond, so its normal timeout path runs without
        // waiting the full 15 seconds.
        popup->lifeTimer()->start(1);
        QTRY_VERIFY(!popup);
        QVERIFY(station.popups().isEmpty());
    }

    void labelsAreSkinnedPlainText()
    {
        CPopupWindowDockStation station;
        const CUserListItem eve = person(QStringLiteral("eve@home"), QStringLiteral("<b>Eve</b><img src=x>"));
        station.ShowMessagePopup(&eve, QStringLiteral("<i>hi</i>"));
        CPopupWindow *popup = station.FindPopup(QStringLiteral("eve@home"));
        for (QLabel *label : { popup->titleLabel(), popup->bodyLabel() }) {
            // Names come from other people, so both labels must show markup as typed and never
            // interpret it or load an image from it.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->wordWrap());
            QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
            QCOMPARE(label->palette().color(QPalette::Window),
                skinColor(m_skin->skin()->GetLong("popup_window", "background_color")));
            QVERIFY(label->font().italic());
            QCOMPARE(label->font().weight(), QFont::Normal);
        }
        QCOMPARE(popup->bodyLabel()->text(), QStringLiteral("<b>Eve</b><img src=x>"));
        // The two labels join without a gap: 26 + 20 = 46 is the top of the body. The body ends at
        // 46 + 58 = 104, six above the popup's height of 110, and 6 + 168 leaves the same six at
        // the right of its 180 width.
        QCOMPARE(popup->titleLabel()->geometry(), QRect(6, 26, 168, 20));
        QCOMPARE(popup->bodyLabel()->geometry(), QRect(6, 46, 168, 58));
        // Even a point far outside the window counts as caption, so the answer does not depend on
        // the coordinates.
        QVERIFY(popup->isInCaption(-1000, -1000)); // dragged from anywhere
    }
};

QTEST_MAIN(TestCPopupWindow)
#include "tst_cpopupwindow.moc"
