/*
 * Drives a ContactProfile inside a view with no controller behind it: roster entries go in, a sort
 * pass files the rows, and the checks read back group paths, row texts, menus and emitted signals.
 * Many cases build a fresh Model, whose put runs the update and the filing together; cases about
 * the gap between the two call updateEntry alone. Cases with several accounts use a plain
 * ContactView and named profiles instead. Boxes are answered by a FakeDesktop, and an answer has
 * to be queued before the action that opens its box.
 */
#include <QtTest>

#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"
#include "skin/CSkinPopupMenu.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/ScriptedTransportSession.h"
#include "tests/mainwindow/ContactListFixture.h"
#include "tests/transports/Listener.h"
#include "transports/CTransportsMan.h"

// Data columns carry the entry inside a QVariant, which can only hold a type the meta-type system
// knows.
Q_DECLARE_METATYPE(CUserListItem)

namespace
{

// A view with the controller's one profile, signed on (own status 1).
struct Model {
    // Declared before profile, whose initialiser calls it: members are built in the order they are
    // declared. The view owns the profile, so the pointer is good only as long as the view keeps
    // it.
    RecordingView view;
    // With true as the last argument there is no account row, and paths begin at the group, as in
    // Online/Work. A profile added with false gets one, and its paths read me/Online/Work.
    ContactProfile *profile = view.addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);

    // Cases for a signed-off user write 0 over this after construction.
    Model() { profile->ownStatus = 1; }

    // The row as the next sort pass files it.
    ContactViewItem *put(const CUserListItem &e)
    {
        // updateEntry changes what the row shows and leaves its move waiting. Applying the moves
        // here does what the sort timer would otherwise do later, so callers need not wait for it.
        profile->updateEntry(e);
        profile->applyPendingMoves();
        return profile->findItem(e.jid);
    }
    // contextMenu hands the menu over by unique_ptr, and the temporary lives until describeMenu
    // has returned its text. A group row such as Online gets a null menu, so only contact rows may
    // be passed in.
    QString menuOf(ContactViewItem *row) { return RecordingView::describeMenu(*profile->contextMenu(row)); }
    // Null while the profile has no group of that kind: Agents/Transports and Need Authorization
    // go with their last row, while Online and Offline stay when empty.
    ContactViewItem *group(int kind) const { return profile->findGroup(kind); }
};

// Turns a spy's record into one string for each emission, the arguments joined by a bar: a@home
// moved to Friends reads "a@home|Friends". An empty argument still leaves its bar, so a move to no
// group reads "a@home|" and cannot be taken for no emission, which gives an empty list.
QStringList signalNames(const QList<QList<QVariant>> &spy)
{
    QStringList values;
    for (const auto &call : spy) {
        QStringList args;
        for (const QVariant &arg : call)
            args << arg.toString();
        values << args.join(QLatin1Char('|'));
    }
    return values;
}

} // namespace

// Qt Test calls the private slots in the order of declaration and runs a slot once for each row
// its _data partner adds. Views and profiles are locals of the slots, so no rows or recorded
// signals pass from one test to the next; the installed skin is shared.
class TestContactProfile : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

