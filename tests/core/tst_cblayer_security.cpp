// What a saved profile's security marks make the controller do against a
// scripted server: the encryption mark as user.dat holds it against a server
// that no longer offers STARTTLS, and the box a changed, unknown or
// unreadable certificate puts before the user.

#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/base/SettingsXml.h"
#include "Common/config/Endpoints.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/StartTlsScript.h"
#include "tests/skin/DefaultSkin.h"
#include "tests/skin/ShownText.h"

namespace
{

const QString Home = QStringLiteral("home.test");
const QString Profile = QStringLiteral("tester");

QString fingerprint(const QString &certificate)
{
    const QList<QSslCertificate> own = QSslCertificate::fromPath(
        QStringLiteral(TLM_TEST_CERTS "/") + certificate + QStringLiteral(".pem"));
    return own.isEmpty()
        ? QString()
        : QString::fromLatin1(own.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

// Replaces the text of the account's "tlsseen" in the saved user.dat, or
// drops the element when the mark is null.
bool storeMark(const QString &path, const QString &mark)
{
    QDomDocument doc;
    if (!readSettingsDocument(path, doc))
        return false;
    QDomElement account = doc.documentElement().firstChildElement(QStringLiteral("account"));
    QDomElement old = account.firstChildElement(QStringLiteral("tlsseen"));
    if (old.isNull())
        return false;
    if (mark.isNull()) {
        account.removeChild(old);
    } else {
        QDomElement replacement = makeTextElement(doc, QStringLiteral("tlsseen"), mark);
        account.replaceChild(replacement, old);
    }
    return writeFileSafely(path, settingsDocumentBytes(doc));
}

const QByteArray StartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>";

// A 1.0 server on a free port that presents the self-signed certificate.
bool listenSelfSigned(FakeJabberServer &server)
{
    if (!server.listen())
        return false;
    server.setStreamVersion();
    return server.setCertificate(
        QStringLiteral(TLM_TEST_CERTS "/selfsigned.pem"), QStringLiteral(TLM_TEST_CERTS "/selfsigned.key"));
}

// An account that signs on only through encryption, with no pop-ups.
void encryptedAccount(CProfile &profile)
{
    profile.options.bPopupMsgs = false;
    profile.account.plain = false;
}

// A connection on which the client meets the certificate and leaves.
void scriptRefusedCertificate(FakeJabberServer &server)
{
    server.sendFeatures(StartTls);
    server.expect(QStringLiteral("starttls")).proceedTlsRefused();
}

// A connection that signs on through STARTTLS with PLAIN, up to the
// initial presence.
void scriptTlsLogin(FakeJabberServer &server)
{
    server.sendFeatures(StartTls);
    server.expect(QStringLiteral("starttls")).proceedTls().sendFeatures(plainMechanisms());
    scriptPlainLoginAfterTls(server);
}

} // namespace

class TestCBLayerSecurity : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;

    static QString callTexts(const QList<FakeDesktop::Call> &calls)
    {
        QStringList texts;
        for (const FakeDesktop::Call &call : calls)
            texts << call.caption + QStringLiteral(": ") + shownText(call.text);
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
        QVERIFY(useDataFolder(m_dir->path()));
        m_desktop = std::make_unique<FakeDesktop>();
        CBLayerWindows::setInstance(std::make_unique<TestWindows>());
    }

    void cleanup()
    {
        closeTestWindows();
        m_desktop.reset();
        m_dir.reset();
    }

    // The user allows signing on without encryption, and the server offers
    // none (a pre-1.0 stream with the legacy login). Only a profile whose
    // mark says "false", or has none, never saw encryption there: every
    // other mark, read or not, refuses the stream as a downgrade before a
    // word of the login goes out.
    void storedMarkAgainstAServerWithoutStartTls_data()
    {
        QTest::addColumn<QString>("mark"); // null: no mark in the file
        QTest::addColumn<bool>("signsOn");
        QTest::newRow("true") << QStringLiteral("true") << false;
        QTest::newRow("1") << QStringLiteral("1") << false;
        QTest::newRow("yes") << QStringLiteral("yes") << false;
        QTest::newRow("damaged") << QStringLiteral("t\u00ffue") << false;
        QTest::newRow("empty") << QStringLiteral("") << false;
        QTest::newRow("false") << QStringLiteral("false") << true;
        QTest::newRow("absent") << QString() << true;
    }
    void storedMarkAgainstAServerWithoutStartTls()
    {
        QFETCH(QString, mark);
        QFETCH(bool, signsOn);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        server.expect(QStringLiteral("presence"));
        QVERIFY(ControllerRun::makeProfile(Profile, [&](CProfile &p) {
            p.account.host = FakeJabberServer::host();
            p.account.port = server.port();
            p.account.password = QStringLiteral("pw");
            p.account.plain = true;
            p.options.bPopupMsgs = false;
        }));
        QVERIFY(storeMark(profileFilePath(Profile), mark));
        auto run = std::make_unique<ControllerRun>(Profile);
        QVERIFY(run->layer->init());

        if (signsOn) {
            QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
            QTRY_VERIFY(server.scriptDone());
            QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
            QVERIFY2(m_desktop->calls.isEmpty(), qPrintable(callTexts(m_desktop->calls)));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->calls.isEmpty(), 10000);
        const QString shown = callTexts(m_desktop->calls);
        QVERIFY2(
            shown.contains(QStringLiteral("no longer offers an encrypted connection")), qPrintable(shown));
        QVERIFY(!run->session()->protocol.isActive());
        QVERIFY(server.stanzas().isEmpty());
        QVERIFY(run->layer->profile().account.tlsSeen);
    }

    // The box about a certificate the system does not vouch for. When the
    // one the user chose to always trust was replaced, it says so and shows
    // both fingerprints; a chain too long to follow has a reason a person
    // can read. Cancel stays the default, and the default answer changes
    // nothing: no login, the pin as it was.
    void certificatePrompt_data()
    {
        QTest::addColumn<QString>("certificate"); // what the server shows
        QTest::addColumn<QString>("pinned"); // the profile's trusted certificate
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("saysNot");

        const QStringList change { QStringLiteral("has changed"),
            QStringLiteral("A different certificate was trusted for this server before"),
            QStringLiteral("Trusted before:") };
        QTest::newRow("pinned certificate replaced")
            << "selfsigned2" << fingerprint(QStringLiteral("selfsigned")) << change << QStringList();
        QTest::newRow("first contact")
            << "selfsigned2" << QString() << QStringList { QStringLiteral("does not trust") } << change;
        QTest::newRow("200-certificate chain")
            << "longchain" << QString()
            << QStringList { QStringLiteral("cannot be followed to an authority") }
            << QStringList { QStringLiteral("Unknown error") } + change;
    }
    void certificatePrompt()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, pinned);
        QFETCH(QStringList, says);
        QFETCH(QStringList, saysNot);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.setStreamVersion();
        QVERIFY(
            server.setCertificate(QStringLiteral(TLM_TEST_CERTS "/") + certificate + QStringLiteral(".pem"),
                QStringLiteral(TLM_TEST_CERTS "/") + certificate + QStringLiteral(".key")));
        server.sendFeatures("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>");
        server.expect(QStringLiteral("starttls")).proceedTls();
        auto run = ControllerRun::startAt(FakeJabberServer::host(), server.port(), [&](CProfile &p) {
            p.options.bPopupMsgs = false;
            p.account.plain = false;
            p.account.trustedCert = pinned;
        });
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->calls.isEmpty(), 10000);
        QTRY_VERIFY(!run->session()->protocol.isActive());
        QCOMPARE(m_desktop->calls.size(), 1);
        const FakeDesktop::Call box = m_desktop->calls.first();
        const QString shown = shownText(box.text);
        QCOMPARE(box.buttons.value(box.defaultButton), QStringLiteral("Cancel"));
        QVERIFY(!box.scripted);
        for (const QString &part : says)
            QVERIFY2(shown.contains(part), qPrintable(part + QStringLiteral("\n") + shown));
        for (const QString &part : saysNot)
            QVERIFY2(!shown.contains(part), qPrintable(part + QStringLiteral("\n") + shown));
        QVERIFY2(withoutBlanks(shown).contains(fingerprint(certificate)), qPrintable(shown));
        if (!pinned.isEmpty())
            QVERIFY2(withoutBlanks(shown).contains(pinned), qPrintable(shown));

        // Cancelled: the pin stays, and nothing but STARTTLS was said.
        QCOMPARE(run->layer->profile().account.trustedCert, pinned);
        QCOMPARE(server.connectionCount(), 1);
        for (const QDomElement &stanza : server.stanzas())
            QCOMPARE(stanza.tagName(), QStringLiteral("starttls"));
    }

    // The program ends after "Connect once" and starts again on the same
    // profile: the certificate is asked about again before anything of the
    // login goes, as at the first meeting. "Always trust" is remembered
    // through the restart and signs on without a question.
    void certificateAcceptedOnceIsAskedAboutAfterARestart_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("Connect once") << 1;
        QTest::newRow("Always trust this certificate") << 2;
    }
    void certificateAcceptedOnceIsAskedAboutAfterARestart()
    {
        QFETCH(int, button);
        const bool always = button == 2;
        FakeJabberServer server;
        QVERIFY(listenSelfSigned(server));
        scriptRefusedCertificate(server);
        scriptTlsLogin(server);
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd().endStream();
        server.expectNewConnection();
        if (always)
            scriptTlsLogin(server);
        else
            scriptRefusedCertificate(server);
        m_desktop->answerButton(button);
        auto run = ControllerRun::startAt(FakeJabberServer::host(), server.port(), encryptedAccount);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        QCOMPARE(m_desktop->takeCalls().size(), 1);
        QSignalSpy quit(run->layer.get(), &CBLayer::quit);
        run->layer->closeProgram();
        QTRY_COMPARE_WITH_TIMEOUT(quit.size(), 1, 10000);
        run.reset();
        closeTestWindows();
        CBLayerWindows::setInstance(std::make_unique<TestWindows>());

        m_desktop->answerCancel();
        run = ControllerRun::startAt(FakeJabberServer::host(), server.port(), encryptedAccount);
        QVERIFY(run);
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 3, 10000);
        if (always) {
            QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
            QVERIFY2(m_desktop->calls.isEmpty(), qPrintable(callTexts(m_desktop->calls)));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_desktop->calls.size(), 1, 10000);
            QCOMPARE(m_desktop->calls.first().buttons.value(1), QStringLiteral("Connect once"));
            QTRY_VERIFY_WITH_TIMEOUT(!server.isClientConnected(), 5000);
            QVERIFY(!run->session()->protocol.isLoggedIn());
        }
        // The refused handshake's step waits for a connection that does not
        // come.
        if (always)
            QTRY_VERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        // Nothing of a login went out on the connections that met the
        // certificate unanswered.
        int logins = 0;
        for (const QDomElement &stanza : server.stanzas())
            logins += stanza.tagName() == QLatin1String("auth");
        QCOMPARE(logins, always ? 2 : 1);
    }

    // "Connect once" holds for the sign-on it answers and no further: the
    // profile saved later in the session, by whichever path saves user.dat,
    // trusts no certificate.
    void certificateAcceptedOnceIsNeverSaved_data()
    {
        QTest::addColumn<QString>("save");
        QTest::newRow("the settings dialog's OK") << "options";
        QTest::newRow("the account's settings changed") << "account";
        QTest::newRow("the profile's end") << "end";
    }
    void certificateAcceptedOnceIsNeverSaved()
    {
        QFETCH(QString, save);
        FakeJabberServer server;
        QVERIFY(listenSelfSigned(server));
        // The first connection stops at the certificate; the next signs on.
        scriptRefusedCertificate(server);
        scriptTlsLogin(server);
        m_desktop->answerButton(1);
        auto run = ControllerRun::startAt(FakeJabberServer::host(), server.port(), encryptedAccount);
        QVERIFY(run);
        QTRY_VERIFY_WITH_TIMEOUT(run->session()->protocol.isLoggedIn(), 10000);
        QVERIFY(server.isEncrypted());
        QCOMPARE(server.connectionCount(), 2);
        QCOMPARE(m_desktop->calls.size(), 1);
        QCOMPARE(m_desktop->calls.first().buttons.value(1), QStringLiteral("Connect once"));

        const QString path = profileFilePath(Profile);
        QVERIFY(QFile::remove(path));
        if (save == QLatin1String("options")) {
            QVERIFY(run->applyOptions(Options::global()));
        } else if (save == QLatin1String("account")) {
            run->accountSettingsChanged();
        } else {
            run.reset();
        }
        CProfile saved;
        QVERIFY(saved.load(path));
        QCOMPARE(saved.account.trustedCert, QString());
        // What was saved is the running profile: the mark of the encryption
        // seen is in it.
        QVERIFY(saved.account.tlsSeen);
        if (run)
            QCOMPARE(run->layer->profile().account.trustedCert, QString());
    }
};

QTEST_MAIN(TestCBLayerSecurity)
#include "tst_cblayer_security.moc"
