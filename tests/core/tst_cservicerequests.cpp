// The searches and gateway look-ups a window waits on: an answer counts once,
// and only while its request is pending; the quiet period of a native
// network after it signs on; what the search box, the directory search and
// the finished requests ask of the windows, without a display; and the
// requests themselves over the scripted server's stream.

#include <QtTest>

#include "Common/CMessage.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "Common/base/CUserInfo.h"
#include "Common/base/Clock.h"
#include "Common/config/Endpoints.h"
#include "core/CControllerCore.h"
#include "core/CServiceRequests.h"
#include "core/CSession.h"
#include "core/ControllerView.h"
#include "core/SessionStateView.h"
#include "tests/core/LineSink.h"
#include "tests/core/QuietRouterView.h"
#include "core/ServiceRequestsView.h"
#include "jabber/tasks/CJTaskGroupChat.h"
#include "jabber/types/CJabForm.h"
#include "jabber/types/CJabMessage.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/GroupChatRecords.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/ScriptedTransportSession.h"
#include "tests/jabber/TaskTestRoot.h"
#include "transports/TransportSessionFactory.h"

#include <QRegularExpression>

#include <memory>

namespace
{

// The requests rows spell this host out in their stanzas, so the two have to change together.
// initTestCase installs it as the directory's endpoint, and directorySearch expects it back both
// as the service and as the form's address.
const QString Directory = QStringLiteral("users.home.test");

// The boxes and the controller's calls, one line each.
class RecordingControllerView : public ControllerView
{
public:
    void tell(Box box, const QString &caption, const QString &text, bool overMainWindow) override
    {
        // Indexed by the integer value of the box, so the order has to follow the enumerators of
        // Box, and a new enumerator needs a name here or the lookup runs past the array.
        const char *const names[] = { "information", "warning", "critical" };
        // The strings go into one arg call, which fills the markers in a single pass, so a percent
        // sign and digit inside a caption or text are not taken for a marker.
        calls << QStringLiteral("tell %1|%2|%3|%4")
                     .arg(QLatin1String(names[int(box)]), caption, text,
                         overMainWindow ? QStringLiteral("over") : QStringLiteral("alone"));
    }
    // Declines whatever is asked, so code under test that asks goes on as if the user had said no.
    // The question still leaves a line, which makes an unexpected one fail the comparisons of
    // calls.
    bool ask(const QString &caption, const QString &text, bool) override
    {
        calls << QStringLiteral("ask %1|%2").arg(caption, text);
        return false;
    }
    QStringList calls;
};

// The windows of the service requests, one line per call; whether the
// program has the windows asked for is the test's.
class RecordingServiceWindows : public ServiceRequestsView
{
public:
    void showDebugWindow() override { calls << QStringLiteral("debug window"); }
    // The returned flag is the test's hasWindows, which tells the caller whether a window took the
    // search; the line is noted either way.
    bool openWebSearch(const QString &query, const QString &address, bool single) override
    {
        calls << QStringLiteral("web %1|%2|%3").arg(query, address, single ? "single" : "list");
        return hasWindows;
    }
    bool openDirectorySearch(const QString &service, const CJabForm &form, MSTATUS ownStatus) override
    {
        // The form is reduced to the kinds of its fields in their order, so a comparison of the
        // line also fails when fields are reordered.
        QStringList kinds;
        for (int i = 0; i < form.count(); ++i)
            kinds << QString::number(form.at(i)->kind());
        // The four strings are filled in one pass and the status in a second, which replaces the
        // lowest marker still left, the fifth. Instructions that themselves held a marker such as
        // %1 would upset that second pass.
        calls << QStringLiteral("directory %1|%2|%3|%4|%5")
                     .arg(service, form.jid().full(), kinds.join(QLatin1Char(',')), form.instructions())
                     .arg(int(ownStatus));
        return hasWindows;
    }
    void showSearchResults(const QString &service, CJabRoster *results) override
    {
        QStringList found;
        // No roster means that the search failed, which is noted differently from a search without
        // matches: a null pointer gives "failed", an empty roster gives nothing after the bar. The
        // addresses are copied out during the call and the pointer is not kept.
        if (results) {
            for (const auto &entry : *results)
                found << entry->jid;
        }
        calls << QStringLiteral("results %1|%2")
                     .arg(service, results ? found.join(QLatin1Char(',')) : "failed");
    }
    // Prompts and translations both arrive here and differ only in the translate flag. The id is
    // part of the line, so an answer delivered under another request's id fails the comparison.
    void showGatewayAnswer(const QString &id, bool translate, bool success, const QString &prompt) override
    {
        calls << QStringLiteral("gateway %1|%2|%3|%4")
                     .arg(id, translate ? "translate" : "prompt", success ? "ok" : "failed", prompt);
    }
    bool openInviteDialog(const QString &login) override
    {
        calls << QStringLiteral("invite ") + login;
        return hasWindows;
    }
    QStringList calls;
    // Stays true unless a test clears it, so by default the windows asked for exist.
    bool hasWindows = true;
};

// The search star of the main window, noted among the boxes.
class StarRecorder : public SessionStateView
{
public:
    explicit StarRecorder(QStringList &calls)
        : m_calls(calls)
    {
    }
    void showOnline(bool) override { }
    void showOwnStatus(MSTATUS) override { }
    void showAvatar(const QByteArray &) override { }
    void showSearchStar(bool shown) override { m_calls << QStringLiteral("banner flag %1").arg(shown); }
    void keepOnTop(bool) override { }
    // No password is ever supplied here, so a session that is to sign on needs one in its account,
    // as signOn provides.
    bool askPassword(const QString &, const QString &, QString *) override { return false; }
    CertificateAnswer askAboutCertificate(const CertificateInfo &) override { return CertificateAnswer::Cancel; }

private:
    // A reference to the list of another recorder, so the star's line and the boxes' lines keep
    // their common order. That list has to outlive this object.
    QStringList &m_calls;
};

// A running profile without windows: its core with the recording views.
struct Services {
    // Members are built in the order of their declaration, so boxes has to stay declared above
    // star, whose constructor binds to the list inside it.
    Services()
        : star(boxes.calls)
    {
        core.setView(&boxes);
        core.services().setView(&windows);
        core.sessionState().setView(&star);
        core.router().setView(&routerWindows);
    }
    // A session of the core that has not signed on, with the account's
    // roster and the user's presence as the server last reported it.
    CSession *addSession(const QStringList &roster = {}, MSTATUS own = MSTATUS::Offline)
    {
        // The session is both made the core's current one and entered in the session manager,
        // before it gets its account. The returned pointer lets a test go on adjusting it, as
        // signOn does.
        auto *session = new CSession(&core.sessionManager());
        core.setSession(session);
        core.sessionManager().addSession(session);
        CAccountInfo account;
        account.username = QStringLiteral("tester");
        account.resource = QStringLiteral("Home");
        for (const QString &jid : roster) {
            auto entry = std::make_unique<CJabRosterEntry>();
            entry->jid = jid;
            // Each contact is entered as subscribed in both directions, so tests give only the
            // addresses.
            entry->subscription = QStringLiteral("both");
            account.roster.append(std::move(entry));
        }
        session->setAccount(account);
        // Written straight into the session, without setStatus, so no connection is started. A
        // session can therefore claim to be online while it has no stream, which requestsOffline
        // makes use of.
        session->ownStatus = own;
        return session;
    }
    // The same signed on to the scripted server, whose script goes on with
    // what the test adds after the sign-on steps.
    bool signOn(FakeJabberServer &server)
    {
        // These steps have to be in the script before setStatus starts the connection. The first
        // iq gets a bare result, the second an empty roster, and the presence gets no reply.
        // Whatever a test expects of the server is added after signOn returns, so that it comes
        // behind them.
        server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        server.expect(QStringLiteral("presence"));
        CSession *session = addSession();
        // A copy of the account that addSession set, so the user name and resource stay; it takes
        // effect only when handed back through setAccount. The server has to be listening already,
        // since its port is read here.
        CAccountInfo account = session->account;
        account.host = FakeJabberServer::host();
        account.port = server.port();
        account.password = QStringLiteral("pw");
        // The scripted server is unencrypted.
        account.plain = true;
        session->setAccount(account);
        session->setStatus({ MSTATUS::Online, QString() });
        // Keeps the event loop running, without which neither side would read anything, and
        // returns as soon as the core is logged in. After ten seconds it gives up and returns
        // false, which the caller has to check.
        return QTest::qWaitFor([this] { return core.loggedIn(); }, 10000);
    }

