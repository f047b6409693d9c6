// The contact book of a running profile without its windows: the notices of
// subscriptions, contacts coming online, the own presence, contacts leaving
// the roster, refused additions and the details a contact publishes. The
// windows and the controller are recording stand-ins that write one line per
// call into a shared log, so that a test reads what was asked and in which
// order; the details come from the scripted server.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/CUserListItem.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "Common/base/CUserInfo.h"
#include "Common/config/Endpoints.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "core/ContactBookView.h"
#include "core/ControllerView.h"
#include "core/SessionStateView.h"
#include "tests/core/RouterViewRecorder.h"
#include "platform/SoundPlayer.h"
#include "tests/core/DetailsAnswer.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/ScriptedTransportSession.h"
#include "transports/TransportSessionFactory.h"

namespace
{

const QString Home = QStringLiteral("home.test");
const QString Ann = QStringLiteral("ann@home.test");
const QString Own = QStringLiteral("me@home.test");

// The windows of the contact book.
class WindowsRecorder : public ContactBookView
{
public:
    explicit WindowsRecorder(QStringList &log)
        : m_log(log)
    {
    }

    void updateRow(const CUserListItem &contact) override
    {
        m_log << QStringLiteral("updateRow ") + contact.jid;
    }
    void repaintRow(const QString &jid) override { m_log << QStringLiteral("repaintRow ") + jid; }
    void removeRow(const QString &jid) override { m_log << QStringLiteral("removeRow ") + jid; }
    void renameRow(const QString &jid, const QString &name) override
    {
        m_log << QStringLiteral("renameRow %1|%2").arg(jid, name);
    }
    void setOnline(bool online) override { m_log << QStringLiteral("setOnline %1").arg(online); }
    void showOnlinePopup(const CUserListItem &contact) override
    {
        m_log << QStringLiteral("showOnlinePopup ") + contact.jid;
    }
    void closePopup(const QString &jid) override { m_log << QStringLiteral("closePopup ") + jid; }
    void openHistory(CUserListItem *contact, const QString &owner) override
    {
        m_log << QStringLiteral("openHistory %1|%2").arg(contact->jid, owner);
    }
    void openHistoryLine(const CMessage &message, MSTATUS) override
    {
        m_log << QStringLiteral("openHistoryLine ") + message.from;
    }
    void openDetails(const QString &address) override { m_log << QStringLiteral("openDetails ") + address; }
    void detailsUpdated(const QString &address, const QString &failure) override
    {
        m_log << QStringLiteral("detailsUpdated %1|%2").arg(address, failure);
    }
    void chatAvatarChanged(const QString &address, const QByteArray &avatar) override
    {
        m_log << QStringLiteral("chatAvatarChanged %1|%2").arg(address, QString::fromLatin1(avatar));
    }
    bool raiseAddUserDialog() override
    {
        m_log << QStringLiteral("raiseAddUserDialog");
        return false;
    }
    void openAddUserDialog(const QStringList &, const QStringList &, const QStringList &, MSTATUS) override
    {
        m_log << QStringLiteral("openAddUserDialog");
    }

private:
    QStringList &m_log;
};

// The boxes the contact book shows.
class ControllerRecorder : public ControllerView
{
public:
    ControllerRecorder(CControllerCore &core, QStringList &log)
        : m_core(core)
        , m_log(log)
    {
    }

    void tell(Box, const QString &caption, const QString &text, bool overMainWindow) override
    {
        m_log << QStringLiteral("tell %1|%2|%3").arg(caption, text).arg(overMainWindow);
    }
    bool ask(const QString &caption, const QString &, bool) override
    {
        m_log << QStringLiteral("ask ") + caption;
        return false;
    }
private:
    CControllerCore &m_core;
    QStringList &m_log;
};

// The main window as the session's state shows the own presence in it.
class SessionRecorder : public SessionStateView
{
public:
    explicit SessionRecorder(QStringList &log)
        : m_log(log)
    {
    }

