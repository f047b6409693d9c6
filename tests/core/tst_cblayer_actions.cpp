// The controller's contact actions without a server: the native networks
// through scripted transport sessions (adding, status words, refusals,
// removal), the search box's hidden commands and text encoding, the build
// stamp, mail addresses, the address service on the fake web service, and
// the announcement of a received file.

#include <QTemporaryDir>
#include <QtTest>

#include "Common/CredentialStore.h"
#include "Common/SafeRichText.h"
#include "Common/TextUtils.h"
#include "Common/config/Endpoints.h"
#include "chat/CDlgRecFileTransfer.h"
#include "chat/CMessageEdit.h"
#include "chat/ChatDlg.h"
#include "core/COfferQueue.h"
#include "core/FileServer.h"
#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgSearch.h"
#include "mainwindow/ContactProfile.h"
#include "shell/PreStartCheck.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/fakes/ScriptedTransportSession.h"
#include "tests/skin/DefaultSkin.h"
#include "transports/CTransportsMan.h"
#include "widgets/CBannerWindow.h"

namespace
{

// Drives a whole controller in-process by emitting the signals its windows and sessions would
// emit, then compares what the fakes recorded. init() gives each test and data row a fresh data
// folder, desktop and window factory; start() then builds the run, so the factories have to be in
// place before it. Calls to the scripted networks land in the session that icq() returns, message
// boxes, sounds and opened links in m_desktop, and web searches in m_windows. Tests that care only
// about a later step clear or take the earlier records first, so start-up traffic does not count.
const QString Home = QStringLiteral("home.test");
// Session calls carry only the "123" before the "@", while roster, record, list and queue are
// looked up by the whole string.
const QString Icq = QStringLiteral("123@icq");

// A scripted session whose connection state the test sets.
class SwitchedTransport : public ScriptedTransportSession
{
public:
    using ScriptedTransportSession::ScriptedTransportSession;
    // Changes the flag and emits nothing, so a test can set the state after start() without
    // setting off a reaction of the controller.
    void setOnline(bool on) { online = on; }
};

// The windows of the fixture; web searches are recorded and open unseen,
// their feed on a closed local port.
class RecordingWindows : public TestWindows
{
public:
    // Records the arguments before the real dialog is built. WA_DontShowOnScreen lets the dialog
    // be shown and count as visible while nothing appears on the desktop.
    CDlgSearch *createWebSearch(const QString &query, const QString &ip, bool single) override
    {
        searches << QStringLiteral("%1|%2|%3").arg(query, ip).arg(single);
        CDlgSearch *dialog = TestWindows::createWebSearch(query, ip, single);
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        return dialog;
    }
    // The add-contact dialog offers these gateways when set, whatever the
    // roster lists.
    AddUserDlg *createAddUserDialog(const QStringList &agents, const QStringList &agentTexts,
        const QStringList &groups, MSTATUS ownStatus) override
    {
        // The replacement passes one empty text per gateway, which keeps the two lists the same
        // length. The gateways have to be set before the dialog is requested, because they are
        // read only here.
        AddUserDlg *dialog = gateways.isEmpty()
            ? TestWindows::createAddUserDialog(agents, agentTexts, groups, ownStatus)
            : TestWindows::createAddUserDialog(
                gateways, QStringList(gateways.size(), QString()), groups, ownStatus);
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        return dialog;
    }
    QStringList searches;
    QStringList gateways;
};

// A debug window as the start-up makes one: a widget that is the sink.
class DebugWindow : public QWidget, public CDebugSink
{
public:
    // The object registers itself for its own lifetime, and the destructor clears the sink again
    // so that no pointer to a dead window stays behind.
    DebugWindow()
    {
        setAttribute(Qt::WA_DontShowOnScreen);
        setDebugSink(this);
    }
    ~DebugWindow() override { setDebugSink(nullptr); }
    void AddLine(int, const QString &text, const QString &) override { lines << text; }
    QStringList lines;
};

} // namespace

