/*
 * Drives the add-contact dialog through its widgets and slots and checks what it emits, while a
 * fake desktop records message boxes, file choosers and opened links instead of showing them. Each
 * test builds its own Fixture, whose signal spies collect added contacts and cancelled requests
 * and whose lambda plays the client that hands out gateway request IDs. Gateway answers are then
 * fed back by calling the response slots, and imports read files written to a temporary folder. A
 * reply for the file chooser has to be set on the fake desktop before the import starts.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "dialogs/AddUserDlg.h"
#include "dialogs/ContactListImport.h"
#include "jabber/types/CJabRoster.h"
#include "tests/fakes/FakeDesktop.h"

#include <QPointer>
#include <QTemporaryDir>

#include <memory>

namespace
{

// There is no Yahoo gateway here, which the failed translation test relies on. Both an msnx and an
// msn entry are present, and the MSN row is expected to ask msn.gw.example, not the similar name
// listed before it.
const QStringList Agents { QStringLiteral("icq.gw.example"), QStringLiteral("aim.gw.example"),
    QStringLiteral("msnx.gw.example"), QStringLiteral("msn.gw.example") };

CJabRosterEntry ownEntry(MSTATUS status)
{
    CJabRosterEntry own;
    // Offline is expressed by an entry with no resources at all, not by a resource whose status is
    // Offline.
    if (status != MSTATUS::Offline) {
        auto resource = std::make_unique<CJabResource>();
        resource->status = status;
        own.resources.append(std::move(resource));
    }
    return own;
}

// The dialog and what it asked for.
struct Fixture {
    // Members are built in this order: the fake desktop exists before the dialog can use it, and
    // the spies need the finished dialog. Moving a spy above the dialog would hand it an unset
    // pointer.
    FakeDesktop desktop;
    // The dialog deletes itself some time after closing, so a guarded pointer is kept. It turns
    // null at that moment, which is what the tests wait for with QTRY_VERIFY.
    QPointer<AddUserDlg> dialog = new AddUserDlg(
        Agents, QStringList(), { QStringLiteral("Work"), QStringLiteral("Family") }, MSTATUS::Online);
    // The spies keep their records after the dialog is gone, so tests may still read them once the
    // pointer is null.
    QSignalSpy added { dialog.data(), &AddUserDlg::add };
    QSignalSpy cancelled { dialog.data(), &AddUserDlg::signalCancelTransaction };
    QStringList gatewayAsks; // gateway and legacy ID of each request
    int nextId = 1;

    Fixture()
    {
        // The ID goes back through the pointer while the signal is still being emitted, so this
        // must stay a direct connection. Using the dialog as context ends the connection when the
        // dialog dies.
        QObject::connect(dialog.data(), &AddUserDlg::signalSetGateway, dialog.data(),
            [this](const QString &gateway, const QString &legacyId, QString *id) {
                // IDs count up from gw1 in each fixture, so tests can name the first request's ID
                // literally.
                gatewayAsks << gateway + QLatin1Char(' ') + legacyId;
                *id = QStringLiteral("gw%1").arg(nextId++);
            });
        dialog->show();
    }
    // Deletes a dialog that a test left open or abandoned on a failed check. If it already deleted
    // itself the pointer is null and this does nothing.
    ~Fixture() { delete dialog.data(); }

    // The index must be below added.size(), so tests compare the count first where a missing
    // signal is a likely failure.
    CAddUserInfo addedAt(int i) const { return added.at(i).at(0).value<CAddUserInfo>(); }
};

// The bytes as a file of that name in the folder; empty when it cannot be
// written.
QString writeList(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    // A short write counts as a failure too. The file is closed and flushed when the local object
    // goes out of scope, before the caller hands the path to the dialog.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

} // namespace

class TestAddUserDlg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<CAddUserInfo>();
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.example"));
    }

    void form()
    {
        Fixture f;
        QCOMPARE(AddUserDlg::instance, f.dialog.data());
        QCOMPARE(f.dialog->objectName(), QStringLiteral("AddUserUI"));
        QCOMPARE(f.dialog->windowTitle(), QStringLiteral("TL: Add User"));
        QVERIFY(!f.dialog->isModal());
        QCOMPARE(f.dialog->size(), QSize(272, 226));
        // Row order matters to the other tests, which select by index: 0 home, 1 AIM, 2 ICQ, 3
        // MSN, 4 Yahoo.
        QCOMPARE(f.dialog->cb_service->count(), 5);
        QCOMPARE(f.dialog->cb_service->itemText(3), QStringLiteral("Microsoft (MSN)"));
        QCOMPARE(f.dialog->cb_group->itemText(0), QStringLiteral("<None>"));
        // The two groups given by the fixture plus the leading <None>.
        QCOMPARE(f.dialog->cb_group->count(), 3);
        QVERIFY(f.dialog->pb_add->isDefault());
        // The ID field follows into the nickname as it is typed.
        QTest::keyClicks(f.dialog->le_transPrompt, QStringLiteral("bob"));
        QCOMPARE(f.dialog->le_nick->text(), QStringLiteral("bob"));

        // The page lives in the program folder's help folder.
        const QString help = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
        QFile page(help + QStringLiteral("/Help33.html"));
        // A help page that already exists is left alone. Only one created here is removed again,
        // and that happens before the comparisons, since a failed check leaves the function at
        // once.
        const bool made = !page.exists();
        if (made) {
            QVERIFY(QDir().mkpath(help));
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.close();
        }
        f.dialog->pb_help->click();
        if (made)
            page.remove();
        QCOMPARE(f.desktop.openedUrls.size(), 1);
        QVERIFY(f.desktop.openedUrls.first().toString().endsWith(QStringLiteral("/help/Help33.html")));

        f.dialog->pb_close->click();
        QTRY_VERIFY(f.dialog.isNull());
        // The static instance must be cleared along with the dialog, or it would point at freed
        // memory.
        QCOMPARE(AddUserDlg::instance, nullptr);
        QCOMPARE(f.added.size(), 0);
    }

    void okBuildsTheAddress_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("sentGroup");
        QTest::newRow("home") << 0 << "ann"
                              << "Ann"
                              << "<None>"
                              << "ann@home.example"
                              << "";
        QTest::newRow("aim") << 1 << "bob"
                             << ""
                             << "Work"
                             << "bob@aol"
                             << "Work";
        QTest::newRow("icq") << 2 << "12345"
                             << "Cy"
                             << "Family"
                             << "12345@icq"
                             << "Family";
        QTest::newRow("msn with at sign") << 3 << "dee@hotmail.com"
                                          << "Dee"
                                          << "New group"
                                          << "dee%hotmail.com@msn"
                                          << "New group";
        QTest::newRow("yahoo") << 4 << "eve"
                               << "Eve"
                               << "<None>"
                               << "eve@yahoo"
                               << "";
    }
    void okBuildsTheAddress()
    {
        QFETCH(int, row);
        QFETCH(QString, id);
        QFETCH(QString, nick);
        QFETCH(QString, group);
        QFETCH(QString, jid);
        QFETCH(QString, sentGroup);
        Fixture f;
        f.dialog->cb_service->setCurrentIndex(row);
        f.dialog->le_transPrompt->setText(id);
        QCOMPARE(f.dialog->le_nick->text(), id);
        // Set after the ID, because changing the ID copies it into the nickname. The AIM row
        // clears the nickname here and expects it to be sent empty, with no fallback to the ID.
        f.dialog->le_nick->setText(nick);
        f.dialog->cb_group->setEditText(group);
        // Return in a text field triggers the default button, so this covers the keyboard route to
        // adding.
        QTest::keyClick(f.dialog->le_nick, Qt::Key_Return);
        QCOMPARE(f.added.size(), 1);
        QCOMPARE(f.addedAt(0).jid, jid);
        QCOMPARE(f.addedAt(0).nick, nick);
        QCOMPARE(f.addedAt(0).group, sentGroup);
        QTRY_VERIFY(f.dialog.isNull());
        QVERIFY(f.desktop.calls.isEmpty());
    }

    void okWithoutAnIdAsksForOne()
    {
        Fixture f;
        f.dialog->pb_add->click();
        QCOMPARE(f.added.size(), 0);
        QCOMPARE(f.desktop.calls.size(), 1);
        QCOMPARE(f.desktop.lastCall().caption, QStringLiteral("Add User: Error"));
        QCOMPARE(f.desktop.lastCall().text, QStringLiteral("Please fill in the User ID"));
        // The error leaves the dialog open so that the user can fill in the ID.
        QVERIFY(f.dialog && f.dialog->isVisible());
    }

    // The translated address is what gets added; the answers of other or
    // stale requests change nothing.
    void gatewayTranslation()
    {
        Fixture f;
        f.dialog->cb_service->setCurrentIndex(3);
        f.dialog->le_transPrompt->setText(QStringLiteral("dee@hotmail.com"));
        f.dialog->getTransID();
        // The gateway gets the ID as typed, with its at sign. The percent form is only used when
        // the dialog builds the address itself.
        QCOMPARE(f.gatewayAsks, QStringList { QStringLiteral("msn.gw.example dee@hotmail.com") });
        QVERIFY(f.dialog->isPending());
        QCOMPARE(f.dialog->pendingId(), QStringLiteral("gw1"));
        // The inputs are locked while a request is out, so the answer still belongs to the service
        // and ID on screen.
        QVERIFY(!f.dialog->cb_service->isEnabled() && !f.dialog->le_transPrompt->isEnabled()
            && !f.dialog->pb_transGet->isEnabled());
        f.dialog->getTransID(); // a second ask while one is out
        QCOMPARE(f.gatewayAsks.size(), 1);

        // Only gw1 is pending, so an answer for gw9 must neither end the wait nor fill in an
        // address.
        f.dialog->slotSetGatewayResponse(QStringLiteral("gw9"), true, QStringLiteral("wrong@msn.gw.example"));
        QVERIFY(f.dialog->isPending());
        QVERIFY(f.dialog->le_jid->text().isEmpty());
        f.dialog->slotSetGatewayResponse(
            QStringLiteral("gw1"), true, QStringLiteral("dee%hotmail.com@msn.gw.example"));
        QVERIFY(!f.dialog->isPending());
        QVERIFY(f.dialog->le_transPrompt->isEnabled() && f.dialog->cb_service->isEnabled());
        QCOMPARE(f.dialog->le_jid->text(), QStringLiteral("dee%hotmail.com@msn.gw.example"));
        // The ID field is emptied after a translation, yet the nickname keeps what was typed,
        // although edits of that field normally carry over into it.
        QCOMPARE(f.dialog->le_nick->text(), QStringLiteral("dee@hotmail.com"));
        QVERIFY(f.dialog->le_transPrompt->text().isEmpty());
        // A late duplicate of the answer is ignored.
        f.dialog->slotSetGatewayResponse(QStringLiteral("gw1"), false, QString());
        // A failed answer to a pending request would show an error box, so an empty call list
        // proves the duplicate was dropped.
        QVERIFY(f.desktop.calls.isEmpty());

        f.dialog->le_nick->setText(QStringLiteral("Dee"));
        f.dialog->ok();
        QCOMPARE(f.added.size(), 1);
        // The gateway's address is used unchanged, in place of the dee%hotmail.com@msn that the
        // dialog would build.
        QCOMPARE(f.addedAt(0).jid, QStringLiteral("dee%hotmail.com@msn.gw.example"));
        QCOMPARE(f.addedAt(0).nick, QStringLiteral("Dee"));
        // The request was already answered, so there is nothing left to cancel.
        QCOMPARE(f.cancelled.size(), 0);
    }

    void typingAnIdDropsTheTranslation()
    {
        Fixture f;
        f.dialog->cb_service->setCurrentIndex(2);
        f.dialog->le_transPrompt->setText(QStringLiteral("12345"));
        f.dialog->getTransID();
        f.dialog->slotSetGatewayResponse(QStringLiteral("gw1"), true, QStringLiteral("12345@icq.gw.example"));
        // The translation emptied the ID field, so the typed text is 777 and not 12345777. The old
        // translated address must go, or the contact for 12345 would be added instead.
        QTest::keyClicks(f.dialog->le_transPrompt, QStringLiteral("777"));
        QVERIFY(f.dialog->le_jid->text().isEmpty());
        f.dialog->ok();
        QCOMPARE(f.addedAt(0).jid, QStringLiteral("777@icq"));
    }

    // An empty list of asks means that no request goes out and the box appears at once: the home
    // row needs no gateway, and no Yahoo gateway is among the agents.
    void failedOrImpossibleTranslationShowsTheBox_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("asks");
        QTest::newRow("gateway refuses") << 1 << QStringList { QStringLiteral("aim.gw.example bob") };
        QTest::newRow("home row") << 0 << QStringList();
        QTest::newRow("no yahoo gateway") << 4 << QStringList();
    }
    void failedOrImpossibleTranslationShowsTheBox()
    {
        QFETCH(int, row);
        QFETCH(QStringList, asks);
        Fixture f;
        f.dialog->cb_service->setCurrentIndex(row);
        f.dialog->le_transPrompt->setText(QStringLiteral("bob"));
        f.dialog->pb_transGet->click();
        QCOMPARE(f.gatewayAsks, asks);
        // Only a request that was sent can be refused; in the other rows the click alone has to
        // bring up the box.
        if (!asks.isEmpty())
            f.dialog->slotSetGatewayResponse(QStringLiteral("gw1"), false, QString());
        QCOMPARE(f.desktop.calls.size(), 1);
        const FakeDesktop::Call box = f.desktop.lastCall();
        QCOMPARE(box.caption, QStringLiteral("TL: Error"));
        QVERIFY(box.text.startsWith(QStringLiteral(
            "<qt>\nThere was an error getting the Service ID translation information. The \"%1\" service")
                                        .arg(f.dialog->cb_service->itemText(row))));
        QVERIFY(box.text.contains(QStringLiteral("enter the Jabber ID manually")));
        QCOMPARE(box.text.count(QStringLiteral("&nbsp;&nbsp;")), 4);
        QVERIFY(!f.dialog->isPending());
        QVERIFY(f.dialog->le_transPrompt->isEnabled());
        QVERIFY(f.dialog->isVisible());
    }

    void gatewayPrompt()
    {
        Fixture f;
        f.dialog->cb_service->setCurrentIndex(2);
        f.dialog->getTransID();
        f.dialog->slotGetGatewayResponse(QStringLiteral("gw1"), true, QStringLiteral("Enter <b>UIN</b>"));
        QVERIFY(!f.dialog->isPending());
        // The prompt comes from a remote gateway, so its markup must be escaped and shown as plain
        // characters in the label.
        QVERIFY(f.dialog->lb_transDesc->text().contains(QStringLiteral("&lt;b&gt;UIN")));
    }

    void offlineClosesAndCancelsThePendingRequest()
    {
        Fixture f;
        // Being away still counts as connected, so this update must leave the dialog open.
        f.dialog->localUpdate(ownEntry(MSTATUS::Away));
        QVERIFY(f.dialog->isVisible());
        f.dialog->cb_service->setCurrentIndex(1);
        f.dialog->getTransID();
        f.dialog->localUpdate(ownEntry(MSTATUS::Offline));
        QTRY_VERIFY(f.dialog.isNull());
        QCOMPARE(f.cancelled.size(), 1);
        // The cancel signal carries the ID of the open request, so that the receiver can drop the
        // right one.
        QCOMPARE(f.cancelled.at(0).at(0).toString(), QStringLiteral("gw1"));
        QCOMPARE(AddUserDlg::instance, nullptr);
    }

    void importAddsEveryContactAndCloses()
    {
        QTemporaryDir dir;
        // Three lines give two contacts: the middle one has two fields instead of four and adds
        // nothing. It is not reported as left out either, since no box follows the chooser.
        const QString path = writeList(
            dir, QStringLiteral("contacts.clb"), "Friends;12345;Ann;x\n12345;Ann\nWork;678;Bo;y\n");
        QVERIFY(!path.isEmpty());
        Fixture f;
        f.desktop.answerText(path);
        f.dialog->btnImport->click();
        const FakeDesktop::Call chooser = f.desktop.calls.first();
        QCOMPARE(chooser.kind, FakeDesktop::Kind::OpenFile);
        QVERIFY(
            chooser.filter.startsWith(QStringLiteral("Mirabilis ICQ Files (*.clb);;AIM Files (*.blt);;")));
        QVERIFY(chooser.filter.contains(QStringLiteral("(*.ctt)")));
        QCOMPARE(f.added.size(), 2);
        QCOMPARE(f.addedAt(0).jid, QStringLiteral("12345@icq"));
        QCOMPARE(f.addedAt(0).nick, QStringLiteral("Ann"));
        QCOMPARE(f.addedAt(1).jid, QStringLiteral("678@icq"));
        // The group named in the file, here Work, is not carried over to the contact.
        QVERIFY(f.addedAt(1).group.isEmpty());
        QCOMPARE(f.desktop.calls.size(), 1);
        QTRY_VERIFY(f.dialog.isNull());
    }

    void importWithoutAFileKeepsTheDialog()
    {
        Fixture f;
        f.desktop.answerCancel();
        f.dialog->slotImport();
        // Cancelling the chooser keeps the dialog open, unlike an import that read a file and
        // found nothing.
        QVERIFY(f.dialog && f.dialog->isVisible());
        QCOMPARE(f.desktop.calls.size(), 1);
    }

    // Files that yield nothing end with one box naming the file, and the
    // dialog closes; what the rules still read out of a broken file is added.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("jids");
        QTest::newRow("empty") << "empty.clb" << QByteArray() << QStringList();
        // The length is given explicitly because the data starts with a zero byte, which would
        // otherwise end the string at once.
        QTest::newRow("binary with zero bytes")
            << "binary.clb" << QByteArray("\0;\x01;\xff;\0\n\0\0;;;\n\x7f\x80", 16) << QStringList();
        QTest::newRow("100,000-byte line")
            << "long.clb" << ("g;" + QByteArray(100000, 'x') + ";Ann;x\n") << QStringList();
        // The contact ann comes before the fault and is kept, even though no brace is ever closed.
        QTest::newRow("unbalanced braces") << "open.blt" << QByteArray("list {\n g {\n  ann\n  {\n")
                                           << QStringList { QStringLiteral("ann@aol") };
        // The name bob lies 10,001 levels down and must not be taken for a contact.
        QTest::newRow("10,000-deep braces")
            << "deep.blt" << ("list {\n" + QByteArray("{\n").repeated(10000) + "bob\n") << QStringList();
        QTest::newRow("unterminated quote")
            << "quote.blt" << QByteArray("list {\n\"ann\n g {\n") << QStringList();
        // Closing braces before any opening one must not upset the depth count, so ann is still
        // found in group g.
        QTest::newRow("brace before list") << "brace.blt" << QByteArray("}\n}\nlist {\n g {\n  ann\n }\n}\n")
                                           << QStringList { QStringLiteral("ann@aol") };
        // The text a@b is readable, but its contact element never ends, so it is not added.
        QTest::newRow("truncated xml")
            << "cut.ctt" << QByteArray("<?xml version=\"1.0\"?><messenger><service><contactlist><contact>a@b")
            << QStringList();
        QTest::newRow("doctype with entities")
            << "dtd.ctt"
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"x@y\"><!ENTITY b \"&a;&a;&a;\">]>"
                          "<m><service><contactlist><contact>&b;</contact></contactlist></service></m>")
            << QStringList();
        // One line is 8 bytes, so this many copies exceed the cap by 1 to 8 bytes. The lines
        // themselves are valid, which leaves the size as the only reason to refuse the file.
        QTest::newRow("over the size cap")
            << "huge.clb" << QByteArray("g;1;A;x\n").repeated(ContactListImport::MaxFileSize / 8 + 1)
            << QStringList();
        // The content would be valid in a .clb file, so the extension alone decides. The angle
        // brackets in the name check that it is escaped in the message.
        QTest::newRow("other extension") << "list<b>.txt" << QByteArray("g;1;A;x\n") << QStringList();
    }
    void hostileFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, jids);
        QTemporaryDir dir;
        const QString path = writeList(dir, name, bytes);
        QVERIFY(!path.isEmpty());

        Fixture f;
        f.desktop.answerText(path);
        f.dialog->slotImport();
        QStringList added;
        for (int i = 0; i < f.added.size(); ++i)
            added << f.addedAt(i).jid;
        QCOMPARE(added, jids);
        const QList<FakeDesktop::Call> calls = f.desktop.takeCalls();
        // The chooser is always the first call; the second is the box that appears when nothing
        // was added.
        QCOMPARE(calls.size(), jids.isEmpty() ? 2 : 1);
        if (jids.isEmpty()) {
            QCOMPARE(calls.last().kind, FakeDesktop::Kind::Message);
            QCOMPARE(calls.last().icon, Dialogs::Icon::Information);
            QCOMPARE(calls.last().text,
                QStringLiteral("<qt>No contacts could be imported from %1.</qt>")
                    .arg(QString(name)
                             .replace(QStringLiteral("<"), QStringLiteral("&lt;"))
                             .replace(QStringLiteral(">"), QStringLiteral("&gt;"))));
        }
        QTRY_VERIFY(f.dialog.isNull());
    }

    // An import that left entries out says how many, beside what it added.
    void importSaysWhatItLeftOut()
    {
        // One entry with markup plus MaxContacts + 1 good ones makes 2002 entries. With 2000
        // added, two are left out: one for its markup and one over the limit. The expected text
        // spells out 2000, so it has to change together with MaxContacts.
        QByteArray bytes = "g;<b>x</b>;A;x\n";
        for (int i = 0; i < ContactListImport::MaxContacts + 1; ++i)
            bytes += "g;" + QByteArray::number(i) + ";n;x\n";
        QTemporaryDir dir;
        const QString path = writeList(dir, QStringLiteral("big.clb"), bytes);
        QVERIFY(!path.isEmpty());
        Fixture f;
        f.desktop.answerText(path);
        f.dialog->slotImport();
        QCOMPARE(f.added.size(), ContactListImport::MaxContacts);
        QCOMPARE(f.desktop.lastCall().kind, FakeDesktop::Kind::Message);
        QCOMPARE(f.desktop.lastCall().text,
            QStringLiteral(
                "<qt>2000 contacts were imported from big.clb.<br>\n2 entries were left out: IDs with "
                "markup or control characters, or more than 2000 contacts.</qt>"));
        QTRY_VERIFY(f.dialog.isNull());
    }

    void unreadableFileShowsTheBox()
    {
        QTemporaryDir dir;
        // A folder with the right extension passes the name check but cannot be read as a file,
        // and it must end in the same message as an empty list.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.clb")));
        Fixture f;
        f.desktop.answerText(dir.filePath(QStringLiteral("folder.clb")));
        f.dialog->slotImport();
        QCOMPARE(f.added.size(), 0);
        QCOMPARE(f.desktop.lastCall().text,
            QStringLiteral("<qt>No contacts could be imported from folder.clb.</qt>"));
        QTRY_VERIFY(f.dialog.isNull());
    }
};

// Creates the application object that widgets need and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestAddUserDlg)
#include "tst_adduserdlg.moc"