    void showOnline(bool online) override { m_log << QStringLiteral("session online %1").arg(online); }
    void showOwnStatus(MSTATUS status) override
    {
        m_log << QStringLiteral("setOwnPresence %1").arg(int(status));
    }
    void showAvatar(const QByteArray &) override { m_log << QStringLiteral("showAvatar"); }
    void showSearchStar(bool) override { }
    void keepOnTop(bool) override { }
    bool askPassword(const QString &, const QString &, QString *) override { return false; }
    CertificateAnswer askAboutCertificate(const CertificateInfo &) override { return CertificateAnswer::Cancel; }

private:
    QStringList &m_log;
};

// The queue's indicator in the main window as the router shows it.
class RouterRecorder : public RecordingRouterView
{
public:
    explicit RouterRecorder(QStringList &log)
        : m_log(log)
    {
    }
    void updateReadNext(int, int) override { m_log << QStringLiteral("updateReadNextIndicator"); }

private:
    QStringList &m_log;
};

// A running profile's core with one account session and the recorders in
// place of its windows; its profile in a folder of its own, where everyone
// may send to the user.
struct RunningBook {
    RunningBook()
        : controller(core, log)
        , windows(log)
        , sessionWindows(log)
        , routerWindows(log)
        , session(new CSession(&core.sessionManager()))
    {
        CAppConfig::instance().strProfilesDir = folder.path();
        CAppConfig::instance().currentProfile = QStringLiteral("me");
        core.setProfileName(QStringLiteral("me"));
        QDir().mkpath(folder.path() + QStringLiteral("/me/history"));
        core.profile().options.nPrivacy = 1;
        core.setView(&controller);
        book().setView(&windows);
        core.sessionState().setView(&sessionWindows);
        core.router().setView(&routerWindows);
        QObject::connect(&core.sessionState(), &CSessionState::emitLocalUpdate, &core,
            [this] { log << QStringLiteral("emitLocalUpdate"); });
        core.sessionManager().addSession(session);
        core.setSession(session);
        book().setList(&session->userList);
    }
    ~RunningBook()
    {
        book().setList(nullptr);
        core.setSession(nullptr);
        core.sessionManager().clearSessions();
    }

    CContactBook &book() { return core.contacts(); }

    // Reports a roster entry of the address, new or changed, as the session
    // does; ask marks a subscription request of the user's still open.
    CUserListItem *report(const QString &jid, const QString &subscription, bool ask, bool isNew)
    {
        CJabRosterEntry entry;
        entry.jid = jid;
        entry.subscription = subscription;
        entry.askPending = ask ? 1 : 0;
        if (isNew)
            book().hand_contactNew(session, &entry);
        else
            book().hand_contactChanged(session, &entry);
        return book().find(jid);
    }

    // Signs on to the scripted server, whose roster holds Ann.
    bool signOn(FakeJabberServer &server)
    {
        if (!server.listen())
            return false;
        server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>"
                  "<item jid='ann@home.test' name='Ann' subscription='both'/></query></iq>");
        server.expect(QStringLiteral("presence"));
        CAccountInfo account;
        account.username = QStringLiteral("me");
        account.host = FakeJabberServer::host();
        account.port = server.port();
        account.resource = QStringLiteral("Home");
        account.password = QStringLiteral("pw");
        // The scripted server is unencrypted.
        account.plain = true;
        core.profile().account = account;
        session->setAccount(account);
        session->setStatus({ MSTATUS::Online, QString() });
        return QTest::qWaitFor([this] { return session->protocol.isLoggedIn(); }, 10000);
    }

    // The notices queued so far, oldest first; reading takes them out of
    // the queue.
    QList<CMessage> &notices()
    {
        while (std::unique_ptr<CEventEntry> oldest = core.router().events().takeLast())
            m_notices << oldest->msg;
        return m_notices;
    }