// QtTest calls the private slots: initTestCase() once, then init(), the test and cleanup() for
// each test or data row. A slot ending in _data supplies the rows that QFETCH reads in its
// namesake.
class TestCBLayerActions : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    // cleanup() leaves the folder alone, so it still exists while the windows are being closed.
    // The next init() replaces it, which removes the old one.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;
    // Not owned: CBLayerWindows holds the object. The pointer is valid between init() and
    // cleanup().
    RecordingWindows *m_windows = nullptr;
    // Sessions of network 0, newest first. The sessions belong to whoever asked the factory for
    // them; each QPointer turns null when its session dies, so entries of earlier tests are
    // harmless leftovers.
    QList<QPointer<SwitchedTransport>> m_transports;

    // Gives back null when the run could not be started, which is why each test checks the result
    // before using it. The caller owns the run, and it ends with the test function, before
    // cleanup().
    std::unique_ptr<ControllerRun> start(
        const QString &name, const std::function<void(CProfile &)> &adjust = {})
    {
        auto run = ControllerRun::start(name, [&adjust](CProfile &p) {
            // Set before the test's own adjustment, so that a test could still turn pop-ups on.
            p.options.bPopupMsgs = false;
            if (adjust)
                adjust(p);
        });
        if (!run)
            return nullptr;
        // Tests read icq() as soon as this function returns, so the start waiting in the event
        // loop has to happen here.
        QCoreApplication::processEvents(); // the transports manager starts
        return run;
    }

    // Null when no session of network 0 was made yet or the newest one is already gone; value()
    // also copes with an empty list.
    SwitchedTransport *icq() const { return m_transports.value(0); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        useTestEndpoints(Home);
        // The factory serves all networks with scripted sessions but remembers only those of
        // network 0. Prepending puts the session of the current run at index 0.
        setTransportSessionFactory([this](int network) {
            auto session = std::make_unique<SwitchedTransport>();
            if (network == 0)
                m_transports.prepend(session.get());
            // The plain pointer was noted above, and ownership now passes to the caller as the
            // base type.
            return std::unique_ptr<CTransportSession>(session.release());
        });
    }

    // The factory captures this object, so it must not stay installed after the tests are over.
    void cleanupTestCase() { setTransportSessionFactory({}); }

    void init()
    {
        // Called in init() so that it is in force for each data row as well as each test.
        failOnQtWarnings();
        m_dir = std::make_unique<QTemporaryDir>();
        // A failed check in init() makes QtTest skip the test function, so no test runs on a wrong
        // data folder.
        QVERIFY(useDataFolder(m_dir->path()));
        m_desktop = std::make_unique<FakeDesktop>();
        auto windows = std::make_unique<RecordingWindows>();
        m_windows = windows.get();
        // The plain pointer has to be taken before the move, since the local owner is empty
        // afterwards.
        CBLayerWindows::setInstance(std::move(windows));
    }

    // Runs after a failed test too. The windows are closed while the fake desktop still exists, so
    // a box or sound during closing still finds it.
    void cleanup()
    {
        closeTestWindows();
        m_windows = nullptr;
        m_desktop.reset();
    }

    // --- the native networks ----------------------------------------------

    // The ICQ session gets the number before the "@" and, as nickname, the
    // part before the "@" of a nickname that has one.
    void icqAdd_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QStringList>("calls");
        // "Ann" has no "@", so the session gets an empty nickname, seen as nothing after the bar,
        // although the roster keeps "Ann". In the next row "456@icq" is cut to "456" for the
        // session only.
        QTest::newRow("plain nickname")
            << QStringLiteral("Ann") << QStringList { "AddContact 123|", "RequestAuth 123" };
        QTest::newRow("nickname with @")
            << QStringLiteral("456@icq") << QStringList { "AddContact 123|456", "RequestAuth 123" };
    }
    void icqAdd()
    {
        QFETCH(QString, nick);
        QFETCH(QStringList, calls);
        auto run = start(QStringLiteral("icqadd"));
        QVERIFY(run && icq());
        icq()->setOnline(true);
        icq()->calls.clear();
        run->addContact(CAddUserInfo { Icq, nick, QStringLiteral("Friends") });
        // The list comparison fixes the order too: the contact is added first, then its
        // authorisation is requested, and nothing else is called.
        QCOMPARE(icq()->calls, calls);
        // Recorded in the local roster with the nickname as given.
        CJabRosterEntry *entry = run->session()->protocol.findContact(Icq);
        QVERIFY(entry);
        QCOMPARE(entry->name, nick);
        // The chosen group stays, in the roster and on the record.
        QCOMPARE(entry->groups, QStringList { QStringLiteral("Friends") });
        QVERIFY(run->record(Icq));
        QCOMPARE(run->record(Icq)->group, QStringLiteral("Friends"));
        // An accepted contact raises no message box.
        QVERIFY(m_desktop->takeCalls().isEmpty());
    }

    void statusWords_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("call");
        // Status 0 closes the connection instead of sending a status word.
        QTest::newRow("offline") << true << 0 << "Disconnect";
        QTest::newRow("online") << true << 1 << "SetStatus ONLINE|";
        QTest::newRow("away") << true << 2 << "SetStatus AWAY|";
        QTest::newRow("not available") << true << 3 << "SetStatus NA|";
        QTest::newRow("do not disturb") << true << 4 << "SetStatus DND|";
        // A number without a word of its own falls back to ONLINE.
        QTest::newRow("unknown number") << true << 9 << "SetStatus ONLINE|";
        // With the session down, the request for "away" yields a single Connect and no SetStatus
        // in the same step.
        QTest::newRow("away while disconnected") << false << 2 << "Connect";
    }
    void statusWords()
    {
        QFETCH(bool, online);
        QFETCH(int, status);
        QFETCH(QString, call);
        auto run = start(QStringLiteral("words"));
        QVERIFY(run && icq());
        icq()->setOnline(online);
        icq()->calls.clear();
        // The signal names the network by its short word, not by a contact address. It is handled
        // directly, so the calls can be compared on the next line.
        emit run->main()->actionAgentSetStatus(QStringLiteral("icq"), status);
        QCOMPARE(icq()->calls, QStringList { call });
        // An address of no network reaches no session.
        emit run->main()->actionAgentSetStatus(QStringLiteral("nowhere"), status);
        // The count stays at the one call from the first signal, so the second neither repeated
        // nor replaced it.
        QCOMPARE(icq()->calls.size(), 1);
    }

    // Refused: a home contact while offline, a native one while its network
    // is down; a whole import refused in one pass shows one box.
    void addRefusals()
    {
        auto run = start(QStringLiteral("refuse"));
        QVERIFY(run && icq());
        icq()->setOnline(false);
        icq()->calls.clear();
        const QString text
            = QStringLiteral("You must be connected to the specifed network in order to add contact.");

        // The three adds run without the event loop in between, so they belong to one pass. They
        // mix one home contact with two native ones, which shows that both kinds of refusal share
        // the single box.
        run->addContact(CAddUserInfo { QStringLiteral("ann@home.test"), {}, {} });
        run->addContact(CAddUserInfo { Icq, {}, {} });
        run->addContact(CAddUserInfo { QStringLiteral("456@icq"), {}, {} });
        // Taking the calls also empties the record, so the later checks count only new boxes.
        QList<FakeDesktop::Call> boxes = m_desktop->takeCalls();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, text);
        QCOMPARE(boxes.first().caption, makeCaption(QStringLiteral("Error")));
        QCOMPARE(boxes.first().parent, static_cast<QWidget *>(run->layer->mainWindow()));
        QVERIFY(icq()->calls.isEmpty());
        // A refusal must leave nothing half done: no call to the session and no entry in the local
        // roster.
        QVERIFY(!run->session()->protocol.findContact(Icq));
        QVERIFY(run->session()->protocol.roster().isEmpty());

        // The next pass shows its own box.
        QCoreApplication::processEvents();
        // The events processed just before ended the first pass; without that step this refusal
        // would be folded into the box already shown.
        run->addContact(CAddUserInfo { Icq, {}, {} });
        QCOMPARE(m_desktop->takeCalls().size(), 1);

        // Another Jabber server is not refused while offline: the roster
        // keeps it and no subscription goes out.
        run->addContact(CAddUserInfo { QStringLiteral("carl@elsewhere.org"), QStringLiteral("Carl"), {} });
        QVERIFY(m_desktop->takeCalls().isEmpty());
        // The address is found in the outgoing queue, so the addition is kept for later rather
        // than dropped.
        QVERIFY(run->session()->protocol.queueString().contains(QStringLiteral("carl@elsewhere.org")));
    }

    // A removed native contact leaves the network, the roster, the list and
    // the queue at once.
    void nativeRemoval()
    {
        // The contact is put into the profile before the run starts, so record and list item exist
        // without going through an add.
        auto run
            = start(QStringLiteral("remove"), [](CProfile &p) { addRoster(p, Icq, QStringLiteral("Ann")); });
        QVERIFY(run && icq());
        QVERIFY(run->record(Icq));
        QVERIFY(run->contacts()->findItem(Icq));
        CMessage line;
        line.from = Icq;
        line.type = CMessage::Chat;
        line.text = QStringLiteral("hi");
        emit run->session()->messageReceived(line);
        // No chat window is open, so the message waits in the queue. This count of 1 is what gives
        // the 0 after the removal its meaning.
        QCOMPARE(run->layer->events().countFor(Icq), 1);
        icq()->calls.clear();

        // Renaming reaches the network first.
        emit run->contacts()->actionRename(run->contacts()->findItem(Icq), QStringLiteral("Annie"));
        // The rename sends the number and the new name, "123|Annie", and the roster entry checked
        // next changes in the same step.
        QCOMPARE(icq()->calls, QStringList { "UpdateContact 123|Annie" });
        QCOMPARE(run->session()->protocol.findContact(Icq)->name, QStringLiteral("Annie"));
        icq()->calls.clear();

        emit run->contacts()->actionRemove(Icq);
        // Both calls are needed and their order is fixed: the contact goes first, then its
        // authorisation. The checks below run without waiting, so the local clean-up must be
        // finished when the signal returns.
        QCOMPARE(icq()->calls, (QStringList { "RemoveContact 123", "RemoveAuth 123" }));
        QVERIFY(!run->record(Icq));
        QVERIFY(!run->contacts()->findItem(Icq));
        QVERIFY(!run->session()->protocol.findContact(Icq));
        QCOMPARE(run->layer->events().countFor(Icq), 0);
        // Nothing for the Jabber server: it never had the contact.
        QVERIFY(!run->session()->protocol.queueString().contains(Icq));
    }

    // --- gateways ------------------------------------------------------------

    // The prompt and the translation reach the dialog under the ids its
    // requests were given.
    void gatewayAnswers()
    {
        // The script is played in order: two iq requests and a presence for the login, then the
        // gateway's prompt, then the translation. The id '*' accepts whatever id the client picks,
        // and the reply repeats it so that the dialog can match the answer.
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        server.expect(QStringLiteral("presence"));
        server
            .expectXml(QStringLiteral(
                "<iq type='get' to='icq.home.test' id='*'><query xmlns='jabber:iq:gateway'/></iq>"))
            .send("<iq type='result' id='{id}' from='icq.home.test'><query xmlns='jabber:iq:gateway'>"
                  "<desc>Enter the number.</desc><prompt>ICQ Number</prompt></query></iq>");
        server
            .expectXml(
                QStringLiteral("<iq type='set' to='icq.home.test' id='*'>"
                               "<query xmlns='jabber:iq:gateway'><prompt>123456</prompt></query></iq>"))
            .send("<iq type='result' id='{id}' from='icq.home.test'><query xmlns='jabber:iq:gateway'>"
                  "<prompt>123456@icq.home.test</prompt></query></iq>");
        // The server has to be listening already, because its port is copied into the profile
        // here.
        auto run = start(QStringLiteral("tester"), [&server](CProfile &p) {
            p.account.host = FakeJabberServer::host();
            p.account.port = server.port();
            p.account.password = QStringLiteral("pw");
            p.account.plain = true;
        });
        QVERIFY(run);
        // Gateway requests go out only when logged in, as the end of this test shows, so the login
        // is awaited first.
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        // The add-contact dialog as the main window opens it, with an ICQ
        // gateway to ask.
        m_windows->gateways = QStringList { QStringLiteral("icq.home.test") };
        emit run->main()->addUser();
        QPointer<AddUserDlg> dialog = AddUserDlg::instance;
        QVERIFY(dialog);
        dialog->cb_service->setCurrentIndex(2);

        // The prompt: the dialog waits under the id its request was given.
        // Its button asks for the translation; here it asks for the prompt.
        QString getId;
        // Cuts all receivers of this signal on this one dialog, so that the press sends no
        // translation request. The replacement below forwards the gateway and the id pointer to
        // the prompt request instead.
        QObject::disconnect(dialog, &AddUserDlg::signalSetGateway, nullptr, nullptr);
        connect(dialog, &AddUserDlg::signalSetGateway, dialog,
            [&dialog, &getId](const QString &gateway, const QString &, QString *id) {
                emit dialog->signalGetGateway(gateway, id);
                getId = *id;
            });
        // The signal is handled before this call returns, so the id is already filled in for the
        // checks that follow.
        dialog->getTransID();
        QVERIFY(!getId.isEmpty());
        // The dialog must wait for exactly the id written through the pointer; with another id the
        // reply could not be matched.
        QCOMPARE(dialog->pendingId(), getId);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isPending(), 10000);
        QCOMPARE(dialog->lb_transDesc->text(), SafeRichText::asRichText(QStringLiteral("ICQ Number")));
        QVERIFY(dialog->gb_trans->isEnabled());

        // The translation, asked the way the dialog's button asks it, in the
        // dialog opened again.
        delete dialog;
        // The new dialog gets fresh connections. The cut made above applied only to the deleted
        // one, so here the button reaches the controller's own translation request.
        emit run->main()->addUser();
        dialog = AddUserDlg::instance;
        QVERIFY(dialog);
        dialog->cb_service->setCurrentIndex(2);
        dialog->le_transPrompt->setText(QStringLiteral("123456"));
        dialog->getTransID();
        const QString setId = dialog->pendingId();
        // The second request has an id of its own, so a late answer to the prompt cannot be taken
        // for the translation.
        QVERIFY(!setId.isEmpty() && setId != getId);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isPending(), 10000);
        // The translated address becomes the contact's address, while the nickname keeps the text
        // as typed.
        QCOMPARE(dialog->le_jid->text(), QStringLiteral("123456@icq.home.test"));
        QCOMPARE(dialog->le_nick->text(), QStringLiteral("123456"));
        QTRY_VERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));

        // Offline nothing is asked and the id stays as it was.
        emit run->main()->statusChanged(MSTATUS::Offline, QString());
        // The log-off takes effect through the event loop, so it is awaited before the request is
        // tried again.
        QTRY_VERIFY(!run->session()->protocol.isLoggedIn());
        QString none = QStringLiteral("kept");
        emit dialog->signalGetGateway(QStringLiteral("icq.home.test"), &none);
        // The caller's string is left untouched, which is how a request that was not sent can be
        // told from one that was.
        QCOMPARE(none, QStringLiteral("kept"));
    }

    // --- the search box -----------------------------------------------------

    void searchEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        // Reserved characters become escapes and blanks become "+": the typed "+" turns into
        // "%2B", "=" into "%3D", "&" into "%26" and "?" into "%3F". A typed plus can therefore be
        // told from a blank.
        QTest::newRow("reserved characters") << "a+b=c & d?"
                                             << "a%2Bb%3Dc+%26+d%3F";
        QTest::newRow("percent stays a percent") << "100% cotton"
                                                 << "100%25+cotton";
        // The percent sign is escaped itself, giving "%252B". Decoding once returns the typed
        // "%2B"; left alone, it would come back as a plus.
        QTest::newRow("escape look-alike") << "%2B"
                                           << "%252B";
        QTest::newRow("hash does not cut the query") << "c# book"
                                                     << "c%23+book";
        // Only the blank changes here; the accented letters stay as characters and are not turned
        // into percent escapes.
        QTest::newRow("non-ASCII passes") << QString::fromUtf8("café olé") << QString::fromUtf8("café+olé");
    }
    void searchEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QCOMPARE(CServiceRequests::encodeSearchText(text), query);
    }

    // Only the exact words are commands; everything else is a web search
    // carrying the external address, and a banner text a single search.
    void hiddenCommands()
    {
        auto run = start(QStringLiteral("hidden"));
        QVERIFY(run);
        // Declared after the run and so destroyed before it, which clears the sink while the
        // controller still exists.
        DebugWindow debug;
        emit run->main()->aSearch(QStringLiteral("show me debug window"));
        QVERIFY(debug.isVisible());
        QVERIFY(m_windows->searches.isEmpty());

        emit run->main()->aSearch(QStringLiteral("show build timestamp"));
        const FakeDesktop::Call box = m_desktop->lastCall();
        QCOMPARE(box.caption, QStringLiteral("Info"));
        QCOMPARE(box.parent, nullptr);
        // The day field takes a blank or a digit before its last digit, so both " 4" and "24"
        // match. The anchors rule out text before or after the stamp.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^Build: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}$"))
                .match(box.text)
                .hasMatch(),
            qPrintable(box.text));
        QVERIFY(m_windows->searches.isEmpty());

        // Set directly, so the searches below have an address to carry without a lookup.
        run->layer->setExternalAddress(QStringLiteral("203.0.113.9"));
        // A capital "S" is enough to make this a search, and so is the trailing blank in the next
        // line, which shows up as the last "+" of its query.
        emit run->main()->aSearch(QStringLiteral("Show me debug window"));
        emit run->main()->aSearch(QStringLiteral("show build timestamp "));
        emit run->main()->bannerWindow()->aSpecBanner(QStringLiteral("blue shoes"));
        QCOMPARE(m_windows->searches,
            (QStringList { "Show+me+debug+window|203.0.113.9|0", "show+build+timestamp+|203.0.113.9|0",
                "blue+shoes|203.0.113.9|1" }));
    }

    void buildStamp_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("stamp");
        // The inputs have the shape of the compiler's __DATE__ and __TIME__. The weekday is not
        // among them and has to be worked out from the date: 24 January 2003 was a Friday.
        QTest::newRow("two-digit day") << "Jan 24 2003"
                                       << "15:39:57"
                                       << "Fri Jan 24 15:39:57 2003";
        // __DATE__ pads a one-digit day with a blank, and the stamp keeps both blanks in "Mar  4".
        QTest::newRow("one-digit day") << "Mar  4 2026"
                                       << "08:00:01"
                                       << "Wed Mar  4 08:00:01 2026";
        QTest::newRow("leap day") << "Feb 29 2024"
                                  << "23:59:59"
                                  << "Thu Feb 29 23:59:59 2024";
    }
    void buildStamp()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, stamp);
        QCOMPARE(
            CServiceRequests::buildStamp(date.toLatin1().constData(), time.toLatin1().constData()), stamp);
    }

    // Only a plain address becomes a mail link, and only as its path.
    void mailAddresses_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("opened");
        QTest::newRow("plain") << "ann@example.org"
                               << "mailto:ann@example.org";
        // An empty expected link stands for a refusal: the test then looks for the warning box
        // instead of an opened address.
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("attachment") << "ann@example.org?attach=/etc/passwd"
                                    << "";
        // Refused although no "?" comes before it: a "&" alone is enough to rule an address out.
        QTest::newRow("second parameter") << "ann@example.org&cc=x@y"
                                          << "";
        QTest::newRow("fragment") << "ann@example.org#x"
                                  << "";
        QTest::newRow("blank") << "ann @example.org"
                               << "";
        QTest::newRow("line feed") << "ann@example.org\nbcc"
                                   << "";
        QTest::newRow("two at signs") << "ann@b@example.org"
                                      << "";
        QTest::newRow("no at sign") << "ann.example.org"
                                    << "";
    }
    void mailAddresses()
    {
        QFETCH(QString, email);
        QFETCH(QString, opened);
        CUserInfo details;
        details.Email = email;
        // The profile keeps the details of its contacts.
        auto run = start(QStringLiteral("mail"), [&details](CProfile &p) {
            addRoster(p, QStringLiteral("ann@home.test"));
            p.userDetails.set(QStringLiteral("ann@home.test"), details);
        });
        QVERIFY(run);
        emit run->contacts()->actionSendEmail(QStringLiteral("ann@home.test"));
        if (opened.isEmpty()) {
            // A refusal has two halves: nothing is opened, and the user is told why.
            QVERIFY(m_desktop->openedUrls.isEmpty());
            const FakeDesktop::Call box = m_desktop->lastCall();
            QCOMPARE(box.caption, QStringLiteral("Warning"));
            QCOMPARE(box.text, QStringLiteral("User does not has specifed email address"));
            QCOMPARE(box.icon, Dialogs::Icon::Critical);
        } else {
            // Exactly one address is opened, and its query is empty, so no header or attachment
            // travels along with the recipient.
            QCOMPARE(m_desktop->openedUrls, QList<QUrl> { QUrl(opened) });
            QVERIFY(m_desktop->openedUrls.first().query().isEmpty());
        }
    }

    // --- the address service ------------------------------------------------

    void addressLookup_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QString>("address");
        QTest::newRow("whole") << QByteArray("203.0.113.7") << 0 << "203.0.113.7";
        // The address must be read from the complete reply; judging the first read alone would
        // miss it or cut it short.
        QTest::newRow("two parts") << QByteArray("203.0.113.7") << 40 << "203.0.113.7";
        // The line end is removed before the text is checked, so the result equals that of the
        // first row.
        QTest::newRow("with a newline") << QByteArray("203.0.113.7\r\n") << 0 << "203.0.113.7";
        QTest::newRow("not an address") << QByteArray("<html>busy</html>") << 0 << "";
        // Some address parsers expand forms with fewer than four numbers, but here "203.7" counts
        // as no address.
        QTest::newRow("short form") << QByteArray("203.7") << 0 << "";
    }
    void addressLookup()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, chunk);
        QFETCH(QString, address);
        FakeWebService web;
        QVERIFY(web.listen());
        FakeWebService::Reply reply = FakeWebService::okReply(body);
        // The header is about 40 bytes: the body comes in two reads.
        reply.chunkSize = chunk;
        reply.chunkDelayMs = chunk ? 30 : 0;
        web.setReply("ip.php", reply);
        // The fake service is the base only while the run starts and sends its lookup. The closed
        // port set afterwards keeps the search window opened at the end from adding requests to
        // the fake.
        Endpoints::setOverride(Endpoints::Key::WebBase, web.baseUrl());
        auto run = start(QStringLiteral("lookup"));
        Endpoints::setOverride(
            Endpoints::Key::WebBase, QStringLiteral("http://127.0.0.1:%1").arg(reservedClosedPort()));
        QVERIFY(run);
        // Nothing listens until a file is offered.
        QCOMPARE(run->layer->fileServer()->port(), quint16(0));

        // The main window asks the same service for its banners; the address
        // is asked once.
        const auto lookups = [&web] {
            // Only requests for ip.php are counted, since banner requests may reach the same
            // service.
            int count = 0;
            for (const FakeWebService::Request &request : web.requests())
                count += request.script == QByteArray("ip.php") ? 1 : 0;
            return count;
        };
        QTRY_COMPARE(lookups(), 1);
        // Once no connection is open the exchange is over; counting again afterwards would reveal
        // a second lookup that the first count came too early to see.
        QTRY_COMPARE(web.openConnections(), 0);
        QCOMPARE(lookups(), 1);
        QTRY_COMPARE(run->layer->externalAddress(), address);
        // Without a usable answer the file server names the loopback address as its host.
        QCOMPARE(run->layer->fileServer()->host(), address.isEmpty() ? QStringLiteral("127.0.0.1") : address);
        // Knowing the address does not open the port.
        QCOMPARE(run->layer->fileServer()->port(), quint16(0));
        QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));

        emit run->main()->aSearch(QStringLiteral("x"));
        // The search carries whatever the lookup gave. For a rejected reply the middle field is
        // empty: "x||0".
        QCOMPARE(m_windows->searches, QStringList { QStringLiteral("x|%1|0").arg(address) });
    }

    // --- a received file ------------------------------------------------------

    // The links are the file and its folder, whole and escaped; the line
    // lands in an open window with chat2, else in the queue.
    void receivedFile()
    {
        // The path mixes characters that upset different layers: "%1" looks like a placeholder of
        // QString::arg, the blank and angle brackets need URL escapes, and "&" is legal in a URL
        // path but needs escaping in HTML.
        const QString path = QStringLiteral("/tmp/in %1/a&b <x>.txt");
        const QString text = COfferQueue::fileReceivedText(path);
        QVERIFY(text.startsWith(QStringLiteral("File received successfully.<br>")));
        const QRegularExpression link(QStringLiteral("href=\"([^\"]*)\""));
        QStringList links;
        for (auto it = link.globalMatch(text); it.hasNext();)
            links << it.next().captured(1);
        // The blank becomes "%20" and the percent sign "%25", so "in %1" reads "in%20%251". The
        // "&" stays in the URL and turns into "&amp;" for the attribute. The second link stops
        // after the last slash.
        QCOMPARE(
            links, (QStringList { "file:///tmp/in%20%251/a&amp;b%20%3Cx%3E.txt", "file:///tmp/in%20%251/" }));

        auto run = start(QStringLiteral("received"), [](CProfile &p) {
            addRoster(p, QStringLiteral("ann@home.test"));
            p.options.chat2 = QStringLiteral("chat2.wav");
            p.account.log = true;
        });
        QVERIFY(run);
        SendFileQuery query;
        // The sender carries a resource, but the queue is asked below for the address without
        // "/Home", so the event must be filed under the bare address.
        query.from = QStringLiteral("ann@home.test/Home");
        query.to = QStringLiteral("receiver@home.test");
        query.file = path;
        // The offer's receive dialog tells of the finished download.
        emit run->session()->protocol.aIncomingFile(new SendFileQuery(query));
        CDlgRecFileTransfer *dialog = newestWindow<CDlgRecFileTransfer>();
        QVERIFY(dialog);
        emit dialog->aFileReceived(query);
        // With no chat window open the line is queued, once and with the full text.
        QCOMPARE(run->layer->events().countFor(QStringLiteral("ann@home.test")), 1);
        QCOMPARE(run->layer->events().findLastFor(QStringLiteral("ann@home.test"))->msg.text, text);

        ChatDlg *window = run->layer->openChatWindow(QStringLiteral("ann@home.test"), nullptr);
        QVERIFY(window);
        emit run->contacts()->actionOpenChat(QStringLiteral("ann@home.test"));
        window->show();
        // Forgets the sounds made so far, so that exactly one chat2 sound has to come from the
        // second report.
        m_desktop->sounds.clear();
        // The same dialog reports again; the only difference is that a chat window is now open.
        emit dialog->aFileReceived(query);
        QCOMPARE(m_desktop->sounds, QStringList { QStringLiteral("chat2.wav") });
        // The queue is empty at the end: the line queued earlier has been taken out and the new
        // one was not added.
        QCOMPARE(run->layer->events().countFor(QStringLiteral("ann@home.test")), 0);
        QVERIFY(window->log()->toHtml().contains(QStringLiteral("File received successfully.")));
    }
};

// Makes the application object and runs the tests. The class is declared in this source file, so
// its generated moc code is included right after.
QTEST_MAIN(TestCBLayerActions)
#include "tst_cblayer_actions.moc"
