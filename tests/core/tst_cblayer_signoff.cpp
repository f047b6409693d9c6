// Every way a running profile goes offline or ends signs its account off
// the polite way: the unavailable presence, then the stream's end, and the
// lines the server still delivers meanwhile are kept in the history (and
// shown, where the profile goes on), before the profile ends.

#include <QtTest>

#include "Common/CMsgHistory.h"
#include "core/CSession.h"
#include "tests/core/SignedOnFixture.h"
#include "tests/skin/DefaultSkin.h"

namespace
{

const QString Home = QStringLiteral("home.test");
const QString User = QStringLiteral("tester");
const QString Bob = QStringLiteral("bob@home.test");

QStringList historyOf(const QString &jid)
{
    QStringList texts;
    CMsgHistory history(jid, CMsgHistory::ModeRead);
    while (const std::unique_ptr<CMessage> line = history.readPrevious())
        texts.prepend(line->text);
    return texts;
}

} // namespace

class TestCBLayerSignOff : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    SignedOnProfile m_case;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        useTestEndpoints(Home);
    }
    void init() { QVERIFY(m_case.prepare()); }
    void cleanup() { m_case.reset(); }

    void linesInFlightAreKept_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("quitCode"); // -1: the profile goes on
        QTest::addColumn<bool>("serverEnds");
        QTest::newRow("Offline") << "offline" << -1 << true;
        QTest::newRow("File > Exit") << "exit" << 0 << true;
        QTest::newRow("closing the window, no tray") << "close" << 0 << true;
        QTest::newRow("Change User") << "change" << 1 << true;
        QTest::newRow("asked from outside") << "outside" << 0 << true;
        QTest::newRow("File > Exit, silent server") << "exit" << 0 << false;
    }
    void linesInFlightAreKept()
    {
        QFETCH(QString, how);
        QFETCH(int, quitCode);
        QFETCH(bool, serverEnds);
        // Without a notification area, closing the window ends the profile.
        m_case.desktop->trayAvailable = how != QLatin1String("close");
        QVERIFY(m_case.signOn(
            User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob, [](CProfile &p) {
                p.account.log = true;
                p.options.bPopupMsgs = false;
            }));
        FakeJabberServer &server = *m_case.server;
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        QByteArray late;
        for (int i = 0; i < 3; ++i)
            late += QStringLiteral(
                "<message from='bob@home.test/Home' type='chat'><body>late %1</body></message>")
                        .arg(i)
                        .toUtf8();
        server.send(late);
        if (serverEnds)
            server.endStream();
        CBLayer &layer = *m_case.run->layer;
        CSession &session = *m_case.run->session();
        QSignalSpy quit(&layer, &CBLayer::quit);
        bool scriptDoneAtQuit = false;
        connect(&layer, &CBLayer::quit, this, [&] { scriptDoneAtQuit = server.scriptDone(); });

        if (how == QLatin1String("offline"))
            emit m_case.mainWindow()->statusChanged(MSTATUS::Offline, QString());
        else if (how == QLatin1String("exit"))
            emit m_case.mainWindow()->closeProgram();
        else if (how == QLatin1String("close"))
            m_case.mainWindow()->close();
        else if (how == QLatin1String("change"))
            emit m_case.mainWindow()->changeProfile(QString());
        else
            layer.endProgram();

        if (quitCode < 0) {
            QVERIFY(QTest::qWaitFor([&] { return !session.protocol.isSigningOff(); }, 10000));
            QVERIFY(m_case.mainWindow()->isVisible());
            QVERIFY(!session.protocol.isActive());
            // Shown as any line of a closed chat window is while offline.
            QTRY_COMPARE(layer.events().countFor(Bob), 3);
            QVERIFY(quit.isEmpty());
        } else {
            // The windows go at once; the end waits for the sign-off.
            QVERIFY(!m_case.mainWindow()->isVisible());
            QVERIFY(quit.isEmpty());
            QVERIFY(quit.wait(10000));
            QCOMPARE(quit.size(), 1);
            QCOMPARE(quit.first().at(0).toInt(), quitCode);
            QVERIFY(scriptDoneAtQuit);
            QVERIFY(!ChatDlg::find(Bob) || !ChatDlg::find(Bob)->isVisible());
        }
        QCOMPARE(historyOf(Bob), QStringList({ "late 0", "late 1", "late 2" }));
        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        QVERIFY(server.receivedBytes().endsWith("<presence type=\"unavailable\"/></stream:stream>\n"));
    }
};

QTEST_MAIN(TestCBLayerSignOff)
#include "tst_cblayer_signoff.moc"
