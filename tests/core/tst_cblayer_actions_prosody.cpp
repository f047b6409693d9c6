// The controller's contact actions against the run's real Prosody, with a
// second account as a plain protocol peer: subscriptions, renames and
// groups on the server roster, conference rooms, the user directory and a
// file offer downloaded with a real HTTP GET.

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/TextUtils.h"
#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "chat/CDlgFileTransfer.h"
#include "chat/CDlgNewChat.h"
#include "chat/CDlgRecFileTransfer.h"
#include "chat/ChatDlg.h"
#include "core/FileServer.h"
#include "dialogs/CDlgUsersSearch.h"
#include "dialogs/CSearchResultItem.h"
#include "jabber/tasks/CJTaskSendFile.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactViewItem.h"
#include "shell/PreStartCheck.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/jabber/ProtocolRecorder.h"
#include "tests/skin/DefaultSkin.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// In milliseconds. The waits return as soon as their condition holds, so a large value costs time
// only when something fails.
constexpr int ServerTimeout = 15000;

// The order of the fields matters: the password's initializer reads user, and C++ initializes
// members in declaration order, so user has to stay first. A user "suba1" gets the password
// "pw-suba1". The name is lowercased because XMPP folds the case of the local part, and the tests
// compare addresses as plain strings.
struct Account {
    explicit Account(const QString &prefix)
        : user(ProsodyPeer::uniqueUser(prefix).toLower())
        , password(QStringLiteral("pw-") + user)
    {
    }
    // The address without a resource. Tests that need a full address append "/Home", the resource
    // Peer logs in with.
    QString bare(const ProsodyPeer &peer) const { return user + QLatin1Char('@') + peer.domain; }
    QString user;
    QString password;
};

// The peer account: a plain protocol object.
struct Peer {
    // The constructor only starts the login. Wait with peerReady() before using the protocol,
    // since the connection needs the event loop to get any further.
    Peer(const ProsodyPeer &server, const Account &account)
        : bare(account.bare(server))
    {
        protocol.setServer(server.domain, server.port);
        protocol.setUser(account.user, account.password, QStringLiteral("Home"));
        protocol.login(MSTATUS::Online, QString(), 1, false);
    }
    QString bare;
    CProtocol protocol;
    // Declared after protocol because it is built from it. It is also in place before the
    // constructor body logs in, so nothing the login causes is missed, and it is destroyed before
    // the protocol it listens to.
    ProtocolRecorder rec { protocol };
};

// The finished signal of the newest request of that kind made under the
// account's container task.
template <typename Task> std::unique_ptr<QSignalSpy> spyNewest(CProtocol &protocol)
{
    // findChildren lists children in the order they were added, so the last one is taken as the
    // newest. Call this straight after the action that starts the request: once the event loop
    // runs, the task may already have finished and the spy would wait in vain.
    const QList<Task *> tasks = protocol.containerTask()->findChildren<Task *>();
    // Null means the action started no such request. Callers check it before waiting on the spy.
    if (tasks.isEmpty())
        return nullptr;
    return std::make_unique<QSignalSpy>(tasks.last(), &CJTask::finished);
}

} // namespace

