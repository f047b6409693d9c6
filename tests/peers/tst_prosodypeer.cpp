#include <QTcpSocket>
#include <QtTest>

#include "ProsodyPeer.h"

// Proves the run's server is up and that accounts can be made while it runs.
class TestProsodyPeer : public QObject
{
    Q_OBJECT
private slots:
    void answersStreamHeaderAndRegisters()
    {
        const ProsodyPeer peer = ProsodyPeer::fromState();
        QVERIFY2(peer.isValid(), "prosody fixture state missing");
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), peer.port);
        QVERIFY(s.waitForConnected(5000));
        s.write(QStringLiteral("<stream:stream to=\"%1\" xmlns=\"jabber:client\" "
                               "xmlns:stream=\"http://etherx.jabber.org/streams\">")
                    .arg(peer.domain)
                    .toUtf8());
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += s.readAll()).contains("stream:stream"), 5000);
        QVERIFY(got.contains(" id="));
        QVERIFY(peer.registerUser(ProsodyPeer::uniqueUser(QStringLiteral("peer")), QStringLiteral("pw")));
    }
};

QTEST_GUILESS_MAIN(TestProsodyPeer)
#include "tst_prosodypeer.moc"
