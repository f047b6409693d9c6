/*
 * Checks which value an endpoint key yields when several sources set it, and some built-in
 * defaults. Overrides and environment variables outlast a test function, so both are cleared
 * before and after each one.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"

using Endpoints::Key;
using Endpoints::Source;

class TestEndpoints : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        Endpoints::clearOverrides();
        qunsetenv("TLM_HOME_DOMAIN");
    }
    void cleanup() { init(); }

    void precedence()
    {
        // Sources are added from weakest to strongest: built-in value, Brand, Test, environment
        // variable.
        QCOMPARE(Endpoints::homeDomain(), QStringLiteral("tessaline.net"));
        Endpoints::setOverride(Key::HomeDomain, QStringLiteral("brand.example"), Source::Brand);
        QCOMPARE(Endpoints::homeDomain(), QStringLiteral("brand.example"));
        Endpoints::setOverride(Key::HomeDomain, QStringLiteral("test.example"), Source::Test);
        QCOMPARE(Endpoints::homeDomain(), QStringLiteral("test.example"));
        qputenv("TLM_HOME_DOMAIN", "env.example");
        QCOMPARE(Endpoints::homeDomain(), QStringLiteral("env.example"));
        qunsetenv("TLM_HOME_DOMAIN");
        // An empty value withdraws the Test override, so Brand shows through again. The variable
        // is unset first because it would win over both.
        Endpoints::setOverride(Key::HomeDomain, QString(), Source::Test);
        QCOMPARE(Endpoints::homeDomain(), QStringLiteral("brand.example"));
    }

    void numericDefaults()
    {
        QCOMPARE(Endpoints::defaultServerPort(), 5222);
        QCOMPARE(Endpoints::intValue(Key::MsnPort), 1863);
        QCOMPARE(Endpoints::value(Key::YahooSalt), QStringLiteral("$1$Qw7Lm0Rz$"));
    }
};

QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