private slots:
    // Called before each data row too, not just once for each slot.
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        // A signal spy can record an argument only if its type is registered, row pointers
        // included.
        qRegisterMetaType<ContactViewItem *>();
        // When a check fails in initTestCase, Qt Test runs none of the tests, so no test meets a
        // missing skin.
        QVERIFY(ContactListSkin::install(m_skin));
    }
    void cleanupTestCase() { freeIconSet(); }

    // The rows show which rule wins. Being outside the list outranks the subscription, being a
    // transport outranks the group Work, and a subscription of "from" or "none" outranks both
    // status and group. Only then does the status choose Online or Offline, with the group below
    // it.
    void placement_data()
    {
        QTest::addColumn<CUserListItem>("entry");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        // Subscription "none" alone would file this entry under Need Authorization; clearing
        // inList sends it to Not in list instead.
        auto notInList = contact("stranger@home", {}, {}, "none", 1);
        notInList.inList = false;
        QTest::newRow("online, no group") << contact("a@home") << "Online" << 1;
        QTest::newRow("offline, no group") << contact("a@home", {}, {}, "to", 0) << "Offline" << 0;
        QTest::newRow("online in group") << contact("a@home", {}, "Work") << "Online/Work" << 1;
        QTest::newRow("offline in group") << contact("a@home", {}, "Work", "both", 0) << "Offline/Work" << 0;
        QTest::newRow("not in list") << notInList << "Not in list" << 1;
        // A new row keeps its status until its first update.
        QTest::newRow("from") << contact("a@home", {}, "Work", "from", 2) << "Need Authorization" << 2;
        QTest::newRow("none") << contact("a@home", {}, {}, "none", 1) << "Need Authorization" << 1;
        QTest::newRow("transport") << contact("icq.home", {}, "Work", "both", 1) << "Agents/Transports" << 1;
    }
    void placement()
    {
        QFETCH(CUserListItem, entry);
        QFETCH(QString, path);
        QFETCH(int, status);
        Model model;
        // Attached before the row is made, because a transport already announces its state with
        // its first entry. Ordinary contacts announce nothing.
        QSignalSpy states(model.profile, &ContactProfile::AgentStateChanged);
        ContactViewItem *row = model.put(entry);
        QVERIFY(row);
        QCOMPARE(pathOf(row), path);
        QCOMPARE(row->status(), status);
        // No entry here has a nick, so the name comes from the address: a@home shows as "a".
        QCOMPARE(row->displayText(), displayName(entry.jid, entry.nick));
        QCOMPARE(states.count(), entry.isAgent ? 1 : 0);

        // The first update leaves Need Authorization and Not in list rows offline.
        model.put(entry);
        // The same entry again moves nothing. In the "from" row only the status changes, from 2
        // after the first put to 0 now.
        QCOMPARE(pathOf(row), path);
        if (path == "Need Authorization" || path == "Not in list")
            QCOMPARE(row->status(), 0);
    }

    // The same row object travels through every move, so row is fetched once and stays good. The
    // groups do not travel: Friends under Online and Friends under Offline are two different rows.
    void friendsGoesOffline()
    {
        Model model;
        ContactViewItem *row = model.put(contact("f@home", "Fred", "Friends"));
        // Kept to compare addresses only. Its group goes when Fred, its one member, leaves, so the
        // pointer must not be followed afterwards.
        ContactViewItem *onlineFriends = row->parentRow();
        QCOMPARE(pathOf(row), QStringLiteral("Online/Friends"));
        QSignalSpy destroyedRows(model.profile, &QObject::destroyed);

        model.put(contact("f@home", "Fred", "Friends", "both", 0));
        QCOMPARE(pathOf(row), QStringLiteral("Offline/Friends"));
        QVERIFY(row->parentRow() != onlineFriends);
        QCOMPARE(childTexts(model.view, model.group(GroupOnline)), QStringList());
        QCOMPARE(model.group(GroupOffline)->childCount(), 1);

        // A contact moved to another group leaves no empty group behind.
        model.put(contact("f@home", "Fred", "Pals", "both", 0));
        QCOMPARE(pathOf(row), QStringLiteral("Offline/Pals"));
        // No count follows the name here, since put only files rows. The counts are written by the
        // full sort pass.
        QCOMPARE(childTexts(model.view, model.group(GroupOffline)), QStringList { "Pals" });
    }

    // Presences between two sort passes change what a row shows at once and
    // move it with the pass: to where its last presence files it, leaving no
    // group its earlier ones made empty; a row removed in between is gone.
    void rowsMoveWithTheSortPass()
    {
        Model model;
        ContactViewItem *fred = model.put(contact("f@home", "Fred", "Friends"));
        model.put(contact("g@home", "Gina", "Work"));
        model.put(contact("h@home", "Hal", "Work"));
        // Three updates with no pass between them. Taken one by one they would file Fred under
        // Offline/Friends, then Online/Pals, then Offline/Pals; only the last may show in the end.
        model.profile->updateEntry(contact("f@home", "Fred", "Friends", "both", 0));
        model.profile->updateEntry(contact("f@home", "Fred", "Pals", "both", 3));
        model.profile->updateEntry(contact("f@home", "Fred", "Pals", "both", 0));
        model.profile->updateEntry(contact("g@home", "Gina", "Work", "both", 0));
        model.profile->updateEntry(contact("h@home", "Hal", "Work", "both", 0));
        // Hal still has a move waiting when he is removed, so the pass must not reach for his row.
        model.profile->removeEntry(QStringLiteral("h@home"));
        // The status has already followed the last update, while the path below is still the one
        // from before all three.
        QCOMPARE(fred->status(), 0);
        QCOMPARE(pathOf(fred), QStringLiteral("Online/Friends"));
        // Found by its object name, so the name given in the view and the one here have to stay
        // the same.
        auto *sortTimer = model.view.findChild<QTimer *>(QStringLiteral("sortTimer"));
        QVERIFY(sortTimer->isActive());
        // Turns the event loop so that the timer can fire, and goes on as soon as it has stopped.
        // The two seconds are a limit, not a fixed wait.
        QTRY_VERIFY_WITH_TIMEOUT(!sortTimer->isActive(), 2000);
        QCOMPARE(pathOf(fred), QStringLiteral("Offline/Pals"));
        QCOMPARE(pathOf(model.profile->findItem(QStringLiteral("g@home"))), QStringLiteral("Offline/Work"));
        QVERIFY(!model.profile->findItem(QStringLiteral("h@home")));
        QCOMPARE(childTexts(model.view, model.group(GroupOnline)), QStringList());
        // Work counts Gina alone, 1 of 1, as Hal was removed before the pass.
        QCOMPARE(
            childTexts(model.view, model.group(GroupOffline)), (QStringList { "Pals (1/1)", "Work (1/1)" }));
    }

    void authorizationComesAndGoes()
    {
        Model model;
        ContactViewItem *row = model.put(contact("a@home", "Ann", "Work", "from", 1));
        // The first put leaves a new row at its reported status, 1. It takes this second update of
        // the existing row to bring it to 0.
        model.put(contact("a@home", "Ann", "Work", "from", 1));
        QCOMPARE(pathOf(row), QStringLiteral("Need Authorization"));
        QCOMPARE(row->status(), 0);

        // Once the subscription is "both", the reported status and the group count again, so the
        // row goes to Online/Work with status 1.
        model.put(contact("a@home", "Ann", "Work", "both", 1));
        QCOMPARE(pathOf(row), QStringLiteral("Online/Work"));
        QCOMPARE(row->status(), 1);
        QVERIFY(!model.group(GroupNeedAuthorization)); // its last row left
    }

    // Addresses that differ only in the case of their letters share a row. The row keeps the
    // spelling it was made with, while nick, message, status and group follow the newest entry.
    void oneRowPerAddressWhateverItsCase()
    {
        Model model;
        ContactViewItem *row = model.put(contact("Ann@Home", "Ann", "Work"));
        model.put(contact("ann@home", "Annie", "Home", "both", 2, "out"));
        QCOMPARE(model.profile->findItem(QStringLiteral("ANN@home")), row);
        QCOMPARE(row->jid(), QStringLiteral("Ann@Home"));
        QCOMPARE(row->displayText(), QStringLiteral("Annie"));
        QCOMPARE(row->statusMessage(), QStringLiteral("out"));
        QCOMPARE(pathOf(row), QStringLiteral("Online/Home"));
        QVERIFY(!model.profile->findItem(QStringLiteral("nobody@home")));
    }

    void countsAndGroupRemoval()
    {
        Model model;
        model.put(contact("a@home"));
        model.put(contact("b@home", {}, {}, "both", 0));
        model.put(contact("c@home", {}, "Work"));
        model.put(contact("d@home", {}, "Work", "both", 0));
        model.put(contact("e@home", {}, "Work", "both", 0));
        model.put(contact("icq.home"));
        // Writes the counts into the group names; without it the texts below would be bare names.
        model.view.actualContactSort();
        ContactViewItem *online = model.group(GroupOnline);
        ContactViewItem *offline = model.group(GroupOffline);
        // The first number is the members in this half, the second the members of the group in
        // both halves. Work has c online and d and e offline, hence 1/3 here and 2/3 under
        // Offline.
        QCOMPARE(childTexts(model.view, online), (QStringList { "a", "Work (1/3)" }));
        QCOMPARE(childTexts(model.view, offline), (QStringList { "b", "Work (2/3)" }));
        // The top groups count only rows without a group of their own: a is online and b is not,
        // so 1 of 2. The three in Work are left out, and the transport is counted under
        // Agents/Transports.
        QCOMPARE(online->text(), QStringLiteral("Online (1/2)"));
        QCOMPARE(model.group(GroupAgents)->text(), QStringLiteral("Agents/Transports (1)"));

        QSignalSpy states(model.profile, &ContactProfile::AgentStateChanged);
        model.profile->removeEntry(QStringLiteral("icq.home"));
        QVERIFY(!model.group(GroupAgents));
        QCOMPARE(signalNames(states), QStringList { "icq.home|4" });
        // Another spelling of a@home, which has to take out that same row.
        model.profile->removeEntry(QStringLiteral("A@HOME"));
        model.profile->removeEntry(QStringLiteral("unknown@home")); // nothing
        model.view.actualContactSort();
        // Removing contacts does not replace the group row. With a gone, b is the one contact left
        // without a group, so the text becomes 0 of 1.
        QCOMPARE(model.group(GroupOnline), online);
        QCOMPARE(online->text(), QStringLiteral("Online (0/1)"));

        model.profile->removeAllEntries();
        model.view.actualContactSort();
        QCOMPARE(childTexts(model.view), (QStringList { "Online (0/0)", "Offline (0/0)" }));
    }

    // A profile's end takes every row of its own out at once, whatever the
    // groups hold, and leaves the model and the other profile's rows whole.
    void removeAllRows()
    {
        ContactView view("contact_list");
        // Checks the model's signals and indexes on every change and turns a broken one into a
        // test failure. It is attached before the first row so that it sees the filling as well as
        // the removal.
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ContactProfile *mine = view.addProfile(QStringLiteral("me@home"), QStringLiteral("me"), false);
        ContactProfile *other = view.addProfile(QStringLiteral("you@home"), QStringLiteral("you"), false);
        mine->ownStatus = 1;
        QStringList jids;
        // i % 4 puts ten contacts in Work, ten in Home and twenty in no group; i % 3 is the
        // status, with 0 for offline. Of the twenty without a group, 3, 6, 15, 18, 27, 30 and 39
        // are offline, which leaves the 13 loose rows expected under Online further down.
        for (int i = 0; i < 40; ++i) {
            const QString group = i % 4 == 0 ? QStringLiteral("Work")
                : i % 4 == 1                 ? QStringLiteral("Home")
                                             : "";
            jids << QStringLiteral("c%1@home").arg(i);
            mine->updateEntry(contact(jids.last(), {}, group, QStringLiteral("both"), i % 3));
        }
        jids << QStringLiteral("icq.home");
        mine->updateEntry(contact(jids.last()));
        other->updateEntry(contact("keep@home", {}, QStringLiteral("Work")));
        other->updateEntry(contact("stay@home"));
        view.actualContactSort();
        // A row waiting to move, an alerting one and the selected one.
        mine->updateEntry(contact("c3@home", {}, QStringLiteral("Work"), QStringLiteral("both"), 0));
        mine->alertEntry(QStringLiteral("c4@home"), 1);
        // Without a row that really blinks, the later check that nothing is animating would prove
        // nothing. The selection is checked below for the same reason.
        QVERIFY(mine->findItem(QStringLiteral("c4@home"))->isAlerting());
        view.setCurrentItem(mine->findItem(QStringLiteral("c5@home")));
        QVERIFY(view.selectedRow());
        ContactViewItem *online = mine->onlineGroup();
        ContactViewItem *offline = mine->offlineGroup();
        QCOMPARE(online->childCount(), 15); // "Work", "Home" and 13 rows
        // Created after the filling, so the transport's first announcement is not in the record
        // and only its removal is.
        QSignalSpy states(mine, &ContactProfile::AgentStateChanged);

        mine->removeAllEntries();
        QCOMPARE(signalNames(states), QStringList { "icq.home|4" });
        for (const QString &jid : std::as_const(jids))
            QVERIFY2(!mine->findItem(jid), qPrintable(jid));
        // c4 was blinking when it went; any record of blinking rows that still held it would show
        // here.
        QVERIFY(!ContactViewItem::anyAnimating());
        // The current row goes to what is left.
        QVERIFY(!view.selectedContact());
        QCOMPARE(online->childCount(), 0);
        QCOMPARE(offline->childCount(), 0);
        // Asks the model through an index, as a view does, besides asking the rows themselves
        // above.
        QCOMPARE(view.model()->rowCount(view.indexFromItem(online)), 0);
        QCOMPARE(view.model()->rowCount(view.indexFromItem(offline)), 0);
        // Read before any further call to the sort pass, so removeAllEntries alone has to bring
        // the counts down to zero.
        QCOMPARE(childTexts(view, mine->rootItem()), (QStringList { "Online (0/0)", "Offline (0/0)" }));
        // Sorting and painting visit the rows that are left. A leftover pointer to a removed one,
        // such as c3 waiting to move, would be used here.
        view.actualContactSort();
        view.viewport()->repaint();

        ContactViewItem *keep = other->findItem(QStringLiteral("keep@home"));
        QVERIFY(keep);
        QCOMPARE(pathOf(keep), QStringLiteral("you/Online/Work"));
        QCOMPARE(pathOf(other->findItem(QStringLiteral("stay@home"))), QStringLiteral("you/Online"));

        // The list fills again as before.
        mine->updateEntry(contact("c1@home", {}, QStringLiteral("Home")));
        view.actualContactSort();
        QCOMPARE(pathOf(mine->findItem(QStringLiteral("c1@home"))), QStringLiteral("me/Online/Home"));
    }

    void transportStates()
    {
        Model model;
        QSignalSpy states(model.profile, &ContactProfile::AgentStateChanged);
        model.put(contact("msn.home", {}, {}, "both", 0));
        model.put(contact("msn.home", {}, {}, "both", 1));
        model.put(contact("msn.home", {}, {}, "both", 0));
        model.profile->removeEntry(QStringLiteral("msn.home"));
        // A transport first seen offline sends 3, coming online sends 0, going offline again sends
        // 2 and being removed sends 4. The first and third entries are the same, so the state sent
        // depends on what went before and not on the entry alone.
        QCOMPARE(
            signalNames(states), (QStringList { "msn.home|3", "msn.home|0", "msn.home|2", "msn.home|4" }));
    }

    void alerts()
    {
        Model model;
        ContactViewItem *a = model.put(contact("a@home"));
        ContactViewItem *b = model.put(contact("b@home"));
        model.profile->alertEntry(QStringLiteral("a@home"), 1);
        // Puts a one step ahead before b joins. The new alert sets both back to phase 0, so that
        // they blink together from then on.
        a->animateAlert();
        model.profile->alertEntry(QStringLiteral("b@home"), 1);
        QCOMPARE(a->alertPhase(), 0);
        QCOMPARE(b->alertPhase(), 0);
        model.view.animAlert();
        QCOMPARE(a->alertPhase(), b->alertPhase());

        // The newer alert, 6, takes the place of 1 and stays through a clearAlert called with 0.
        model.profile->alertEntry(QStringLiteral("a@home"), 6);
        model.profile->clearAlert(QStringLiteral("a@home"), 0);
        QCOMPARE(a->alertType(), 6);
        // Repainting must not end the blinking. This is checked while b is still online, since
        // going offline ends it.
        model.profile->repaintEntry(QStringLiteral("b@home"));
        QVERIFY(b->isBlinking());
        model.put(contact("b@home", {}, {}, "both", 0)); // offline ends the blink
        QVERIFY(!b->isBlinking());

        // An alert in a hidden Offline group makes the group shown.
        model.view.setShowOffline(false);
        QVERIFY(!b->isVisible());
        model.profile->alertEntry(QStringLiteral("b@home"), 1);
        QVERIFY(model.view.showsOffline());
        QVERIFY(b->isVisible());
        // a still carries its alert here, so this also removes a row in the middle of alerting.
        model.profile->removeEntry(QStringLiteral("a@home"));
        QVERIFY(!model.profile->findItem(QStringLiteral("a@home")));
    }

    // A menu is compared as one line of text. Bars part the items, a lone hyphen is a separator,
    // square brackets hold an item's id where one is given, and braces hold a submenu. The mark
    // (on) stands at the group the row is in, and (off) at an item that cannot be chosen.
    void menuPerRow_data()
    {
        QTest::addColumn<CUserListItem>("entry");
        QTest::addColumn<int>("ownStatus");
        QTest::addColumn<QString>("menu");
        // Ends with the Remove item, so a row that expects Remove to be disabled simply appends
        // "(off)".
        const QString tail = "-|&History|User &Details[25]|-|Rem&ove";
        // The contacts using this have no group, hence the mark at None, and their model holds no
        // named group that could be listed.
        const QString groups = "&Group[5]{&None[8](on)|-|&Create new...[9]}";
        QTest::newRow("home contact") << contact("a@home") << 1
                                      << "Open &chat window|Re&name|" + groups
                + "|&Send authorization[6]|&Request authorization[11]|&Block Contact[26]|Send &Email[27]"
                  "|Send &File[24]|"
                + tail;
        QTest::newRow("home contact, signed off") << contact("a@home") << 0
                                                  << "Open &chat window|Re&name|" + groups
                + "|&Send authorization[6](off)|&Request authorization[11](off)|&Block Contact[26]"
                  "|Send &Email[27]|Send &File[24]|"
                + tail + "(off)";
        auto stranger = contact("s@home", {}, {}, "none");
        stranger.inList = false;
        // A contact outside the list has no name or group to change, so both items are absent.
        // Remove is disabled although the user is signed on.
        QTest::newRow("not in list") << stranger << 1
                                     << "Open &chat window|&Send authorization[6]|&Request authorization[11]"
                                        "|&Block Contact[26]|Send &Email[27]|Send &File[24]|"
                + tail + "(off)";
        QTest::newRow("transport") << contact("icq.home") << 1 << "Open &chat window|Re&name|" + tail;
        // Differs from the signed-off contact at home in one item: Send File is absent.
        QTest::newRow("other server, signed off") << contact("a@elsewhere") << 0
                                                  << "Open &chat window|Re&name|" + groups
                + "|&Send authorization[6](off)|&Request authorization[11](off)|&Block Contact[26]"
                  "|Send &Email[27]|"
                + tail + "(off)";
    }
    void menuPerRow()
    {
        QFETCH(CUserListItem, entry);
        QFETCH(int, ownStatus);
        QFETCH(QString, menu);
        Model model;
        model.profile->ownStatus = ownStatus;
        // The Remove action belongs to the view and can keep its state from one menu to the next.
        // Starting enabled, an "(off)" in the result is the work of this menu.
        model.view.removeAction()->setEnabled(true);
        ContactViewItem *row = model.put(entry);
        QCOMPARE(model.menuOf(row), menu);
        QVERIFY(!model.profile->contextMenu(model.group(GroupOnline)));
    }

    void menuExtras()
    {
        Model model;
        model.profile->chatRooms = QStringList { "Lounge", "R&D" };
        ContactViewItem *row = model.put(contact("a@home", {}, "Work"));
        model.profile->alertEntry(QStringLiteral("a@home"), 1);
        const QString menu = model.menuOf(row);
        // A waiting alert adds its own item and a separator ahead of the usual ones.
        QVERIFY2(menu.startsWith("&Receive incoming event|-|Open &chat window|"), qPrintable(menu));
        // Rooms are numbered from 8300 in list order. The ampersand in R&D is doubled because a
        // single one in a menu text marks the shortcut letter.
        QVERIFY2(menu.contains("|Invite user to &group{Lounge[8300]|R&&D[8301]}|Send &File[24]|"),
            qPrintable(menu));
        QVERIFY2(menu.contains("{&None[8]|-|&1. Work[32](on)|-|&Create new...[9]}"), qPrintable(menu));

        QSignalSpy invites(model.profile, &ContactProfile::actionInviteUser);
        // 8301 is one past the first room's id and so means the second, R&D. The signal carries
        // the name itself, with a single ampersand.
        model.profile->contextAction(row, 8301);
        model.profile->contextAction(row, 8302); // past the list: nothing
        QCOMPARE(signalNames(invites), QStringList { "a@home|R&D" });
    }

    void groupSubmenuNumbering()
    {
        Model model;
        for (int i = 0; i < 10; ++i)
            model.put(contact(QStringLiteral("c%1@home").arg(i), {}, QStringLiteral("G%1").arg(i)));
        // Added last and still expected first: the submenu is sorted by name and not by arrival.
        model.put(contact("x@home", {}, "A&B"));
        ContactViewItem *row = model.put(contact("me@home"));
        // Kept to the end of the test, as groups below points at a submenu of it.
        std::unique_ptr<CSkinPopupMenu> menu = model.profile->contextMenu(row);
        QMenu *groups = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->data().toInt() == ContactProfile::MenuGroup)
                groups = action->menu();
        }
        QVERIFY(groups);
        QStringList texts;
        for (QAction *action : groups->actions()) {
            // None and Create new have smaller ids, and a separator without data reads as 0, so
            // only the named groups pass.
            if (action->data().toInt() >= ContactProfile::MenuFirstGroup)
                texts << action->text();
        }
        // The first nine numbers have an ampersand to make the digit a shortcut. From 10 on there
        // is none, as a shortcut is a single key. The numbers shown start at 1, apart from the
        // ids.
        QCOMPARE(texts,
            (QStringList { "&1. A&&B", "&2. G0", "&3. G1", "&4. G2", "&5. G3", "&6. G4", "&7. G5", "&8. G6",
                "&9. G7", "10. G8", "11. G9" }));
    }

    // The ids follow the sorted names from 32 on: Work is 32 and Zoo 33, although Zoo's contact is
    // added first. With two groups, 40 is past the list. Choosing the group the contact is already
    // in emits nothing.
    void groupChoices_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("another group") << "Work" << 33 << QStringList { "a@home|Zoo" };
        QTest::newRow("the same group") << "Work" << 32 << QStringList();
        QTest::newRow("none from a group") << "Work" << 8 << QStringList { "a@home|" };
        QTest::newRow("none without a group") << "" << 8 << QStringList();
        QTest::newRow("past the list") << "Work" << 40 << QStringList();
        QTest::newRow("the Group item") << "Work" << 5 << QStringList();
    }
    void groupChoices()
    {
        QFETCH(QString, group);
        QFETCH(int, id);
        QFETCH(QStringList, emitted);
        Model model;
        model.put(contact("z@home", {}, "Zoo"));
        model.put(contact("w@home", {}, "Work"));
        ContactViewItem *row = model.put(contact("a@home", {}, group));
        QSignalSpy changes(model.profile, &ContactProfile::actionGroupChange);
        // The menu is built before the choice, as for a user, since a group's id follows from its
        // place in that list. The menu itself is dropped at once.
        model.profile->contextMenu(row);
        model.profile->contextAction(row, id);
        QCOMPARE(signalNames(changes), emitted);
    }

    void createNewGroup()
    {
        FakeDesktop desktop;
        Model model;
        model.put(contact("w@home", {}, "Work"));
        ContactViewItem *row = model.put(contact("a@home"));
        QSignalSpy changes(model.profile, &ContactProfile::actionGroupChange);
        // Three answers for one action: an empty name and the taken name Work each make the
        // question come again, and Friends ends it. Hence three calls below but one signal.
        desktop.answerText(QString());
        desktop.answerText(QStringLiteral("Work"));
        desktop.answerText(QStringLiteral("Friends"));
        model.profile->contextAction(row, ContactProfile::MenuCreateGroup);
        const QList<FakeDesktop::Call> calls = desktop.takeCalls();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(0).caption, QStringLiteral("Create New Group"));
        QCOMPARE(calls.at(0).text, QStringLiteral("Enter the new Group name:"));
        QCOMPARE(calls.at(0).parent, &model.view);
        QCOMPARE(signalNames(changes), QStringList { "a@home|Friends" });

        // Cancelling ends the questions without a signal, so the count stays at 1.
        desktop.answerCancel();
        model.profile->contextAction(row, ContactProfile::MenuCreateGroup);
        QCOMPARE(changes.count(), 1);
    }

    void authorizationBoxes()
    {
        FakeDesktop desktop;
        // Declared before model so that it is destroyed after it. The view then leaves its parent
        // first; in the other order the window would delete a view that is a member of model.
        QWidget window;
        Model model;
        model.view.setParent(&window);
        ContactViewItem *row = model.put(contact("a@home", "<b>Eve</b> & co"));
        QSignalSpy authorize(model.profile, &ContactProfile::actionAuthorize);
        QSignalSpy add(model.profile, &ContactProfile::actionAdd);
        model.profile->contextAction(row, ContactProfile::MenuAuthorize);
        model.profile->contextAction(row, ContactProfile::MenuRequestAuthorization);
        QCOMPARE(authorize.count(), 1);
        QCOMPARE(add.count(), 1);
        const QList<FakeDesktop::Call> calls = desktop.takeCalls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).caption, QStringLiteral("Authorize"));
        // The box belongs to the window around the view, not to the view itself.
        QCOMPARE(calls.at(0).parent, &window);
        QCOMPARE(calls.at(0).icon, Dialogs::Icon::NoIcon);
        // The text is shown as rich text, so the tags and the ampersand in the nick are escaped
        // and appear as typed. Only the bold around the name is real markup.
        QCOMPARE(calls.at(0).text,
            QStringLiteral(
                "<nobr>Authorization sent to</nobr><p align = center><b>&lt;b&gt;Eve&lt;/b&gt; &amp; "
                "co</b></p>"));
        QVERIFY(calls.at(1).text.startsWith(
            "<nobr>Requesting authorization from</nobr><p align = center><b>&lt;b&gt;"));

        // Signed off, neither choice sends a signal or opens a box: the sum below stays at the two
        // from before.
        model.profile->ownStatus = 0;
        model.profile->contextAction(row, ContactProfile::MenuAuthorize);
        model.profile->contextAction(row, ContactProfile::MenuRequestAuthorization);
        QCOMPARE(authorize.count() + add.count(), 2);
        QVERIFY(desktop.calls.isEmpty());
    }

    void simpleMenuSignals()
    {
        Model model;
        ContactViewItem *row = model.put(contact("a@home"));
        QSignalSpy block(model.profile, &ContactProfile::actionBlockUser);
        QSignalSpy email(model.profile, &ContactProfile::actionSendEmail);
        QSignalSpy details(model.profile, &ContactProfile::aUserDetails);
        QSignalSpy quit(model.profile, &ContactProfile::actionQuitChatRoom);
        QSignalSpy file(model.profile, &ContactProfile::aOpenFileTransferDialog);
        FakeDesktop desktop;
        desktop.answerButton(0); // blocking asks first
        // The ids stand for blocking, email, details, leaving a chat room and sending a file. The
        // last, -1, belongs to no item and must do nothing. Only blocking opens a box.
        for (int id : { 26, 27, 25, 23, 24, -1 })
            model.profile->contextAction(row, id);
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(signalNames(block) + signalNames(email) + signalNames(details) + signalNames(quit),
            (QStringList { "a@home", "a@home", "a@home", "a@home" }));
        QCOMPARE(file.count(), 1);
        const auto query = file.at(0).at(0).value<SendFileQuery>();
        // Only the receiver is filled in; the other fields stay empty for the dialog that takes
        // the query.
        QCOMPARE(query.to, QStringLiteral("a@home"));
        QVERIFY(query.url.isEmpty() && query.file.isEmpty() && query.from.isEmpty()
            && query.description.isEmpty());
    }

    // shown is the row's text afterwards. emitted is the new nick for a contact and "old|new" for
    // a group; when empty, no signal may come. An empty error means no box.
    void rename_data()
    {
        QTest::addColumn<bool>("groupRow");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("emitted");
        QTest::addColumn<QString>("error");
        QTest::newRow("contact renamed") << false << "Annie"
                                         << "Annie"
                                         << "Annie"
                                         << "";
        QTest::newRow("contact unchanged") << false << "Ann"
                                           << "Ann"
                                           << ""
                                           << "";
        QTest::newRow("contact blank") << false << ""
                                       << "Ann"
                                       << ""
                                       << "You can't set a blank nickname.";
        QTest::newRow("group renamed") << true << "Office"
                                       << "Office (1/1)"
                                       << "Work|Office"
                                       << "";
        // The typed text has no count, so the row must get its "(1/1)" back even though the name
        // did not change.
        QTest::newRow("group unchanged") << true << "Work"
                                         << "Work (1/1)"
                                         << ""
                                         << "";
        // Home has its one member offline while Work is online, so a name counts as taken
        // whichever half the group is in.
        QTest::newRow("group taken") << true << "Home"
                                     << "Work (1/1)"
                                     << ""
                                     << "You already have a group with that name.";
        QTest::newRow("group blank") << true << ""
                                     << "Work (1/1)"
                                     << ""
                                     << "You can't set a blank nickname.";
    }
    void rename()
    {
        QFETCH(bool, groupRow);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, emitted);
        QFETCH(QString, error);
        FakeDesktop desktop;
        Model model;
        model.put(contact("h@home", {}, "Home", "both", 0));
        ContactViewItem *row = model.put(contact("a@home", "Ann", "Work"));
        model.view.actualContactSort();
        QSignalSpy renames(model.profile, &ContactProfile::actionRename);
        QSignalSpy groupRenames(model.profile, &ContactProfile::actionGroupRename);
        // The contact's parent is the Work group under Online, so one setup serves both kinds of
        // rows.
        ContactViewItem *target = groupRow ? row->parentRow() : row;
        target->setText(text); // what the editor leaves
        // Told only after the text has changed, so a refused name has to be put back, as the next
        // check shows.
        model.profile->itemRenamed(target, text);
        QCOMPARE(target->text(), shown);
        if (groupRow)
            QCOMPARE(signalNames(groupRenames), emitted.isEmpty() ? QStringList() : QStringList { emitted });
        else if (emitted.isEmpty())
            QCOMPARE(renames.count(), 0);
        else {
            QCOMPARE(renames.count(), 1);
            // The new nick is the signal's second argument, the only one compared here.
            QCOMPARE(renames.at(0).at(1).toString(), emitted);
        }
        const QList<FakeDesktop::Call> calls = desktop.takeCalls();
        QCOMPARE(calls.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty()) {
            QCOMPARE(calls.at(0).text, error);
            QCOMPARE(calls.at(0).caption, QStringLiteral("TL: Error"));
            QCOMPARE(calls.at(0).icon, Dialogs::Icon::Information);
        }
    }

    void startRenameOnlyWhereAllowed()
    {
        Model model;
        // The editor opens inside the view and is sent key presses later, so the view has to be on
        // the screen first.
        model.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&model.view));
        ContactViewItem *row = model.put(contact("a@home", {}, "Work"));
        auto stranger = contact("s@home");
        stranger.inList = false;
        ContactViewItem *outside = model.put(stranger);
        model.view.actualContactSort();
        ContactViewItem *work = row->parentRow();

        model.profile->startRename(outside);
        QVERIFY(!model.view.isPersistentEditorOpen(outside));
        // The editor is a child of the view, so finding no line edit means none was opened.
        QVERIFY(!model.view.findChild<QLineEdit *>());
        model.profile->startRename(model.group(GroupOnline));
        QVERIFY(!model.view.findChild<QLineEdit *>());

        // The sort pass had made the text "Work (1/1)". It goes back to the bare name for the
        // edit, so that the count cannot become part of the new name.
        model.profile->startRename(work);
        QCOMPARE(work->text(), QStringLiteral("Work"));
        auto *editor = model.view.findChild<QLineEdit *>();
        QVERIFY(editor);
        // The whole name is selected: what the user types replaces it.
        QCOMPARE(editor->selectedText(), QStringLiteral("Work"));
        // The row is not left editable while its editor is open, so the view's own ways of
        // starting an edit cannot go round startRename.
        QVERIFY(!(work->flags() & Qt::ItemIsEditable));
        QSignalSpy groupRenames(model.profile, &ContactProfile::actionGroupRename);
        editor->setText(QStringLiteral("Office"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The edit may be finished only when the event loop turns, hence the waiting comparison.
        QTRY_COMPARE(signalNames(groupRenames), QStringList { "Work|Office" });
        // The members keep their group until the controller's update.
        QVERIFY(work->text().startsWith("Office ("));

        // An abandoned edit shows the count again.
        model.profile->startRename(work);
        QCOMPARE(work->text(), QStringLiteral("Office"));
        // The first editor is done with after Return, so the pointer is fetched anew.
        editor = model.view.findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(work->text().startsWith("Office ("));
    }

    void removal()
    {
        FakeDesktop desktop;
        QWidget window;
        Model model;
        model.view.setParent(&window);
        ContactViewItem *row = model.put(contact("a@home", "<i>Ann</i>"));
        QSignalSpy removed(model.profile, &ContactProfile::actionRemove);
        desktop.answerButton(1); // No
        model.profile->confirmRemove(row);
        QVERIFY(model.profile->findItem(QStringLiteral("a@home")));
        // Return or Space pressed on the box keep the contact.
        model.profile->confirmRemove(row);
        QVERIFY(model.profile->findItem(QStringLiteral("a@home")));
        desktop.answerButton(0); // Yes
        // With Yes the contact's row goes too, so row is not used after this call.
        model.profile->confirmRemove(row);
        QVERIFY(!model.profile->findItem(QStringLiteral("a@home")));
        QCOMPARE(signalNames(removed), QStringList { "a@home" });
        const QList<FakeDesktop::Call> calls = desktop.takeCalls();
        QCOMPARE(calls.size(), 3);
        // No answer was queued for the second box, so the fake took the default button: scripted
        // is false, and the button is No.
        QCOMPARE(calls.at(1).buttons.value(calls.at(1).defaultButton), QStringLiteral("&No"));
        QVERIFY(!calls.at(1).scripted);
        QCOMPARE(calls.at(0).caption, QStringLiteral("TL: Remove"));
        QCOMPARE(calls.at(0).parent, &window);
        QCOMPARE(calls.at(0).icon, Dialogs::Icon::NoIcon);
        QCOMPARE(calls.at(0).text,
            QStringLiteral(
                "Are you sure you want to remove <b>&lt;i&gt;Ann&lt;/i&gt;</b> from your contact list?"));

        auto stranger = contact("s@home");
        stranger.inList = false;
        // A contact outside the list is neither asked about nor removed: no box opens, and the
        // count stays at the one removal before.
        model.profile->confirmRemove(model.put(stranger));
        QVERIFY(desktop.calls.isEmpty());
        QCOMPARE(removed.count(), 1);
    }

    // For a contact on a native network, Remove depends on that network's own session and not on
    // the profile's status, which stays 0 throughout.
    void removeFollowsTheTransport()
    {
        // The options are shared by the whole process, so the test starts from defaults and puts
        // them back at the end.
        Options::global() = Options();
        CTransportSettings &icq = Options::global().transports[NetworkIcq];
        Listener listener;
        // The session connects to the local listener, at whatever port that was given.
        icq.strHost = QStringLiteral("127.0.0.1");
        icq.nPort = listener.port();
        icq.strLogin = QStringLiteral("123");
        icq.strPassword = QStringLiteral("pw");
        icq.bAutoConnect = true;
        ScriptedTransportSession *session = nullptr;
        // Only ICQ gets a session. For the other networks the factory returns null, which is why
        // the Yahoo contact finds no agent below.
        CTransportsMan manager([&session](int network) -> std::unique_ptr<CTransportSession> {
            if (network != NetworkIcq)
                return nullptr;
            auto made = std::make_unique<ScriptedTransportSession>();
            // The manager becomes the owner on return, so the plain pointer is taken first. It is
            // good only while the manager keeps the session.
            session = made.get();
            return made;
        });
        manager.Init();
        QVERIFY(session);

        Model model;
        // The controller answers from its native-network sessions.
        model.profile->networkOnline = [&manager](const QString &jid) -> std::optional<bool> {
            // The address's host names the network: 42@icq asks for icq. The answer has three
            // values: online, offline, or none when there is no such session.
            const CTransportSession *agent = manager.FindAgent(Jid(jid).host());
            return agent ? std::optional<bool>(agent->isOnline()) : std::nullopt;
        };
        model.profile->ownStatus = 0;
        ContactViewItem *native = model.put(contact("42@icq"));
        ContactViewItem *yahoo = model.put(contact("7@yahoo"));
        QAction *remove = model.view.removeAction();
        model.profile->contextMenu(native);
        QVERIFY(!remove->isEnabled());
        // Connecting needs the event loop, which has not turned since Init, so the menu above
        // still found the session offline.
        QTRY_VERIFY_WITH_TIMEOUT(session->isOnline(), 5000);
        model.profile->contextMenu(native);
        QVERIFY(remove->isEnabled());
        // No session for the network: the state stays as it was.
        model.profile->contextMenu(yahoo);
        QVERIFY(remove->isEnabled());
        session->Disconnect();
        model.profile->contextMenu(native);
        QVERIFY(!remove->isEnabled());
        // The same contact gave an enabled Remove before. With no answer for its network, the
        // action keeps what the last native menu set, now disabled.
        model.profile->contextMenu(yahoo);
        QVERIFY(!remove->isEnabled());
        Options::global() = Options();
    }

    void ownStatusAndAgentLogon()
    {
        Model model;
        model.profile->ownStatus = 0;
        CJabRosterEntry self;
        auto resource = std::make_unique<CJabResource>();
        resource->status = MSTATUS::Away;
        // The entry takes over the resource, so its status has to be set before this line.
        self.resources.append(std::move(resource));
        // The profile's own status comes from the resources of its own roster entry: one that is
        // Away gives 2.
        model.profile->localUpdate(self);
        QCOMPARE(model.profile->ownStatus, 2);

        ContactViewItem *agent = model.put(contact("icq.home", {}, {}, "both", 0));
        QSignalSpy logon(model.profile, &ContactProfile::actionAgentSetStatus);
        model.profile->logonAgent(agent, 1);
        // An entry without resources means signed off, so the own status falls to 0. The logon
        // tried after it sends no signal, which leaves the single one checked below.
        model.profile->localUpdate(CJabRosterEntry());
        QCOMPARE(model.profile->ownStatus, 0);
        model.profile->logonAgent(agent, 1);
        QCOMPARE(signalNames(logon), QStringList { "icq.home|1" });
    }

    void replacedProfileGoesWithItsRows()
    {
        ContactView view("contact_list");
        ContactProfile *first = view.addProfile(QStringLiteral("me@home"), QStringLiteral("me"), false);
        first->updateEntry(contact("a@home"));
        QCOMPARE(view.topLevelItemCount(), 1); // the account row
        QCOMPARE(pathOf(first->findItem(QStringLiteral("a@home"))), QStringLiteral("me/Online"));
        // Becomes null when the profile is destroyed, which shows that the view deleted it. first
        // itself dangles after that.
        QPointer<ContactProfile> guard(first);
        // The same account in another letter case and with a resource added: neither makes it a
        // second one, so this replaces the first profile.
        ContactProfile *second
            = view.addProfile(QStringLiteral("ME@home/laptop"), QStringLiteral("me"), true);
        QVERIFY(guard.isNull());
        QCOMPARE(view.findProfile(QStringLiteral("me@HOME")), second);
        // Without an account row the two groups stand at the top, and nothing of the old profile's
        // row is left beside them.
        QCOMPARE(childTexts(view), (QStringList { "Online", "Offline" }));
        QCOMPARE(view.profileOf(second->onlineGroup()), second);
        // Ownership passes to the caller, so the profile lives on outside the view until taken
        // goes.
        std::unique_ptr<ContactProfile> taken = view.removeProfile(second);
        QCOMPARE(taken.get(), second);
        QVERIFY(!view.firstProfile());
    }
};

// The views, menus and line editor are widgets and need the application object this macro creates.
// The include after it brings in the moc output, needed since the class is declared in a source
// file.
QTEST_MAIN(TestContactProfile)
#include "tst_contactprofile.moc"
