// The controller's windows against a scripted server: every way a request
// ends gives the waiting window back to the user (details, room list), a
// refused password is asked for again, a lost connection says why, room
// windows leave their rooms, and what only this run holds makes the exit ask;
// an exit taken back there brings a hidden list back on screen.

#include <QTemporaryDir>
#include <QtTest>

#include "Common/CMsgHistory.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "chat/CDlgEnumChatGroups.h"
#include "chat/CDlgNewChat.h"
#include "chat/CLBChatUsers.h"
#include "chat/CMessageEdit.h"
#include "chat/CSendEdit.h"
#include "chat/ChatDlg.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/CPPPrivacy.h"
#include "dialogs/CPPUser.h"
#include "jabber/types/Sha1.h"
#include "shell/PreStartCheck.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/StartTlsScript.h"
#include "tests/skin/DefaultSkin.h"
#include <QSslCertificate>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace
{

const QString Home = QStringLiteral("home.test");
const QString Bob = QStringLiteral("bob@home.test");

// The login a fresh profile makes: authentication, roster, presence.
void scriptLogin(FakeJabberServer &server, const QByteArray &roster = "<query xmlns='jabber:iq:roster'/>")
{
    server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
    server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'>" + roster + "</iq>");
    server.expect(QStringLiteral("presence"))
        .send("<presence from='tester@" + Home.toUtf8() + "/Home' to='tester@" + Home.toUtf8() + "/Home'/>");
}

// Makes the server a 1.0 one that presents a certificate no authority
// signed; its fingerprint as the client shows it, empty when unreadable.
QString presentSelfSigned(FakeJabberServer &server)
{
    server.setStreamVersion();
    const QString pem = QStringLiteral(TLM_TEST_CERTS "/selfsigned.pem");
    const QList<QSslCertificate> own = QSslCertificate::fromPath(pem);
    if (own.isEmpty() || !server.setCertificate(pem, QStringLiteral(TLM_TEST_CERTS "/selfsigned.key")))
        return QString();
    return QString::fromLatin1(own.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

// A 1.0 server that requires STARTTLS, and the login inside it.
void scriptTlsLogin(FakeJabberServer &server)
{
    server.sendFeatures("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    server.expect(QStringLiteral("starttls")).proceedTls().sendFeatures(plainMechanisms());
    scriptPlainLoginAfterTls(server).send(
        "<presence from='tester@home.test/Home' to='tester@home.test/Home'/>");
}

} // namespace

class TestCBLayerWindows : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;

    std::unique_ptr<ControllerRun> start(
        FakeJabberServer &server, const std::function<void(CProfile &)> &adjust = {})
    {
        return ControllerRun::startAt(FakeJabberServer::host(), server.port(), [&](CProfile &p) {
            p.options.bPopupMsgs = false;
            if (adjust)
                adjust(p);
        });
    }

    static QString callTexts(const QList<FakeDesktop::Call> &calls)
    {
        QStringList texts;
        for (const FakeDesktop::Call &call : calls)
            texts << call.caption + QStringLiteral(": ") + call.text;
        return texts.join(QLatin1Char('\n'));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        Endpoints::setOverride(Endpoints::Key::HomeDomain, Home);
    }

    void init()
    {
        failOnQtWarnings();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("TLM_DATA_DIR", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
        QVERIFY(preStartCheck());
        m_desktop = std::make_unique<FakeDesktop>();
        CBLayerWindows::setInstance(std::make_unique<TestWindows>());
    }

    void cleanup()
    {
        closeTestWindows();
        m_desktop.reset();
        m_dir.reset();
    }

    // However the details request ends, the dialog takes input again, and
    // a request that brought nothing says so.
    void detailsRequestEnds_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("status");

        QTest::newRow("details") << QByteArray("<iq type='result' id='{id}' from='bob@home.test'>"
                                               "<vcard xmlns='userdata:public'><user jid='bob@home.test'>"
                                               "<nickname>Bobby</nickname></user></vcard></iq>")
                                 << "";
        QTest::newRow("nothing published") << QByteArray(
            "<iq type='result' id='{id}' from='bob@home.test'><vcard xmlns='userdata:public'/></iq>")
                                           << "No details are published for bob@home.test.";
        QTest::newRow("unknown user")
            << QByteArray("<iq type='error' id='{id}' from='bob@home.test'>"
                          "<error type='cancel'><item-not-found "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
            << "What was asked for does not exist.";
        QTest::newRow("no answer") << QByteArray() << "The server did not answer in time.";
    }
    void detailsRequestEnds()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, status);
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        FakeJabberServer &asked = server.expectXml(
            QStringLiteral("<iq type='get' to='bob@home.test' id='*'><vcard xmlns='userdata:public'/></iq>"));
        if (!reply.isEmpty())
            asked.send(reply);
        auto run = start(server);
        QVERIFY(run);
        run->layer->setRequestTimeLimit(300);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);

        run->layer->OnUserDetails(Bob);
        CDlgSettings *dialog = CDlgSettings::Find(Bob);
        QVERIFY(dialog);
        dialog->SetPage(PAGE_USER_DETAILS);
        auto *page = qobject_cast<CPPUser *>(dialog->page(PAGE_USER_DETAILS));
        QVERIFY(page);
        QTRY_VERIFY(server.scriptDone());
        QTRY_VERIFY_WITH_TIMEOUT(page->updateButton()->isEnabled(), 5000);
        QVERIFY(dialog->pageTree()->isEnabled());
        QCOMPARE(dialog->statusLabel()->text(), status);
        if (status.isEmpty())
            QVERIFY(page->summaryLabel()->text().contains(QStringLiteral("Bobby")));

        // The button asks again, and the same ending comes once more.
        if (!reply.isEmpty())
            server.expect(QStringLiteral("iq")).send(reply);
        else
            server.expect(QStringLiteral("iq"));
        QTest::mouseClick(page->updateButton(), Qt::LeftButton);
        QVERIFY(!page->updateButton()->isEnabled());
        QVERIFY(!dialog->pageTree()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(page->updateButton()->isEnabled(), 5000);
        QCOMPARE(dialog->statusLabel()->text(), status);
        // A request that got no answer in time is not waited on again.
        QVERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));

        // Offline, the request ends at once and says why.
        emit run->main()->statusChanged(MSTATUS::Offline, QString());
        QTRY_VERIFY(!run->session()->protocol.isLoggedIn());
        QTest::mouseClick(page->updateButton(), Qt::LeftButton);
        QVERIFY(page->updateButton()->isEnabled());
        QVERIFY(dialog->pageTree()->isEnabled());
        QVERIFY(dialog->statusLabel()->text().startsWith(QStringLiteral("You are offline")));
    }

    // The own details: a refused publish is reported, not dropped.
    void ownDetailsPublishRefused()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server
            .expect(QStringLiteral("iq"),
                [](const QDomElement &iq) {
                    return iq.attribute(QStringLiteral("type")) == QLatin1String("set")
                        ? QString()
                        : QStringLiteral("a set");
                })
            .send("<iq type='error' id='{id}'><error type='cancel'><not-allowed "
                  "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
        auto run = start(server);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        m_desktop->takeCalls();
        QVERIFY(run->applyOptions(Options::global(), [](CProfile &p) { p.detailsModified = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(callTexts(m_desktop->calls).contains(QStringLiteral("not published")), 5000);
        QVERIFY(callTexts(m_desktop->calls).contains(QStringLiteral("The recipient does not allow this.")));
    }

    // A room list the server refuses: the reason shows, Refresh works again.
    void roomListRefused()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server.expect(QStringLiteral("iq"))
            .send("<iq type='error' id='{id}'><error type='cancel'><service-unavailable "
                  "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><group id='lobby'/><group "
                  "id='team'><needpassword/></group></iq>");
        auto run = start(server);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        m_desktop->takeCalls();

        emit run->layer->mainWindow()->aEnumChat();
        CDlgEnumChatGroups *list = newestWindow<CDlgEnumChatGroups>();
        QVERIFY(list);
        // The wait can begin and end within one pass of the event loop: it
        // is seen through the refresh the list asks for as it begins.
        QSignalSpy refreshes(list, &CDlgEnumChatGroups::aRefresh);
        QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!list->isWaiting(), 5000);
        QVERIFY(list->refreshButton()->isEnabled());
        QVERIFY(callTexts(m_desktop->calls).contains(QStringLiteral("The service is not available.")));

        QTest::mouseClick(list->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(list->list()->topLevelItemCount(), 2, 5000);
        QVERIFY(!list->isWaiting());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
    }

    // The main window's Create and Join Chat Room open the controller's
    // dialog over the main window, in the asked mode.
    void roomDialogsFromTheMainWindow()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        auto run = start(server);
        QVERIFY(run);
        run->main()->OnActivatedEditMenu(32);
        run->main()->OnActivatedEditMenu(33);
        const QList<CDlgNewChat *> dialogs = run->main()->findChildren<CDlgNewChat *>();
        QCOMPARE(dialogs.size(), 2);
        CDlgNewChat *create = dialogs.at(0)->isJoinMode() ? dialogs.at(1) : dialogs.at(0);
        CDlgNewChat *join = dialogs.at(0)->isJoinMode() ? dialogs.at(0) : dialogs.at(1);
        QVERIFY(create->isVisible() && join->isVisible());
        QVERIFY(!create->isJoinMode());
        QVERIFY(join->isJoinMode());
        QCOMPARE(join->createButton()->text(), QStringLiteral("Join"));
        QVERIFY(join->passwordCheck()->isEnabled());
    }

    // The privacy page names and offers the contacts of the running roster.
    void privacyPageReadsTheLiveRoster()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server,
            "<query xmlns='jabber:iq:roster'><item jid='bob@home.test' name='Bobby' "
            "subscription='both'/></query>");
        auto run = start(server, [](CProfile &p) { p.blocklist = { Bob }; });
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        QTRY_VERIFY(run->session()->protocol.findContact(Bob));

        run->layer->OnOptions(false);
        CDlgSettings *dialog = CDlgSettings::Find(run->layer->profile().account.jid());
        QVERIFY(dialog);
        dialog->SetPage(PAGE_PRIVACY);
        QWidget *page = dialog->page(PAGE_PRIVACY);
        QVERIFY(page);
        auto *blocked = page->findChild<QTreeWidget *>();
        QVERIFY(blocked);
        QCOMPARE(blocked->topLevelItemCount(), 1);
        QCOMPARE(blocked->topLevelItem(0)->text(1), QStringLiteral("Bobby"));
    }

    // A refused password is asked for again and the sign-on retried with
    // the new one; a cancelled question leaves the next Online asking.
    // A certificate the system does not vouch for stops the sign-on before
    // any login and is shown; "Always trust this certificate" keeps its
    // fingerprint in the profile and signs on again.
    void untrustedCertificateIsAskedAbout()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        const QString fingerprint = presentSelfSigned(server);
        QVERIFY(!fingerprint.isEmpty());
        server.sendFeatures("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        server.expect(QStringLiteral("starttls")).proceedTls();
        m_desktop->answerButton(2);
        auto run = start(server, [](CProfile &p) { p.account.plain = false; });
        QVERIFY(run);
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 2, 10000);
        const QList<FakeDesktop::Call> calls = m_desktop->takeCalls();
        QVERIFY(!calls.isEmpty());
        QVERIFY2(calls.first().buttons.contains(QStringLiteral("Always trust this certificate")),
            qPrintable(callTexts(calls)));
        QVERIFY2(calls.first().text.contains(fingerprint.left(23)), qPrintable(callTexts(calls)));
        QCOMPARE(run->layer->profile().account.trustedCert, fingerprint);
        CProfile saved;
        QVERIFY(saved.load(profileFilePath(QStringLiteral("tester"))));
        QCOMPARE(saved.account.trustedCert, fingerprint);
        for (const QDomElement &stanza : server.stanzas())
            QCOMPARE(stanza.tagName(), QStringLiteral("starttls"));
    }

    // The answer to an untrusted certificate reaches the session that runs:
    // the sign-on that follows at once gets through TLS without a second
    // question. "Always trust" holds for the rest of the run, through the
    // settings dialog's OK, and the encryption mark it leaves refuses a
    // later server that offers none; "Connect once" holds for one sign-on.
    void certificateAnswerReachesTheRunningSession_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("always");
        QTest::newRow("always trust") << 2 << true;
        QTest::newRow("connect once") << 1 << false;
    }
    void certificateAnswerReachesTheRunningSession()
    {
        QFETCH(int, button);
        QFETCH(bool, always);
        FakeJabberServer server;
        QVERIFY(server.listen());
        const QString fingerprint = presentSelfSigned(server);
        QVERIFY(!fingerprint.isEmpty());
        const QByteArray startTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
        // The first connection stops at the certificate; the next signs on.
        server.sendFeatures(startTls);
        server.expect(QStringLiteral("starttls")).proceedTlsRefused();
        scriptTlsLogin(server);
        m_desktop->answerButton(button);
        auto run = start(server, [](CProfile &p) { p.account.plain = false; });
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        QCOMPARE(server.connectionCount(), 2);
        QVERIFY(server.isEncrypted());
        QList<FakeDesktop::Call> calls = m_desktop->takeCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().buttons.value(button),
            button == 2 ? QStringLiteral("Always trust this certificate") : QStringLiteral("Connect once"));
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));

        if (always) {
            QVERIFY(run->applyOptions(Options::global()));
            CProfile saved;
            QVERIFY(saved.load(profileFilePath(QStringLiteral("tester"))));
            for (const CProfile *profile : { &std::as_const(run->layer->profile()), &std::as_const(saved) }) {
                QCOMPARE(profile->account.trustedCert, fingerprint);
                QVERIFY(profile->account.tlsSeen);
            }
        }

        // A sign-on again in the same run: the pinned certificate is taken
        // without a question, the one accepted once is asked about again.
        emit run->main()->statusChanged(MSTATUS::Offline, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!server.isClientConnected(), 5000);
        server.expectNewConnection();
        if (always) {
            scriptTlsLogin(server);
        } else {
            server.sendFeatures(startTls);
            server.expect(QStringLiteral("starttls")).proceedTlsRefused();
            m_desktop->answerCancel();
        }
        emit run->main()->statusChanged(MSTATUS::Online, QString());
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 3, 5000);
        if (!always) {
            QTRY_COMPARE_WITH_TIMEOUT(m_desktop->calls.size(), 1, 10000);
            QVERIFY(m_desktop->calls.first().buttons.contains(QStringLiteral("Connect once")));
            QTRY_VERIFY_WITH_TIMEOUT(!server.isClientConnected(), 5000);
            QVERIFY(!run->session()->protocol.isLoggedIn());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        QVERIFY2(m_desktop->calls.isEmpty(), qPrintable(callTexts(m_desktop->calls)));
        QVERIFY(server.isEncrypted());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));

        // The server stops offering encryption: nothing of the login goes.
        emit run->main()->statusChanged(MSTATUS::Offline, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!server.isClientConnected(), 5000);
        const qsizetype sent = server.stanzas().size();
        server.expectNewConnection().sendFeatures(plainMechanisms());
        emit run->main()->statusChanged(MSTATUS::Online, QString());
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 4, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->calls.isEmpty(), 10000);
        QVERIFY2(m_desktop->calls.first().text.contains(
                     QStringLiteral("no longer offers an encrypted connection")),
            qPrintable(callTexts(m_desktop->calls)));
        QVERIFY(!run->session()->protocol.isLoggedIn());
        QCOMPARE(server.stanzas().size(), sent);
        QVERIFY(!server.receivedPlainBytes().contains("<auth"));
    }

    void refusedPasswordAskedAgain()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect(QStringLiteral("iq"))
            .send("<iq type='error' id='{id}'><error code='401'>Unauthorized</error></iq>");
        server.expect(QStringLiteral("iq"), [](const QDomElement &iq) {
            // Unencrypted, the typed password travels only as its digest.
            const QString digest = iq.elementsByTagName(QStringLiteral("digest")).item(0).toElement().text();
            return digest == sha1Hex(QStringLiteral("fake-stream-idright"))
                ? QString()
                : QStringLiteral("digest ") + digest;
        });
        m_desktop->answerButton(0);
        m_desktop->answerText(QStringLiteral("right"));
        auto run = start(server);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 10000);
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        const QList<FakeDesktop::Call> calls = m_desktop->takeCalls();
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls.at(0).text.contains(QStringLiteral("Authorization failed.")));
        QVERIFY(calls.at(1).text.contains(QStringLiteral("refused the password of tester@home.test")));
        QCOMPARE(server.connectionCount(), 2);
        // Typed for this session only.
        QVERIFY(run->layer->profile().account.hasSessionPassword());
        QVERIFY(run->session()->account.hasSessionPassword());
    }

    void refusedPasswordCancelled()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect(QStringLiteral("iq"))
            .send("<iq type='error' id='{id}'><error code='401'>Unauthorized</error></iq>");
        m_desktop->answerButton(0);
        m_desktop->answerCancel();
        auto run = start(server);
        QVERIFY(run);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->calls.size(), 2, 10000);
        QTRY_VERIFY(!run->session()->protocol.isActive());
        QCOMPARE(server.connectionCount(), 1);

        // Online asks first; cancelled again, nothing is sent.
        m_desktop->answerCancel();
        emit run->main()->statusChanged(MSTATUS::Online, QString());
        QCOMPARE(m_desktop->calls.size(), 3);
        QCOMPARE(m_desktop->calls.last().kind, FakeDesktop::Kind::Text);
        QVERIFY(!run->session()->protocol.isActive());
    }

    // The lost-connection box keeps its words, adds the server's reason as
    // text (cut short) and says how to get back online.
    void lostConnectionSaysWhy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("replaced") << "Replaced by <new> connection"
                                  << "Reason: Replaced by &lt;new&gt; connection";
        QTest::newRow("condition only")
            << ""
            << "Reason: The account signed on again from elsewhere, and the server closed this connection.";
        QTest::newRow("long") << QString(500, QLatin1Char('x'))
                              << "Reason: " + QString(197, QLatin1Char('x')) + "...";
    }
    void lostConnectionSaysWhy()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server.sendStreamError(QStringLiteral("conflict"), text);
        auto run = start(server);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->calls.isEmpty(), 10000);
        const QString box = m_desktop->calls.last().text;
        QVERIFY2(
            box.contains(QStringLiteral("You have been disconnected from the TL Network.")), qPrintable(box));
        QVERIFY2(box.contains(shown), qPrintable(box));
        QVERIFY(box.contains(QStringLiteral("choose Online in the status menu")));
        QVERIFY(!box.contains(QString(198, QLatin1Char('x'))));
    }

    // Signed off, a room window shows that it left the room; a line typed
    // there stays in the input with a note.
    void roomWindowsLeaveWithTheConnection()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><group id='lobby'><subscribed/></group></iq>");
        auto run = start(server);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        GROUP_PROP room;
        room.name = QStringLiteral("lobby");
        emit run->layer->mainWindow()->aNewChat(room, true);
        QTRY_VERIFY_WITH_TIMEOUT(ChatDlg::find(QStringLiteral("lobby")), 5000);
        ChatDlg *window = ChatDlg::find(QStringLiteral("lobby"));
        QVERIFY(window);
        CJTaskGCPushEvents::Info member;
        member.room = room.name;
        member.jid = Jid(QStringLiteral("tester@home.test"));
        member.nickname = QStringLiteral("tester");
        member.role = QStringLiteral("participant");
        member.available = 1;
        window->incomingGCPresence(member);
        QCOMPARE(window->users()->topLevelItemCount(), 1);
        QVERIFY(window->ledOnline);

        server.closeAbruptly();
        QTRY_VERIFY_WITH_TIMEOUT(!run->session()->protocol.isActive(), 10000);
        QTRY_VERIFY(!window->ledOnline);
        QCOMPARE(window->users()->topLevelItemCount(), 0);
        QVERIFY(window->log()->toPlainText().contains(QStringLiteral("no longer in the room lobby")));

        window->input()->setPlainText(QStringLiteral("still there?"));
        window->doSend();
        QCOMPARE(window->input()->toPlainText(), QStringLiteral("still there?"));
        QVERIFY(window->log()->toPlainText().contains(QStringLiteral("the message was not sent")));
    }

    // Multiple send: plain text reaches home contacts as the chat window
    // writes typed text, so it reads as written there and in the history.
    void multipleSendKeepsPlainText()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        QString body;
        server.expect(QStringLiteral("message"), [&body](const QDomElement &message) {
            body = message.firstChildElement(QStringLiteral("body")).text();
            return message.attribute(QStringLiteral("to")) == QLatin1String("bob@home.test")
                ? QString()
                : QStringLiteral("to ") + message.attribute(QStringLiteral("to"));
        });
        auto run = start(server, [](CProfile &p) { p.account.log = true; });
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);

        CMessage typed;
        typed.type = CMessage::Chat;
        typed.text = QStringLiteral("x<y>z & more");
        typed.outgoing = true;
        typed.time = QDateTime::currentDateTime();
        QVERIFY(run->multiSend({ Bob }, typed));
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 5000);
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));

        // A receiving chat window of this client shows it as written.
        CUserListItem sender;
        sender.jid = QStringLiteral("tester@home.test");
        sender.nick = QStringLiteral("Tester");
        ChatDlg receiver("chat_dialog", &sender, Bob, QStringLiteral("Bob"), MSTATUS::Online);
        CMessage line;
        line.from = sender.jid;
        line.type = CMessage::Chat;
        line.text = body;
        line.time = QDateTime::currentDateTime();
        receiver.incomingMessage(line);
        QVERIFY2(receiver.log()->toPlainText().contains(QStringLiteral("x<y>z & more")), qPrintable(body));

        // The history holds the same line.
        CMsgHistory history(Bob, CMsgHistory::ModeRead);
        const std::unique_ptr<CMessage> stored = history.readPrevious();
        QVERIFY(stored);
        QCOMPARE(stored->text, body);
    }

    // Exit asks while a subscription request or an invitation is unanswered.
    void quitAsksForUnseenRequests()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        const auto offline = [](CProfile &p) { p.account.host.clear(); };
        {
            // Nothing unanswered: no question.
            auto run = start(server, offline);
            QVERIFY(run);
            QSignalSpy quit(run->layer.get(), &CBLayer::quit);
            run->layer->closeProgram();
            QTRY_COMPARE(quit.size(), 1);
            QVERIFY(m_desktop->calls.isEmpty());
        }
        auto run = start(server, offline);
        QVERIFY(run);
        QSignalSpy quit(run->layer.get(), &CBLayer::quit);

        emit run->session()->authRequest(Jid(Bob));
        GROUP_PROP invitation;
        invitation.name = QStringLiteral("lobby");
        invitation.inviter = Bob;
        emit run->session()->protocol.aGCInvite(invitation);

        m_desktop->answerButton(1);
        run->layer->closeProgram();
        QCoreApplication::processEvents();
        QCOMPARE(quit.size(), 0);
        QCOMPARE(m_desktop->calls.size(), 1);
        QVERIFY(m_desktop->calls.at(0).text.contains(
            QStringLiteral("1 subscription request, 1 room invitation")));

        m_desktop->answerButton(0);
        run->layer->closeProgram();
        QTRY_COMPARE(quit.size(), 1);
    }

    // The list hidden in the notification area, an exit the user takes
    // back at the question brings the list on screen again: nothing else
    // would show the user that the program still runs.
    void quitTakenBackShowsTheHiddenList_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("File > Exit") << false;
        QTest::newRow("the icon's Exit") << true;
    }
    void quitTakenBackShowsTheHiddenList()
    {
        QFETCH(bool, fromTray);
        FakeJabberServer server;
        QVERIFY(server.listen());
        auto run = start(server, [](CProfile &p) { p.account.host.clear(); });
        QVERIFY(run);
        CMainWindow *main = run->main();
        QVERIFY(main && main->trayIcon());
        QVERIFY(main->isVisible());
        // With the icon there, closing the list only hides it.
        main->close();
        QVERIFY(main->isHidden());
        emit run->session()->authRequest(Jid(Bob));

        QSignalSpy quit(run->layer.get(), &CBLayer::quit);
        QMenu *menu = fromTray ? main->trayMenu() : main->fileMenu();
        QVERIFY(menu);
        // Built as when the menu opens.
        emit menu->aboutToShow();
        QAction *exit = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("E&xit"))
                exit = action;
        }
        QVERIFY(exit);
        m_desktop->answerButton(1);
        exit->trigger();
        QCOMPARE(m_desktop->calls.size(), 1);
        QVERIFY(m_desktop->calls.at(0).text.contains(QStringLiteral("Quit anyway?")));
        QVERIFY(main->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(quit.size(), 0);
        QVERIFY(main->isVisible());
    }
};

QTEST_MAIN(TestCBLayerWindows)
#include "tst_cblayer_windows.moc"
