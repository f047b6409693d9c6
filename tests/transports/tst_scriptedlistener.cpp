/*
 * Runs a scripted peer against a real client socket, to show that a correct exchange completes and
 * a faulty one is reported. Steps queued on the peer run in order while the test writes from the
 * client, and waitForScript tells whether the script was fulfilled. The reasons for a failure are
 * read from failures().
 */
#include <QTcpSocket>
#include <QtTest>

#include "tests/fakes/ScriptedListener.h"

// The native networks' fakes stand on this peer: a wrong or missing byte
// from the client must fail the script, never pass it or hang it.
class TestScriptedListener : public QObject
{
    Q_OBJECT
private slots:
    void runsExpectAndSendInOrder()
    {
        ScriptedListener peer;
        QVERIFY(peer.listen());
        peer.expect("HELLO", "greeting").send("WELCOME", 2).expect("BYE").close();

        QTcpSocket client;
        QByteArray heard;
        connect(&client, &QIODevice::readyRead, this, [&] { heard += client.readAll(); });
        client.connectToHost(ScriptedListener::host(), peer.port());
        QVERIFY(client.waitForConnected(5000));
        // Cut where the steps do not: the peer must join and split them.
        client.write("HEL");
        // Sends HEL on its own, and the wait below keeps it from merging with the next write. LOBY
        // then ends one step and begins the next, so WELCOME must come while BYE is still
        // incomplete.
        client.flush();
        QTRY_COMPARE(peer.received(), QByteArray("HEL"));
        client.write("LOBY");
        QTRY_COMPARE(heard, QByteArray("WELCOME"));
        client.write("E");
        QVERIFY2(peer.waitForScript(), qPrintable(peer.failures().join('\n')));
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(peer.received(), QByteArray("HELLOBYE"));
        QVERIFY(peer.unexpected().isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("reason");
        // As long as HELLO, so the comparison has to fail, not the wait for more bytes.
        QTest::newRow("wrong byte") << QByteArray("HELLP") << false << "expected as";
        QTest::newRow("too few, then silence") << QByteArray("HEL") << false << "within 300 ms";
        QTest::newRow("too few, then closed") << QByteArray("HEL") << true << "closed the connection";
    }
    void failures()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, closes);
        QFETCH(QString, reason);
        ScriptedListener peer;
        peer.setStepWait(300);
        QVERIFY(peer.listen());
        QSignalSpy failed(&peer, &ScriptedListener::failed);
        peer.expect("HELLO", "greeting").send("never");

        QTcpSocket client;
        client.connectToHost(ScriptedListener::host(), peer.port());
        QVERIFY(client.waitForConnected(5000));
        client.write(sent);
        client.flush();
        if (closes)
            client.disconnectFromHost();
        // The 3000 ms here exceed the 300 ms step wait, so the peer has time to report the failure
        // itself.
        QVERIFY(!peer.waitForScript(3000));
        QCOMPARE(failed.count(), 1);
        QVERIFY2(peer.failures().constFirst().contains(reason), qPrintable(peer.failures().join('\n')));
        QVERIFY(peer.failures().constFirst().contains("greeting"));
        // The send step after the failed one must not run, so the client hears nothing.
        QVERIFY(!client.waitForReadyRead(100));
    }

    void expectCloseRefusesExtraBytes()
    {
        ScriptedListener peer;
        QVERIFY(peer.listen());
        peer.expectClose();
        QTcpSocket client;
        client.connectToHost(ScriptedListener::host(), peer.port());
        QVERIFY(client.waitForConnected(5000));
        client.write("X");
        // Queued bytes go out before the socket closes, so the peer gets X first, and the close
        // that follows does not make up for it.
        client.disconnectFromHost();
        QVERIFY(!peer.waitForScript());
        QVERIFY(peer.failures().constFirst().contains("a close expected"));
    }
};

QTEST_GUILESS_MAIN(TestScriptedListener)
#include "tst_scriptedlistener.moc"
