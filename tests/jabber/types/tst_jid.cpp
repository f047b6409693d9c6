/*
 * Checks how Jid splits an address into user, host, resource and bare address, how addresses are
 * compared, and which ones count as native transports or service users. The table of parse() fixes
 * the splitting rules on odd inputs and runs each row through construction, assignment and
 * copying. The service user check depends on the home domain in Endpoints, which is shared by the
 * process, so the overrides are cleared before and after each test.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "jabber/types/Jid.h"

class TestJid : public QObject
{
    Q_OBJECT
private slots:
    // Removes both the environment variable and the overrides, so that neither the machine's
    // settings nor an earlier test takes part in the result.
    void init()
    {
        qunsetenv("TLM_HOME_DOMAIN");
        Endpoints::clearOverrides();
    }
    // Runs the same reset afterwards, so an override does not outlive the test that set it, even
    // when a check in it failed.
    void cleanup() { init(); }

    // The rows show two separate cuts: the first "@" ends the user, and the first "/" ends the
    // bare address and starts the resource. The host runs from the "@" to the next "/".
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("bare");
        QTest::addColumn<bool>("serverOnly");
        QTest::newRow("full") << "alice@server/Home"
                              << "alice"
                              << "server"
                              << "Home"
                              << "alice@server" << false;
        QTest::newRow("server") << "server"
                                << ""
                                << "server"
                                << ""
                                << "server" << true;
        // Without an "@" the text before the slash is the host; a resource does not stop it from
        // being a server address.
        QTest::newRow("gateway") << "gateway.server/registered"
                                 << ""
                                 << "gateway.server"
                                 << "registered"
                                 << "gateway.server" << true;
        // Only the first "@" divides, so the second one stays in the host.
        QTest::newRow("two ats") << "a@b@c/d"
                                 << "a"
                                 << "b@c"
                                 << "d"
                                 << "a@b@c" << false;
        // Only the first "/" divides, so the resource keeps the later one.
        QTest::newRow("slash in resource") << "a@b/c/d"
                                           << "a"
                                           << "b"
                                           << "c/d"
                                           << "a@b" << false;
        // The two cuts do not look at each other. The user runs up to the "@" and takes in the
        // slash, while the bare address ends at that slash and the resource takes the rest, "b@c".
        QTest::newRow("slash before at") << "a/b@c"
                                         << "a/b"
                                         << "c"
                                         << "b@c"
                                         << "a" << false;
        // The "@" decides about serverOnly, not whether there is a user before it.
        QTest::newRow("no user") << "@host"
                                 << ""
                                 << "host"
                                 << ""
                                 << "@host" << false;
        QTest::newRow("no host") << "user@"
                                 << "user"
                                 << ""
                                 << ""
                                 << "user@" << false;
        // A trailing slash gives an empty resource and is left out of the bare address.
        QTest::newRow("empty resource") << "user@host/"
                                        << "user"
                                        << "host"
                                        << ""
                                        << "user@host" << false;
        // Host and bare address are empty, yet without an "@" this still counts as a server
        // address.
        QTest::newRow("resource only") << "/res"
                                       << ""
                                       << ""
                                       << "res"
                                       << "" << true;
        // Parsing keeps the case; folding is left to bareLower() and the comparisons.
        QTest::newRow("case kept") << "Bob@Host/Work"
                                   << "Bob"
                                   << "Host"
                                   << "Work"
                                   << "Bob@Host" << false;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, user);
        QFETCH(QString, host);
        QFETCH(QString, resource);
        QFETCH(QString, bare);
        QFETCH(bool, serverOnly);

        const Jid j(text);
        QCOMPARE(j.full(), text);
        QCOMPARE(j.user(), user);
        QCOMPARE(j.host(), host);
        QCOMPARE(j.resource(), resource);
        QCOMPARE(j.bare(), bare);
        QCOMPARE(j.serverOnly(), serverOnly);

        // Assignment parses the same way, and a copy carries every part.
        Jid assigned;
        assigned = text;
        // Copied from the assigned object, so the checks below cover assignment and copying
        // together.
        const Jid copy = assigned;
        QCOMPARE(copy.user(), user);
        QCOMPARE(copy.host(), host);
        QCOMPARE(copy.resource(), resource);
        QCOMPARE(copy.bare(), bare);
        QCOMPARE(copy.serverOnly(), serverOnly);
    }

    void emptyText()
    {
        const Jid fresh { QString() };
        QVERIFY(fresh.full().isEmpty());
        QVERIFY(fresh.user().isEmpty() && fresh.host().isEmpty() && fresh.bare().isEmpty());
        // Empty text is not a server address although it has no "@"; compare the row "/res", which
        // is one.
        QVERIFY(!fresh.serverOnly());

        Jid j(QStringLiteral("a@b/c"));
        // Assigning empty text clears full() alone, and the parts of the former address stay.
        // Whoever reuses a Jid this way has to look at full() before trusting the parts.
        j = QString();
        QVERIFY(j.full().isEmpty());
        QCOMPARE(j.user(), QStringLiteral("a"));
        QCOMPARE(j.host(), QStringLiteral("b"));
        QCOMPARE(j.resource(), QStringLiteral("c"));
        QCOMPARE(j.bare(), QStringLiteral("a@b"));
    }

    void reassignReplacesParts()
    {
        Jid j(QStringLiteral("alice@server/Home"));
        // Text that is not empty replaces each part, so nothing of the former user or resource is
        // left.
        j = QStringLiteral("gateway");
        QVERIFY(j.user().isEmpty());
        QVERIFY(j.resource().isEmpty());
        QCOMPARE(j.bare(), QStringLiteral("gateway"));
        QVERIFY(j.serverOnly());
    }

    void bareLower()
    {
        QCOMPARE(Jid(QStringLiteral("Alice@Server/x")).bareLower(), QStringLiteral("alice@server"));
        // The "@" is put in even without a user, so the result for a server differs from its
        // bare() in more than case.
        QCOMPARE(Jid(QStringLiteral("Server")).bareLower(), QStringLiteral("@server"));
    }

    void comparisons_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("case and resource ignored") << "Alice@Server/x"
                                                   << "alice@server/y" << true;
        QTest::newRow("one without resource") << "Bob@Host/One"
                                              << "bob@host" << true;
        // One address is the beginning of the other; comparing only the shorter length would call
        // them equal.
        QTest::newRow("shorter host") << "alice@server"
                                      << "alice@serve" << false;
        QTest::newRow("both empty") << ""
                                    << "" << true;
        QTest::newRow("different user") << "ann@host"
                                        << "anne@host" << false;
        // Case folding has to reach beyond ASCII.
        QTest::newRow("non-ascii case")
            << QStringLiteral("Ärger@host") << QStringLiteral("ärger@HOST") << true;
    }
    void comparisons()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(jidEqual(Jid(a), Jid(b)), equal);
        QCOMPARE(jidBareEqual(a, b), equal);
        // Asked in both directions, since the answer must not depend on which side is longer or
        // carries the resource.
        QCOMPARE(jidBareEqual(b, a), equal);
    }

    void freeFunctions()
    {
        QCOMPARE(stripResource(QStringLiteral("a@b")), QStringLiteral("a@b"));
        QCOMPARE(stripResource(QStringLiteral("a@b/c/d")), QStringLiteral("a@b"));
        // A slash at the very start leaves nothing before it.
        QCOMPARE(stripResource(QStringLiteral("/x")), QString());
        QVERIFY(isServerJid(QStringLiteral("conference.server/x")));
        QVERIFY(!isServerJid(QStringLiteral("a@b")));
    }

    // The host must be the network's name exactly. User and resource play no part.
    void nativeTransport_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("native");
        QTest::newRow("icq") << "123456@icq" << true;
        QTest::newRow("msn") << "bob@msn" << true;
        // The first "@" ends the user, so the host is "hotmail.com@msn" and not "msn".
        QTest::newRow("network after second at") << "bob@hotmail.com@msn/x" << false;
        QTest::newRow("aol") << "buddy@aol" << true;
        QTest::newRow("yahoo") << "pal@yahoo/res" << true;
        // Case counts here, unlike in the comparisons of two addresses.
        QTest::newRow("upper case") << "123456@ICQ" << false;
        QTest::newRow("suffix") << "123456@icq2" << false;
        // Without an "@" the whole text is the host, so the name of the network alone is enough.
        QTest::newRow("bare network") << "icq" << true;
    }
    void nativeTransport()
    {
        QFETCH(QString, text);
        QFETCH(bool, native);
        QCOMPARE(Jid(text).isNativeTransport(), native);
    }

    void serviceUser()
    {
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.example"));
        QVERIFY(Jid(QStringLiteral("alice@home.example/Work")).isServiceUser());
        QVERIFY(!Jid(QStringLiteral("home.example")).isServiceUser());
        // There is an "@", so this is no server address, but the empty user still rules it out.
        QVERIFY(!Jid(QStringLiteral("@home.example")).isServiceUser());
        // The host is compared with its case, although jidEqual() would ignore it.
        QVERIFY(!Jid(QStringLiteral("alice@Home.example")).isServiceUser());
        QVERIFY(!Jid(QStringLiteral("alice@other.example")).isServiceUser());

        // The one configured value is read at each call.
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("other.example"));
        // The same address was refused a few lines above; only the override has changed since.
        QVERIFY(Jid(QStringLiteral("alice@other.example")).isServiceUser());
    }
};

QTEST_GUILESS_MAIN(TestJid)
#include "tst_jid.moc"
