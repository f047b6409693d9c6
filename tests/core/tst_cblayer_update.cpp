// The version check a started profile asks for, with the program's own
// application object (which holds the check) and the fake web service.

#include <QTemporaryDir>
#include <QtTest>

#include "Common/CredentialStore.h"
#include "Common/config/Endpoints.h"
#include "shell/PreStartCheck.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/shell/TestSigningKey.h"
#include "tests/skin/DefaultSkin.h"
#include "widgets/CMessengerApp.h"

// Runs one controller start against a local web server and counts the requests that reach it. Once
// for the whole run, initTestCase puts credentials in memory and the test signing key's public
// half into Endpoints. Around each test, init builds a new data folder and new fakes, and cleanup
// removes the windows before the fakes. The test then turns the event loop until versionRequests
// sees the expected count.
class TestCBLayerUpdate : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    TestSigningKey m_key;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;
    std::unique_ptr<FakeWebService> m_web;

    int versionRequests() const
    {
        int count = 0;
        // The comparison adds 1 or 0, so three requests of which two name this script give 2.
        for (const FakeWebService::Request &request : m_web->requests())
            count += request.script == "get_version.php";
        return count;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        QVERIFY(m_key.isValid());
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        Endpoints::setOverride(Endpoints::Key::UpdatePublicKey, QString::fromLatin1(m_key.publicHex()));
    }

    void init()
    {
        failOnQtWarnings();
        m_dir = std::make_unique<QTemporaryDir>();
        // Set before preStartCheck runs and before a profile is made, so each test starts with an
        // empty folder.
        qputenv("TLM_DATA_DIR", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
        QVERIFY(preStartCheck());
        m_desktop = std::make_unique<FakeDesktop>();
        m_web = std::make_unique<FakeWebService>();
        // Listening comes first, so the address given to Endpoints below belongs to a running
        // server.
        QVERIFY(m_web->listen());
        Endpoints::setOverride(Endpoints::Key::WebBase, m_web->baseUrl());
        // No newer version: nothing is offered.
        m_web->setReply("get_version.php", FakeWebService::okReply("0"));
        CBLayerWindows::setInstance(std::make_unique<TestWindows>());
    }

    void cleanup()
    {
        CBLayerWindows::setInstance(nullptr);
        for (QWidget *window : QApplication::topLevelWidgets())
            window->deleteLater();
        // deleteLater only posts an event; delivering it here destroys the windows while the fakes
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_web.reset();
        m_desktop.reset();
    }

    // A started profile posts exactly one version request, after init has
    // returned.
    void startedControllerAsksOnce()
    {
        QVERIFY(ControllerRun::makeProfile(QStringLiteral("updater")));
        ControllerRun run(QStringLiteral("updater"));
        QVERIFY(run.layer->init());
        // This passes as soon as the count is 1, so a second request could only show up in the
        // wait below.
        QTRY_COMPARE_WITH_TIMEOUT(versionRequests(), 1, 10000);
        // Nothing more comes later.
        QTest::qWait(300);
        QCOMPARE(versionRequests(), 1);
        QVERIFY2(m_web->failures().isEmpty(), qPrintable(m_web->failures().join('\n')));
    }
};

int main(int argc, char **argv)
{
    CMessengerApp app(argc, argv);
    // Without this, closing the last window could end the event loop a test is waiting in.
    app.setQuitOnLastWindowClosed(false);
    TestCBLayerUpdate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cblayer_update.moc"
