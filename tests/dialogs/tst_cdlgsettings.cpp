/*
 * Exercises the settings dialog through its three modes: the page tree it builds, the pages made
 * as tree items are chosen, and what OK, Cancel and Escape do to the stored settings. Tests open
 * dialogs through one helper that remembers them, pick pages by selecting tree items, edit fields
 * directly and press the buttons. Results are read from the shared profile, from the program-wide
 * proxy settings and from spies on the dialog's signals. Profile and proxy are reset before each
 * row, and leftover dialogs are deleted after it, so that the registry of open dialogs starts
 * empty.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/config/Endpoints.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/CPPSTransport.h"
#include "dialogs/CPPSocks.h"
#include "dialogs/CPageTreeItem.h"
#include "tests/fakes/FakeDesktop.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

// Lets an Options value travel in a QVariant, which is how QSignalSpy stores the argument of
// applyOptions and how a test takes it out again.
Q_DECLARE_METATYPE(Options)

namespace
{

// The tree as "caption(page)" lines, children indented by two blanks.
QStringList treeLines(QTreeWidget *tree)
{
    QStringList lines;
    // A std::function because the walk calls itself: a lambda held by auto cannot name itself in
    // its own body. An item's line is added before those of its children, so the list follows the
    // order on screen.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        auto *page = static_cast<CPageTreeItem *>(item);
        lines << QString(depth * 2, QLatin1Char(' ')) + item->text(0)
                + QStringLiteral("(%1)").arg(page->page());
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines;
}

// Goes through the tree depth first, nested items included, and gives nullptr for a page this mode
// does not have, which choose turns into a test failure.
QTreeWidgetItem *itemFor(QTreeWidget *tree, int page)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (static_cast<CPageTreeItem *>(*it)->page() == page)
            return *it;
    }
    return nullptr;
}

// Changes pages the way a user does, through the tree's selection. The old selection is cleared
// first so that exactly one item is selected. A failed check leaves only this helper, not the
// calling test.
void choose(CDlgSettings *dialog, int page)
{
    QTreeWidgetItem *item = itemFor(dialog->pageTree(), page);
    QVERIFY(item);
    dialog->pageTree()->clearSelection();
    item->setSelected(true);
}

} // namespace

class TestDlgSettings : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Dialogs are given a pointer to this profile, so it has to outlive them; init resets it only
    // after cleanup has deleted those of the row before.
    CProfile m_profile;
    // QPointers because many dialogs delete themselves on closing. One dialog may be listed twice,
    // as when a second request returns the open one: deleting it through the first entry empties
    // the other, and deleting null does nothing.
    QList<QPointer<CDlgSettings>> m_opened;

    // May return a dialog that is already open under the same address instead of a new one, and a
    // test relies on that.
    CDlgSettings *show(const QString &name, int mode, CProfile *profile)
    {
        CDlgSettings *dialog = CDlgSettings::ShowDialog(name, profile, 1, mode);
        m_opened << dialog;
        return dialog;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Options>();
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("example.org"));
        CAppConfig::instance().strDataDir = m_dir.path();
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
    }

    void init()
    {
        m_profile = CProfile();
        m_profile.account.username = QStringLiteral("alice");
        // The proxy settings belong to the whole program and a test's OK writes into them, so they
        // need a reset just as the profile does.
        CAppConfig::instance().defaultproxy = CProxySettings();
    }

    void cleanup()
    {
        for (const QPointer<CDlgSettings> &d : std::as_const(m_opened))
            delete d.data();
        m_opened.clear();
    }

    void proxyOnlyDialog()
    {
        CDlgSettings *dialog = show(QStringLiteral("global"), CDlgSettings::ModeProxy, nullptr);
        QVERIFY(dialog->isModal());
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->windowIcon().isNull());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Fire Wall"));
        QCOMPARE(dialog->size(), QSize(600, 400));
        QCOMPARE(treeLines(dialog->pageTree()), QStringList { "Fire Wall(4)" });
        QVERIFY(dialog->okButton()->isEnabled());

        auto *page = qobject_cast<CPPSocks *>(dialog->currentPage());
        QVERIFY(page);
        QCOMPARE(page->geometry(), QRect(170, 10, 425, 350));
        QVERIFY(page->isVisible());

        // OK saves the page into the program-wide settings, though no profile
        // runs, and closes without handing on any options.
        QSignalSpy applied(dialog, &CDlgSettings::applyOptions);
        page->addressEdit()->setText(QStringLiteral("proxy.example.org"));
        page->portEdit()->setText(QStringLiteral("3128"));
        // Deletion on close goes through the event loop. The pointer lets the test wait for it and
        // ask the registry only afterwards.
        QPointer<CDlgSettings> alive(dialog);
        dialog->okButton()->click();
        QCOMPARE(CAppConfig::instance().defaultproxy.strProxyHost, QStringLiteral("proxy.example.org"));
        QCOMPARE(CAppConfig::instance().defaultproxy.nProxyPort, 3128);
        // Options belong to a profile and there is none in this mode, so applyOptions must stay
        // silent although the proxy was saved.
        QCOMPARE(applied.count(), 0);
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(CDlgSettings::Find(QStringLiteral("global")), nullptr);
    }

    void preferencesTree()
    {
        CDlgSettings *dialog
            = show(QStringLiteral("alice@example.org"), CDlgSettings::ModePreferences, &m_profile);
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Preferences"));
        QCOMPARE(treeLines(dialog->pageTree()),
            QStringList({ "General Settings(1)", "Privacy Settings(3)", "Chat Settings(11)",
                "Other Networks(5)", "  ICQ(6)", "  MSN(7)", "  AIM(8)", "  Yahoo!(9)", "Fire Wall(4)",
                "Status Comments(10)", "Sound Settings(2)", "Language Filter(12)", "User Details(13)",
                "  Common(14)", "  Location(15)", "  Avatar(16)" }));
        QCOMPARE(dialog->pageTree()->currentItem()->text(0), QStringLiteral("General Settings"));
        // The two grouping nodes start expanded, so their child pages can be seen without a click.
        QVERIFY(itemFor(dialog->pageTree(), PAGE_NETWORKS)->isExpanded());
        QVERIFY(itemFor(dialog->pageTree(), PAGE_USER_DETAILS)->isExpanded());
        QVERIFY(dialog->okButton()->isEnabled());
    }

    void userDetailsTree()
    {
        // The profile belongs to alice and the dialog to bob, which is what makes it read-only.
        CDlgSettings *dialog
            = show(QStringLiteral("bob@example.org"), CDlgSettings::ModeUserDetails, &m_profile);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("User Details"));
        QCOMPARE(treeLines(dialog->pageTree()),
            QStringList({ "User Details(13)", "  Common(14)", "  Location(15)", "  Avatar(16)" }));
        QCOMPARE(dialog->pageTree()->currentItem()->text(0), QStringLiteral("User Details"));
        // Another user's details: OK stays disabled, Cancel still closes.
        QVERIFY(dialog->IsReadOnly());
        QVERIFY(!dialog->okButton()->isEnabled());
        QPointer<CDlgSettings> alive(dialog);
        dialog->cancelButton()->click();
        QTRY_VERIFY(alive.isNull());
    }

    // One dialog per name, found by the bare address whatever its spelling.
    void registryByBareAddress_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("same") << "alice@example.org";
        QTest::newRow("case") << "Alice@Example.ORG";
        QTest::newRow("resource") << "alice@example.org/Home";
    }
    void registryByBareAddress()
    {
        QFETCH(QString, second);
        CDlgSettings *first
            = show(QStringLiteral("alice@example.org"), CDlgSettings::ModePreferences, &m_profile);
        // Differences in case and a "/Home" suffix are ignored by the lookup, so each spelling
        // leads to the same dialog.
        QCOMPARE(CDlgSettings::Find(second), first);
        // The own details asked while the preferences are open raise them.
        QCOMPARE(show(second, CDlgSettings::ModeUserDetails, &m_profile), first);
        // The second call asked for user details but got the open preferences, whose mode must not
        // change under the user.
        QCOMPARE(first->mode(), int(CDlgSettings::ModePreferences));
        QVERIFY(CDlgSettings::Find(QStringLiteral("bob@example.org")) == nullptr);
    }

    void readOnlyComparesBareAddressIgnoringCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("own") << "alice@example.org" << 1 << false;
        QTest::newRow("own, server's spelling") << "ALICE@example.ORG/res" << 1 << false;
        QTest::newRow("contact") << "bob@example.org" << 1 << true;
        // An equal user name is not enough: on another host it is another person's address.
        QTest::newRow("same user, other host") << "alice@other.org" << 0 << true;
        QTest::newRow("proxy") << "global" << 2 << false;
    }
    void readOnlyComparesBareAddressIgnoringCase()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        // Built on the stack and never shown or closed, so delete-on-close does not come into
        // play. Mode 2 gets no profile and must still be writable, as there is no owner to compare
        // with.
        CDlgSettings dialog(name, mode == 2 ? nullptr : &m_profile, nullptr, mode);
        QTEST(dialog.IsReadOnly(), "readOnly");
        QCOMPARE(dialog.okButton()->isEnabled(), !dialog.IsReadOnly());
    }

    // Pages are made once, keep their edits while others are shown, and save
    // only at OK; pages never opened keep the stored values.
    void pagesKeepEditsUntilOk()
    {
        // The transports lie in the order of their pages: 0 for ICQ, 1 for MSN, 2 for AIM and 3
        // for Yahoo!. A slot is therefore the page number less PAGE_ICQ, MSN being 7 - 6 = 1.
        m_profile.options.transports[0].strHost = QStringLiteral("icq.stored");
        m_profile.options.transports[3].strHost = QStringLiteral("yahoo.stored");
        CDlgSettings *dialog
            = show(QStringLiteral("alice@example.org"), CDlgSettings::ModePreferences, &m_profile);
        QVERIFY(dialog->currentPage() && dialog->currentPage() == dialog->page(PAGE_GENERAL));

        choose(dialog, PAGE_MSN);
        auto *msn = qobject_cast<CPPSTransport *>(dialog->currentPage());
        QVERIFY(msn);
        QCOMPARE(msn->index(), 1);
        msn->hostEdit()->setText(QStringLiteral("msn.edited"));

        choose(dialog, PAGE_AIM);
        auto *aim = qobject_cast<CPPSTransport *>(dialog->currentPage());
        // The network pages share one class, so the pointers are compared to show that each
        // network has an object of its own.
        QVERIFY(aim && aim != msn);
        QVERIFY(!msn->isVisible());
        aim->portEdit()->setText(QStringLiteral("5191"));

        // The grouping node shows nothing.
        choose(dialog, PAGE_NETWORKS);
        QCOMPARE(dialog->currentPage(), nullptr);
        QVERIFY(!aim->isVisible());

        choose(dialog, PAGE_MSN);
        // The same object as before, which is why the edit survives: a page built anew would have
        // been filled from the profile and lost it.
        QCOMPARE(dialog->currentPage(), msn);
        QCOMPARE(msn->hostEdit()->text(), QStringLiteral("msn.edited"));
        // The profile still has the value a fresh CProfile starts with, so switching pages saved
        // nothing.
        QCOMPARE(m_profile.options.transports[1].strHost, QStringLiteral("messenger.hotmail.com"));

        QSignalSpy applied(dialog, &CDlgSettings::applyOptions);
        // Marks the details as changed. OK is expected to pass that on as detailsModified in the
        // profile, which stays false after a cancel.
        dialog->SetModified();
        dialog->okButton()->click();
        QCOMPARE(applied.count(), 1);
        const Options sent = applied.first().first().value<Options>();
        QCOMPARE(sent.transports[1].strHost, QStringLiteral("msn.edited"));
        QCOMPARE(sent.transports[2].nPort, 5191);
        QCOMPARE(m_profile.options.transports[1].strHost, QStringLiteral("msn.edited"));
        // The ICQ and Yahoo! pages were never opened. Saving must leave their slots alone and not
        // blank them for want of a page.
        QCOMPARE(m_profile.options.transports[0].strHost, QStringLiteral("icq.stored"));
        QCOMPARE(m_profile.options.transports[3].strHost, QStringLiteral("yahoo.stored"));
        QVERIFY(m_profile.detailsModified);
    }

    // OK first lets the pages check their ports: a refused one is told, its
    // page shown, and nothing of any page saved; the dialog stays open.
    void okRefusesABadPort_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("type"); // the proxy type; -1 on a network page
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("stored");
        // Leading digits count and trailing letters are dropped, so "99999x" is read as 99999 and
        // refused as above 65535, while "1080x" further down is accepted as 1080.
        QTest::newRow("socks5, trailing letters over the range")
            << int(PAGE_FIREWALL) << 2 << "99999x" << true << 0;
        QTest::newRow("socks4, zero") << int(PAGE_FIREWALL) << 1 << "0" << true << 0;
        QTest::newRow("socks4, no number") << int(PAGE_FIREWALL) << 1 << "abc" << true << 0;
        // 4295032831 is 2^32 + 65535. Cut to 32 bits it would become 65535 and pass as a valid
        // port, so the range has to be checked on the full number.
        QTest::newRow("socks5, would wrap to 65535") << int(PAGE_FIREWALL) << 2 << "4295032831" << true << 0;
        QTest::newRow("socks5, negative") << int(PAGE_FIREWALL) << 2 << "-1080" << true << 0;
        QTest::newRow("socks5, highest") << int(PAGE_FIREWALL) << 2 << "65535" << false << 65535;
        QTest::newRow("socks4, trailing letters") << int(PAGE_FIREWALL) << 1 << "1080x" << false << 1080;
        // A direct connection uses no proxy port, so the number is stored unchecked, even above
        // the range.
        QTest::newRow("direct, any number") << int(PAGE_FIREWALL) << 0 << "99999x" << false << 99999;
        QTest::newRow("icq, over the range") << int(PAGE_ICQ) << -1 << "65536" << true << 0;
        // 4294967297 is 2^32 + 1 and would pass as port 1 if it wrapped.
        QTest::newRow("yahoo, would wrap") << int(PAGE_YAHOO) << -1 << "4294967297" << true << 0;
        QTest::newRow("msn, highest") << int(PAGE_MSN) << -1 << "65535" << false << 65535;
        // A network page takes text without a number as port 0 and lets it through, unlike a SOCKS
        // proxy, where the same "abc" is refused.
        QTest::newRow("aim, no number") << int(PAGE_AIM) << -1 << "abc" << false << 0;
    }
    void okRefusesABadPort()
    {
        QFETCH(int, page);
        QFETCH(int, type);
        QFETCH(QString, port);
        QFETCH(bool, refused);
        QFETCH(int, stored);
        CProxySettings &proxy = CAppConfig::instance().defaultproxy;
        // No row expects 1 to be stored, so finding it afterwards proves that the refused OK did
        // not touch the proxy.
        proxy.nProxyPort = 1;
        CDlgSettings *dialog
            = show(QStringLiteral("alice@example.org"), CDlgSettings::ModePreferences, &m_profile);
        // Another page edited too: it must not be saved when OK is refused.
        const int otherPage = page == PAGE_MSN ? PAGE_ICQ : PAGE_MSN;
        choose(dialog, otherPage);
        auto *other = qobject_cast<CPPSTransport *>(dialog->currentPage());
        QVERIFY(other);
        other->hostEdit()->setText(QStringLiteral("edited.host"));
        // Taken before OK is pressed, so the refused case can show that this other network's host
        // was not saved either.
        const QString otherBefore = m_profile.options.transports[std::size_t(other->index())].strHost;

        choose(dialog, page);
        QWidget *checked = dialog->currentPage();
        // The firewall page needs its proxy type set as well, since the type decides whether the
        // port is checked at all. Network pages have no such choice, hence the -1 in their rows.
        if (auto *socks = qobject_cast<CPPSocks *>(checked)) {
            socks->typeGroup()->button(type)->setChecked(true);
            socks->portEdit()->setText(port);
        } else {
            qobject_cast<CPPSTransport *>(checked)->portEdit()->setText(port);
        }
        // The user looks at the other page before pressing OK.
        choose(dialog, otherPage);

        // Set up only now, after the edits, so that whatever is recorded comes from pressing OK.
        QSignalSpy applied(dialog, &CDlgSettings::applyOptions);
        QPointer<CDlgSettings> alive(dialog);
        FakeDesktop desktop;
        dialog->okButton()->click();
        if (!refused) {
            QVERIFY(desktop.calls.isEmpty());
            QCOMPARE(applied.count(), 1);
            // The proxy port is saved program-wide and a network's port in the profile, in the
            // slot found by subtracting PAGE_ICQ: Yahoo! is 9 - 6 = 3.
            if (page == PAGE_FIREWALL)
                QCOMPARE(proxy.nProxyPort, stored);
            else
                QCOMPARE(m_profile.options.transports[std::size_t(page - PAGE_ICQ)].nPort, stored);
            QTRY_VERIFY(alive.isNull());
            // An accepted OK has deleted the dialog by here, so the checks below, which use it,
            // are for a refusal only.
            return;
        }
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Warning);
        // Two comparisons on purpose: the caption names the selected tree item, and that item
        // belongs to the page with the bad port. Together they show that the selection moved back
        // from the other page.
        QCOMPARE(desktop.lastCall().caption, dialog->pageTree()->currentItem()->text(0));
        QCOMPARE(desktop.lastCall().caption, itemFor(dialog->pageTree(), page)->text(0));
        QCOMPARE(desktop.lastCall().text, QStringLiteral("The port must be a number from 1 to 65535."));
        // The very page object that was edited, so the wrong number is still in its field for the
        // user to correct.
        QCOMPARE(dialog->currentPage(), checked);
        QVERIFY(checked->isVisible());
        QVERIFY(dialog->isVisible());
        QCOMPARE(applied.count(), 0);
        QCOMPARE(proxy.nProxyPort, 1);
        QCOMPARE(m_profile.options.transports[std::size_t(other->index())].strHost, otherBefore);
        QVERIFY(alive);
    }

    void cancelLeavesProfile()
    {
        CDlgSettings *dialog
            = show(QStringLiteral("alice@example.org"), CDlgSettings::ModePreferences, &m_profile);
        choose(dialog, PAGE_ICQ);
        qobject_cast<CPPSTransport *>(dialog->currentPage())->loginEdit()->setText(QStringLiteral("123"));
        choose(dialog, PAGE_FIREWALL);
        qobject_cast<CPPSocks *>(dialog->currentPage())->addressEdit()->setText(QStringLiteral("px"));
        QSignalSpy applied(dialog, &CDlgSettings::applyOptions);
        QSignalSpy apply(dialog, &CDlgSettings::aApply);
        QPointer<CDlgSettings> alive(dialog);
        dialog->cancelButton()->click();
        QTRY_VERIFY(alive.isNull());
        // Counts cannot be negative, so a sum of 0 means that neither signal was sent.
        QCOMPARE(applied.count() + apply.count(), 0);
        // One edit was made for the profile and one for the program-wide proxy, so both places are
        // checked for being untouched.
        QCOMPARE(m_profile.options.transports[0].strLogin, QString());
        QCOMPARE(CAppConfig::instance().defaultproxy.strProxyHost, QString());
        QVERIFY(!m_profile.detailsModified);
        // A closed dialog is gone from the registry; the next request makes a new one.
        QCOMPARE(CDlgSettings::Find(QStringLiteral("alice@example.org")), nullptr);
        CDlgSettings *again
            = show(QStringLiteral("alice@example.org"), CDlgSettings::ModePreferences, &m_profile);
        QVERIFY(again);
        // The new dialog must also have entered the registry, or a later request for this address
        // would open a second one beside it.
        QCOMPARE(CDlgSettings::Find(QStringLiteral("alice@example.org")), again);
    }

    // Escape closes like Cancel: the dialog goes and nothing is applied.
    void escapeCloses()
    {
        CDlgSettings *dialog = show(QStringLiteral("global"), CDlgSettings::ModeProxy, nullptr);
        QSignalSpy apply(dialog, &CDlgSettings::aApply);
        QPointer<CDlgSettings> alive(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Waiting for the deletion shows that Escape does more than hide the window; a hidden
        // dialog would stay registered and be found by the next request.
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(apply.count(), 0);
        QCOMPARE(CDlgSettings::Find(QStringLiteral("global")), nullptr);
    }

    void detailsRefresh()
    {
        CDlgSettings *dialog
            = show(QStringLiteral("bob@example.org"), CDlgSettings::ModeUserDetails, &m_profile);
        QSignalSpy asked(dialog, &CDlgSettings::aUserUpdate);
        QSignalSpy finished(dialog, &CDlgSettings::aUserUpdateFinished);
        // Asks for fresh details of the dialog's address and locks the tree, so no other page can
        // be chosen until UserUpdateFinished unlocks it.
        dialog->OnUserUpdate();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().first().toString(), QStringLiteral("bob@example.org"));
        QVERIFY(!dialog->pageTree()->isEnabled());
        // The controller finds the dialog by the address the details came from.
        CDlgSettings::Find(QStringLiteral("Bob@example.org"))->UserUpdateFinished();
        // The lookup above used "Bob" with a capital, so the signal on this spy also proves that
        // the spelling led back to the same dialog.
        QCOMPARE(finished.count(), 1);
        QVERIFY(dialog->pageTree()->isEnabled());
    }
};

QTEST_MAIN(TestDlgSettings)
#include "tst_cdlgsettings.moc"
