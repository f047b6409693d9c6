/*
 * Checks the rows of a contact list tree: their text, icon, order, visibility, and their event and
 * blink animation. Nearly every test builds its own view with one Online group, adds contact rows,
 * drives them by direct calls in place of a timer, and reads the result back from the row, the
 * group or the view. The skin is installed once before the first test and gives each status and
 * animation frame a colour that can be told from the pixmap. Sorting happens only when asked for,
 * so the tests watch the group's needsSort flag between a change and the sort.
 */
#include <QtTest>

#include "tests/FailOnQtWarnings.h"
#include "tests/mainwindow/ContactListFixture.h"

using ContactListSkin::colourOf;
using ContactListSkin::frameColours;

class TestContactViewItem : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

    // A contact row under a fresh top-level group of a view.
    struct Rows {
        // Must stay declared before the group, since members are initialised in this order and the
        // group is built with the view's address. The view also owns the rows, so the tests need
        // not delete them.
        ContactView view { "contact_list" };
        ContactViewItem *group
            = new ContactViewItem(&view, "contact_group", QStringLiteral("Online"), GroupOnline);

        ContactViewItem *add(const QString &name, int status)
        {
            // The name serves twice, as the shown text and as the start of the contact's address:
            // "Ann" becomes "Ann@home".
            auto *row = new ContactViewItem(group, "contact_item", contact(name + "@home"), name, false);
            row->setStatus(status);
            return row;
        }
    };

