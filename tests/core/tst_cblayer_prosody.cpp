// Two profile controllers in one process, signed on to the run's real
// Prosody, with the real keyring of the private session bus: a line queued
// with its indicators, read from the popup, answered into an open window; a
// line waiting on the server for a profile that is gone; a rename made
// offline that reaches the server after the next login; the message types
// as they go on the wire.
//
// The program runs one profile at a time, and history files belong to the
// current profile: the test names the acting profile current before each
// step that writes history.

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "Common/CMsgHistory.h"
#include "Common/CredentialStore.h"
#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "chat/CMessageEdit.h"
#include "chat/CSendEdit.h"
#include "chat/ChatDlg.h"
#include "mainwindow/ContactViewItem.h"
#include "shell/PreStartCheck.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/DefaultSkin.h"

namespace
{

constexpr int ServerTimeout = 15000;

struct Account {
    explicit Account(const QString &profileName)
        : profile(profileName)
        , user(ProsodyPeer::uniqueUser(profileName).toLower())
        , password(QStringLiteral("pw-") + user)
    {
    }
    QString jid(const ProsodyPeer &server) const { return user + QLatin1Char('@') + server.domain; }

    QString profile;
    QString user;
    QString password;
};

int historyLineCount(const QString &profile, const QString &jid)
{
    CAppConfig::instance().currentProfile = profile;
    QFile file(CMsgHistory::filePathFor(jid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count('\n'));
}

void typeInto(ChatDlg *window, const QString &text)
{
    window->input()->setPlainText(text);
    window->doSend();
}

} // namespace

class TestCBLayerProsody : public QObject
{
    Q_OBJECT
private:
    ProsodyPeer m_server;
    DefaultSkin m_skin;
    QTemporaryDir m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;
    TestWindows *m_windows = nullptr;

    // The profile, as the logon screen leaves it, then its controller
    // started with the password typed and not remembered.
    std::unique_ptr<ControllerRun> start(const Account &account)
    {
        const bool made = ControllerRun::makeProfile(account.profile, [&](CProfile &p) {
            p.account.username = account.user;
            p.account.host = m_server.domain;
            p.account.port = m_server.port;
            p.account.log = true;
            p.options.bPopupMsgs = false;
            p.options.popupwindow = true;
            p.options.nPrivacy = 1;
            p.options.chat1 = QStringLiteral("chat1.wav");
            p.options.chat2 = QStringLiteral("chat2.wav");
            p.options.online = QStringLiteral("online.wav");
            p.options.send = QStringLiteral("send.wav");
        });
        if (!made)
            return nullptr;
        auto run = std::make_unique<ControllerRun>(account.profile, account.password, false);
        if (!run->layer->init())
            return nullptr;
        return run;
    }

    bool befriend(const Account &a, const Account &b)
    {
        return m_server.registerUser(a.user, a.password) && m_server.registerUser(b.user, b.password)
            && m_server.writeRoster(a.user, { { b.jid(m_server), "B", "Friends" } }, "both")
            && m_server.writeRoster(b.user, { { a.jid(m_server), "A", "Friends" } }, "both");
    }