// Each test signs a controller on through signOn() and usually logs in a Peer as the other end,
// then drives the controller by emitting the widgets' own signals as a user's click would. Results
// are read from the peer's recorder, the contact records, the protocol's roster and the fake
// desktop. Both ends and the file server run on one thread, so waits must spin the event loop.
// Server, skin and endpoint overrides are set once, while data directory, desktop and log lines
// are renewed for each test.
class TestCBLayerActionsProsody : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    DebugRecorder m_debug;
    ProsodyPeer m_server;
    // Kept beyond cleanup(): the next init() replaces it, which removes the previous test's
    // directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;

    // A controller signed on to the test server as a new account.
    std::unique_ptr<ControllerRun> signOn(
        const Account &account, const std::function<void(CProfile &)> &adjust = {})
    {
        // Each failing step gives null, so callers must check the result before using it. The
        // account has to exist on the server before the controller tries to log in with it.
        if (!m_server.registerUser(account.user, account.password))
            return nullptr;
        const bool made = ControllerRun::makeProfile(account.user, [&](CProfile &p) {
            p.account.host = m_server.domain;
            p.account.port = m_server.port;
            p.account.password = account.password;
            p.account.priority = 1;
            p.options.bPopupMsgs = false;
            // Runs last so that a test can override the values set above. The default argument is
            // an empty std::function, and calling that would throw, hence the check.
            if (adjust)
                adjust(p);
        });
        if (!made)
            return nullptr;
        // Created only after the profile has been made, because the run is started by the
        // account's name.
        auto run = std::make_unique<ControllerRun>(account.user, QString(), true);
        if (!run->layer->init())
            return nullptr;
        // A true result from init() does not mean signed on. The session leaves Offline only after
        // the exchange with the server, which this wait lets run.
        if (!QTest::qWaitFor([&] { return run->session()->ownStatus != MSTATUS::Offline; }, ServerTimeout))
            return nullptr;
        return run;
    }

    bool peerReady(Peer &peer) const
    {
        return QTest::qWaitFor([&] { return peer.protocol.isLoggedIn(); }, ServerTimeout);
    }

