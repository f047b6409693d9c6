// What a running profile remembers of its sign-ons, alone: a refused
// password asks again until one is typed, the away text falls back to the
// last one used, and one offline refusal box shows per pass of the loop.

#include <QtTest>

#include "core/CSessionState.h"

class TestCSessionState : public QObject
{
    Q_OBJECT
private slots:
    // Steps: "refused", "typed"; then whether a sign-on with no stream up,
    // and one with the stream up, asks for the password.
    void password_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("asksOffline");
        QTest::addColumn<bool>("asksOnline");

        QTest::newRow("never refused") << QStringList() << false << false;
        QTest::newRow("refused") << QStringList { "refused" } << true << false;
        QTest::newRow("refused, then typed") << QStringList { "refused", "typed" } << false << false;
        QTest::newRow("refused again after a typed one")
            << QStringList { "refused", "typed", "refused" } << true << false;
        QTest::newRow("refused twice, typed once")
            << QStringList { "refused", "refused", "typed" } << false << false;
    }
    void password()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, asksOffline);
        QFETCH(bool, asksOnline);

        CSessionState state;
        for (const QString &step : steps) {
            if (step == QLatin1String("refused"))
                state.passwordRefused();
            else
                state.passwordTyped();
        }
        QCOMPARE(state.mustAskPassword(false), asksOffline);
        QCOMPARE(state.mustAskPassword(true), asksOnline);
    }

    void statusFor_data()
    {
        QTest::addColumn<MSTATUS>("status");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("text");

        const QString stock = QStringLiteral("I am away from my computer. Please leave a message.");
        QTest::newRow("online carries no text") << MSTATUS::Online << "back"
                                                << "gone" << QString();
        QTest::newRow("typed text") << MSTATUS::Away << "lunch"
                                    << "gone"
                                    << "lunch";
        QTest::newRow("last text") << MSTATUS::DoNotDisturb << QString() << "gone"
                                   << "gone";
        QTest::newRow("stock text") << MSTATUS::ExtendedAway << QString() << QString() << stock;
    }
    void statusFor()
    {
        QFETCH(MSTATUS, status);
        QFETCH(QString, typed);
        QFETCH(QString, last);
        QFETCH(QString, text);

        CSessionState state;
        state.setLastStatusText(last);
        const JabStatus chosen = state.statusFor(status, typed);
        QCOMPARE(chosen.status, status);
        QCOMPARE(chosen.text, text);
        QCOMPARE(state.lastStatusText(), last);
    }

    // An import refused while offline gets one box in its pass; the next
    // pass of the event loop may show one again.
    void oneRefusalPerPass()
    {
        CSessionState state;
        QVERIFY(state.mayShowRefusal());
        QVERIFY(!state.mayShowRefusal());
        QVERIFY(!state.mayShowRefusal());
        bool again = false;
        QTRY_VERIFY_WITH_TIMEOUT(again || (again = state.mayShowRefusal()), 5000);
        QVERIFY(!state.mayShowRefusal());
    }
};

QTEST_GUILESS_MAIN(TestCSessionState)
#include "tst_csessionstate.moc"