    static bool online(const ControllerRun &run, const QString &jid)
    {
        const CUserListItem *record = run.record(jid);
        return record && record->status == MSTATUS::Online;
    }

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_server = ProsodyPeer::fromState();
        QVERIFY2(m_server.isValid(), "the prosody fixture is not running");
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        QVERIFY(m_dir.isValid());
        qputenv("TLM_DATA_DIR", QFile::encodeName(m_dir.path()));
        QVERIFY(preStartCheck());
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_server.domain);
        // The address lookup of each controller stays on this machine.
        Endpoints::setOverride(
            Endpoints::Key::WebBase, QStringLiteral("http://127.0.0.1:%1").arg(reservedClosedPort()));
        m_desktop = std::make_unique<FakeDesktop>();
        auto windows = std::make_unique<TestWindows>();
        m_windows = windows.get();
        CBLayerWindows::setInstance(std::move(windows));
    }

    void cleanupTestCase()
    {
        CBLayerWindows::setInstance(nullptr);
        m_desktop.reset();
    }

    void profilesTalkThroughTheServer()
    {
        const Account alice(QStringLiteral("alice")), bob(QStringLiteral("bob"));
        QVERIFY(befriend(alice, bob));
        const QString aliceJid = alice.jid(m_server), bobJid = bob.jid(m_server);

        auto a = start(alice);
        QVERIFY(a);
        QTRY_VERIFY_WITH_TIMEOUT(a->session()->protocol.isLoggedIn(), ServerTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(a->session()->ownStatus, MSTATUS::Online, ServerTimeout);
        // The own presence opened the quiet period; the test ends it.
        auto *quiet = a->layer->findChild<QTimer *>(QStringLiteral("onlineEventsDelay"));
        QVERIFY(quiet && quiet->isActive());
        QCOMPARE(quiet->interval(), 15000);
        quiet->start(0);
        QTRY_VERIFY(a->session()->onlineEventsEnabled);

        m_desktop->sounds.clear();
        auto b = start(bob);
        QVERIFY(b);
        QTRY_VERIFY_WITH_TIMEOUT(online(*a, bobJid), ServerTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(online(*b, aliceJid), ServerTimeout);
        // Bob came online after the quiet period of Alice's profile.
        QVERIFY(m_windows->station.FindPopup(bobJid));
        QVERIFY(m_desktop->sounds.contains(QStringLiteral("online.wav")));

        // Alice types a line; Bob has no window open and queues it.
        ChatDlg *toBob = a->layer->openChatWindow(bobJid, nullptr);
        QVERIFY(toBob);
        toBob->setAttribute(Qt::WA_DontShowOnScreen);
        toBob->show();
        m_desktop->sounds.clear();
        CAppConfig::instance().currentProfile = alice.profile;
        typeInto(toBob, QStringLiteral("hello Bob"));
        QCOMPARE(m_desktop->sounds, QStringList { "send.wav" });
        CAppConfig::instance().currentProfile = bob.profile;
        QTRY_COMPARE_WITH_TIMEOUT(b->layer->events().countFor(aliceJid), 1, ServerTimeout);
        QCOMPARE(m_desktop->sounds, (QStringList { "send.wav", "chat1.wav" }));
        QCOMPARE(b->contacts()->findItem(aliceJid)->alertQueue(), QList<int> { 1 });
        QVERIFY(m_windows->station.FindPopup(aliceJid));
        QVERIFY(m_windows->station.FindPopup(aliceJid)->messageText().contains(QStringLiteral("hello Bob")));
        QCOMPARE(historyLineCount(bob.profile, aliceJid), 1);
        QCOMPARE(historyLineCount(alice.profile, bobJid), 1);

        // Bob reads it from the popup into the chat window.
        QObject::connect(&m_windows->station, &CPopupWindowDockStation::DoReadMessage, b->layer.get(),
            &CBLayer::readMessage);
        emit m_windows->station.DoReadMessage(b->record(aliceJid));
        ChatDlg *toAlice = ChatDlg::find(aliceJid);
        QVERIFY(toAlice);
        QVERIFY(toAlice->isVisible());
        QVERIFY(toAlice->log()->toPlainText().contains(QStringLiteral("hello Bob")));
        QCOMPARE(b->layer->events().count(), 0);

        // His answer reaches Alice's open window.
        m_desktop->sounds.clear();
        CAppConfig::instance().currentProfile = bob.profile;
        typeInto(toAlice, QStringLiteral("hi Alice"));
        CAppConfig::instance().currentProfile = alice.profile;
        QTRY_VERIFY_WITH_TIMEOUT(
            toBob->log()->toPlainText().contains(QStringLiteral("hi Alice")), ServerTimeout);
        QCOMPARE(m_desktop->sounds, (QStringList { "send.wav", "chat2.wav" }));
        QCOMPARE(a->layer->events().count(), 0);
        QCOMPARE(historyLineCount(alice.profile, bobJid), 2);
        QCOMPARE(historyLineCount(bob.profile, aliceJid), 2);

        // With Bob gone, Alice's next line waits on the server for his next
        // start and comes with its delay stamp.
        b.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!online(*a, bobJid), ServerTimeout);
        CMessage later;
        later.to = bobJid;
        later.type = CMessage::Chat;
        later.outgoing = true;
        later.text = QStringLiteral("while you were away");
        later.time = Clock::currentDateTime();
        CAppConfig::instance().currentProfile = alice.profile;
        // Written before Bob's next connection exists, so the server has it
        // stored before his login asks for it.
        // Bob's going took every window of the process with it; Alice's
        // controller makes her a new one.
        ChatDlg *window = a->layer->openChatWindow(bobJid, nullptr);
        QVERIFY(window);
        emit window->aSend(later);
        CAppConfig::instance().currentProfile = bob.profile;
        auto again = start(bob);
        QVERIFY(again);
        QTRY_COMPARE_WITH_TIMEOUT(again->layer->events().countFor(aliceJid), 1, ServerTimeout);
        const CMessage &waited = again->layer->events().last()->msg;
        QCOMPARE(waited.text, later.text);
        QVERIFY(waited.delayed);
        QVERIFY(qAbs(waited.time.secsTo(later.time)) < 60);
        again.reset();

        // A rename made while Alice is offline is kept in user.dat, and the
        // server has it after her next login. The password she typed is in
        // neither user.dat nor the keyring.
        // The second controller took every window with it: Alice signs off
        // as Offline in the status menu does.
        a->session()->logout(false);
        QVERIFY(!a->session()->protocol.isActive());
        a->session()->protocol.updateContact(bobJid, QStringLiteral("Bobby"), QStringLiteral("Friends"));
        a.reset();
        const QString path = profileFilePath(alice.profile);
        CProfile saved;
        QVERIFY(saved.load(path));
        QVERIFY(saved.account.OLR.contains(QStringLiteral("Bobby")));
        QCOMPARE(saved.account.roster.find(bobJid)->name, QStringLiteral("Bobby"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(alice.password.toUtf8()));
        QString stored;
        const auto result = CCredentialStore::instance().read(
            CCredentialStore::entryKey(
                CProfile::credentialScope(profileDir(alice.profile)), QStringLiteral("jabber")),
            stored);
        QVERIFY2(result != CCredentialStore::Result::Unavailable, "the keyring is not reachable");
        QVERIFY(stored != alice.password);

        auto back = start(alice);
        QVERIFY(back);
        QTRY_VERIFY_WITH_TIMEOUT(back->session()->protocol.isLoggedIn(), ServerTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(back->session()->protocol.pendingCount(), 0, ServerTimeout);
        CProtocol check;
        check.setServer(m_server.domain, m_server.port);
        check.setUser(alice.user, alice.password, QStringLiteral("check"));
        check.login(MSTATUS::Online, QString(), 0, false);
        // Its roster, or the push of the replayed change, has the new name.
        QTRY_VERIFY_WITH_TIMEOUT(check.findContact(bobJid), ServerTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(check.findContact(bobJid)->name, QStringLiteral("Bobby"), ServerTimeout);
        check.close(false);
    }

    // What other clients send: a message of type normal or of no type, a
    // headline with its subject, an XHTML-only text and a bare link reach
    // the user as a line, in the open window or queued, and are filed.
    void plainMessagesReachTheUser_data()
    {
        QTest::addColumn<QString>("stanza"); // %1: the recipient
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("window");
        QTest::newRow("no type, queued") << "<message to='%1'><body>plain hello</body></message>"
                                         << "plain hello" << false;
        QTest::newRow("no type, into the window") << "<message to='%1'><body>plain hello</body></message>"
                                                  << "plain hello" << true;
        QTest::newRow("normal with subject")
            << "<message to='%1' type='normal'><subject>Topic</subject><body>see above</body></message>"
            << "Subject: Topic\nsee above" << false;
        QTest::newRow("headline with subject")
            << "<message to='%1' type='headline'><subject>News</subject><body>story</body></message>"
            << "Subject: News\nstory" << true;
        QTest::newRow("xhtml only")
            << "<message to='%1' type='chat'><html xmlns='http://jabber.org/protocol/xhtml-im'>"
               "<body xmlns='http://www.w3.org/1999/xhtml'><p>rich <b>only</b></p></body></html></message>"
            << "rich only" << false;
        QTest::newRow("link only")
            << "<message to='%1'><x xmlns='jabber:x:oob'><url>http://example.org/x</url>"
               "</x></message>"
            << "http://example.org/x" << false;
    }
    void plainMessagesReachTheUser()
    {
        QFETCH(QString, stanza);
        QFETCH(QString, shown);
        QFETCH(bool, window);
        const Account reader(QStringLiteral("reader")), other(QStringLiteral("other"));
        QVERIFY(befriend(reader, other));
        const QString otherJid = other.jid(m_server);
        CAppConfig::instance().currentProfile = reader.profile;
        auto run = start(reader);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), ServerTimeout);
        ChatDlg *open = nullptr;
        if (window) {
            open = run->layer->openChatWindow(otherJid, nullptr);
            QVERIFY(open);
            open->setAttribute(Qt::WA_DontShowOnScreen);
            open->show();
        }

        CProtocol client;
        client.setServer(m_server.domain, m_server.port);
        client.setUser(other.user, other.password, QStringLiteral("bot"));
        client.login(MSTATUS::Online, QString(), 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(client.isLoggedIn(), ServerTimeout);
        client.sendXml(stanza.arg(reader.jid(m_server)));

        if (window) {
            const QString last = shown.split(QLatin1Char('\n')).last();
            QTRY_VERIFY_WITH_TIMEOUT(open->log()->toPlainText().contains(last), ServerTimeout);
            for (const QString &line : shown.split(QLatin1Char('\n')))
                QVERIFY2(open->log()->toPlainText().contains(line), qPrintable(open->log()->toPlainText()));
            QCOMPARE(run->layer->events().count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(run->layer->events().countFor(otherJid), 1, ServerTimeout);
            const CMessage &queued = run->layer->events().last()->msg;
            QCOMPARE(int(queued.type), int(CMessage::Chat));
            QCOMPARE(queued.text, shown);
        }
        QVERIFY(historyLineCount(reader.profile, otherJid) >= 1);
        client.close(false);
        if (open)
            open->close();
    }

    // Outgoing message types as they leave on the stream.
    void outgoingTypesOnTheWire()
    {
        const Account sender(QStringLiteral("sender"));
        QVERIFY(m_server.registerUser(sender.user, sender.password));
        auto run = start(sender);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), ServerTimeout);
        const QString peer = QStringLiteral("peer@") + m_server.domain;
        QStringList types;
        QObject::connect(&run->session()->protocol.io(), &CDevIO::outgoingPacket, run->layer.get(),
            [&types, &peer](const QDomElement &stanza) {
                if (stanza.tagName() == QLatin1String("message")
                    && stanza.attribute(QStringLiteral("to")) == peer)
                    types << stanza.attribute(QStringLiteral("type"));
            });
        const QList<std::pair<int, QString>> table {
            { CMessage::Chat, "chat" },
            { CMessage::GroupChat, "groupchat" },
            { CMessage::Invitation, "invite" },
            { CMessage::DetailsChanged, "avatar" },
            { CMessage::Event, "event" },
            { CMessage::Error, "" },
            { CMessage::Headline, "" },
            { CMessage::SubscriptionRequest, "" },
        };
        QStringList expected;
        for (const auto &[type, wire] : table) {
            CMessage message;
            message.to = peer;
            message.type = CMessage::Type(type);
            message.text = QStringLiteral("x");
            QVERIFY(run->multiSend({ message.to }, message));
            expected << wire;
        }
        QTRY_COMPARE_WITH_TIMEOUT(types, expected, ServerTimeout);
    }
};

QTEST_MAIN(TestCBLayerProsody)
#include "tst_cblayer_prosody.moc"
