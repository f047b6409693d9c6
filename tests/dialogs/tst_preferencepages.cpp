/*
 * Runs the preference pages inside a real settings dialog and checks what they load, what they do
 * while being edited, and what they leave behind. The usual path is to seed the shared profile,
 * the word list on disk or the autostart file, open the dialog through the fixture, work a page's
 * widgets, then finish with OnOK() or Cancel and compare the stored state. Seeding has to come
 * before opening, because the pages show what was stored at that point. The tables at the top
 * drive the tests that repeat one check for many widgets.
 */
#include "../shell/ModalDriver.h"
#include "PagesFixture.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FullDisk.h"

#include "Common/LanguageFilter.h"
#include "dialogs/CBlockListItem.h"
#include "dialogs/CChatSetupDlg.h"
#include "dialogs/CDlgSelectContact.h"
#include "dialogs/CPPBadWords.h"
#include "dialogs/CPPGeneral.h"
#include "dialogs/CPPPrivacy.h"
#include "dialogs/CPPSComments.h"
#include "dialogs/CSoundSetupDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <optional>

namespace
{

// One check box and the profile value behind it. The accessor returns a reference, so one row
// serves both to seed the value and to read it back. A function is used rather than a pointer to
// member because the values sit in different objects: the options, the account and the profile
// itself.
struct SwitchRow {
    PAGE page;
    const char *box;
    bool &(*field)(CProfile &);
};

// Every check box of the preference pages and the switch it edits.
const SwitchRow Switches[] = {
    { PAGE_GENERAL, "m_cbPopupAlert", [](CProfile &p) -> bool & { return p.options.popupwindow; } },
    { PAGE_GENERAL, "m_cbPopupMesage", [](CProfile &p) -> bool & { return p.options.bPopupMsgs; } },
    { PAGE_GENERAL, "m_cbRunMiminized", [](CProfile &p) -> bool & { return p.options.bRunMinimized; } },
    { PAGE_GENERAL, "m_cbAlwaysOnTop", [](CProfile &p) -> bool & { return p.options.bAlwaysOnTop; } },
    { PAGE_GENERAL, "m_cbChatAlwaysOnTop", [](CProfile &p) -> bool & { return p.options.bChatAlwaysOnTop; } },
    { PAGE_GENERAL, "m_cbAutoSize", [](CProfile &p) -> bool & { return p.options.bAutoSizingMW; } },
    { PAGE_GENERAL, "m_cbAutoCloseFT", [](CProfile &p) -> bool & { return p.options.bAutoCloseFT; } },
    { PAGE_GENERAL, "m_cbDirectTls", [](CProfile &p) -> bool & { return p.account.ssl; } },
    { PAGE_GENERAL, "m_cbAllowPlain", [](CProfile &p) -> bool & { return p.account.plain; } },
    { PAGE_CHAT, "m_cbTimestamp", [](CProfile &p) -> bool & { return p.options.bEnableTimestamping; } },
    { PAGE_CHAT, "m_cbSendChatStatus",
        [](CProfile &p) -> bool & { return p.options.bEnableSendChatStatus; } },
    { PAGE_SOUND, "cbEnableSound", [](CProfile &p) -> bool & { return p.useSound; } },
    { PAGE_SOUND, "cbDoNotPlayInAway", [](CProfile &p) -> bool & { return p.options.bNoAwaySound; } },
    { PAGE_SOUND, "cbGrupChat", [](CProfile &p) -> bool & { return p.options.bPlaySoundInGroupChat; } },
};

// One sound event: its path edit, its two buttons and the option that keeps the path. A plain
// pointer to member is enough here, as these paths all live in Options. Options::message has no
// row; soundPaths() and soundReset() check it separately.
struct SoundRow {
    const char *edit;
    const char *browse;
    const char *play;
    QString Options::*path;
};

const SoundRow Sounds[] = {
    { "edReceiveFirstChat", "btnReceiveFirstChat", "btnReceiveFirstChatPlay", &Options::chat1 },
    { "edReceiveNextChat", "btnReceiveNextChat", "btnReceiveNextChatPlay", &Options::chat2 },
    { "edSystemMessage", "btnSystemMessage", "btnSystemMessagePlay", &Options::system },
    { "edReceiveOnline", "btnReceiveOnline", "btnReceiveOnlinePlay", &Options::online },
    { "edReceiveOffline", "btnReceiveOffline", "btnReceiveOfflinePlay", &Options::offline },
    { "edSendMessage", "btnSendMessage", "btnSendMessagePlay", &Options::send },
};

// Finds a descendant by object name at any depth. The result is null when no widget has both that
// name and the type W, so renaming a widget or changing its class breaks the tables above at run
// time, not at compile time.
template <class W> W *child(QWidget *page, const char *name)
{
    return page->findChild<W *>(QString::fromLatin1(name));
}

// Reads the top-level rows in view order and does not descend into children, so comparing the
// result also checks the order of the rows.
QStringList column(QTreeWidget *view, int col)
{
    QStringList texts;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        texts << view->topLevelItem(i)->text(col);
    return texts;
}

// The static_cast is unchecked: the view passed in must hold CBlockListItem rows only. It is used
// for the privacy page's list and for the contact picker's list.
QStringList addresses(QTreeWidget *view)
{
    QStringList list;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        list << static_cast<CBlockListItem *>(view->topLevelItem(i))->address();
    return list;
}

QStringList words(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The roster takes ownership of the entry, and the local pointer is empty afterwards. The address
// is stored with the case it was given, which blockListRows() depends on.
void addContact(CProfile &profile, const QString &jid, const QString &nick)
{
    auto entry = std::make_unique<CJabRosterEntry>();
    entry->jid = jid;
    entry->name = nick;
    profile.account.roster.append(std::move(entry));
}

// Where Tab moves from the widget: containers in between take no focus.
const QWidget *nextTabStop(const QWidget *w)
{
    // The step comes before the test, otherwise a widget that takes Tab itself would be returned
    // at once. The focus chain is a ring, so the walk ends at the latest when it is back at such a
    // widget.
    do
        w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
}

// The variable is read at each call, so it must already point to the test's own configuration
// folder: the tests delete this file without asking. If it were unset, the path would be relative
// to the working directory.
QString autostartFile()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
        .filePath(QStringLiteral("autostart/TessalineMessenger.desktop"));
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name, and init() and cleanup() run around each row, not just around each
// function.
class TestPreferencePages : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests of the run. It owns the profile the tests seed and compare, so a test
    // should not count on values left there by an earlier one.
    PagesFixture f;

private slots:
    void initTestCase() { f.setUpProgram(); }
    void init()
    {
        failOnQtWarnings();
        f.reset();
    }
    void cleanup() { f.tearDown(); }

    void switches_data()
    {
        // The column carries an index into the table instead of the row itself, since an int needs
        // no metatype registration. The widget's name becomes the tag, so a failure names the
        // check box concerned.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(Switches)); ++i)
            QTest::newRow(Switches[i].box) << i;
    }
    void switches()
    {
        QFETCH(int, row);
        const SwitchRow &s = Switches[row];
        // Both starting values are needed: with false alone, a box that ignores the profile and
        // always starts unchecked would pass. For stored = false the box must start unchecked, the
        // field must stay false after the box is checked, and it must be true after OK. The second
        // pass does the reverse in a new dialog.
        for (const bool stored : { false, true }) {
            s.field(f.profile) = stored;
            CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
            QWidget *page = f.page<QWidget>(dialog, s.page);
            // QVERIFY returns from the test on failure, so the lookup below never gets a null
            // page.
            QVERIFY(page);
            auto *box = child<QCheckBox>(page, s.box);
            QVERIFY(box);
            QCOMPARE(box->isChecked(), stored);
            box->setChecked(!stored);
            QCOMPARE(s.field(f.profile), stored); // nothing before OK
            dialog->OnOK();
            QCOMPARE(s.field(f.profile), !stored);
        }
    }

    void generalPageForm()
    {
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CPPGeneral>(dialog, PAGE_GENERAL);
        QVERIFY(page);
        QCOMPARE(page->objectName(), QStringLiteral("CPPGeneralUI"));
        QCOMPARE(page->m_s1->title(), QStringLiteral("General Options"));
        QCOMPARE(page->m_s2->title(), QStringLiteral("File Transfer"));
        QCOMPARE(page->m_s3->title(), QStringLiteral("Connection security"));
        QCOMPARE(page->m_cbAutoRun->text(), QStringLiteral("Run on windows startup"));
        // text() includes the ampersand that marks the keyboard shortcut, so moving the shortcut
        // to another letter fails this check as well.
        QCOMPARE(page->m_cbPopupMesage->text(), QStringLiteral("Enable window &popup on new message"));
        QVERIFY(page->m_lbPlainWarning->text().contains(QStringLiteral("password")));
        // The tab order runs down the page.
        const QWidget *order[] = { page->m_cbAutoRun, page->m_cbPopupAlert, page->m_cbPopupMesage,
            page->m_cbRunMiminized, page->m_cbAlwaysOnTop, page->m_cbChatAlwaysOnTop, page->m_cbAutoSize,
            page->m_cbAutoCloseFT, page->m_cbDirectTls, page->m_cbAllowPlain };
        // Compares neighbours: ten boxes give nine steps. Where Tab goes after the last box is
        // left open.
        for (int i = 1; i < int(std::size(order)); ++i)
            QCOMPARE(nextTabStop(order[i - 1]), order[i]);
    }

    // Everything on the general page shows whole in the dialog's page area:
    // the groups follow each other without overlapping, each at least as tall
    // as its content needs, and no check box text is cut.
    void generalPageFits()
    {
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CPPGeneral>(dialog, PAGE_GENERAL);
        dialog->show();
        // Layouts give widgets their final geometry when the window is shown, so the measurements
        // below have to wait for this.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The page fills what the dialog leaves after 175 pixels of its width and 50 of its
        // height; changing either margin in the dialog means changing it here too.
        QCOMPARE(page->size(), QSize(CDlgSettings::Width - 175, CDlgSettings::Height - 50));
        // The first free pixel row below the groups seen so far. QRect::bottom() is the last row
        // inside the rectangle, hence the + 1 below: a group with top 0 and height 100 has
        // bottom() 99, and the next one may start at 100.
        int bottom = 0;
        for (QGroupBox *group : { page->m_s1, page->m_s2, page->m_s3 }) {
            const QRect r = group->geometry();
            QVERIFY2(page->rect().contains(r), qPrintable(group->title()));
            QVERIFY2(r.top() >= bottom, qPrintable(group->title()));
            bottom = r.bottom() + 1;
            // A group with wrapped text gets taller as it gets narrower, so its need is taken at
            // its actual width. Its minimum size hint alone could be too small for that width.
            const int needed = group->hasHeightForWidth() ? group->heightForWidth(r.width())
                                                          : group->minimumSizeHint().height();
            QVERIFY2(r.height() >= needed, qPrintable(group->title()));
            for (QCheckBox *box : group->findChildren<QCheckBox *>())
                QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
        }
        const QLabel *warning = page->m_lbPlainWarning;
        QVERIFY(warning->isVisible());
        QVERIFY(warning->y() > page->m_cbAllowPlain->y());
        // Measured at the label's real width, since the number of wrapped lines depends on it.
        QVERIFY(warning->height() >= warning->heightForWidth(warning->width()));
    }

    // The autostart entry follows the box at every OK: rewritten while it
    // is checked, removed when it is not.
    void autostartEntry()
    {
        // Clears what an earlier test may have left. The result is ignored because the file need
        // not exist.
        QFile::remove(autostartFile());
        auto *general = f.page<CPPGeneral>(f.open(CDlgSettings::ModePreferences), PAGE_GENERAL);
        QVERIFY(!general->m_cbAutoRun->isChecked());
        general->m_cbAutoRun->setChecked(true);
        // Emits the dialog's apply signal directly, which applies the page without going through
        // OnOK(). The cast relies on the page being a direct child of the dialog.
        emit static_cast<CDlgSettings *>(general->parent())->aApply();
        QVERIFY(QFile::exists(autostartFile()));

        // Removes the entry behind the program's back. The next dialog must then show the box
        // unchecked, which proves that the state comes from the file and not from a remembered
        // setting; checking it again must write the file anew.
        QVERIFY(QFile::remove(autostartFile()));
        CDlgSettings *again = f.open(CDlgSettings::ModePreferences);
        QVERIFY(!f.page<CPPGeneral>(again, PAGE_GENERAL)->m_cbAutoRun->isChecked());
        f.page<CPPGeneral>(again, PAGE_GENERAL)->m_cbAutoRun->setChecked(true);
        again->OnOK();
        QFile entry(autostartFile());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The program path is expected in quotes, since a path with a blank would otherwise be
        // split into several arguments. readAll() leaves the file at its end, so the content can
        // be tested only once here.
        QVERIFY(
            entry.readAll().contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\""));
        entry.close();

        // The last round starts from an existing file: the box must come up checked, and OK with
        // the box cleared must delete the entry.
        CDlgSettings *third = f.open(CDlgSettings::ModePreferences);
        auto *box = f.page<CPPGeneral>(third, PAGE_GENERAL)->m_cbAutoRun;
        QVERIFY(box->isChecked());
        box->setChecked(false);
        third->OnOK();
        QVERIFY(!QFile::exists(autostartFile()));
    }