    CControllerCore core;
    RecordingControllerView boxes;
    RecordingServiceWindows windows;
    StarRecorder star;
    QuietRouterView routerWindows;
};

} // namespace

// The tests of pending ids and of the quiet period use a bare CServiceRequests; the others build a
// fresh Services, so recorded calls never carry over. What they do share is process-wide: the
// endpoint overrides, the transport factory and the global options, which a test has to set itself
// before relying on them.
class TestCServiceRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.test"));
        // Set before any test runs, so that the search form is addressed to a host the scripted
        // stanzas name.
        Endpoints::setOverride(Endpoints::Key::DirectoryHost, Directory);
        // No native network leaves the machine.
        setTransportSessionFactory(
            [](int) { return std::unique_ptr<CTransportSession>(new ScriptedTransportSession()); });
    }

    // Hands over an empty function in place of the scripted factory that initTestCase installed.
    void cleanupTestCase() { setTransportSessionFactory({}); }

    // What happened to a request before its answer came decides whether the
    // answer reaches the window.
    void answers_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("taken");
        QTest::newRow("pending") << "" << true;
        QTest::newRow("stopped by the user") << "cancel" << false;
        QTest::newRow("answered already") << "take" << false;
        QTest::newRow("dropped with the connection") << "delete" << false;
        QTest::newRow("never sent") << "unsent" << false;
    }
    // Each row brings the request q1 into one state and then tries to take its answer. A second
    // request stays pending throughout, to show that ending one leaves the others alone.
    void answers()
    {
        QFETCH(QString, before);
        QFETCH(bool, taken);
        CServiceRequests requests;
        // Held by a pointer so that the "delete" row can destroy the task in mid-test. Nobody
        // tells the requests about it: they have to notice by themselves that the object is gone.
        auto task = std::make_unique<QObject>();
        QObject other;
        requests.add(QStringLiteral("other"), &other);
        if (before != QLatin1String("unsent"))
            requests.add(QStringLiteral("q1"), task.get());
        if (before == QLatin1String("cancel"))
            requests.cancel(QStringLiteral("q1"));
        else if (before == QLatin1String("take"))
            QVERIFY(requests.take(QStringLiteral("q1")));
        else if (before == QLatin1String("delete"))
            task.reset();
        // Asked before take, because a successful take ends the request. In the "pending" row this
        // gives true, then true, then false; in the other rows all three are false.
        QCOMPARE(requests.isPending(QStringLiteral("q1")), taken);
        QCOMPARE(requests.take(QStringLiteral("q1")), taken);
        QVERIFY(!requests.isPending(QStringLiteral("q1")));
        // Another request is not touched.
        QVERIFY(requests.isPending(QStringLiteral("other")));
        // Only the other request is left, so cancelled, taken and deleted ones are no longer
        // counted.
        QCOMPARE(requests.pending(), 1);
    }

    // A network's contacts are quiet for its first seconds after it signs on,
    // the last second included; a network that never signed on, or another
    // one, is not; signing on again starts the period again.
    void quietPeriod_data()
    {
        QTest::addColumn<QByteArray>("network");
        // Seconds from the first sign-on to a second one, with -1 for none. The column "after"
        // also counts from the first sign-on, not from the second.
        QTest::addColumn<int>("reconnectAfter");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("quiet");
        const int quiet = int(CServiceRequests::NetworkQuietSeconds);
        QTest::newRow("at once") << QByteArray("icq") << -1 << 0 << true;
        QTest::newRow("last quiet second") << QByteArray("icq") << -1 << quiet << true;
        QTest::newRow("after the period") << QByteArray("icq") << -1 << quiet + 1 << false;
        // The time asked about lies 100 seconds before the sign-on. A difference taken in unsigned
        // arithmetic would come out huge and end the period, so this row guards the comparison.
        QTest::newRow("clock set back") << QByteArray("icq") << -1 << -100 << true;
        QTest::newRow("never signed on") << QByteArray("aim") << -1 << 1 << false;
        // With a second sign-on at 100, the last quiet second is 100 plus the period and the next
        // row's 101 plus the period is the first one outside. Counted from the first sign-on, both
        // would be outside.
        QTest::newRow("signed on again") << QByteArray("icq") << 100 << 100 + quiet << true;
        QTest::newRow("after signing on again") << QByteArray("icq") << 100 << 101 + quiet << false;
    }
    void quietPeriod()
    {
        QFETCH(QByteArray, network);
        QFETCH(int, reconnectAfter);
        QFETCH(int, after);
        QFETCH(bool, quiet);
        const quint32 connectedAt = 1780000000;
        CServiceRequests requests;
        requests.networkConnected("icq", connectedAt);
        // A later sign-on of another network, whose time must not be mistaken for that of icq.
        requests.networkConnected("msn", connectedAt + 1000);
        if (reconnectAfter >= 0)
            requests.networkConnected("icq", connectedAt + reconnectAfter);
        // The offset may be negative: added to an unsigned time it wraps around to the right
        // value, so -100 gives 1779999900.
        QCOMPARE(requests.inQuietPeriod(network, connectedAt + after), quiet);
        // Without a second sign-on the -1 is raised to 0 and the first time is expected; with one
        // at 100 the stored time has to have moved on by 100.
        QCOMPARE(requests.connectTimes().value("icq"), connectedAt + quint32(qMax(reconnectAfter, 0)));
        // In the "never signed on" row this network has just been asked about, and the question
        // must not leave an entry behind.
        QVERIFY(!requests.connectTimes().contains("aim"));
    }
    // Only the exact words are commands; every other text is a web search
    // in URL form carrying the client's address, and a banner's text a
    // single search.
    void searchBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<QStringList>("windows");
        // Only the beginning of the expected box, since the stamp after it differs from build to
        // build; empty means that no box may appear.
        QTest::addColumn<QString>("box");
        QTest::newRow("debug window")
            << "show me debug window" << false << QStringList { "debug window" } << "";
        QTest::newRow("build stamp") << "show build timestamp" << false << QStringList {}
                                     << "tell information|Info|Build: ";
        QTest::newRow("command in another case")
            << "Show me debug window" << false << QStringList { "web Show+me+debug+window|203.0.113.9|list" }
            << "";
        QTest::newRow("command with a blank")
            << "show build timestamp " << false
            << QStringList { "web show+build+timestamp+|203.0.113.9|list" } << "";
        // The hash and the ampersand would otherwise end or split the query in a URL, so they
        // become %23 and %26, while blanks become plus signs.
        QTest::newRow("search") << "c# & more" << false
                                << QStringList { "web c%23+%26+more|203.0.113.9|list" } << "";
        QTest::newRow("banner") << "blue shoes" << true << QStringList { "web blue+shoes|203.0.113.9|single" }
                                << "";
        // The same words that open the debug window from the search box are only searched for
        // here: a banner's text is never read as a command.
        QTest::newRow("banner saying a command")
            << "show me debug window" << true << QStringList { "web show+me+debug+window|203.0.113.9|single" }
            << "";
    }
    void searchBox()
    {
        QFETCH(QString, text);
        QFETCH(bool, banner);
        QFETCH(QStringList, windows);
        QFETCH(QString, box);
        Services run;
        // Set before the search, because the address is expected as the second part of each web
        // line.
        run.core.address().setAddress(QStringLiteral("203.0.113.9"));
        if (banner)
            run.core.services().hand_OnSpecBanner(text);
        else
            run.core.services().hand_OnSearch(text);
        QCOMPARE(run.windows.calls, windows);
        if (box.isEmpty()) {
            QVERIFY(run.boxes.calls.isEmpty());
            return;
        }
        // The stamp of this build, on its own, over no window.
        QCOMPARE(run.boxes.calls.size(), 1);
        const QString shown = run.boxes.calls.first();
        QVERIFY2(shown.startsWith(box) && shown.endsWith(QLatin1String("|alone")), qPrintable(shown));
        // The day may be padded with a blank, so " 3" and "13" both match. The closing bar is the
        // recorder's separator, so nothing may follow the year in the box's text.
        QVERIFY2(QRegularExpression(QStringLiteral("Build: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d "
                                                   "\\d\\d:\\d\\d:\\d\\d \\d{4}\\|"))
                     .match(shown)
                     .hasMatch(),
            qPrintable(shown));
    }

    // The directory's form opens only while the user is signed on; offline
    // the box over the main window says why. The form asks the directory
    // for the nickname, the names and the e-mail.
    void directorySearch_data()
    {
        QTest::addColumn<bool>("session");
        // The status travels as a plain int, which test columns can hold without registering the
        // enumeration; the test turns it back into MSTATUS. Without a session the value is not
        // used.
        QTest::addColumn<int>("own");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no session") << false << int(MSTATUS::Online) << false;
        QTest::newRow("offline") << true << int(MSTATUS::Offline) << false;
        QTest::newRow("online") << true << int(MSTATUS::Online) << true;
        QTest::newRow("away") << true << int(MSTATUS::Away) << true;
    }
    void directorySearch()
    {
        QFETCH(bool, session);
        QFETCH(int, own);
        QFETCH(bool, opens);
        Services run;
        if (session)
            run.addSession({}, MSTATUS(own));
        // Preset to a mark that has to survive in every row: opening the form sends no request, so
        // there is no id to hand back, whether the user is online or not.
        QString id = QStringLiteral("kept");
        run.core.services().slotGetSearchForm(QString(), &id);
        QCOMPARE(id, QStringLiteral("kept"));
        if (!opens) {
            QVERIFY(run.windows.calls.isEmpty());
            QCOMPARE(run.boxes.calls,
                QStringList {
                    QStringLiteral("tell information|%1|You must be connected to the server in order "
                                   "to do this.|over")
                        .arg(makeCaption(QStringLiteral("Error"))) });
            return;
        }
        QVERIFY(run.boxes.calls.isEmpty());
        // The kinds in the order and with the commas that the recorder's openDirectorySearch
        // writes, built from the enumerators so that their numbers are not fixed here.
        const QString fields = QStringLiteral("%1,%2,%3,%4")
                                   .arg(int(CJabFormField::Nick))
                                   .arg(int(CJabFormField::First))
                                   .arg(int(CJabFormField::Last))
                                   .arg(int(CJabFormField::Email));
        // The first marker occurs twice and one argument fills both places, the service and the
        // form's address. The status is added last and has to reach the window unchanged, so away
        // is not reported as online.
        QCOMPARE(run.windows.calls,
            QStringList {
                QStringLiteral("directory %1|%1|%2|Fill in a field to search for any matching users|%3")
                    .arg(Directory, fields)
                    .arg(own) });
    }

    // A search or gateway request goes out under the id the window waits
    // on and its answer reaches the window; once the user stopped it, its
    // answer reaches nothing and a later request's answer still arrives.
    void requests_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        // The asterisk takes the place of the id, which is made up only when the request is sent.
        const QString gatewayGet = QStringLiteral(
            "<iq type='get' to='icq.home.test' id='*'><query xmlns='jabber:iq:gateway'/></iq>");
        const QByteArray prompt
            = "<iq type='result' id='{id}' from='icq.home.test'><query xmlns='jabber:iq:gateway'>"
              "<desc>Enter the number.</desc><prompt>ICQ Number</prompt></query></iq>";
        const QString gatewaySet
            = QStringLiteral("<iq type='set' to='icq.home.test' id='*'>"
                             "<query xmlns='jabber:iq:gateway'><prompt>123456</prompt></query></iq>");
        const QByteArray translated
            = "<iq type='result' id='{id}' from='icq.home.test'><query xmlns='jabber:iq:gateway'>"
              "<prompt>123456@icq.home.test</prompt></query></iq>";
        // Only the nickname is filled in by the test, and the stanza has just that field: the
        // empty names and e-mail must not be sent along.
        const QString search
            = QStringLiteral("<iq type='set' to='users.home.test' id='*'>"
                             "<query xmlns='jabber:iq:search'><nick>Bob</nick></query></iq>");
        const QByteArray found
            = "<iq type='result' id='{id}' from='users.home.test'><query xmlns='jabber:iq:search'>"
              "<item jid='bob@home.test'><nick>Bob</nick></item>"
              "<item jid='bobby@home.test'><nick>Bob</nick></item></query></iq>";
        // An error in reply to the search has to reach the window as a missing roster, so that it
        // does not wait on forever.
        const QByteArray refused = "<iq type='error' id='{id}' from='users.home.test'>"
                                   "<error code='503' type='cancel'/></iq>";
        // The {id} in the expected line is not known yet; the test puts in the id it was given
        // before comparing.
        QTest::newRow("prompt") << "prompt" << false << gatewayGet << prompt
                                << "gateway {id}|prompt|ok|ICQ Number";
        QTest::newRow("prompt stopped") << "prompt" << true << gatewayGet << prompt << "";
        QTest::newRow("translation") << "translate" << false << gatewaySet << translated
                                     << "gateway {id}|translate|ok|123456@icq.home.test";
        QTest::newRow("translation stopped") << "translate" << true << gatewaySet << translated << "";
        QTest::newRow("search") << "search" << false << search << found
                                << "results users.home.test|bob@home.test,bobby@home.test";
        QTest::newRow("search refused")
            << "search" << false << search << refused << "results users.home.test|failed";
        QTest::newRow("search stopped") << "search" << true << search << found << "";
    }
    // Sends the row's request, perhaps stops it, then sends a second one and waits for that answer
    // only. Both travel over one stream and are answered in order, so by then the first answer has
    // been handled, and its absence can be checked without waiting a fixed time.
    void requests()
    {
        QFETCH(QString, kind);
        QFETCH(bool, stopped);
        QFETCH(QString, request);
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        FakeJabberServer server;
        QVERIFY(server.listen());
        Services run;
        QVERIFY2(run.signOn(server), "the session did not sign on");
        // Added after the sign-on, whose own steps come first in the script. The request is
        // expected in the stopped rows too: stopping ends the wait for the answer, not the request
        // on its way.
        server.expectXml(request).send(answer);
        // A later request, answered after the first.
        server
            .expectXml(QStringLiteral(
                "<iq type='get' to='aim.home.test' id='*'><query xmlns='jabber:iq:gateway'/></iq>"))
            .send("<iq type='result' id='{id}' from='aim.home.test'><query xmlns='jabber:iq:gateway'>"
                  "<prompt>Screen Name</prompt></query></iq>");

        CServiceRequests &services = run.core.services();
        QString id;
        if (kind == QLatin1String("prompt")) {
            services.slotGetIQGateway(QStringLiteral("icq.home.test"), &id);
        } else if (kind == QLatin1String("translate")) {
            services.slotSetIQGateway(QStringLiteral("icq.home.test"), QStringLiteral("123456"), &id);
        } else {
            CUserInfo details;
            details.NickName = QStringLiteral("Bob");
            services.slotPutSearchForm(CServiceRequests::directoryForm(details), &id);
        }
        // The id has to be there when the slot returns, before the event loop runs again, or a
        // window could not recognise an answer or stop the request.
        QVERIFY(!id.isEmpty());
        QVERIFY(services.isPending(id));
        if (stopped)
            services.slotCancelTransaction(id);
        QString later;
        services.slotGetIQGateway(QStringLiteral("aim.home.test"), &later);
        QVERIFY(!later.isEmpty() && later != id);

        const QString last = QStringLiteral("gateway %1|prompt|ok|Screen Name").arg(later);
        QTRY_VERIFY_WITH_TIMEOUT(run.windows.calls.contains(last), 10000);
        QStringList expected;
        if (!shown.isEmpty())
            expected << QString(shown).replace(QLatin1String("{id}"), id);
        expected << last;
        QCOMPARE(run.windows.calls, expected);
        QVERIFY(run.boxes.calls.isEmpty());
        // Zero both ways: an answered request was taken when its answer came, and a stopped one
        // had already been removed.
        QCOMPARE(services.pending(), 0);
        QVERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
    }

    // Signed off, nothing is asked and the window's id stays as it was.
    void requestsOffline()
    {
        Services run;
        // The status says online although the session never signed on, so it is the missing
        // connection, not the status, that has to hold the requests back.
        run.addSession({}, MSTATUS::Online);
        CServiceRequests &services = run.core.services();
        // One id passes through all four slots, so any of them writing to it would show. Keeping
        // the old value means that the window is not left waiting on a request that never went
        // out.
        QString id = QStringLiteral("kept");
        services.slotGetIQGateway(QStringLiteral("icq.home.test"), &id);
        services.slotSetIQGateway(QStringLiteral("icq.home.test"), QStringLiteral("1"), &id);
        services.slotPutSearchForm(CServiceRequests::directoryForm(CUserInfo()), &id);
        services.slotPutRegForm(CServiceRequests::directoryForm(CUserInfo()), &id);
        QCOMPARE(id, QStringLiteral("kept"));
        QCOMPARE(services.pending(), 0);
        QVERIFY(run.windows.calls.isEmpty());
    }

    // A click on a web search's result tells the contacts whose clients
    // run this one, stamps the search in the profile and the live options
    // and has the banner's star shown.
    void searchResultClicked()
    {
        Services run;
        run.addSession({ QStringLiteral("bob@home.test"), QStringLiteral("carol@home.test"),
            QStringLiteral("icq.home.test") });
        // An event from bob's client is what marks it as one that runs this program. Carol has
        // sent none, so she is in the roster but must not be told.
        CJabMessage notice;
        notice.from = Jid(QStringLiteral("bob@home.test/Home"));
        notice.type = CJabMessage::Event;
        (void)run.core.router().receive(notice);
        // Both stamps are cleared first, the global one because it outlives a single test, so that
        // the values compared below can only come from this click.
        run.core.profile().options.nLastSearch = 0;
        Options::global().nLastSearch = 0;
        // Taken before the click and compared again afterwards: the stamp has to lie between the
        // two readings, which holds even when the second changes in between.
        const int before = int(Clock::currentTime());
        // Has to exist before the click so that it catches the lines written during it.
        LineSink sink;
        run.core.services().hand_OnSearchLinkCicked(QStringLiteral("http://example.org/result"));
        QVERIFY(sink.has(QStringLiteral("message sent to bob@home.test.")));
        QVERIFY(!sink.has(QStringLiteral("message sent to carol@home.test")));
        QCOMPARE(run.boxes.calls, QStringList { QStringLiteral("banner flag 1") });
        QVERIFY(run.core.profile().options.nLastSearch >= before);
        QVERIFY(run.core.profile().options.nLastSearch <= int(Clock::currentTime()));
        QCOMPARE(Options::global().nLastSearch, run.core.profile().options.nLastSearch);
        QVERIFY(run.windows.calls.isEmpty());
    }
};

// Runs the tests with an event loop but without a GUI application, so every view given to the core
// has to be a recorder and none may create a real window.
QTEST_GUILESS_MAIN(TestCServiceRequests)
#include "tst_cservicerequests.moc"
