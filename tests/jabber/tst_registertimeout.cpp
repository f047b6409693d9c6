// The registration dialog against a server that stops answering: the time
// limit's report reaches the user and the dialog returns.

#include <QtTest>

#include "jabber/CProtocol.h"
#include "shell/AccountRegisterDlg.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/jabber/PlainServer.h"

class TestRegisterTimeout : public QObject
{
    Q_OBJECT
private slots:
    void silentServerIsReported_data()
    {
        QTest::addColumn<bool>("header");
        QTest::newRow("no header") << false;
        QTest::newRow("no answer to the request") << true;
    }
    void silentServerIsReported()
    {
        QFETCH(bool, header);
        FakeJabberServer server;
        QVERIFY(server.listen());
        if (header)
            server.expect("iq");
        else
            server.setHeaderMode(FakeJabberServer::NoHeader);
        FakeDesktop desktop;
        AccountRegisterDlg dialog;
        dialog.protocol()->setTimeLimits(300, 300);
        dialog.start(FakeJabberServer::host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        // The connection is being made: the consent still counts for it.
        dialog.protocol()->setSecurity(unencryptedAllowed());
        QTRY_COMPARE_WITH_TIMEOUT(desktop.calls.size(), 1, 5000);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QCOMPARE(desktop.lastCall().text,
            QStringLiteral("There was an error communicating with server.\nReason: Connection timeout"));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QTRY_VERIFY(!server.isClientConnected());
        QCOMPARE(server.stanzas().size(), header ? 1 : 0);
    }
};

QTEST_MAIN(TestRegisterTimeout)
#include "tst_registertimeout.moc"