    void privacyChoice_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("saved");
        // The tag names the choice made, not the stored value. This row starts with 1 stored, so
        // button 1 is checked; clicking button 0 must save 0. Button ids and stored values are the
        // same numbers.
        QTest::newRow("contacts only") << 1 << 1 << 0 << 0;
        QTest::newRow("everyone") << 0 << 0 << 1 << 1;
        // Neither checked: everyone, as the filter reads any value but 0.
        QTest::newRow("unknown value, none chosen") << 7 << -1 << -1 << 1;
    }
    void privacyChoice()
    {
        QFETCH(int, stored);
        QFETCH(int, chosen);
        f.profile.options.nPrivacy = stored;
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CPPPrivacy>(dialog, PAGE_PRIVACY);
        // checkedId() is -1 when no button is checked, which is what the stored value 7 has to
        // give.
        QTEST(page->privacyGroup()->checkedId(), "shown");
        QCOMPARE(
            page->privacyGroup()->button(0)->text(), QStringLiteral("&Contact List Only May Send Messages"));
        // With -1 nothing is clicked, so OK has to turn "none checked" into 1. Writing back the -1
        // or keeping the 7 would both fail.
        if (chosen >= 0)
            page->privacyGroup()->button(chosen)->click();
        dialog->OnOK();
        QTEST(f.profile.options.nPrivacy, "saved");
    }

    // Columns: the user part with the network's icon, and the display name of
    // the saved roster's entry.
    void blockListRows()
    {
        // The roster has a capital B while the blocked address is lower case and carries "/home".
        // The name "Bobby" can only be found if both differences are ignored in the lookup.
        addContact(f.profile, QStringLiteral("Bob@example.org"), QStringLiteral("Bobby"));
        addContact(f.profile, QStringLiteral("carol@example.org"), QString());
        f.profile.blocklist
            = QStringList { QStringLiteral("bob@example.org/home"), QStringLiteral("carol@example.org"),
                  QStringLiteral("stranger@example.org"), QStringLiteral("icq.example.org") };
        auto *page = f.page<CPPPrivacy>(f.open(CDlgSettings::ModePreferences), PAGE_PRIVACY);
        // The rows keep the full blocked address, "/home" included, although the first column
        // shows just "bob". Saving depends on that.
        QCOMPARE(addresses(page->blockList()), f.profile.blocklist);
        // An address without a user part, such as "icq.example.org", gives an empty text here.
        QCOMPARE(column(page->blockList(), 0), QStringList({ "bob", "carol", "stranger", "" }));
        // Three cases of a name: "Bobby" comes from the roster, "carol" has an entry with an empty
        // name and falls back to the user part, and the last two have no entry and stay empty.
        QCOMPARE(column(page->blockList(), 1),
            QStringList({ "Bobby", "carol", "", "" })); // roster found bare, case ignored
    }

    // The picker offers the roster's users not yet in the list; the choice
    // becomes a row, Cancel adds nothing, and OK saves the rows in order.
    void addBlockedContact()
    {
        // Four entries of which two can be offered: dave is already blocked, and the gateway has
        // no user part.
        addContact(f.profile, QStringLiteral("bob@example.org"), QStringLiteral("Bob"));
        addContact(f.profile, QStringLiteral("icq.example.org"), QStringLiteral("ICQ gateway"));
        addContact(f.profile, QStringLiteral("carol@example.org"), QString());
        addContact(f.profile, QStringLiteral("dave@example.org"), QString());
        f.profile.blocklist = QStringList { QStringLiteral("dave@example.org") };
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CPPPrivacy>(dialog, PAGE_PRIVACY);

        // Filled by the handlers through their reference captures, so the comparison can be made
        // after the picker is gone.
        QStringList offered;
        ModalDriver driver;
        // The handler must be in place before the click that brings up the picker. allRan()
        // afterwards shows that the picker really appeared; without that check a button that does
        // nothing would go unnoticed until a later comparison.
        driver.when<CDlgSelectContact>([&](CDlgSelectContact *picker) {
            offered = addresses(picker->list());
            QCOMPARE(picker->windowTitle(), QStringLiteral("Select Contact"));
            // Row 1 is carol. Taking the second row, not the first, shows that the selection
            // decides what is added.
            picker->list()->topLevelItem(1)->setSelected(true);
            picker->okButton()->click();
        });
        page->addButton()->click();
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(offered, QStringList({ "bob@example.org", "carol@example.org" }));
        QCOMPARE(addresses(page->blockList()), QStringList({ "dave@example.org", "carol@example.org" }));

        // Carol has been added but not yet saved, so only bob may be offered now: the picker must
        // leave out the page's current rows, not just the profile's stored list. A row is selected
        // before Cancel to show that a selection alone adds nothing.
        driver.when<CDlgSelectContact>([&](CDlgSelectContact *picker) {
            offered = addresses(picker->list());
            picker->list()->topLevelItem(0)->setSelected(true);
            picker->cancelButton()->click();
        });
        page->addButton()->click();
        QVERIFY(driver.allRan());
        QCOMPARE(offered, QStringList({ "bob@example.org" }));
        QCOMPARE(page->blockList()->topLevelItemCount(), 2);

        // A double click takes the selected row.
        driver.when<CDlgSelectContact>([&](CDlgSelectContact *picker) {
            picker->list()->topLevelItem(0)->setSelected(true);
            // Calls the handler directly instead of sending mouse events, so this covers the
            // choice itself and not the signal connection.
            picker->OnDoubleClick(picker->list()->topLevelItem(0));
        });
        page->addButton()->click();
        QVERIFY(driver.allRan());
        QCOMPARE(addresses(page->blockList()).last(), QStringLiteral("bob@example.org"));

        // The rows are now dave, carol, bob. Removing the first leaves carol and bob, in the order
        // they were added, for OK to save.
        page->blockList()->topLevelItem(0)->setSelected(true);
        page->removeButton()->click();
        dialog->OnOK();
        QCOMPARE(f.profile.blocklist, QStringList({ "carol@example.org", "bob@example.org" }));
    }

    // Stored order on load, new names last, row order on save.
    void statusCommentOrder()
    {
        // A reference to the profile's own table, so the comparison at the end sees what OK wrote.
        NamedTextTable &comments = f.profile.options.statuscomments;
        // A new profile already has comments of its own, as statusCommentSelection() relies on.
        // The names set next are deliberately out of alphabetical order, so a sorting view or
        // table would show.
        comments.clear();
        comments.set(QStringLiteral("Zeta"), QStringLiteral("last letter"));
        comments.set(QStringLiteral("Alpha"), QStringLiteral("first letter"));
        comments.set(QStringLiteral("Mid"), QStringLiteral("in between"));
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CPPSComments>(dialog, PAGE_STATUS_COMMENTS);
        QCOMPARE(column(page->list(), 0), QStringList({ "Zeta", "Alpha", "Mid" }));

        page->nameEdit()->setText(QStringLiteral("Beta"));
        page->commentEdit()->setPlainText(QStringLiteral("two\nlines"));
        page->addButton()->click();
        // A name already in the list replaces that row's text and keeps its place: Alpha stays
        // second, with "replaced" as its comment.
        page->nameEdit()->setText(QStringLiteral("Alpha"));
        page->commentEdit()->setPlainText(QStringLiteral("replaced"));
        page->addButton()->click();
        page->nameEdit()->setText(QStringLiteral("alpha")); // another name: case counts
        page->commentEdit()->setPlainText(QStringLiteral("lower"));
        page->addButton()->click();
        page->nameEdit()->clear();
        page->addButton()->click(); // an empty name adds nothing
        QCOMPARE(column(page->list(), 0), QStringList({ "Zeta", "Alpha", "Mid", "Beta", "alpha" }));

        dialog->OnOK();
        QList<NamedTextTable::Entry> expected = {
            { "Zeta", "last letter" },
            { "Alpha", "replaced" },
            { "Mid", "in between" },
            { "Beta", "two\nlines" },
            { "alpha", "lower" },
        };
        QCOMPARE(comments.entries(), expected);
    }

    void statusCommentSelection()
    {
        auto *page = f.page<CPPSComments>(f.open(CDlgSettings::ModePreferences), PAGE_STATUS_COMMENTS);
        // Needs at least three comments in a new profile. The third is used so that a page that
        // simply shows the first one does not pass.
        const NamedTextTable::Entry third = f.profile.options.statuscomments.entries().at(2);
        page->list()->setCurrentItem(page->list()->topLevelItem(2));
        QCOMPARE(page->nameEdit()->text(), third.first);
        QCOMPARE(page->commentEdit()->toPlainText(), third.second);
    }

    // After a removal the row that takes the place is selected, or the new
    // last row; the status comments and the language filter alike.
    void selectionAfterRemoval_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("selected");
        // The expected row is the smaller of the removed index and the new last index. Removing 2
        // of three rows leaves last index 1, so row 1 is selected; removing the only row leaves
        // last index -1, which stands for no selection.
        const QStringList abc = { "a", "b", "c" };
        QTest::newRow("first") << abc << 0 << QStringList({ "b", "c" }) << 0;
        QTest::newRow("middle") << abc << 1 << QStringList({ "a", "c" }) << 1;
        QTest::newRow("last") << abc << 2 << QStringList({ "a", "b" }) << 1;
        QTest::newRow("only") << QStringList({ "a" }) << 0 << QStringList() << -1;
        // No row is made current, so both Remove buttons must do nothing. This also requires that
        // the pages open without a current row.
        QTest::newRow("none current") << abc << -1 << abc << -1;
    }
    void selectionAfterRemoval()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, removed);
        QFETCH(QStringList, left);
        QFETCH(int, selected);
        NamedTextTable &comments = f.profile.options.statuscomments;
        comments.clear();
        // The comment differs from its name, so a mix-up of the two edits would be caught.
        for (const QString &name : rows)
            comments.set(name, name.toUpper());
        // The language filter is kept outside the profile, so its rows must be on disk before the
        // dialog opens.
        QVERIFY(saveBadWords(rows));
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);

        auto *sc = f.page<CPPSComments>(dialog, PAGE_STATUS_COMMENTS);
        if (removed >= 0)
            sc->list()->setCurrentItem(sc->list()->topLevelItem(removed));
        sc->removeButton()->click();
        QCOMPARE(column(sc->list(), 0), left);
        const QList<QTreeWidgetItem *> picked = sc->list()->selectedItems();
        // An empty selection is mapped to -1 to match the data rows.
        QCOMPARE(picked.isEmpty() ? -1 : sc->list()->indexOfTopLevelItem(picked.first()), selected);
        // The new selection must also refill the edit, otherwise it would still show the name just
        // removed.
        if (selected >= 0)
            QCOMPARE(sc->nameEdit()->text(), left.at(selected));

        auto *bw = f.page<CPPBadWords>(dialog, PAGE_LANGUAGE_FILTER);
        if (removed >= 0)
            bw->m_lbWords->setCurrentRow(removed);
        bw->m_btnRemove->click();
        QCOMPARE(words(bw->m_lbWords), left);
        const QList<QListWidgetItem *> chosen = bw->m_lbWords->selectedItems();
        QCOMPARE(chosen.isEmpty() ? -1 : bw->m_lbWords->row(chosen.first()), selected);

        // One OK saves both pages: the words go to their file, the comments to the profile.
        dialog->OnOK();
        QCOMPARE(loadBadWords(), left);
        QCOMPARE(f.profile.options.statuscomments.size(), int(left.size()));
    }

    void chatDeletion_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("caption");
        // The numbers are both the stored values and the button ids, so renumbering the buttons
        // would change the meaning of saved profiles. The captions tie each number to its meaning.
        QTest::newRow("on close") << 0 << "When chat window is closed";
        QTest::newRow("an hour") << 1 << "One hour after chat window was closed";
        QTest::newRow("a day") << 2 << "One day after chat window was closed";
        QTest::newRow("never") << 3 << "Never";
    }
    void chatDeletion()
    {
        QFETCH(int, stored);
        f.profile.options.nDelChats = stored;
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CChatSetupDlg>(dialog, PAGE_CHAT);
        QCOMPARE(page->deleteGroup()->checkedId(), stored);
        QTEST(page->deleteGroup()->checkedButton()->text(), "caption");
        // Always a different id within 0 to 3: a stored 3 wraps round to 0.
        const int other = (stored + 1) % 4;
        page->deleteGroup()->button(other)->click();
        dialog->OnOK();
        QCOMPARE(f.profile.options.nDelChats, other);
    }

    void newProfileDeletesAfterADay()
    {
        auto *page = f.page<CChatSetupDlg>(f.open(CDlgSettings::ModePreferences), PAGE_CHAT);
        // Nothing is stored beforehand, so this reads the default of nDelChats, which must be the
        // value of the "a day" row above, 2.
        QCOMPARE(page->deleteGroup()->checkedButton(), page->rbOneDay);
    }

    void soundPaths_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(Sounds)); ++i)
            QTest::newRow(Sounds[i].edit) << i;
    }
    // Each row: loaded, browsed (Cancel keeps the text), played as typed,
    // and saved as typed.
    void soundPaths()
    {
        QFETCH(int, row);
        const SoundRow &s = Sounds[row];
        // The path contains the row number, so an edit connected to another event's option would
        // show the wrong text.
        f.profile.options.*s.path = QStringLiteral("/stored/%1.wav").arg(row);
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CSoundSetupDlg>(dialog, PAGE_SOUND);
        auto *edit = child<QLineEdit>(page, s.edit);
        QCOMPARE(edit->text(), f.profile.options.*s.path);

        // The answer is set before each click, because the file dialog is requested during the
        // click.
        f.desktop().answerCancel();
        child<QPushButton>(page, s.browse)->click();
        QCOMPARE(edit->text(), f.profile.options.*s.path);
        f.desktop().answerText(QStringLiteral("/chosen/ring.wav"));
        child<QPushButton>(page, s.browse)->click();
        QCOMPARE(edit->text(), QStringLiteral("/chosen/ring.wav"));
        const FakeDesktop::Call asked = f.desktop().lastCall();
        QCOMPARE(asked.kind, FakeDesktop::Kind::OpenFile);
        QCOMPARE(asked.caption, QStringLiteral("Choose a sound file"));
        QCOMPARE(asked.filter, QStringLiteral("Sound (*.wav)"));
        QCOMPARE(asked.initial, QDir::homePath());

        child<QPushButton>(page, s.play)->click();
        // The blanks at both ends must reach the player and later the profile unchanged; trimming
        // anywhere on the way fails the comparisons below.
        edit->setText(QStringLiteral(" no such file "));
        child<QPushButton>(page, s.play)->click();
        edit->clear();
        child<QPushButton>(page, s.play)->click(); // an empty path plays nothing
        // Three clicks but two sounds: the click with the empty edit leaves no entry.
        QCOMPARE(f.desktop().sounds, QStringList({ "/chosen/ring.wav", " no such file " }));

        edit->setText(QStringLiteral(" typed "));
        // A copy taken before OK. The message sound has no edit on this page, so saving has to
        // carry it over untouched.
        const Options before = f.profile.options;
        dialog->OnOK();
        QCOMPARE(f.profile.options.*s.path, QStringLiteral(" typed "));
        QCOMPARE(f.profile.options.message, before.message);
    }

    void soundEnabling()
    {
        f.profile.useSound = false;
        auto *page = f.page<CSoundSetupDlg>(f.open(CDlgSettings::ModePreferences), PAGE_SOUND);
        // The widgets that are usable only while sounds are enabled. They must follow the check
        // box at once, not just when the page loads.
        const QList<QWidget *> governed = { page->gbEvents, page->cbDoNotPlayInAway, page->cbGrupChat };
        for (QWidget *w : governed)
            QVERIFY(!w->isEnabled());
        page->show();
        // A click at the default position, the middle of the widget, could miss: a check box
        // reacts only on its indicator and text, and the layout may stretch it well beyond them.
        // Eight pixels from the left hits the indicator.
        QTest::mouseClick(
            page->cbEnableSound, Qt::LeftButton, {}, QPoint(8, page->cbEnableSound->height() / 2));
        QVERIFY(page->cbEnableSound->isChecked());
        for (QWidget *w : governed)
            QVERIFY(w->isEnabled());
        page->cbEnableSound->click();
        for (QWidget *w : governed)
            QVERIFY(!w->isEnabled());
        // An icon that could not be loaded gives an empty pixmap, so the size shows that the
        // picture was found.
        QCOMPARE(page->btnReceiveFirstChatPlay->icon().pixmap(16, 16).size(), QSize(16, 16));
    }

    // Reset writes the shipped files into the profile at once, keeps them
    // after Cancel, and shows the profile's switches again.
    void soundReset()
    {
        // A reference to the live options, so the values read after the reset and after Cancel are
        // what the profile holds.
        Options &o = f.profile.options;
        for (QString *path : { &o.message, &o.chat1, &o.chat2, &o.system, &o.online, &o.offline, &o.send })
            *path = QStringLiteral("/custom.wav");
        f.profile.useSound = true;
        o.bNoAwaySound = true;
        o.bPlaySoundInGroupChat = false;
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CSoundSetupDlg>(dialog, PAGE_SOUND);
        // Reset sits among the events, so it works while sounds are on.
        page->cbDoNotPlayInAway->setChecked(false);
        // Both boxes now show the opposite of the profile: the first is off where the profile has
        // true, the second on where it has false. Reset has to bring back true and false, which
        // shows that these edits are dropped and not saved.
        page->cbGrupChat->setChecked(true);
        page->edSendMessage->setText(QStringLiteral("/typed.wav"));

        page->btnSoundReset->click();
        const QString dir = QStringLiteral("/opt/tlm/sound/");
        // In the order message, chat1, chat2, system, online, offline, send. Three of them share
        // chat2.wav, and chat1 is the only one to get chat1.wav, so the order of this list has to
        // match the one compared with it.
        const QStringList expected = { dir + "chat2.wav", dir + "chat1.wav", dir + "chat2.wav",
            dir + "chat2.wav", dir + "online.wav", dir + "offline.wav", dir + "send.wav" };
        QCOMPARE(
            QStringList({ o.message, o.chat1, o.chat2, o.system, o.online, o.offline, o.send }), expected);
        QCOMPARE(page->edSendMessage->text(), dir + "send.wav");
        QVERIFY(page->cbEnableSound->isChecked());
        QVERIFY(page->cbDoNotPlayInAway->isChecked());
        QVERIFY(!page->cbGrupChat->isChecked());
        QVERIFY(page->gbEvents->isEnabled());

        // The pointer becomes null when the dialog is deleted. That may happen only after control
        // returns to the event loop, so the wait below keeps processing events instead of testing
        // once.
        QPointer<CDlgSettings> alive(dialog);
        dialog->cancelButton()->click();
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(o.chat1, dir + "chat1.wav");
        QCOMPARE(o.message, dir + "chat2.wav");
    }

    void wordList()
    {
        // Written before opening, as the page loads its words from disk. The new word must end up
        // behind these two.
        QVERIFY(saveBadWords({ QStringLiteral("darn"), QStringLiteral("heck") }));
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CPPBadWords>(dialog, PAGE_LANGUAGE_FILTER);
        QCOMPARE(page->objectName(), QStringLiteral("CPPBadWordsUI"));
        QCOMPARE(page->m_gbCommon->title(), QStringLiteral("Language Filter"));
        QCOMPARE(words(page->m_lbWords), QStringList({ "darn", "heck" }));
        page->m_eWord->setText(QStringLiteral("blast"));
        page->m_btnAdd->click();
        // An accepted word clears the edit, so the next click on Add already tests the empty case.
        QCOMPARE(page->m_eWord->text(), QString());
        page->m_btnAdd->click(); // empty: nothing
        dialog->OnOK();
        QCOMPARE(loadBadWords(), QStringList({ "darn", "heck", "blast" }));
    }

    void duplicateWords_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("same") << "darn"
                              << "darn" << true;
        // Case is ignored for the letters A to Z only. "Darn" and "dARN" are therefore equal,
        // while "tönt" and "TÖNT" differ in the ö; "TöNT" keeps that letter and counts as the same
        // word again. Blanks are not trimmed before comparing.
        QTest::newRow("ASCII case") << "Darn"
                                    << "dARN" << true;
        QTest::newRow("trailing blank") << "darn"
                                        << "darn " << false;
        QTest::newRow("Latin-1 letters keep their case")
            << QString::fromUtf8("tönt") << QString::fromUtf8("TÖNT") << false;
        QTest::newRow("Latin-1 with ASCII case")
            << QString::fromUtf8("tönt") << QString::fromUtf8("TöNT") << true;
        QTest::newRow("beyond Latin-1, same") << QString::fromUtf8("жук") << QString::fromUtf8("жук") << true;
        // Their Latin-1 forms would both be "???".
        QTest::newRow("beyond Latin-1, different")
            << QString::fromUtf8("жук") << QString::fromUtf8("щит") << false;
    }
    void duplicateWords()
    {
        QFETCH(QString, listed);
        QFETCH(QString, typed);
        QFETCH(bool, duplicate);
        // The word to match is second, so a search that looks at the first row alone would fail.
        // The list starts with two words: a duplicate leaves 2, an accepted word makes 3.
        QVERIFY(saveBadWords({ QStringLiteral("other"), listed }));
        auto *page = f.page<CPPBadWords>(f.open(CDlgSettings::ModePreferences), PAGE_LANGUAGE_FILTER);
        page->m_eWord->setText(typed);
        page->m_btnAdd->click();
        QCOMPARE(page->m_lbWords->count(), duplicate ? 2 : 3);
        // A refused word stays in the edit.
        QCOMPARE(page->m_eWord->text(), duplicate ? typed : QString());
    }

    // A list that cannot be written is reported, and the dialog closes as
    // after every OK; a full disk leaves the old list whole.
    void wordListNotSaved_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("a folder in the way") << false;
        QTest::newRow("a full disk") << true;
    }
    void wordListNotSaved()
    {
        QFETCH(bool, fullDisk);
        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        auto *page = f.page<CPPBadWords>(dialog, PAGE_LANGUAGE_FILTER);
        page->m_eWord->setText(QStringLiteral("heck"));
        page->m_btnAdd->click();
        // Held in an optional because the condition must begin after the old list is written and
        // end before the file is read back. Leaving the test early also ends it.
        std::optional<FullDisk> full;
        if (fullDisk) {
            // Written after the page has loaded, so the file has "old" while the page has "heck".
            // Reading "old" afterwards proves that the failed save did not touch the file.
            QVERIFY(saveBadWords({ QStringLiteral("old") }));
            full.emplace(2);
        } else {
            // A folder where the file should be cannot be replaced.
            QVERIFY(QDir().mkpath(f.dataPath(QStringLiteral("badwords.txt"))));
        }
        QPointer<CDlgSettings> alive(dialog);
        dialog->OnOK();
        // Ended right after the save, so that nothing later in the test runs with the disk full.
        full.reset();
        if (fullDisk)
            QCOMPARE(loadBadWords(), QStringList { QStringLiteral("old") });
        const FakeDesktop::Call box = f.desktop().lastCall();
        QCOMPARE(box.icon, Dialogs::Icon::Critical);
        QCOMPARE(box.caption, QStringLiteral("Error"));
        QCOMPARE(box.text, QStringLiteral("The language filter could not be saved."));
        QTRY_VERIFY(alive.isNull());
    }

    // Cancel after edits on every page leaves the profile, the word list and
    // the autostart entry as they were.
    void cancelKeepsEverything()
    {
        addContact(f.profile, QStringLiteral("bob@example.org"), QStringLiteral("Bob"));
        f.profile.blocklist = QStringList { QStringLiteral("bob@example.org") };
        // Gives the user details some content, so an edit that slipped through would change
        // something that can be compared.
        CUserInfo mine;
        mine.FirstName = QStringLiteral("Alice");
        f.profile.userDetails.set(PagesFixture::own(), mine);
        QVERIFY(saveBadWords({ QStringLiteral("darn") }));
        // Without the file the autostart box starts unchecked, and the clicks below check it. If
        // Cancel applied the page, the file would appear.
        QFile::remove(autostartFile());
        // Taken after all the seeding and before the dialog exists, so later differences can only
        // come from the dialog.
        const CProfile copy = f.profile;

        CDlgSettings *dialog = f.open(CDlgSettings::ModePreferences);
        // Visits nested entries too. Selecting an entry makes its page current, so the pages are
        // reached the way a user reaches them.
        for (QTreeWidgetItemIterator it(dialog->pageTree()); *it; ++it) {
            dialog->pageTree()->clearSelection();
            (*it)->setSelected(true);
            // Some tree entries may have no page of their own and are skipped.
            QWidget *page = dialog->currentPage();
            if (!page)
                continue;
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
                // Only check boxes and radio buttons are clicked. Ordinary buttons act on their
                // own: the sound page's Reset, for one, writes to the profile at once and would
                // break the comparison below.
                if (b->isCheckable())
                    b->click();
            }
            for (QLineEdit *e : page->findChildren<QLineEdit *>())
                e->setText(e->text() + QStringLiteral("x"));
            for (QPlainTextEdit *e : page->findChildren<QPlainTextEdit *>())
                e->setPlainText(QStringLiteral("typed"));
            for (QDateEdit *e : page->findChildren<QDateEdit *>())
                e->setDate(QDate(2001, 2, 3));
        }
        auto *privacy = qobject_cast<CPPPrivacy *>(dialog->page(PAGE_PRIVACY));
        privacy->blockList()->setCurrentItem(privacy->blockList()->topLevelItem(0));
        privacy->removeButton()->click();
        auto *comments = qobject_cast<CPPSComments *>(dialog->page(PAGE_STATUS_COMMENTS));
        // The loop left an "x" at the end of the name edit, so this adds or replaces a row and
        // does not fall under the rule that an empty name adds nothing.
        comments->addButton()->click();
        auto *filter = qobject_cast<CPPBadWords *>(dialog->page(PAGE_LANGUAGE_FILTER));
        filter->m_btnAdd->click();
        // The filter's edit holds "x" from the loop, so Add makes two words out of the one stored.
        // This confirms that the page really was changed before Cancel.
        QCOMPARE(filter->m_lbWords->count(), 2);

        QPointer<CDlgSettings> alive(dialog);
        dialog->cancelButton()->click();
        QTRY_VERIFY(alive.isNull());
        // Options are compared as a whole; what lies outside them, such as the account switches,
        // block list and sound switch, needs its own check. A new profile value outside Options
        // has to be added here by hand.
        QVERIFY(f.profile.options == copy.options);
        QCOMPARE(f.profile.account.ssl, copy.account.ssl);
        QCOMPARE(f.profile.account.plain, copy.account.plain);
        QCOMPARE(f.profile.blocklist, copy.blocklist);
        QCOMPARE(f.profile.useSound, copy.useSound);
        QVERIFY(f.profile.userDetails == copy.userDetails);
        // Not even the mark for changed details may be set, as the typed details were never
        // accepted.
        QVERIFY(!f.profile.detailsModified);
        QCOMPARE(loadBadWords(), QStringList({ "darn" }));
        QVERIFY(!QFile::exists(autostartFile()));
    }
};

// The test class is declared in this source file, so the moc output for its Q_OBJECT has to be
// included here, after the class.
QTEST_MAIN(TestPreferencePages)
#include "tst_preferencepages.moc"
