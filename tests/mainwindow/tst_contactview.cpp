#include <QtTest>

#include "Common/SystemServices.h"
#include "mainwindow/ContactItemDelegate.h"
#include "skin/CSkinPopupMenu.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/mainwindow/ContactListFixture.h"
#include "tests/skin/DefaultSkin.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolTip>

// The tooltip test carries whole entries in a data column, and addColumn and QFETCH need the type
// known to the meta-type system.
Q_DECLARE_METATYPE(CUserListItem)

namespace
{

// One list with one profile, the starting point of most tests. The view must stay declared before
// the profile pointer, because the pointer's initializer calls addProfile() on the view and
// members are built in declaration order.
struct Model {
    RecordingView view;
    ContactProfile *profile = view.addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);

    Model()
    {
        profile->ownStatus = 1;
        // A fixed size keeps the geometry the tests click on independent of the platform's default
        // window size.
        view.resize(220, 400);
    }
    // Adds the entry, or updates the one with the same jid, and looks the row up again by jid. It
    // does not sort: callers that need the final order or position run actualContactSort()
    // afterwards.
    ContactViewItem *put(const CUserListItem &e)
    {
        profile->updateEntry(e);
        return profile->findItem(e.jid);
    }
    // Tests that use real geometry, focus or key delivery need an exposed window. The result is
    // false on timeout, so callers wrap the call in QVERIFY.
    bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    // The point is in viewport coordinates, so events made from it must go to view.viewport() and
    // not to the view itself.
    QPoint centreOf(QTreeWidgetItem *row) const { return view.visualItemRect(row).center(); }
};

// Finds the timer by its object name, which makes that name part of what the tests rely on. The
// result is null when no such child exists, so it is checked before use.
QTimer *sortTimer(ContactView &view)
{
    return view.findChild<QTimer *>(QStringLiteral("sortTimer"));
}

// A drop reaches the list only after it accepted the drag's entry.
void dropOn(ContactView &view, const QPoint &at, const QString &text)
{
    // The events keep only a pointer to the mime data. sendEvent() delivers before it returns, so
    // an object on the stack lives long enough for both events.
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drop);
}

} // namespace

// Qt Test runs the private slots as tests on one instance, so m_skin stays alive across all of
// them. A slot named with the suffix _data fills the table for the test of the same name, which
// then runs once per row.
class TestContactView : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