private slots:
    void initTestCase()
    {
        // Spies record the contact records that signals carry.
        qRegisterMetaType<CUserListItem *>();
        m_server = ProsodyPeer::fromState();
        // A skip in initTestCase() skips all the tests of the class, so a machine without the
        // server reports a skip and not a row of failures.
        if (!m_server.isValid())
            QSKIP("the test Prosody is not running");
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_server.domain);
        // Process-wide like the other overrides, so it has to be set before a controller starts.
        // The tests build the same "vjud." address again, as an agent contact and as the search
        // service.
        Endpoints::setOverride(Endpoints::Key::DirectoryHost, QStringLiteral("vjud.") + m_server.domain);
        // Web requests go to a closed port on this machine, so they fail here and do not leave it.
        Endpoints::setOverride(
            Endpoints::Key::WebBase, QStringLiteral("http://127.0.0.1:%1").arg(reservedClosedPort()));
    }

    void init()
    {
        failOnQtWarnings();
        m_dir = std::make_unique<QTemporaryDir>();
        // Set before preStartCheck() so that the check already sees this test's directory.
        // encodeName turns the path into the byte form that the environment takes.
        qputenv("TLM_DATA_DIR", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
        QVERIFY(preStartCheck());
        m_desktop = std::make_unique<FakeDesktop>();
        CBLayerWindows::setInstance(std::make_unique<TestWindows>());
        // Log checks look for lines anywhere in the recorder, so lines left from an earlier test
        // could satisfy them.
        m_debug.lines.clear();
    }

    // Runs after the test's local run and peer are gone. Windows close first, while the fake
    // desktop still exists to take any call they make.
    void cleanup()
    {
        closeTestWindows();
        m_desktop.reset();
    }

    // Adding asks the peer, authorizing grants, removing unsubscribes and
    // takes the contact off the server roster.
    void subscriptions()
    {
        const Account a(QStringLiteral("suba")), b(QStringLiteral("subb"));
        // signOn() registers only its own account, so the peer's must be registered by hand before
        // Peer logs in.
        QVERIFY(m_server.registerUser(b.user, b.password));
        auto run = signOn(a);
        QVERIFY(run);
        Peer peer(m_server, b);
        QVERIFY(peerReady(peer));
        const QString me = a.bare(m_server);

        run->addContact(CAddUserInfo { peer.bare, QStringLiteral("Bee"), QStringLiteral("Friends") });
        // The request and the local record arrive by separate paths and in no fixed order, so each
        // has its own wait.
        QTRY_VERIFY_WITH_TIMEOUT(peer.rec.has(QStringLiteral("authRequest ") + me), ServerTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(run->record(peer.bare), ServerTimeout);
        QCOMPARE(run->record(peer.bare)->nick, QStringLiteral("Bee"));
        QCOMPARE(run->record(peer.bare)->group, QStringLiteral("Friends"));

        // The peer asks back; the row's Authorize grants it.
        peer.protocol.subscribe(Jid(me));
        // The request must have reached the controller as a pending event before the row can
        // authorize it.
        QTRY_VERIFY_WITH_TIMEOUT(run->layer->events().countFor(peer.bare) > 0, ServerTimeout);
        ContactViewItem *row = run->contacts()->findItem(peer.bare);
        QVERIFY(row);
        emit run->contacts()->actionAuthorize(row);
        QTRY_VERIFY_WITH_TIMEOUT(peer.rec.has(QStringLiteral("authGrant ") + me), ServerTimeout);

        // The removal is checked in four places: the peer's notice, the contact record, the row in
        // the list and the protocol's roster.
        emit run->contacts()->actionRemove(peer.bare);
        QTRY_VERIFY_WITH_TIMEOUT(peer.rec.has(QStringLiteral("authRemove ") + me), ServerTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!run->record(peer.bare), ServerTimeout);
        QVERIFY(!run->contacts()->findItem(peer.bare));
        QVERIFY(!run->session()->protocol.findContact(peer.bare));
    }

    // A name equal to the address goes out as no name; the same name again
    // sends nothing; a group rename leaves the agents alone.
    void renamesAndGroups()
    {
        const Account a(QStringLiteral("rena")), b(QStringLiteral("renb"));
        QVERIFY(m_server.registerUser(b.user, b.password));
        auto run = signOn(a);
        QVERIFY(run);
        CProtocol &protocol = run->session()->protocol;
        ProtocolRecorder rec(protocol);
        const QString bare = b.bare(m_server);
        const QString agent = QStringLiteral("vjud.") + m_server.domain;
        run->addContact(CAddUserInfo { bare, QStringLiteral("Bee"), QStringLiteral("Old") });
        // The agent shares the group "Old" with the ordinary contact, so the group rename below
        // has something it must leave alone.
        run->addContact(CAddUserInfo { agent, QString(), QStringLiteral("Old") });
        QTRY_VERIFY_WITH_TIMEOUT(run->record(bare) && run->record(agent), ServerTimeout);
        QVERIFY(run->record(agent)->isAgent);
        QCOMPARE(run->record(agent)->group, QStringLiteral("Old"));

        // Reads the protocol's own roster entry, not the controller's record. The entry is
        // dereferenced without a check, so the contact must already be on the roster, which the
        // wait above sees to.
        const auto renamed = [&](const QString &name) {
            return QTest::qWaitFor([&] { return protocol.findContact(bare)->name == name; }, ServerTimeout);
        };
        ContactViewItem *row = run->contacts()->findItem(bare);
        // The new name here is the contact's own address, so the roster name is expected to end up
        // empty, not as a copy of the address.
        emit run->contacts()->actionRename(row, bare);
        QVERIFY(renamed(QString()));
        QVERIFY(run->record(bare)->nick.isEmpty());

        emit run->contacts()->actionRename(row, QStringLiteral("Second"));
        QVERIFY(renamed(QStringLiteral("Second")));
        // Drops the pushes of the earlier renames so that the count below starts at zero.
        rec.clear();
        QSignalSpy emitted(run->layer->findChild<CContactBook *>(), &CContactBook::emitContact);
        emit run->contacts()->actionRename(row, QStringLiteral("Second"));
        // Checked at once, as the emit calls the connected slots directly. Nothing is announced
        // for an unchanged name.
        QCOMPARE(emitted.size(), 0);
        // The server answers in order: only the third name's push comes.
        emit run->contacts()->actionRename(row, QStringLiteral("Third"));
        QVERIFY(renamed(QStringLiteral("Third")));
        // Had the repeated "Second" been sent, its push would have come before the one for "Third"
        // and the count would be 2.
        QCOMPARE(rec.events(QStringLiteral("changed ") + bare).size(), 1);

        rec.clear();
        emit run->contacts()->actionGroupRename(QStringLiteral("Old"), QStringLiteral("New"));
        QCOMPARE(run->record(agent)->group, QStringLiteral("Old"));
        QTRY_COMPARE_WITH_TIMEOUT(
            protocol.findContact(bare)->groups, QStringList { QStringLiteral("New") }, ServerTimeout);
        // Looked at only after the contact's own change has come back, so the rename has already
        // made its round trip to the server.
        QCOMPARE(protocol.findContact(agent)->groups, QStringList { QStringLiteral("Old") });
        QCOMPARE(rec.events(QStringLiteral("changed ") + agent).size(), 0);
    }

    // A created room is joined and its window shown; a second join lists it
    // once; leaving drops it; a refused role change shows the server's text.
    void rooms()
    {
        const Account a(QStringLiteral("rooma")), b(QStringLiteral("roomb"));
        QVERIFY(m_server.registerUser(b.user, b.password));
        // The sound options are set for the last step, which compares the fake desktop's sounds
        // with this file name.
        auto run = signOn(a, [](CProfile &p) {
            p.options.bPlaySoundInGroupChat = true;
            p.options.send = QStringLiteral("send.wav");
        });
        QVERIFY(run);
        CProtocol &protocol = run->session()->protocol;
        GROUP_PROP room;
        // Built from the unique user name, so rooms left on the server by earlier runs do not
        // collide.
        room.name = QStringLiteral("r") + a.user;
        room.role = QStringLiteral("owner");
        // False creates the room; the later call with true joins the one that exists.
        emit run->layer->mainWindow()->aNewChat(room, false);
        QTRY_VERIFY_WITH_TIMEOUT(
            ChatDlg::find(room.name) && ChatDlg::find(room.name)->isVisible(), ServerTimeout);
        QVERIFY(ChatDlg::find(room.name)->isGroupMode());
        QCOMPARE(run->contacts()->chatRooms, QStringList { room.name });

        emit run->layer->mainWindow()->aNewChat(room, true);
        // Taken before the event loop runs again, so the finish of the second join cannot slip by.
        // Only after it is the room list worth comparing.
        auto joined = spyNewest<CJTaskGCSubscribe>(protocol);
        QVERIFY(joined);
        QVERIFY(joined->wait(ServerTimeout));
        QCOMPARE(run->contacts()->chatRooms, QStringList { room.name });

        // The peer's password room: the invitation asks first.
        Peer peer(m_server, b);
        QVERIFY(peerReady(peer));
        GROUP_PROP locked;
        locked.name = QStringLiteral("p") + b.user;
        locked.needPassword = true;
        locked.password = QStringLiteral("secret");
        locked.role = QStringLiteral("owner");
        auto *create = new CJTaskGCCreate(peer.protocol.containerTask(), locked);
        // Connected before go(), as are the spies below, so a quick finish is still recorded.
        QSignalSpy created(create, &CJTask::finished);
        create->go();
        QVERIFY(created.wait(ServerTimeout));
        QVERIFY2(create->success(), qPrintable(create->errorText()));
        // Only members invite.
        GROUP_PROP member = locked;
        // Set on a copy: the nickname is for entering, and the invitation below is sent with the
        // unchanged room.
        member.nickname = QStringLiteral("owner");
        auto *enter
            = new CJTaskGCSubscribe(peer.protocol.containerTask(), member, QStringLiteral("subscribe"));
        QSignalSpy entered(enter, &CJTask::finished);
        enter->go();
        QVERIFY(entered.wait(ServerTimeout));
        QVERIFY2(enter->success(), qPrintable(enter->errorText()));
        auto *invite = new CJTaskGCInvite(peer.protocol.containerTask(), locked, a.bare(m_server));
        QSignalSpy invited(invite, &CJTask::finished);
        invite->go();
        QVERIFY(invited.wait(ServerTimeout));
        QVERIFY2(invite->success(), qPrintable(invite->errorText()));
        // Gives null while there is no join dialog, so it serves first as the condition to poll
        // and then to fetch the window.
        const auto joinDialog = [] {
            CDlgNewChat *found = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<CDlgNewChat *>(w))
                    found = dialog;
            }
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(joinDialog(), ServerTimeout);
        CDlgNewChat *ask = joinDialog();
        QVERIFY(ask);
        QVERIFY(ask->isJoinMode());
        QCOMPARE(ask->nameEdit()->text(), locked.name);
        QVERIFY(ask->passwordCheck()->isChecked());
        // The box is ticked and locked because the room needs a password, so the user cannot turn
        // it off.
        QVERIFY(!ask->passwordCheck()->isEnabled());
        QCOMPARE(ask->createButton()->text(), QStringLiteral("Join"));
        QVERIFY(!ChatDlg::find(locked.name));
        // Together with the missing window this shows that the invitation alone joins nothing: no
        // subscribe request for the room exists until the dialog is confirmed.
        for (const CJTaskGCSubscribe *join : protocol.containerTask()->findChildren<CJTaskGCSubscribe *>())
            QVERIFY(join->room().name != locked.name);
        ask->passwordEdit()->setText(QStringLiteral("secret"));
        ask->OnOK();
        QTRY_VERIFY_WITH_TIMEOUT(ChatDlg::find(locked.name), ServerTimeout);
        ChatDlg *lockedWindow = ChatDlg::find(locked.name);

        // Only the owner may kick: the server says no.
        m_desktop->takeCalls();
        CJTaskGCSetRole::ROLE kick;
        kick.room = locked.name;
        // The target is the peer, who created the room, while this controller is only a guest in
        // it.
        kick.jid = peer.bare;
        kick.role = QStringLiteral("kick");
        emit lockedWindow->aGroupChatSetRole(kick);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->calls.isEmpty(), ServerTimeout);
        const FakeDesktop::Call box = m_desktop->lastCall();
        QCOMPARE(box.icon, Dialogs::Icon::Warning);
        QCOMPARE(box.caption, makeCaption(QStringLiteral("Error")));
        // The wording belongs to the server, so only its presence is checked.
        QVERIFY(!box.text.isEmpty());

        emit run->contacts()->actionQuitChatRoom(room.name);
        QCOMPARE(run->contacts()->chatRooms, QStringList { locked.name });

        // A room line while offline still sounds.
        emit run->main()->statusChanged(MSTATUS::Offline, QString());
        // Waits for the protocol itself to be logged out, as the status change is only a request.
        QTRY_VERIFY_WITH_TIMEOUT(!protocol.isLoggedIn(), ServerTimeout);
        m_desktop->sounds.clear();
        CGCMessage line;
        line.room = locked.name;
        line.text = QStringLiteral("anyone?");
        // Going offline must not have closed or replaced the room's window. This also confirms
        // that the pointer is still good before it is used again.
        QVERIFY(ChatDlg::find(locked.name) == lockedWindow);
        emit lockedWindow->aGCSend(line);
        QCOMPARE(m_desktop->sounds, QStringList { QStringLiteral("send.wav") });
    }

    // The directory finds the peer; offline the search box says why;
    // cancelling an unknown request only logs.
    void directory()
    {
        const Account a(QStringLiteral("dira")), b(QStringLiteral("dirb"));
        QVERIFY(m_server.registerUser(b.user, b.password));
        Peer peer(m_server, b);
        QVERIFY(peerReady(peer));
        // Unique to this run, so the directory can match exactly one entry even when older
        // accounts remain.
        const QString nick = QStringLiteral("N") + b.user;
        // The reply is not awaited, so the card may not be searchable yet when the first search
        // goes out. The retry below covers that.
        peer.protocol.sendXml(
            QStringLiteral("<iq type='set' id='vc1'><vCard xmlns='vcard-temp'>"
                           "<N><FAMILY>Found</FAMILY><GIVEN>Fay</GIVEN></N><NICKNAME>%1</NICKNAME>"
                           "</vCard></iq>")
                .arg(nick));
        auto run = signOn(a);
        QVERIFY(run);

        emit run->main()->signalSearch(QString(), nullptr);
        const QString service = QStringLiteral("vjud.") + m_server.domain;
        CDlgUsersSearch *window = CDlgUsersSearch::find(service);
        QVERIFY(window);
        QVERIFY(m_desktop->takeCalls().isEmpty());
        const QList<QLineEdit *> edits = window->fieldEdits();
        QCOMPARE(edits.size(), 4);
        edits.first()->setText(nick);
        // The macro evaluates this expression again on each try, so each try submits the form
        // anew, waits for the answer and then wants exactly one row. A first search that comes
        // before the peer's card is stored finds nothing and is repeated.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                window->doSubmitForm();
                return QTest::qWaitFor([&] { return !window->isBusy(); }, ServerTimeout)
                    && window->findChild<QTreeWidget *>()->topLevelItemCount() == 1;
            }(),
            ServerTimeout);
        const QTreeWidgetItem *found = window->findChild<QTreeWidget *>()->topLevelItem(0);
        QCOMPARE(static_cast<const CSearchResultItem *>(found)->jid(), peer.bare);
        QCOMPARE(found->text(0), nick);
        QVERIFY(m_debug.has(QStringLiteral("Search result from %1: Success").arg(service)));

        m_debug.lines.clear();
        emit window->signalCancelTransaction(QStringLiteral("no-such-id"));
        QCOMPARE(m_debug.lines.filter(QStringLiteral("Cancelling")),
            QStringList { QStringLiteral("2 Cancelling transaction: [no-such-id]\n") });
        // An unknown id must not reach the user as a message box.
        QVERIFY(m_desktop->takeCalls().isEmpty());

        emit run->main()->statusChanged(MSTATUS::Offline, QString());
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->ownStatus == MSTATUS::Offline, ServerTimeout);
        // Closed first, so the search that follows starts without a window and has to deal with
        // being offline.
        window->close();
        emit run->main()->signalSearch(QString(), nullptr);
        const FakeDesktop::Call box = m_desktop->lastCall();
        QCOMPARE(box.text, QStringLiteral("You must be connected to the server in order to do this."));
        QCOMPARE(box.caption, makeCaption(QStringLiteral("Error")));
        // Polled, since a closed window may go away only when the event loop runs. It also shows
        // that the offline search left no window behind.
        QTRY_VERIFY(!CDlgUsersSearch::find(service));
    }

    // An offer reaches the peer as a message whose URL a plain GET
    // downloads, with progress and finish at the send dialog; a closed
    // dialog's offer is gone; a blocked sender's offer opens nothing.
    void fileOffers()
    {
        const Account a(QStringLiteral("fila")), b(QStringLiteral("filb"));
        QVERIFY(m_server.registerUser(b.user, b.password));
        auto run = signOn(a);
        QVERIFY(run);
        Peer peer(m_server, b);
        QVERIFY(peerReady(peer));

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("notes.txt"));
        // 14 bytes repeated 5000 times make 70000, so the download need not arrive in a single
        // read.
        const QByteArray content = QByteArray("line of notes\n").repeated(5000);
        {
            // The inner block closes the file, which flushes it to disk before it is offered.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        SendFileQuery query;
        // A full address: "/Home" is the resource the peer logged in with.
        query.to = peer.bare + QStringLiteral("/Home");
        emit run->contacts()->aOpenFileTransferDialog(query);
        CDlgFileTransfer *dialog = newestWindow<CDlgFileTransfer>();
        QVERIFY(dialog);
        // Turns null when the dialog is deleted, so the end of the transfer can be polled. The raw
        // pointer must not be used after that.
        QPointer<CDlgFileTransfer> guard(dialog);
        dialog->pathEdit()->setText(path);
        dialog->OnSend();
        QTRY_COMPARE_WITH_TIMEOUT(peer.rec.files.size(), 1, ServerTimeout);
        const SendFileQuery offer = peer.rec.files.first();
        // The message names the file; where it lies here stays here.
        QVERIFY(m_debug.has(QStringLiteral("<file>notes.txt</file>")));
        QVERIFY(!m_debug.has(folder.path()));
        const QUrl url(offer.url);
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        // The link leads to the controller's own file server, so the download depends on the run
        // staying alive.
        QCOMPARE(url.port(), int(run->layer->fileServer()->port()));

        // The server runs on this thread: the client waits in the event loop.
        const auto get = [&](const QUrl &address) {
            // The request goes out once connected and replies are gathered as they come. Under
            // HTTP/1.0 the closing connection marks the end, so the wait is for disconnected, with
            // one more read for bytes still in the buffer. If no connection is made the result is
            // empty, which callers see as not being a 200.
            QTcpSocket socket;
            QByteArray reply;
            QObject::connect(&socket, &QTcpSocket::connected, [&] {
                socket.write("GET " + address.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.0\r\n\r\n");
            });
            QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
            QSignalSpy closed(&socket, &QTcpSocket::disconnected);
            socket.connectToHost(address.host(), quint16(address.port()));
            closed.wait(ServerTimeout);
            reply += socket.readAll();
            return reply;
        };
        const QByteArray reply = get(url);
        QVERIFY2(reply.startsWith("HTTP/1.0 200 OK"),
            qPrintable(offer.url + QStringLiteral(" ") + QString::fromLatin1(reply.left(80))));
        // Comparing the tail checks the whole content without parsing the headers.
        QVERIFY(reply.endsWith(content));
        QTRY_VERIFY_WITH_TIMEOUT(!guard, ServerTimeout);
        bool finished = false;
        // Searches all the calls, as the message need not be the last one.
        for (const FakeDesktop::Call &call : m_desktop->calls)
            finished = finished || call.text == QStringLiteral("File has been sent successful");
        QVERIFY(finished);

        // The finished dialog closed and took its offer along.
        QVERIFY(!get(url).startsWith("HTTP/1.0 200 OK"));

        // A blocked sender's offer opens no dialog; a contact's does.
        const auto offerFromPeer = [&] {
            SendFileQuery file;
            file.to = a.bare(m_server) + QStringLiteral("/Home");
            // Only text to be carried in the offer; the test never downloads it.
            file.url = QStringLiteral("http://127.0.0.1:1/key/x.txt");
            file.file = QStringLiteral("x.txt");
            (new CJTaskSendFile(peer.protocol.containerTask(), file))->go();
        };
        const auto receiveDialogs = [] {
            int count = 0;
            for (QWidget *w : QApplication::topLevelWidgets())
                count += qobject_cast<CDlgRecFileTransfer *>(w) ? 1 : 0;
            return count;
        };
        Options everyone = Options::global();
        everyone.nPrivacy = 1;
        QVERIFY(run->applyOptions(everyone));
        emit run->contacts()->actionBlockUser(peer.bare);
        // A second block with another resource comes down to the same bare address, so the list
        // keeps one entry.
        emit run->contacts()->actionBlockUser(peer.bare + QStringLiteral("/Other"));
        QCOMPARE(run->layer->profile().blocklist, QStringList { peer.bare });
        // On disk at once, not only at the normal exit.
        CProfile stored;
        // Read into a fresh profile, so the comparison is with the file and not with the one in
        // memory.
        QVERIFY(stored.load(run->layer->profilePath()));
        QCOMPARE(stored.blocklist, QStringList { peer.bare });
        QSignalSpy incoming(&run->session()->protocol, &CProtocol::aIncomingFile);
        offerFromPeer();
        // The protocol reports the offer even from a blocked sender. Waiting for that shows the
        // offer did arrive, so the count of zero is not merely early.
        QVERIFY(incoming.wait(ServerTimeout));
        QCOMPARE(receiveDialogs(), 0);
        // The privacy page takes the contact off the block list.
        QVERIFY(run->applyOptions(Options::global(), [](CProfile &p) { p.blocklist.clear(); }));
        offerFromPeer();
        // Waits for a further signal; the one recorded for the blocked offer does not satisfy it.
        QVERIFY(incoming.wait(ServerTimeout));
        QCOMPARE(receiveDialogs(), 1);
    }
};

// Supplies main() with a QApplication, which the windows need. The moc include below belongs here
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestCBLayerActionsProsody)
#include "tst_cblayer_actions_prosody.moc"