    QTemporaryDir folder;
    CControllerCore core;
    QStringList log;
    ControllerRecorder controller;
    WindowsRecorder windows;
    SessionRecorder sessionWindows;
    RouterRecorder routerWindows;
    CSession *session;

private:
    QList<CMessage> m_notices;
};

CJabResource resource(const QString &name, MSTATUS status)
{
    CJabResource r;
    r.name = name;
    r.status = status;
    r.priority = 1;
    return r;
}

} // namespace

class TestCContactBookSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<CUserListItem *>();
        Endpoints::setOverride(Endpoints::Key::HomeDomain, Home);
        setTransportSessionFactory(
            [](int) { return std::unique_ptr<CTransportSession>(new ScriptedTransportSession); });
    }

    void cleanup() { Platform::setSoundPlayer(nullptr); }

    // What the user is told when a contact takes the subscription away: a
    // request of the user's still open, to someone who had not authorized
    // the user, was refused; anything else withdrew an authorization. Each
    // step is the roster's report of the contact ("new" or "push" with the
    // subscription, "+ask" while a request is open) or the grant.
    void removalNotices_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("refused");
        QTest::newRow("open request") << QStringList { "new none+ask" } << true;
        QTest::newRow("open request, pushed again")
            << QStringList { "new none+ask", "push none+ask" } << true;
        QTest::newRow("granted before") << QStringList { "new none+ask", "grant" } << false;
        QTest::newRow("never asked") << QStringList { "new both" } << false;
        QTest::newRow("asked while authorized") << QStringList { "new to+ask" } << false;
        QTest::newRow("withdrawn by a push before the notice")
            << QStringList { "new to+ask", "push none+ask" } << false;
    }
    void removalNotices()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, refused);
        RunningBook running;
        for (const QString &step : steps) {
            if (step == QLatin1String("grant")) {
                running.book().hand_authGrant(running.session, Jid(Ann));
                continue;
            }
            const QStringList parts = step.split(QLatin1Char(' '));
            const QString subscription = parts.at(1).section(QLatin1Char('+'), 0, 0);
            QVERIFY(running.report(Ann, subscription, parts.at(1).endsWith(QLatin1String("+ask")),
                parts.at(0) == QLatin1String("new")));
        }
        running.notices().clear();

        running.book().hand_authRemove(running.session, Jid(Ann + QStringLiteral("/Desk")));
        QCOMPARE(running.notices().size(), 1);
        const CMessage notice = running.notices().first();
        QCOMPARE(notice.from, Ann + QStringLiteral("/Desk"));
        QCOMPARE(int(notice.type), int(CMessage::AuthNotice));
        const QString refusal
            = QStringLiteral("<big>[System Message]</big><br>Your authorization request has been refused.");
        const QString removal
            = QStringLiteral("<big>[System Message]</big><br>Your authorization has been removed!");
        QCOMPARE(notice.text, refused ? refusal : removal);
        // The open request ended with the notice: the next one is a removal.
        running.book().hand_authRemove(running.session, Jid(Ann));
        QCOMPARE(running.notices().last().text, removal);
    }

    // A request and a grant from a blocked sender raise nothing; a removal
    // is told for every contact on record, blocked or not, and for nobody
    // else.
    void subscriptionEventsOfBlockedAndUnknownSenders_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("onRecord");
        QTest::addColumn<int>("noticeType"); // -1: no notice
        QTest::newRow("request") << "request" << false << false << int(CMessage::SubscriptionRequest);
        QTest::newRow("blocked request") << "request" << true << true << -1;
        QTest::newRow("grant") << "grant" << false << true << int(CMessage::AuthNotice);
        QTest::newRow("blocked grant") << "grant" << true << true << -1;
        QTest::newRow("removal") << "remove" << false << true << int(CMessage::AuthNotice);
        QTest::newRow("blocked contact's removal") << "remove" << true << true << int(CMessage::AuthNotice);
        QTest::newRow("stranger's removal") << "remove" << false << false << -1;
    }
    void subscriptionEventsOfBlockedAndUnknownSenders()
    {
        QFETCH(QString, event);
        QFETCH(bool, blocked);
        QFETCH(bool, onRecord);
        QFETCH(int, noticeType);
        RunningBook running;
        if (onRecord)
            QVERIFY(running.report(Ann, QStringLiteral("both"), false, true));
        if (blocked)
            running.core.profile().blocklist << Ann;
        running.log.clear();
        running.session->account.log = true;
        const Jid from(Ann);
        if (event == QLatin1String("request"))
            running.book().hand_authRequest(running.session, from);
        else if (event == QLatin1String("grant"))
            running.book().hand_authGrant(running.session, from);
        else
            running.book().hand_authRemove(running.session, from);
        if (noticeType < 0) {
            QVERIFY(running.notices().isEmpty());
            return;
        }
        QCOMPARE(running.notices().size(), 1);
        QCOMPARE(int(running.notices().first().type), noticeType);
        // Filed in the history with every other notice.
        QVERIFY(QFile::exists(CMsgHistory::filePathFor(Ann)));
    }

    // A contact coming online is announced (toast, sound, row drawn again)
    // once the quiet period after signing on is over, unless blocked; a
    // status change of a contact already online only updates the row.
    void contactComingOnline_data()
    {
        QTest::addColumn<bool>("eventsEnabled");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("announced");
        QTest::newRow("comes online") << true << false << int(MSTATUS::Offline) << true;
        QTest::newRow("within the quiet period") << false << false << int(MSTATUS::Offline) << false;
        QTest::newRow("blocked") << true << true << int(MSTATUS::Offline) << false;
        QTest::newRow("away before") << true << false << int(MSTATUS::Away) << false;
    }
    void contactComingOnline()
    {
        QFETCH(bool, eventsEnabled);
        QFETCH(bool, blocked);
        QFETCH(int, before);
        QFETCH(bool, announced);
        QStringList sounds;
        Platform::setSoundPlayer([&sounds](const QString &played) { sounds << played; });
        const Options saved = Options::global();
        Options::global().online = QStringLiteral("online.wav");
        RunningBook running;
        running.core.profile().useSound = true;
        if (blocked)
            running.core.profile().blocklist << Ann;
        CUserListItem *contact = running.report(Ann, QStringLiteral("both"), false, true);
        QVERIFY(contact);
        contact->status = MSTATUS(before);
        running.session->onlineEventsEnabled = eventsEnabled;
        QSignalSpy changed(&running.book(), &CContactBook::emitContact);
        running.log.clear();

        running.book().hand_resourceAvailable(running.session, Jid(Ann + QStringLiteral("/Desk")),
            resource(QStringLiteral("Desk"), MSTATUS::Online));
        Options::global() = saved;
        QCOMPARE(contact->status, MSTATUS::Online);
        QCOMPARE(contact->resources.count(), 1);
        QStringList expected { QStringLiteral("updateRow ") + Ann };
        if (announced)
            expected << QStringLiteral("showOnlinePopup ") + Ann << QStringLiteral("repaintRow ") + Ann;
        QCOMPARE(running.log, expected);
        QCOMPARE(sounds, announced ? QStringList { QStringLiteral("online.wav") } : QStringList {});
        QCOMPARE(changed.size(), 1);
    }

    // The own presence coming up arms the quiet period, whose end lets
    // contacts' sign-ons be announced; its last resource going takes the
    // account offline.
    void ownPresence()
    {
        RunningBook running;
        running.session->protocol.setServer(Home, 5222);
        running.session->protocol.setUser(QStringLiteral("me"), QString(), QStringLiteral("Home"));
        const Jid own(Own + QStringLiteral("/Home"));

        running.book().hand_resourceAvailable(
            running.session, own, resource(QStringLiteral("Home"), MSTATUS::Away));
        QCOMPARE(running.log,
            (QStringList { QStringLiteral("setOwnPresence %1").arg(int(MSTATUS::Away)),
                QStringLiteral("emitLocalUpdate") }));
        QPointer<QTimer> quiet = running.book().findChild<QTimer *>(QStringLiteral("onlineEventsDelay"));
        QVERIFY(quiet);
        QVERIFY(quiet->isActive());
        QVERIFY(quiet->isSingleShot());
        QCOMPARE(quiet->interval(), CContactBook::OnlineEventsDelayMsecs);
        // Another presence of the own account while signed on arms nothing.
        running.book().hand_resourceAvailable(
            running.session, own, resource(QStringLiteral("Home"), MSTATUS::Online));
        QCOMPARE(running.book().findChildren<QTimer *>(QStringLiteral("onlineEventsDelay")).size(), 1);

        running.log.clear();
        quiet->start(0);
        QTRY_VERIFY(!quiet);
        QVERIFY(running.log.isEmpty());
        QVERIFY(running.session->onlineEventsEnabled);

        running.log.clear();
        running.book().hand_resourceUnavailable(running.session, own);
        QCOMPARE(running.log,
            (QStringList { QStringLiteral("setOwnPresence %1").arg(int(MSTATUS::Offline)),
                QStringLiteral("setOnline 0"), QStringLiteral("emitLocalUpdate") }));
    }

    // A contact the roster drops leaves the queue's indicator, its toast,
    // its row and its record, in that order; a roster entry without a
    // record changes nothing.
    void contactLeavesTheRoster()
    {
        RunningBook running;
        QVERIFY(running.report(Ann, QStringLiteral("both"), false, true));
        running.log.clear();
        CJabRosterEntry gone;
        gone.jid = QStringLiteral("Ann@home.test/Desk");
        running.book().hand_contactRemove(running.session, &gone);
        QCOMPARE(running.log,
            (QStringList { QStringLiteral("updateReadNextIndicator"), QStringLiteral("closePopup ") + Ann,
                QStringLiteral("removeRow ") + Ann }));
        QVERIFY(!running.book().find(Ann));

        running.log.clear();
        running.book().hand_contactRemove(running.session, &gone);
        QVERIFY(running.log.isEmpty());
    }

    // Signed off, a user of the home server cannot be added; one box tells
    // so for all the refusals of one pass (an import), the next pass gets
    // its own. A user of another server goes into the roster, queued for
    // the next sign-on.
    void additionsWhileSignedOff()
    {
        RunningBook running;
        const QString refusal = QStringLiteral("tell %1|%2|1")
                                    .arg(makeCaption(QStringLiteral("Error")),
                                        QStringLiteral("You must be connected to the specifed network in "
                                                       "order to add contact."));
        running.book().slotAddUser(CAddUserInfo { Ann, QStringLiteral("Ann"), QString() });
        running.book().slotAddUser(CAddUserInfo { QStringLiteral("bob@home.test"), QString(), QString() });
        QCOMPARE(running.log, QStringList { refusal });
        QVERIFY(running.session->protocol.roster().isEmpty());
        QCoreApplication::processEvents();
        running.book().slotAddUser(CAddUserInfo { Ann, QString(), QString() });
        QCOMPARE(running.log, (QStringList { refusal, refusal }));

        running.log.clear();
        running.book().slotAddUser(CAddUserInfo {
            QStringLiteral("carl@elsewhere.org"), QStringLiteral("Carl"), QStringLiteral("Work") });
        QVERIFY(running.log.isEmpty());
        const CJabRosterEntry *carl
            = running.session->protocol.findContact(QStringLiteral("carl@elsewhere.org"));
        QVERIFY(carl);
        QCOMPARE(carl->name, QStringLiteral("Carl"));
        QCOMPARE(carl->groups, QStringList { QStringLiteral("Work") });
    }

    // Asking for a contact's details: offline, or for an address the home
    // server's directory does not hold, the dialog is told at once why not;
    // otherwise one request goes out, however often it is asked for, and
    // what the server answers is stored, saved and shown: a new nickname
    // renames the contact's row, the own details show the own picture, a
    // refusal reaches the dialog with its reason.
    void detailsRequests_data()
    {
        QTest::addColumn<bool>("signedOn");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("answer"); // "details", "no nickname", "error" or "" for none asked
        QTest::addColumn<QStringList>("log");
        const QString avatar = QStringLiteral("chatAvatarChanged %1|picture");
        QTest::newRow("offline") << false << Ann << ""
                                 << QStringList { QStringLiteral(
                                        "detailsUpdated %1|You are offline: sign on to "
                                        "update the details from the server directory.")
                                                      .arg(Ann) };
        QTest::newRow("another server's user")
            << true << "carl@elsewhere.org"
            << ""
            << QStringList { QStringLiteral("detailsUpdated carl@elsewhere.org|The server directory holds no "
                                            "details for this user.") };
        // The details reach the dialog as they arrive, then each press
        // hears that its request ended.
        const auto ended = [](const QString &address, const QString &failure = QString()) {
            return QStringList(2, QStringLiteral("detailsUpdated %1|%2").arg(address, failure));
        };
        const QString updated = QStringLiteral("detailsUpdated %1|");
        QTest::newRow("contact's details")
            << true << Ann << "details"
            << QStringList { avatar.arg(Ann),
                   QStringLiteral("renameRow %1|Annie").arg(Ann), updated.arg(Ann) }
                + ended(Ann);
        QTest::newRow("contact's details without a nickname")
            << true << Ann << "no nickname"
            << QStringList { avatar.arg(Ann), updated.arg(Ann) } + ended(Ann);
        QTest::newRow("own details") << true << Own << "details"
                                     << QStringList { avatar.arg(Own),
                                            QStringLiteral("showAvatar"), updated.arg(Own) }
                + ended(Own);
        QTest::newRow("refused") << true << Ann << "error" << ended(Ann, QStringLiteral("Not Found"));
    }
    void detailsRequests()
    {
        QFETCH(bool, signedOn);
        QFETCH(QString, address);
        QFETCH(QString, answer);
        QFETCH(QStringList, log);
        RunningBook running;
        FakeJabberServer server;
        if (signedOn)
            QVERIFY2(running.signOn(server), "the session did not sign on");
        running.log.clear();
        // The ids of the details requests sent for the address.
        const auto requests = [&server, &address] {
            QStringList ids;
            for (const QDomElement &stanza : server.stanzas()) {
                if (!stanza.firstChildElement(QStringLiteral("vcard")).isNull()
                    && stanza.attribute(QStringLiteral("to")) == address)
                    ids << stanza.attribute(QStringLiteral("id"));
            }
            return ids;
        };

        // The dialog's Update, pressed twice before the answer comes.
        running.book().OnUserDetailsUpdate(address);
        running.book().OnUserDetailsUpdate(address);
        if (answer.isEmpty()) {
            // Each press is told.
            QCOMPARE(running.log, QStringList() << log << log);
            QVERIFY(requests().isEmpty());
            return;
        }
        QTRY_COMPARE(requests().size(), 1);
        CUserInfo details;
        details.NickName = answer == QLatin1String("details") ? QStringLiteral("Annie") : QString();
        details.Email = QStringLiteral("annie@example.org");
        details.avatar = QByteArray("picture");
        server.send(answer == QLatin1String("error") ? QStringLiteral(
                        "<iq type='error' id='%1' from='%2'><error code='404'>Not Found</error></iq>")
                                                           .arg(requests().first(), address)
                                                           .toUtf8()
                                                     : detailsAnswer(server.stanzas(), address, details));
        QTRY_COMPARE(running.log.size(), log.size());
        QCOMPARE(running.log, log);
        const CUserInfo stored = running.core.profile().userDetails.get(address);
        QCOMPARE(stored.Email, answer == QLatin1String("error") ? QString() : details.Email);
        // Answered: the next press asks again.
        running.book().OnUserDetailsUpdate(address);
        QTRY_COMPARE(requests().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCContactBookSession)
#include "tst_ccontactbook_session.moc"