private slots:
    // Qt Test calls this before each test function and again before each data row, so the check is
    // renewed for every run.
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        // QSignalSpy can record an argument only when its type is registered, and
        // typedTextRunsNothing() spies on whatever signals the profile declares.
        qRegisterMetaType<ContactViewItem *>();
        QVERIFY(ContactListSkin::install(m_skin));
    }
    void cleanupTestCase() { freeIconSet(); }

    void construction()
    {
        ContactView view("contact_list", nullptr, "list");
        QCOMPARE(view.objectName(), QStringLiteral("list"));
        QVERIFY(view.isHeaderHidden());
        QCOMPARE(view.columnCount(), 1);
        QCOMPARE(view.indentation(), 0);
        QVERIFY(!view.isSortingEnabled());
        QCOMPARE(view.frameShape(), QFrame::NoFrame);
        QCOMPARE(view.minimumSize(), QSize(96, 64));
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // With no profile and no setting made, the three filters start out showing everything.
        // filters() depends on this starting state.
        QVERIFY(view.showsOffline() && view.showsAway() && view.showsAgents());
        QCOMPARE(view.palette().color(QPalette::Base), QColor(0xF0, 0xF8, 0xFF));
        // The inactive highlight equals the active one, so a selected row looks the same when the
        // window loses focus.
        QCOMPARE(view.palette().color(QPalette::Inactive, QPalette::Highlight),
            view.palette().color(QPalette::Active, QPalette::Highlight));
        auto *alerts = view.findChild<QTimer *>(QStringLiteral("alertTimer"));
        // The timer must exist but stand still, since a new list has nothing to animate.
        QVERIFY(alerts && !alerts->isActive());
        QCOMPARE(alerts->interval(), 120);
        // The order here must match the expected strings below, because the two lists are compared
        // position by position.
        const QList<QAction *> actions { view.openChatAction(), view.renameAction(), view.historyAction(),
            view.logonAction(), view.recvEventAction(), view.removeAction() };
        QStringList described;
        for (QAction *action : actions)
            described << action->text() + QLatin1Char('=') + action->shortcut().toString();
        // Each string is the text, an equals sign and the shortcut. Nothing after the sign, as in
        // "Rem&ove=", means that the action has no shortcut.
        QCOMPARE(described,
            (QStringList { "Open &chat window=Ctrl+O", "Re&name=F2", "&History=Ctrl+H", "&Log on=Ctrl+L",
                "&Receive incoming event=Ctrl+R", "Rem&ove=" }));
    }

    void tenUpdatesSortOnce()
    {
        Model model;
        QTimer *timer = sortTimer(model.view);
        QVERIFY(timer && timer->isSingleShot());
        const QStringList names { "Zed", "adam", "Bob", "carl", "Dora", "eve", "Fay", "gus", "Hal", "ida" };
        // Even indexes get status 2 and odd ones status 1, so Zed, Bob, Dora, Fay and Hal are 2
        // while adam, carl, eve, gus and ida are 1. Mixed upper and lower case in the names shows
        // that the order ignores case.
        for (int i = 0; i < names.size(); ++i)
            model.put(contact(names.at(i).toLower() + "@home", names.at(i), {}, "both", i % 2 ? 1 : 2));
        // The pass waits for the event loop, with no fixed delay after the changes.
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 0);
        // No event loop has run since the first put(), so the ten changes must still be waiting
        // for their single pass.
        QCOMPARE(model.view.sortPasses(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model.view.sortPasses(), 1, 3000);
        QVERIFY(!timer->isActive());
        // Status comes before name: the five rows with status 1 stand first in alphabetical order,
        // then the five with status 2.
        QCOMPARE(childTexts(model.view, model.profile->onlineGroup()),
            (QStringList { "adam", "carl", "eve", "gus", "ida", "Bob", "Dora", "Fay", "Hal", "Zed" }));
        QCOMPARE(model.profile->onlineGroup()->text(), QStringLiteral("Online (10/10)"));

        // Only marked groups sort: a pass after a caption-only change leaves the order.
        model.put(contact("zed@home", "Zed", {}, "both", 1));
        // The single-shot timer had stopped after its pass, so one more change has to start it
        // again.
        QVERIFY(timer->isActive());
        model.view.actualContactSort();
        // Guards the index below: at(5) on a shorter list would stop the whole program instead of
        // failing this test.
        QVERIFY(childTexts(model.view, model.profile->onlineGroup()).size() > 5);
        QCOMPARE(childTexts(model.view, model.profile->onlineGroup()).first(), QStringLiteral("adam"));
        // Zed went from status 2 to 1, so the pass moves it from index 9 to the end of the status
        // 1 rows: adam, carl, eve, gus and ida hold 0 to 4, Zed takes 5, ahead of Bob.
        QCOMPARE(childTexts(model.view, model.profile->onlineGroup()).at(5), QStringLiteral("Zed"));
    }

    // Entries are put in an order unlike the expected one, so the group order cannot come from
    // insertion. Online and Offline are listed even when empty, and none of the three entries
    // counts towards them.
    void topLevelOrder()
    {
        Model model;
        auto stranger = contact("s@home");
        // This flag alone sends the entry to the "Not in list" group.
        stranger.inList = false;
        model.put(stranger);
        // An address without a user part and "@" is filed under Agents/Transports.
        model.put(contact("icq.home"));
        model.put(contact("n@home", {}, {}, "none"));
        model.view.actualContactSort();
        QCOMPARE(childTexts(model.view),
            (QStringList { "Online (0/0)", "Offline (0/0)", "Need Authorization (1)", "Agents/Transports (1)",
                "Not in list (1)" }));
    }

    void filters()
    {
        Model model;
        // The statuses pick the case: 2 and 4 fall under the away filter, 0 under the offline
        // filter, and the transport has status 2 to show that the away filter leaves transports
        // alone.
        ContactViewItem *away = model.put(contact("a@home", {}, {}, "both", 2));
        ContactViewItem *dnd = model.put(contact("d@home", {}, "Work", "both", 4));
        ContactViewItem *online = model.put(contact("o@home"));
        ContactViewItem *agent = model.put(contact("icq.home", {}, {}, "both", 2));
        ContactViewItem *offline = model.put(contact("f@home", {}, {}, "both", 0));
        QSignalSpy awaySignal(&model.view, &ContactView::showAway);

        model.view.setShowOffline(false);
        model.view.setShowAway(false);
        model.view.setShowAway(false); // unchanged: nothing
        // Three setter calls ran, but the offline one has its own filter and the repeated away one
        // changed nothing, which leaves one showAway signal.
        QCOMPARE(awaySignal.count(), 1);
        QVERIFY(!away->isVisible() && !dnd->isVisible());
        QVERIFY(online->isVisible() && agent->isVisible());
        QVERIFY(!offline->isVisible());
        // isHidden() is the tree's own flag, so this checks that the filter reached the widget and
        // not just the row's isVisible().
        QVERIFY(away->isHidden() && !online->isHidden());

        // A contact that becomes away while the filter is on hides at once.
        model.put(contact("o@home", {}, {}, "both", 3));
        // The pointer comes from the first put() of this jid, so the check also relies on an
        // update keeping the same row object.
        QVERIFY(!online->isVisible());

        // This filter hides the group row itself, and the transport goes out of sight with it.
        model.view.setShowAgents(false);
        QVERIFY(!model.profile->findGroup(GroupAgents)->isVisible());
        QVERIFY(!agent->isVisible());
        model.view.setShowAway(true);
        QVERIFY(!offline->isVisible()); // the Offline group stays hidden with its rows
        QVERIFY(away->isVisible() && dnd->isVisible());

        // An event on a row that cannot be seen turns the filters off.
        model.view.setShowAway(false);
        // The row is hidden by the away filter at this point. The alert turns that filter off as a
        // whole, which showsAway() reports, instead of revealing a single row.
        model.profile->alertEntry(QStringLiteral("a@home"), 1);
        QVERIFY(model.view.showsAway() && away->isVisible());
        model.profile->alertEntry(QStringLiteral("icq.home"), 1);
        QVERIFY(model.view.showsAgents() && agent->isVisible());
        model.view.setShowOffline(true);
        QVERIFY(offline->isVisible());
    }

    void keysAndActions()
    {
        Model model;
        QVERIFY(model.show());
        ContactViewItem *row = model.put(contact("a@home", "Ann"));
        model.view.actualContactSort();
        // The spies are made before the first key, so their counts run through the whole test and
        // later checks compare running totals.
        QSignalSpy defaults(model.profile, &ContactProfile::actionDefault);
        QSignalSpy histories(model.profile, &ContactProfile::actionHistory);
        QSignalSpy chats(model.profile, &ContactProfile::actionOpenChat);

        ContactViewItem *online = model.profile->onlineGroup();
        model.view.setCurrentItem(online);
        // On a group row Space toggles: the first press closes the group, the second opens it
        // again.
        QTest::keyClick(&model.view, Qt::Key_Space);
        QVERIFY(!online->isOpen());
        QTest::keyClick(&model.view, Qt::Key_Space);
        QVERIFY(online->isOpen());
        QTest::keyClick(&model.view, Qt::Key_Return); // a group row: nothing
        QCOMPARE(defaults.count(), 0);

        model.view.setCurrentItem(row);
        QTest::keyClick(&model.view, Qt::Key_Return);
        QTest::keyClick(&model.view, Qt::Key_Enter);
        // Return and Enter are separate key codes, and each must emit the default action once.
        QCOMPARE(defaults.count(), 2);
        // Space is typed text on a contact row; the menu key and Shift+F10
        // open the menu.
        QTest::keyClick(&model.view, Qt::Key_Space);
        QCOMPARE(model.view.menuPositions.size(), 0);
        QTest::keyClick(&model.view, Qt::Key_Menu);
        QTest::keyClick(&model.view, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(model.view.menuPositions.size(), 2);
        // The keyboard menu opens 32 pixels in from the left edge at the top of the current row,
        // turned from viewport into global coordinates.
        QCOMPARE(model.view.menuPositions.at(0),
            model.view.viewport()->mapToGlobal(QPoint(32, model.view.visualItemRect(row).y())));

        // Ctrl+C stays the copy key of the fields; the chat opens with Ctrl+O.
        QTest::keyClick(&model.view, Qt::Key_H, Qt::ControlModifier);
        QTest::keyClick(&model.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(chats.count(), 0);
        QTest::keyClick(&model.view, Qt::Key_O, Qt::ControlModifier);
        // Ctrl+H counted once and Ctrl+O once. Ctrl+C in between had to leave the chat count at 0.
        QCOMPARE(histories.count(), 1);
        QCOMPARE(chats.count(), 1);
        QCOMPARE(chats.at(0).at(0).toString(), QStringLiteral("a@home"));

        // Right button: selection and the menu; the double click opens the default action.
        model.view.clearSelection();
        // The selection was cleared just before, so the right click itself has to select the row.
        QTest::mouseClick(model.view.viewport(), Qt::RightButton, {}, model.centreOf(row));
        QVERIFY(row->isSelected());
        // Two menus came from the keyboard above, so the right click makes the third.
        QCOMPARE(model.view.menuPositions.size(), 3);
        QTest::mouseDClick(model.view.viewport(), Qt::LeftButton, {}, model.centreOf(row));
        // Return and Enter gave two default actions, and the double click adds the third.
        QCOMPARE(defaults.count(), 3);
    }

    // A sentence meant for a chat that lands in the list: it renames,
    // blocks, removes and opens nothing, on a contact row or a group row.
    void typedTextRunsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("onGroup");
        // The letters of the menu's mnemonics (n rename, b block, o remove,
        // g group, d details, h history, c chat, s authorization, r request,
        // e e-mail, f file) after a space, and the rest of a keyboard row.
        QTest::newRow("mnemonics after space") << QStringLiteral(" n b o g d h c s r e f") << false;
        // Ordinary prose with capitals, an apostrophe and spaces: the keys most likely to reach
        // the list when the focus is in the wrong place.
        QTest::newRow("sentence") << QStringLiteral("Sure, I'll bring the notes on Monday!") << false;
        QTest::newRow("punctuation") << QStringLiteral("+-*/=.,;:'\"?()[]{}<>@#$%^&_|~`") << false;
        QTest::newRow("digits") << QStringLiteral("0123456789 1 2 3") << false;
        QTest::newRow("on a group") << QStringLiteral("no, block or open - not now") << true;
    }

    void typedTextRunsNothing()
    {
        QFETCH(QString, text);
        QFETCH(bool, onGroup);
        FakeDesktop desktop;
        Model model;
        QVERIFY(model.show());
        ContactViewItem *row = model.put(contact("a@home", "Ann"));
        model.put(contact("b@home", "Bob"));
        model.view.actualContactSort();
        QList<QSignalSpy *> spies;
        const QMetaObject *meta = model.profile->metaObject();
        // Starting at methodOffset() takes the signals the profile's own class declares and leaves
        // out inherited ones such as destroyed(). A signal added to that class later is covered
        // without a change here.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies << new QSignalSpy(model.profile, method);
        }
        // QVERIFY returns from the function on failure, so the spies are freed by a guard. Locals
        // are destroyed in reverse order, so it runs before the list of spies and the model go
        // away.
        const auto cleanup = qScopeGuard([&] { qDeleteAll(spies); });
        ContactViewItem *group = model.profile->onlineGroup();
        model.view.setCurrentItem(onGroup ? group : row);
        model.view.setFocus();

        QTest::keyClicks(&model.view, text);
        // A last Space after the text catches a key that acts only once the typed letters have
        // moved the current row.
        QTest::keyClick(&model.view, Qt::Key_Space);

        QVERIFY(model.view.menuPositions.isEmpty());
        // An editor may exist as a hidden child. Only a visible one means that a rename was
        // started.
        for (const QLineEdit *editor : model.view.findChildren<QLineEdit *>())
            QVERIFY2(!editor->isVisible(), "a rename editor is open");
        QVERIFY(!QApplication::activePopupWidget());
        // On failure the message is the signature of the signal that was emitted, which names the
        // action that ran.
        for (QSignalSpy *spy : std::as_const(spies))
            QVERIFY2(spy->isEmpty(), spy->signal().constData());
        QVERIFY(desktop.calls.isEmpty());
        // Checks the result besides the signals: Ann keeps her name and Bob's row is still there,
        // so nothing was renamed or removed.
        QCOMPARE(model.profile->findItem(QStringLiteral("a@home"))->displayText(), QStringLiteral("Ann"));
        QVERIFY(model.profile->findItem(QStringLiteral("b@home")));
        // Space toggles a group row, so in the group case the open state may end either way and is
        // not checked.
        QVERIFY(group->isOpen() || onGroup);
    }

    // Every shortcut the contact menu shows does what its item does, with
    // the keyboard in the list.
    void shortcutsTheMenuShows()
    {
        Model model;
        QVERIFY(model.show());
        // Qt matches shortcuts only in the active window, and being exposed is not enough for
        // that.
        model.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&model.view));
        ContactViewItem *row = model.put(contact("a@home", "Ann"));
        model.view.actualContactSort();
        model.view.setCurrentItem(row);
        row->setSelected(true);
        model.view.setFocus();
        // The menu owns its items, so the pointer has to outlive the loop that spies on them.
        std::unique_ptr<CSkinPopupMenu> menu = model.profile->contextMenu(row);
        QVERIFY(menu);
        QStringList shown;
        for (QAction *item : menu->actions()) {
            // Items without a shortcut have no key to send and are not part of the expected list.
            if (item->shortcut().isEmpty())
                continue;
            shown << item->shortcut().toString();
            QSignalSpy triggered(item, &QAction::triggered);
            // The key goes to the list while the menu stays closed, and the spy sits on the menu's
            // item. This proves that the key shown in the menu and the one the list obeys lead to
            // the same action.
            QTest::keySequence(&model.view, item->shortcut());
            // Exactly one: 0 means that the key did not arrive or was ambiguous between two
            // actions, in which case Qt triggers neither.
            QVERIFY2(triggered.count() == 1, qPrintable(item->text()));
            // F2 leaves the rename editor open.
            if (QWidget *editor = QApplication::focusWidget(); editor && editor != &model.view) {
                // Without closing the editor and giving the focus back, the next shortcut would
                // not start from the list.
                QTest::keyClick(editor, Qt::Key_Escape);
                model.view.setFocus();
            }
        }
        // Checks the order and that nothing is missing or extra, so the loop cannot pass by
        // finding no shortcuts at all.
        QCOMPARE(shown, (QStringList { "Ctrl+O", "F2", "Ctrl+H" }));
    }

    // A single click on a group's arrow opens or closes it; a click beside
    // it only selects the group.
    void groupArrowClick()
    {
        Model model;
        QVERIFY(model.show());
        model.put(contact("a@home", "Ann"));
        model.view.actualContactSort();
        ContactViewItem *group = model.profile->onlineGroup();
        const QRect rect = model.view.visualItemRect(group);
        // 5 pixels from the left edge hits the arrow and 60 lands on the caption. Both points come
        // from the row's rectangle, taken once, as the row itself does not move when it opens or
        // closes.
        const QPoint arrow(rect.left() + 5, rect.center().y());
        const QPoint caption(rect.left() + 60, rect.center().y());
        QVERIFY(group->isOpen());
        QTest::mouseClick(model.view.viewport(), Qt::LeftButton, {}, arrow);
        QVERIFY(!group->isOpen());
        QTest::mouseClick(model.view.viewport(), Qt::LeftButton, {}, arrow);
        QVERIFY(group->isOpen());
        QTest::mouseClick(model.view.viewport(), Qt::LeftButton, {}, caption);
        QVERIFY(group->isOpen());
        QVERIFY(group->isSelected());
        // Two quick clicks on the arrow are two clicks.
        QTest::mouseDClick(model.view.viewport(), Qt::LeftButton, {}, arrow);
        // The two toggles cancel out, so the group ends open as it began. Handling just one of the
        // two would leave it closed.
        QVERIFY(group->isOpen());
    }

    void chosenMenuItemActs()
    {
        Model model;
        ContactViewItem *row = model.put(contact("a@home"));
        QSignalSpy blocks(model.profile, &ContactProfile::actionBlockUser);
        FakeDesktop desktop;
        QAction block;
        // The profile recognises the chosen item by the code in its data, so a bare QAction is
        // enough to stand for the menu's own item.
        block.setData(int(ContactProfile::MenuBlock));
        // The view hands this action back as the menu's result. It is a pointer to a local, so it
        // must not be used after this function ends.
        model.view.answer = &block;
        // Blocking asks first: No is the default, and only Yes blocks.
        model.profile->contextPopup(row, QPoint(5, 5));
        // The desktop was given no answer yet, so the question is shown once and its default, No,
        // leaves the contact unblocked.
        QCOMPARE(blocks.count(), 0);
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.calls.at(0).caption, QStringLiteral("TL: Block Contact"));
        QCOMPARE(desktop.calls.at(0).buttons.value(desktop.calls.at(0).defaultButton), QStringLiteral("&No"));
        // Button 0 is the one that confirms, so the second run gets past the question and blocks.
        desktop.answerButton(0);
        model.profile->contextPopup(row, QPoint(5, 5));
        QCOMPARE(blocks.count(), 1);
        // No action stands for a menu closed without a choice, and the count must stay at 1.
        model.view.answer = nullptr;
        model.profile->contextPopup(row, QPoint(5, 5));
        QCOMPARE(blocks.count(), 1);
    }

    void dragNeedsNinePixels()
    {
        Model model;
        QVERIFY(model.show());
        ContactViewItem *row = model.put(contact("a@home"));
        model.view.actualContactSort();
        const QPoint start = model.centreOf(row);
        QTest::mousePress(model.view.viewport(), Qt::LeftButton, {}, start);
        QVERIFY(row->isSelected());
        // The event is built by hand so that it reports the left button as held: the first button
        // argument is the one that changed, none for a move, and the second is the set held down.
        auto move = [&](const QPoint &to) {
            QMouseEvent event(QEvent::MouseMove, QPointF(to), model.view.viewport()->mapToGlobal(QPointF(to)),
                Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(model.view.viewport(), &event);
        };
        // The distance is the sum of both axes: 4 + 4 = 8 is still a click, while 5 + 4 = 9 below
        // starts the drag. The start point stays the press, not the last move.
        move(start + QPoint(4, 4)); // 8
        QVERIFY(model.view.draggedTexts.isEmpty());
        move(start + QPoint(5, 4)); // 9
        QCOMPARE(model.view.draggedTexts, QStringList { "a@home" });
        QVERIFY(!model.view.dragHotSpots.isEmpty());
        QCOMPARE(model.view.dragHotSpots.at(0), QPoint(8, 8));
        // Ends the first gesture, so that the press on the group row starts a new one.
        QTest::mouseRelease(model.view.viewport(), Qt::LeftButton, {}, start);

        // A group row is never dragged.
        QTest::mousePress(
            model.view.viewport(), Qt::LeftButton, {}, model.centreOf(model.profile->onlineGroup()));
        // 30 pixels is far beyond the threshold, so if the drag count stays at 1 the kind of row
        // is the reason.
        move(model.centreOf(model.profile->onlineGroup()) + QPoint(0, 30));
        QCOMPARE(model.view.draggedTexts.size(), 1);
    }

    void drops_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("onto"); // a contact address or a group caption
        // Each change is written "jid|group". Nothing after the bar means that the contact leaves
        // its group, and an empty list means that the drop is ignored.
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("onto a contact of a named group") << "a@home"
                                                         << "w@home" << QStringList { "a@home|Work" };
        QTest::newRow("onto the named group") << "a@home"
                                              << "Work" << QStringList { "a@home|Work" };
        QTest::newRow("onto Online, out of the group") << "w2@home"
                                                       << "Online" << QStringList { "w2@home|" };
        QTest::newRow("onto a contact under Online") << "w2@home"
                                                     << "a@home" << QStringList { "w2@home|" };
        // The target's group equals the contact's own group, Work, so there is nothing to ask for.
        QTest::newRow("into the group it is in") << "w2@home"
                                                 << "w@home" << QStringList();
        QTest::newRow("onto itself") << "a@home"
                                     << "a@home" << QStringList();
        QTest::newRow("a transport") << "icq.home"
                                     << "Work" << QStringList();
        QTest::newRow("not in the list") << "s@home"
                                         << "Work" << QStringList();
        // No entry has this address, so the drag is refused on entry and no group change may come
        // out of it.
        QTest::newRow("unknown address") << "x@home"
                                         << "Work" << QStringList();
    }
    void drops()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, onto);
        QFETCH(QStringList, changes);
        Model model;
        QVERIFY(model.show());
        model.put(contact("a@home"));
        model.put(contact("w@home", {}, "Work"));
        model.put(contact("w2@home", {}, "Work"));
        model.put(contact("icq.home"));
        auto stranger = contact("s@home");
        stranger.inList = false;
        model.put(stranger);
        model.view.actualContactSort();
        QTreeWidgetItem *target = model.profile->findItem(onto);
        // A caption carries its counts, as in "Work (2/2)", so the search is for the caption and a
        // space at the start of the text, at any depth of the tree.
        if (!target) {
            const QList<QTreeWidgetItem *> found
                = model.view.findItems(onto + " ", Qt::MatchStartsWith | Qt::MatchRecursive);
            QVERIFY(!found.isEmpty());
            target = found.first();
        }
        // Collecting strings instead of counting checks the address, the group and the number of
        // signals in one comparison.
        QStringList seen;
        connect(model.profile, &ContactProfile::actionGroupChange, this,
            [&seen](const QString &jid, const QString &group) { seen << jid + "|" + group; });
        dropOn(model.view, model.centreOf(target), dragged);
        QCOMPARE(seen, changes);
        // The row waits for the controller's update.
        QCOMPARE(pathOf(model.profile->findItem(QStringLiteral("a@home"))), QStringLiteral("Online"));
    }

    void dragEnterWantsAKnownContact()
    {
        Model model;
        model.put(contact("a@home"));
        for (const QString &text : { QStringLiteral("a@home"), QStringLiteral("x@home") }) {
            QMimeData mime;
            mime.setText(text);
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(model.view.viewport(), &enter);
            // The expected value comes from the text itself, so one loop covers both the accepted
            // and the refused address.
            QCOMPARE(enter.isAccepted(), text == QLatin1String("a@home"));
        }
    }

    void tooltips_data()
    {
        // "%N" in a tip marks the place of the network name, which the test fills in from the
        // entry's jid.
        QTest::addColumn<CUserListItem>("entry");
        QTest::addColumn<QString>("tip");
        // Without a nick the bold name falls back to the part of the address before "@".
        QTest::newRow("plain") << contact("ann@home")
                               << "<qt><nobr><b>ann</b></nobr><br>(ann)<br>"
                                  "<nobr><u>Network:</u> %N</nobr><br></qt>";
        // Nick and status text both hold markup, which must come out escaped. The "Last Status"
        // part appears only here, because only this entry has a status text.
        QTest::newRow("nick and status")
            << contact("42@icq", "Ann & <b>Co</b>", {}, "both", 1, "at <i>lunch</i>")
            << "<qt><nobr><b>Ann &amp; &lt;b&gt;Co&lt;/b&gt;</b></nobr><br>(42)<br>"
               "<nobr><u>Network:</u> %N</nobr><br><nobr><u>Last Status:</u></nobr><br>"
               "at &lt;i&gt;lunch&lt;/i&gt;<br>\n</qt>";
        // An address without "@" has no user part to put in brackets, so that line is left out and
        // the network name stays empty.
        QTest::newRow("address shown") << contact("icq.home")
                                       << "<qt><nobr><b>icq.home</b></nobr><br>"
                                          "<nobr><u>Network:</u> </nobr><br></qt>";
    }
    void tooltips()
    {
        QFETCH(CUserListItem, entry);
        QFETCH(QString, tip);
        Model model;
        ContactViewItem *row = model.put(entry);
        QCOMPARE(model.view.tipText(*row), QString(tip).replace("%N", networkName(entry.jid)));
    }

    void tooltipCuts()
    {
        Model model;
        QStringList lines;
        for (int i = 1; i <= 20; ++i)
            lines << QStringLiteral("line%1").arg(i);
        // The first line is overlong while the rest are short, so one tip shows both the cut in
        // width and the cut in number of lines.
        lines[0] = QString(250, QLatin1Char('x'));
        ContactViewItem *row = model.put(contact("a@home", {}, {}, "both", 1, lines.join('\n')));
        const QString tip = model.view.tipText(*row);
        // A long line is cut to 200 characters: 197 of its own and three dots. The check for 198
        // below makes sure that not one more is kept.
        QVERIFY(tip.contains(QString(197, QLatin1Char('x')) + "...<br>"));
        QVERIFY(!tip.contains(QString(198, QLatin1Char('x'))));
        QVERIFY(tip.contains("line12<br>"));
        QVERIFY(!tip.contains("line13"));
        // The breaks are two for the name and the bracketed user part, one after the network, one
        // after "Last Status", and twelve for the status lines, 16 in all.
        QCOMPARE(tip.count("<br>"), 2 + 1 + 1 + 12);
    }

    void helpEventShowsTheTip()
    {
        Model model;
        QVERIFY(model.show());
        ContactViewItem *row = model.put(contact("a@home", "Ann"));
        model.view.actualContactSort();
        const QPoint at = model.centreOf(row);
        // The event carries the position twice: local to the viewport, to find the row, and
        // global, to place the tip.
        QHelpEvent help(QEvent::ToolTip, at, model.view.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(model.view.viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), model.view.tipText(*row));
        // Clears the first tip, so that the second half does not depend on it still being shown.
        QToolTip::hideText();
        const QPoint onGroup = model.centreOf(model.profile->onlineGroup());
        QHelpEvent none(QEvent::ToolTip, onGroup, model.view.viewport()->mapToGlobal(onGroup));
        QCoreApplication::sendEvent(model.view.viewport(), &none);
        // Qt hides a tip after a short delay and may keep its text until then, so either an empty
        // text or an invisible tip counts, and the check is repeated.
        QTRY_VERIFY(QToolTip::text().isEmpty() || !QToolTip::isVisible());
    }

    void hostileTextsStayText()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("peek.png"));
        // The image must really exist: markup taken as rich text would then open the file, and the
        // watch would count it.
        QVERIFY(solidImage(8, 8, Qt::red).save(file));
        FileAccessWatch watch(file);
        // A watch that does not work would report 0 accesses as well, which would make the last
        // check of this test worthless.
        QVERIFY(watch.isWatching());
        const QString name
            = QStringLiteral("<img src=\"%1\"> & <b>x</b>").arg(file) + QString(300, QLatin1Char('w'));

        FakeDesktop desktop;
        Model model;
        QVERIFY(model.show());
        auto e = contact("h@home", name, "G&<i>", "both", 1, QStringLiteral("<img src=\"%1\">").arg(file));
        // The new mark adds a star image to the row, the one real image tag the row markup may
        // hold.
        e.isNew = true;
        ContactViewItem *row = model.put(e);
        model.view.actualContactSort();
        // The row keeps the text as it was given. Escaping happens where markup is built, so
        // escaping it here too would show entities to the user.
        QCOMPARE(row->text(), name);
        QVERIFY(ContactItemDelegate::rowMarkup(*row).startsWith("&lt;img src="));
        QVERIFY(ContactItemDelegate::rowMarkup(*row).endsWith("<img src=\"image_star\">"));
        // Painting the view makes the delegate render the row, the step in which an unescaped tag
        // would load its image.
        model.view.grab();
        const QPoint at = model.centreOf(row);
        QHelpEvent help(QEvent::ToolTip, at, model.view.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(model.view.viewport(), &help);
        QTRY_VERIFY(!QToolTip::text().isEmpty());
        QVERIFY(!QToolTip::text().contains("<img src=\"/"));
        QToolTip::hideText();
        const QString menu = RecordingView::describeMenu(*model.profile->contextMenu(row));
        // Menus read a single ampersand as a mnemonic mark, so the one in the group name "G&<i>"
        // is doubled. The "&1" in front is a real mnemonic.
        QVERIFY2(menu.contains("&1. G&&<i>[32]"), qPrintable(menu));
        // The answer is set in advance, because confirmRemove() asks its question while the call
        // is still running.
        desktop.answerButton(1);
        model.profile->confirmRemove(row);
        QVERIFY(desktop.lastCall().text.contains("<b>&lt;img src="));
        // Checked last, so that it covers the painting, the tooltip, the menu and the removal
        // question together.
        QCOMPARE(watch.accesses(), 0);
    }

    void contentsResize()
    {
        Model model;
        QVERIFY(model.show());
        QSignalSpy resized(&model.view, &ContactView::aContentsResized);
        model.put(contact("a@home"));
        // itemDelegate() returns the base type and the cast is unchecked, so this relies on the
        // view using a ContactItemDelegate.
        const auto *delegate = static_cast<const ContactItemDelegate *>(model.view.itemDelegate());
        const int contactHeight = delegate->contactRowHeight();
        // The signal arrives later, and last() must not be called on an empty spy, so the test
        // waits for a first one.
        QTRY_VERIFY(!resized.isEmpty());
        // Argument 1 is the height: 19 for each of the two group rows, Online and Offline, plus
        // one contact row. Argument 0 is the width.
        QCOMPARE(resized.last().at(1).toInt(), 19 + 19 + contactHeight);
        QCOMPARE(resized.last().at(0).toInt(), model.view.viewport()->width());
        model.view.setShowOffline(false);
        QTRY_COMPARE(resized.last().at(1).toInt(), 19 + contactHeight);
        model.profile->onlineGroup()->setOpen(false);
        // A closed group hides its contact, which leaves the 19 pixels of the Online row.
        QTRY_COMPARE(resized.last().at(1).toInt(), 19);
    }

    void groupImageStretching()
    {
        // Columns: 0..9 left, 10 the resize line, 11..19 right.
        const QImage source = coordinateImage(20, 3);
        // In the coordinate image red is the column and green the row, so a pixel tells where it
        // was copied from. From 20 to 30 columns, 0 to 9 stay, column 10 fills 10 to 20, and 11 to
        // 19 end up at 21 to 29.
        const QImage wide = ContactView::stretchGroupImage(source, 10, 30);
        QCOMPARE(wide.size(), QSize(30, 3));
        QCOMPARE(qRed(wide.pixel(5, 1)), 5);
        for (int x = 10; x < 20; ++x)
            QCOMPARE(qRed(wide.pixel(x, 1)), 10);
        QCOMPARE(qRed(wide.pixel(20, 1)), 10);
        QCOMPARE(qRed(wide.pixel(29, 2)), 19);
        QCOMPARE(qGreen(wide.pixel(29, 2)), 2);
        // When narrower, the left part gives way: 15 columns are 0 to 4, then the resize column at
        // 5, then the whole right part, 11 to 19, at 6 to 14.
        const QImage narrow = ContactView::stretchGroupImage(source, 10, 15);
        QCOMPARE(narrow.width(), 15);
        QCOMPARE(qRed(narrow.pixel(4, 0)), 4);
        QCOMPARE(qRed(narrow.pixel(5, 0)), 10);
        QCOMPARE(qRed(narrow.pixel(14, 0)), 19);
        // The mask stretches with the picture.
        QImage masked = source;
        // The copy detaches from the source on this write. The clear corner at column 19 has to
        // arrive at column 29.
        masked.setPixel(19, 0, qRgba(0, 0, 0, 0));
        QCOMPARE(qAlpha(ContactView::stretchGroupImage(masked, 10, 30).pixel(29, 0)), 0);

        ContactView view("contact_list");
        view.resize(150, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.expandedGroupImage().width(), view.columnWidth(0));
        view.resize(180, 100);
        // The resize reaches the column and the images through later events, so the comparison is
        // repeated until they agree.
        QTRY_COMPARE(view.collapsedGroupImage().width(), view.columnWidth(0));
    }

    void optionsAndSkinFont()
    {
        Model model;
        ContactViewItem *row = model.put(contact("a@home"));
        // Brings the row into the middle of an alert animation, so that optionsUpdate() has a
        // phase to set back to 0.
        row->pushAlert(1);
        row->animateAlert();
        model.view.optionsUpdate();
        QCOMPARE(row->alertPhase(), 0);
        QCOMPARE(model.view.font(), QApplication::font());
    }

    void alertTimerAnimates()
    {
        Model model;
        ContactViewItem *row = model.put(contact("a@home"));
        model.profile->alertEntry(QStringLiteral("a@home"), 1);
        model.profile->repaintEntry(QStringLiteral("a@home"));
        const int tick = row->blinkTick();
        // Here the timer itself drives the row through the event loop. With a tick of 120
        // milliseconds, 2000 leave ample room on a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(row->blinkTick() > tick, 2000);
        QCOMPARE(ContactListSkin::colourOf(row->pixmap()).isValid(), true);
        // The icon must be a valid picture but not the plain one for status 1, since the alert
        // takes its place.
        QVERIFY(ContactListSkin::colourOf(row->pixmap()) != ContactListSkin::statusColour(1));
    }

    // An idle list must not wake the program: the tick runs from the first
    // alert or blink until no row animates any more.
    void alertTimerRunsOnlyWhileARowAnimates_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("alert cleared") << "alert"
                                       << "clear";
        QTest::newRow("blink stopped") << "blink"
                                       << "stop blink";
        QTest::newRow("alerting row removed") << "alert"
                                              << "remove";
    }

    void alertTimerRunsOnlyWhileARowAnimates()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        Model model;
        const QString jid = QStringLiteral("a@home");
        ContactViewItem *row = model.put(contact("a@home"));
        model.put(contact("b@home"));
        auto *alerts = model.view.findChild<QTimer *>(QStringLiteral("alertTimer"));
        QVERIFY(!alerts->isActive());
        if (start == QLatin1String("alert"))
            model.profile->alertEntry(jid, 1);
        else
            model.profile->repaintEntry(jid);
        // Checked without running the event loop, so the call that starts the animation has to
        // start the timer itself.
        QVERIFY(alerts->isActive());
        // After removeEntry() the row pointer must not be used again, and nothing below touches
        // it.
        if (end == QLatin1String("clear"))
            model.profile->clearAlert(jid, 0);
        else if (end == QLatin1String("stop blink"))
            row->stopBlink();
        else if (end == QLatin1String("remove"))
            model.profile->removeEntry(jid);
        // The stop need not happen inside the call: a later tick may be what finds no row left to
        // animate.
        QTRY_VERIFY_WITH_TIMEOUT(!alerts->isActive(), 2000);
    }

    // Each list's tick moves the animations of its own rows and of no other
    // list's, and a row gone from its list is not touched again.
    void eachListAnimatesItsOwnRows()
    {
        Model first;
        Model second;
        // Both lists hold the same jid, so a lookup by address that mixed up the lists would move
        // the wrong row.
        ContactViewItem *mine = first.put(contact("a@home"));
        ContactViewItem *other = second.put(contact("a@home"));
        first.put(contact("b@home"));
        first.profile->repaintEntry(QStringLiteral("a@home"));
        second.profile->repaintEntry(QStringLiteral("a@home"));
        first.profile->repaintEntry(QStringLiteral("b@home"));
        // This row was blinking when it was removed. If the list kept a pointer to it, the next
        // tick would use a row that is gone.
        first.profile->removeEntry(QStringLiteral("b@home"));
        const int mineBefore = mine->blinkTick();
        const int otherBefore = other->blinkTick();
        // The ticks are called directly and no event loop runs here, so the timers cannot add any
        // and the counts are exact.
        first.view.animAlert();
        first.view.animAlert();
        QCOMPARE(mine->blinkTick(), mineBefore + 2);
        QCOMPARE(other->blinkTick(), otherBefore);
        second.view.animAlert();
        QCOMPARE(other->blinkTick(), otherBefore + 1);
        QCOMPARE(mine->blinkTick(), mineBefore + 2);
    }

    void filledListScreenshot()
    {
        DefaultSkin skin;
        QVERIFY(skin.skin());
        loadStatusImageTable();
        QVERIFY(loadIconSet());
        {
            // The inner scope destroys the view before the icon set is freed and the skin changed
            // below.
            ContactView view("contact_list");
            ContactProfile *profile
                = view.addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);
            view.resize(176, 330);
            // The fields are filled by position in the table below. An empty nick shows the
            // fallback to the address, an empty group means none.
            struct Person {
                const char *jid, *nick, *group;
                int status;
            };
            const Person people[] = { { "ann@home", "Ann", "", 1 }, { "bob@home", "Bob", "", 2 },
                { "cat@home", "Cat", "Friends", 1 }, { "dan@home", "Dan", "Friends", 4 },
                { "eve@home", "Eve <script>", "Friends", 3 }, { "fay@home", "", "", 0 },
                { "gus@home", "Gus", "Work", 0 }, { "42@icq", "Hal (ICQ)", "", 1 } };
            for (const Person &p : people) {
                auto e = contact(p.jid, p.nick, p.group, "both", p.status, "busy");
                // Wrapping the pointer compares the characters, where two plain char pointers
                // would compare addresses.
                e.isNew = QByteArray(p.jid) == "cat@home";
                profile->updateEntry(e);
            }
            profile->updateEntry(contact("icq.home"));
            profile->updateEntry(contact("ned@home", "Ned", {}, "from", 1));
            profile->repaintEntry(QStringLiteral("dan@home"));
            view.actualContactSort();
            view.setCurrentItem(profile->findItem(QStringLiteral("bob@home")));
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            // The picture is not compared with a reference: the test checks that the list can be
            // drawn and saved, and leaves the file for a person to look at.
            const QImage shot = view.grab().toImage();
            QVERIFY(!shot.isNull());
            // The variable chooses the output folder. When it is unset or empty, a folder under
            // the system's temporary directory is used.
            QString folder = qEnvironmentVariable("TLM_SCREENSHOT_DIR");
            if (folder.isEmpty())
                folder = QDir::temp().filePath(QStringLiteral("tlm-screenshots"));
            QDir().mkpath(folder);
            QVERIFY(shot.save(QDir(folder).filePath(QStringLiteral("contact-list.png"))));
        }
        // The other tests expect the shared skin and can run after this one, so the default icons
        // are freed and that skin is installed again.
        freeIconSet();
        QVERIFY(ContactListSkin::install(m_skin));
    }
};

// Provides main() with an application object. The generated moc file is included after it because
// the test class is declared in this source file and not in a header.
QTEST_MAIN(TestContactView)
#include "tst_contactview.moc"