private slots:
    // QtTest calls this before every test function and again for every data row.
    void init() { failOnQtWarnings(); }
    // A failure here makes QtTest skip all the tests, which could not compare icon colours without
    // the skin.
    void initTestCase() { QVERIFY(ContactListSkin::install(m_skin)); }
    // Runs once after the last test, while the application object still exists.
    void cleanupTestCase() { freeIconSet(); }

    void newRows()
    {
        Rows rows;
        QCOMPARE(rows.group->itemType(), int(ContactViewItem::GroupRow));
        QCOMPARE(rows.group->text(), QStringLiteral("Online"));
        QVERIFY(rows.group->isOpen());
        QVERIFY(!rows.group->needsSort);
        ContactViewItem *row = rows.add(QStringLiteral("Ann"), 0);
        QCOMPARE(row->itemType(), int(ContactViewItem::ContactRow));
        QCOMPARE(row->text(), QStringLiteral("Ann"));
        QCOMPARE(colourOf(row->pixmap()), ContactListSkin::statusColour(0));
        row->setStatus(4);
        QCOMPARE(colourOf(row->pixmap()), ContactListSkin::statusColour(4));
        QVERIFY(rows.group->needsSort);

        // A row under a hidden parent starts hidden and cannot be shown.
        rows.group->setVisible(false);
        QVERIFY(!row->isVisible());
        // Added while its group is hidden, so it must take that state over at creation; "Ann"
        // above was already there when the group was hidden.
        ContactViewItem *late = rows.add(QStringLiteral("Bob"), 1);
        QVERIFY(!late->isVisible());
        late->setVisible(true);
        QVERIFY(!late->isVisible());
        rows.group->setVisible(true);
        // Showing the group brings back both rows, the one hidden along with it and the one born
        // hidden.
        QVERIFY(late->isVisible() && row->isVisible());
        // Asks the view itself and not the item: index 1 is "Bob", the second row added.
        QVERIFY(!rows.view.isRowHidden(1, rows.view.indexFromItem(rows.group)));
    }

    // A new shown name reaches the row's text, its order and its group's
    // re-sort wherever it differs from the old one, also where the two are
    // as long and begin alike; the same name again changes nothing.
    void shownNameChange_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("short, one letter") << "Ann"
                                           << "Anm";
        QTest::newRow("long, same start, differs at the end") << "Alexander Hamilton"
                                                              << "Alexander Hamiltom";
        QTest::newRow("long, differs at the start") << "Alexander Hamilton"
                                                    << "Blexander Hamilton";
        // This pair has 12 characters and the next 13, so the two cases lie on either side of the
        // length at which the row's handling changes.
        QTest::newRow("as long as what the row keeps at hand") << "Abcdefghijkl"
                                                               << "Abcdefghijkm";
        QTest::newRow("one longer than that") << "Abcdefghijklm"
                                              << "Abcdefghijkln";
        QTest::newRow("longer") << "Ann"
                                << "Anne";
        QTest::newRow("shorter") << "Anne"
                                 << "Ann";
        QTest::newRow("to empty") << "Ann"
                                  << "";
        QTest::newRow("same short name") << "Ann"
                                         << "Ann";
        QTest::newRow("same long name") << "Alexander Hamilton"
                                        << "Alexander Hamilton";
    }
    void shownNameChange()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        Rows rows;
        ContactViewItem *row = rows.add(before, 1);
        // Differs from "Alexander Hamilton" only in its last letter, so the comparison below is
        // right only if the whole name counts. Both rows have status 1, which leaves the name to
        // decide.
        ContactViewItem *other = rows.add(QStringLiteral("Alexander Hamiltoo"), 1);
        // Clears the flag that adding the rows may have set, so that what is read later comes from
        // the name change alone.
        rows.group->sort();
        QVERIFY(!rows.group->needsSort);
        // Built anew, so that no text is shared with the row's own.
        row->setDisplayText(QString(after.constData(), after.size()));
        QCOMPARE(row->displayText(), after);
        QCOMPARE(row->text(), after);
        // Stays false only for the two data rows that set the same name again.
        QCOMPARE(rows.group->needsSort, after != before);
        // The expected order ignores case: "alexander hamiltom" sorts before "alexander hamiltoo",
        // while "blexander hamilton" and "anne" sort after it.
        QCOMPARE(row->compare(*other) < 0, after.toLower() < QStringLiteral("alexander hamiltoo"));
    }

    // A group emptied in one step keeps the groups below it as they were.
    void deleteContactRows()
    {
        Rows rows;
        // Checks the model's consistency on each change it signals and reports a breach as a test
        // failure. Declared after the rows, so it is gone before the view whose model it watches.
        QAbstractItemModelTester tester(
            rows.view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto *work = new ContactViewItem(rows.group, "contact_group", QStringLiteral("Work"), GroupNamed);
        auto *home = new ContactViewItem(rows.group, "contact_group", QStringLiteral("Home"), GroupNamed);
        auto *inWork
            = new ContactViewItem(work, "contact_item", contact("w@home"), QStringLiteral("W"), false);
        for (int i = 0; i < 5; ++i)
            rows.add(QStringLiteral("r%1").arg(i), 1);
        // One group and one contact below a group are hidden, so that the checks after the
        // deletion can tell kept hidden states from ones reset or moved to a neighbour.
        home->setVisible(false);
        auto *hiddenInWork
            = new ContactViewItem(work, "contact_item", contact("h@home"), QStringLiteral("H"), false);
        hiddenInWork->setHidden(true);
        // Children stand in creation order here, Work, Home, then r0 to r4, so index 3 is r1. The
        // current row is thus one about to be deleted, and the selection must not go on naming it.
        rows.view.setCurrentItem(rows.group->childRow(3));

        rows.group->deleteContactRows();
        QCOMPARE(rows.group->childCount(), 2);
        QCOMPARE(rows.group->childRow(0), work);
        QCOMPARE(rows.group->childRow(1), home);
        QCOMPARE(work->childRow(0), inWork);
        QCOMPARE(inWork->treeWidget(), &rows.view);
        QVERIFY(!rows.view.selectedContact());
        // The list still knows which groups are hidden.
        QVERIFY(rows.view.isRowHidden(1, rows.view.indexFromItem(rows.group)));
        QVERIFY(!rows.view.isRowHidden(0, rows.view.indexFromItem(rows.group)));
        QVERIFY(rows.view.isRowHidden(1, rows.view.indexFromItem(work)));
        QVERIFY(!rows.view.isRowHidden(0, rows.view.indexFromItem(work)));
        // The model's count must agree with the group's own count of two.
        QCOMPARE(rows.view.model()->rowCount(rows.view.indexFromItem(rows.group)), 2);
    }

    void groupCaptionAndHeight()
    {
        Rows rows;
        rows.group->setCountText(QStringLiteral("(1/3)"));
        QCOMPARE(rows.group->text(), QStringLiteral("Online (1/3)"));
        // Leaves the count out of the caption without forgetting it: the new group name below
        // brings "(1/3)" back.
        rows.group->updateCaption(false);
        QCOMPARE(rows.group->text(), QStringLiteral("Online"));
        rows.group->setGroupName(QStringLiteral("Work"));
        QCOMPARE(rows.group->text(), QStringLiteral("Work (1/3)"));
        // A group row ignores the height asked for and keeps its fixed one.
        rows.group->setHeight(40);
        QCOMPARE(rows.group->height(), ContactViewItem::GroupRowHeight);
        rows.view.show();
        // The row's rectangle is only meaningful once the view is laid out, hence the wait for the
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(&rows.view));
        QCOMPARE(rows.view.visualItemRect(rows.group).height(), 19);
    }

    void contactOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("online before away")
            << QStringList { "Adam", "Zed" } << QList<int> { 2, 1 } << QStringList { "Zed", "Adam" };
        // A comparison by character code would put "Carl" first, as capitals precede small letters
        // there.
        QTest::newRow("names without case")
            << QStringList { "bob", "Carl", "alice" } << QList<int> { 1, 1, 1 }
            << QStringList { "alice", "bob", "Carl" };
        QTest::newRow("status ranks")
            << QStringList { "off", "dnd", "na", "away", "on" } << QList<int> { 0, 4, 3, 2, 1 }
            << QStringList { "on", "away", "na", "dnd", "off" };
        // Status 9 ties with status 0, so the names decide between "a" and "b", while "c" leads by
        // its status 1.
        QTest::newRow("unknown status ranks with offline")
            << QStringList { "b", "a", "c" } << QList<int> { 9, 0, 1 } << QStringList { "c", "a", "b" };
    }
    void contactOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, sorted);
        Rows rows;
        // Names and statuses are paired by index, so both lists of a data row need the same
        // length.
        for (int i = 0; i < names.size(); ++i)
            rows.add(names.at(i), statuses.at(i));
        rows.group->sort();
        QVERIFY(!rows.group->needsSort);
        QCOMPARE(childTexts(rows.view, rows.group), sorted);
    }

    void groupOrder()
    {
        ContactView view("contact_list");
        const QList<QPair<QString, int>> groups
            = { { "Not in list", GroupNotInList }, { "Chat Rooms", GroupChatRooms },
                  { "Agents/Transports", GroupAgents }, { "Offline", GroupOffline },
                  { "Need Authorization", GroupNeedAuthorization }, { "Online", GroupOnline } };
        for (const auto &group : groups)
            new ContactViewItem(&view, "contact_group", group.first, group.second);
        view.sort();
        // The order follows the group type, not the name: by name, "Agents/Transports" would lead.
        QCOMPARE(childTexts(view),
            (QStringList { "Online", "Offline", "Need Authorization", "Agents/Transports", "Chat Rooms",
                "Not in list" }));

        // Under Online, contacts come before the named groups, which sort by name.
        auto *online = ContactViewItem::of(view.topLevelItem(0));
        new ContactViewItem(online, "contact_group", QStringLiteral("work"), GroupNamed);
        new ContactViewItem(online, "contact_group", QStringLiteral("Family"), GroupNamed);
        // Added last and last by name too, so it can come first only because contacts rank before
        // named groups.
        new ContactViewItem(online, "contact_item", contact("x@home"), QStringLiteral("Xavier"), false);
        online->sort();
        QCOMPARE(childTexts(view, online), (QStringList { "Xavier", "Family", "work" }));
    }

    void eventQueue()
    {
        Rows rows;
        ContactViewItem *row = rows.add(QStringLiteral("Ann"), 1);
        row->pushAlert(1);
        row->pushAlert(6);
        QVERIFY(row->isAlerting());
        QCOMPARE(row->alertType(), 1);
        // The queue lists the newest event first, while the type shown is that of the oldest, at
        // the end of the list.
        QCOMPARE(row->alertQueue(), (QList<int> { 6, 1 }));

        // Past the front: nothing removed, the oldest restarts.
        row->animateAlert();
        // The position counts from the oldest event: 0 is the one being shown, 1 the next. With
        // two events queued, 5 names none.
        row->popAlert(5);
        QCOMPARE(row->alertQueue(), (QList<int> { 6, 1 }));
        QCOMPARE(row->alertPhase(), 0);

        // A status change does not replace the event icon.
        row->setStatus(2);
        row->animateAlert();
        // The restart put the phase back to 0, so this first tick shows frame 1 again.
        QCOMPARE(colourOf(row->pixmap()), frameColours[1]);

        row->popAlert(0);
        QCOMPARE(row->alertType(), 6);
        row->popAlert(0);
        QVERIFY(!row->isAlerting());
        // The status set during the events reaches the icon only now that the queue is empty.
        QCOMPARE(colourOf(row->pixmap()), ContactListSkin::statusColour(2));
        row->popAlert(0); // empty: nothing
        QVERIFY(!row->isAlerting());

        // Dropping the newer of two events keeps the oldest animated.
        row->pushAlert(2);
        row->pushAlert(3);
        row->popAlert(1);
        QCOMPARE(row->alertQueue(), QList<int> { 2 });
    }

    void animatedStripFrames()
    {
        Rows rows;
        ContactViewItem *row = rows.add(QStringLiteral("Ann"), 1);
        row->pushAlert(1); // the four-frame strip: frames 1 and 2 take turns
        QList<QColor> shown;
        for (int tick = 0; tick < 5; ++tick) {
            row->animateAlert();
            shown << colourOf(row->pixmap());
        }
        QCOMPARE(shown,
            (QList<QColor> {
                frameColours[1], frameColours[2], frameColours[1], frameColours[2], frameColours[1] }));

        // Three frames: frame 1 steadily.
        ContactViewItem *other = rows.add(QStringLiteral("Bob"), 1);
        other->pushAlert(9);
        // Three ticks would reveal an alternation such as the one of the four-frame strip above.
        for (int tick = 0; tick < 3; ++tick) {
            other->animateAlert();
            QCOMPARE(colourOf(other->pixmap()), QColor(Qt::darkCyan));
        }
    }

    void singlePictureBlinks()
    {
        Rows rows;
        ContactViewItem *row = rows.add(QStringLiteral("Ann"), 1);
        row->pushAlert(3);
        QList<bool> blank;
        // Sixteen ticks cover two full periods of eight: four with the picture, then four blank.
        for (int tick = 0; tick < 16; ++tick) {
            row->animateAlert();
            const QImage shown = row->pixmap().toImage();
            // A transparent centre pixel stands for the blank half of the blink.
            blank << (shown.pixelColor(8, 8).alpha() == 0);
            if (!blank.last())
                QCOMPARE(shown.pixelColor(8, 8), ContactListSkin::systemColour);
        }
        const QList<bool> period { false, false, false, false, true, true, true, true };
        QCOMPARE(blank, period + period);
    }

    void highlightBlink()
    {
        Rows rows;
        ContactViewItem *row = rows.add(QStringLiteral("Ann"), 1);
        row->startBlink();
        QVERIFY(row->isBlinking());
        QString pattern = row->blinkRed() ? "R" : "b";
        // Starting already counts as the first tick, so the count begins at 1 and 79 steps bring
        // it to 80.
        int ticks = 1;
        while (row->isBlinking()) {
            row->blinkStep();
            pattern += row->blinkRed() ? "R" : "b";
            ++ticks;
        }
        QCOMPARE(ticks, ContactViewItem::BlinkTicks);
        // The colour changes every five ticks, beginning with the one that is not red.
        QCOMPARE(pattern.left(20), QStringLiteral("bbbbbRRRRRbbbbbRRRRR"));

        // A restart begins the 80 ticks again.
        row->startBlink();
        for (int i = 0; i < 50; ++i)
            row->blinkStep();
        // After 50 steps the blink stands at tick 51; starting it again must go back to 1 instead
        // of carrying on.
        row->startBlink();
        QCOMPARE(row->blinkTick(), 1);
        row->stopBlink();
        QVERIFY(!row->isBlinking());
    }

    // The list's tick has work while a row alerts or blinks; once none does
    // (stopped, or its row deleted) there is nothing left to move.
    void tickFollowsAnimatingRows()
    {
        Rows rows;
        ContactViewItem *ann = rows.add(QStringLiteral("Ann"), 1);
        ContactViewItem *bob = rows.add(QStringLiteral("Bob"), 1);
        // The question covers rows of all views, so this also holds only if rows that were still
        // alerting when earlier tests ended have been taken out of the count.
        QVERIFY(!ContactViewItem::anyAnimating());
        ann->pushAlert(1);
        ann->pushAlert(3);
        bob->startBlink();
        QVERIFY(ContactViewItem::anyAnimating());
        ann->popAlert(0);
        ann->popAlert(0);
        // Both of Ann's events are gone, yet Bob's blink alone keeps the tick needed.
        QVERIFY(ContactViewItem::anyAnimating());
        bob->stopBlink();
        QVERIFY(!ContactViewItem::anyAnimating());

        bob->pushAlert(1);
        bob->startBlink();
        // Bob alerts and blinks at once, so deleting him has to end both. Deleting an item also
        // takes it out of the tree, so the view will not delete it again.
        delete bob;
        QVERIFY(!ContactViewItem::anyAnimating());
    }

    // An event and a blink at once: the one that ends first leaves the
    // other's state as it was.
    void alertAndBlinkTogether()
    {
        Rows rows;
        ContactViewItem *row = rows.add(QStringLiteral("Ann"), 1);
        row->pushAlert(1);
        row->pushAlert(6);
        row->animateAlert();
        row->startBlink();
        row->stopBlink();
        QCOMPARE(row->alertQueue(), (QList<int> { 6, 1 }));
        QCOMPARE(row->alertType(), 1);
        // The one animation tick before the blink moved the phase to 1; the blink must not reset
        // it, so the next tick goes on to frame 2.
        QCOMPARE(row->alertPhase(), 1);
        row->animateAlert();
        QCOMPARE(colourOf(row->pixmap()), frameColours[2]);

        row->startBlink();
        for (int i = 0; i < 7; ++i)
            row->blinkStep();
        row->popAlert(0);
        row->popAlert(0);
        QVERIFY(!row->isAlerting());
        QVERIFY(row->alertQueue().isEmpty());
        QVERIFY(row->isBlinking());
        // One tick from the start plus seven steps makes 8, which falls in the red ticks 6 to 10.
        // Emptying the event queue must not disturb this.
        QCOMPARE(row->blinkTick(), 8);
        QVERIFY(row->blinkRed());
        row->blinkStep();
        QCOMPARE(row->blinkTick(), 9);

        // A new event after the last one starts from its own type.
        row->pushAlert(3);
        QCOMPARE(row->alertType(), 3);
        QCOMPARE(row->alertQueue(), QList<int> { 3 });
    }

    void optionsRefresh()
    {
        Rows rows;
        ContactViewItem *row = rows.add(QStringLiteral("Ann"), 1);
        row->pushAlert(1);
        row->animateAlert();
        QCOMPARE(row->alertPhase(), 1);
        row->optionsRefresh();
        // The refresh restarts the event's animation from phase 0.
        QCOMPARE(row->alertPhase(), 0);
        rows.group->optionsRefresh(); // group rows: nothing
    }
};

// Supplies main(), which creates the application object before the test object. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestContactViewItem)
#include "tst_contactviewitem.moc"
