#include <QtTest>

#include "tests/Common/SettingsFiles.h"
#include "tests/fakes/FullDisk.h"

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/StoredPassword.h"
#include "Common/base/Clock.h"
#include "Common/config/Endpoints.h"

namespace
{

void addContact(CJabRoster &roster, const QString &jid, const QStringList &groups, quint32 lastSearch)
{
    auto entry = std::make_unique<CJabRosterEntry>();
    entry->jid = jid;
    entry->name = jid.section('@', 0, 0);
    entry->subscription = "both";
    entry->groups = groups;
    entry->lastSearch = lastSearch;
    roster.append(std::move(entry));
}

const QString Fingerprint = QStringLiteral(
    "3A:7F:00:C2:9B:14:E8:61:5D:AA:07:B3:F0:12:6C:D9:84:2E:55:1B:C7:90:3F:6A:E2:08:D4:71:BC:39:A5:0F");

QString rosterText(const CJabRoster &roster)
{
    QStringList lines;
    for (const auto &e : roster)
        lines << QString("%1|%2|%3|%4|%5")
                     .arg(e->jid, e->name, e->subscription, e->groups.join(','))
                     .arg(e->lastSearch);
    return lines.join('\n');
}

} // namespace

class TestProfile : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    CMemoryCredentialStore *m_store = nullptr;
    QStringList m_reports;

    QString folder() const { return m_dir->filePath("Alice"); }
    QString path() const { return folder() + "/user.dat"; }
    QString key(const QString &purpose) const
    {
        return CCredentialStore::entryKey(CProfile::credentialScope(folder()), purpose);
    }
    QDomDocument savedDocument()
    {
        QDomDocument doc;
        if (!doc.setContent(readFile(path())))
            qFatal("saved file is not XML");
        return doc;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir(m_dir->path()).mkdir("Alice");
        CAppConfig::instance().strAppDir = ".";
        auto store = std::make_unique<CMemoryCredentialStore>();
        m_store = store.get();
        CCredentialStore::setInstance(std::move(store));
        m_reports.clear();
        CCredentialStore::resetFailureReport();
        CCredentialStore::setFailureReporter([this](const QString &t) { m_reports << t; });
    }

    void defaults()
    {
        CProfile p;
        QCOMPARE(p.account.name, QStringLiteral("Default"));
        QCOMPARE(p.account.resource, QStringLiteral("TLM"));
        QCOMPARE(p.account.port, 5222);
        QCOMPARE(p.account.priority, 5);
        QVERIFY(p.account.keepAlive && p.account.log && p.account.showOffline && p.account.showAway
            && p.account.showAgents);
        QVERIFY(!p.account.ssl && !p.account.bAuto && !p.account.plain && !p.account.reconn);
        QVERIFY(!p.account.tlsSeen);
        QVERIFY(p.account.trustedCert.isEmpty());
        QCOMPARE(p.geom, QRect(64, 64, 150, 360));
        QVERIFY(p.useSound && p.bIsFirstRun && !p.detailsModified);

        const Options &o = p.options;
        QVERIFY(o.bPopupMsgs && o.bPopupChats && o.bPlaySoundInGroupChat && o.bEnableTimestamping
            && o.bEnableSendChatStatus && o.bAutoCloseFT && o.popupwindow);
        QVERIFY(!o.bAlwaysOnTop && !o.bChatAlwaysOnTop && !o.bNoAwaySound && !o.bRunMinimized
            && !o.bAutoSizingMW);
        QCOMPARE(o.nPrivacy, 1);
        QCOMPARE(o.nDelChats, 2);
        QCOMPARE(o.statuscomments.size(), 15);
        QCOMPARE(o.statuscomments.entries().first().first, QStringLiteral("Away from desk"));
        QCOMPARE(o.statuscomments.entries().last().second,
            QStringLiteral("I am presently away in a private conversation"));
        QCOMPARE(o.message, QStringLiteral("./sound/chat2.wav"));
        QCOMPARE(o.chat1, QStringLiteral("./sound/chat1.wav"));
        QCOMPARE(o.send, QStringLiteral("./sound/send.wav"));
        QCOMPARE(o.chatdlg, QSize(380, 420));
        QCOMPARE(o.gchatdlg, QSize(380, 420));
        QCOMPARE(o.size, 9);
        QCOMPARE(o.font, QStringLiteral("Tahoma"));
        const int ports[] = { 5190, 1863, 5190, 5050 };
        for (int i = 0; i < NativeNetworkCount; ++i) {
            QCOMPARE(o.transports[i].nPort, ports[i]);
            QVERIFY(!o.transports[i].strHost.isEmpty());
            QVERIFY(o.transports[i].bAutoConnect);
        }
        QCOMPARE(p.account.jid(), QStringLiteral("@") + Endpoints::homeDomain());
    }

    void constructedOptionsAreBare()
    {
        const Options o;
        QVERIFY(!o.popupwindow);
        QCOMPARE(o.nDelChats, 0);
        QVERIFY(o.statuscomments.isEmpty());
        QVERIFY(!o.chatdlg.isValid());
        QVERIFY(o.font.isEmpty());
        QVERIFY(o.transports[0].bAutoConnect);
        QCOMPARE(Options::global().nDelChats, 0);
        QVERIFY(!Options::global().popupwindow);
    }

    void resetKeepsAccountBlockListAndLogins()
    {
        CProfile p;
        p.account.username = "alice";
        p.blocklist << "spam@x";
        p.options.transports[NetworkIcq].strLogin = "12345";
        p.options.transports[NetworkIcq].strHost = "elsewhere";
        p.options.transports[NetworkIcq].nPort = 1;
        p.options.transports[NetworkIcq].bAutoConnect = false;
        p.options.statuscomments.clear();
        p.geom = QRect();
        p.detailsModified = true;
        p.reset();
        QCOMPARE(p.account.username, QStringLiteral("alice"));
        QCOMPARE(p.blocklist, QStringList { "spam@x" });
        QCOMPARE(p.options.transports[NetworkIcq].strLogin, QStringLiteral("12345"));
        QVERIFY(!p.options.transports[NetworkIcq].bAutoConnect);
        QCOMPARE(p.options.transports[NetworkIcq].nPort, 5190);
        QCOMPARE(p.options.transports[NetworkIcq].strHost, Endpoints::value(Endpoints::Key::IcqHost));
        QCOMPARE(p.options.statuscomments.size(), 15);
        QCOMPARE(p.geom, QRect(64, 64, 150, 360));
        QVERIFY(!p.detailsModified);
    }

    void roundTripKeepsEveryField()
    {
        CProfile p;
        p.account.username = "alice";
        p.account.password = "pa|ss";
        p.account.host = "jabber.example";
        p.account.port = 5223;
        p.account.priority = -3;
        p.account.ssl = true;
        p.account.plain = true;
        p.account.tlsSeen = true;
        p.account.trustedCert = Fingerprint;
        p.account.showAway = false;
        p.account.OLR = "queue|line";
        addContact(p.account.roster, "bob@x", { "Friends", "Friends", "Work" }, 1234567890u);
        addContact(p.account.roster, "carol@x", {}, 0);
        p.blocklist << "spam@x"
                    << "junk@y";
        p.geom = QRect(-4, -4, 150, 360);
        p.lastStatusString = QString::fromUtf8("Нет на месте");
        p.useSound = false;
        p.bIsFirstRun = false;
        p.options.nLastSearch = 99;
        p.options.bRunMinimized = true;
        p.options.transports[NetworkYahoo].strLogin = "yuser";
        p.options.transports[NetworkYahoo].strPassword = "ypw";
        p.options.transports[NetworkMsn].bAutoConnect = false;
        p.options.statuscomments.set("Mine", "my text");
        p.options.chatdlg = QSize(500, 600);
        p.options.color = 0x123456;
        p.options.font = "Sans";
        p.options.send = "/x/send.wav";
        QVERIFY(p.save(path()));
        QVERIFY(QFile::exists(m_dir->filePath("Alice/users.dat")));

        CProfile q;
        QVERIFY(q.load(path()));
        QCOMPARE(q.options, p.options);
        QCOMPARE(q.blocklist, p.blocklist);
        QCOMPARE(q.geom, p.geom);
        QCOMPARE(q.lastStatusString, p.lastStatusString);
        QCOMPARE(q.useSound, false);
        QCOMPARE(q.bIsFirstRun, false);
        QCOMPARE(q.account.password, QStringLiteral("pa|ss"));
        QCOMPARE(q.account.host, p.account.host);
        QCOMPARE(q.account.port, 5223);
        QCOMPARE(q.account.priority, -3);
        QVERIFY(q.account.ssl && q.account.plain && q.account.tlsSeen && !q.account.showAway);
        QCOMPARE(q.account.trustedCert, Fingerprint);
        QCOMPARE(q.account.OLR, p.account.OLR);
        QCOMPARE(rosterText(q.account.roster), rosterText(p.account.roster));
    }

    // Lines left unread and a failure of the last end come back whole,
    // whatever their texts hold; a file without them (an older one) loads
    // with none, and an entry without a sender or a time is skipped.
    void unreadLinesAndEndingFailureRoundTrip()
    {
        CProfile p;
        CMessage plain;
        plain.from = "bob@x/Home";
        plain.type = CMessage::Chat;
        plain.text = QString::fromUtf8("Привет <b>&amp;</b>\x01\x02]]>");
        plain.time = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC).toLocalTime();
        plain.plainText = true;
        CMessage link = plain;
        link.from = "12345@icq";
        link.text = "see";
        link.subject = "topic";
        link.url = "http://x/\x03";
        link.urlDesc = "desc";
        link.plainText = false;
        link.delayed = true;
        p.unread = { plain, link };
        p.endingFailure = "A message could not be written.\nReason: the disk is full.";
        QVERIFY(p.save(path()));

        CProfile q;
        QVERIFY(q.load(path()));
        QCOMPARE(q.unread.size(), 2);
        QCOMPARE(q.unread.at(0), plain);
        QCOMPARE(q.unread.at(1), link);
        QCOMPARE(q.unread.at(0).time, plain.time);
        QCOMPARE(q.endingFailure, p.endingFailure);

        // A later save without them leaves none behind.
        q.unread.clear();
        q.endingFailure.clear();
        QVERIFY(q.save(path()));
        CProfile r;
        QVERIFY(r.load(path()));
        QVERIFY(r.unread.isEmpty());
        QVERIFY(r.endingFailure.isEmpty());
        QVERIFY(!readFile(path()).contains("unread"));

        writeFile(path(),
            "<tlmconf version=\"1.0\"><unread><message from=\"a@x\" type=\"1\" "
            "time=\"soon\"><text>eA==</text>"
            "</message><message type=\"1\" time=\"2026-01-02T03:04:05Z\"><text>eA==</text></message>"
            "<message from=\"b@x\" type=\"1\" time=\"2026-01-02T03:04:05Z\"><text>eA==</text></message>"
            "</unread></tlmconf>");
        CProfile s;
        QVERIFY(s.load(path()));
        QCOMPARE(s.unread.size(), 1);
        QCOMPARE(s.unread.first().from, QStringLiteral("b@x"));
        QCOMPARE(s.unread.first().text, QStringLiteral("x"));
    }

    // A saved queue as another version may write it: what the reader does
    // not know, inside a line or beside the lines, is passed over, and the
    // rest of the line and the lines after it are still read.
    void unreadWithElementsTheReaderDoesNotKnow_data()
    {
        QTest::addColumn<QByteArray>("queue"); // what the <unread> element holds
        QTest::addColumn<QStringList>("lines"); // sender|text|subject of each line read back
        const QByteArray stamp = "type=\"1\" time=\"2026-01-02T03:04:05Z\"";
        // Base64 of "x", "y" and "z", as the file keeps texts.
        QTest::newRow("inside a line, before its texts") << "<message from=\"a@x\" " + stamp
                + "><later><deeper>eg==</deeper></later><text>eA==</text><subject>eQ==</subject></message>"
                                                         << QStringList { "a@x|x|y" };
        QTest::newRow("beside the lines") << "<later from=\"a@x\" " + stamp
                + "><text>eg==</text></later><message from=\"b@x\" " + stamp + "><text>eA==</text></message>"
                                          << QStringList { "b@x|x|" };
    }
    void unreadWithElementsTheReaderDoesNotKnow()
    {
        QFETCH(QByteArray, queue);
        QFETCH(QStringList, lines);
        writeFile(path(),
            "<tlmconf version=\"1.0\"><unread>" + queue
                + "</unread><lastStatusString>Out</lastStatusString></tlmconf>");
        CProfile p;
        QVERIFY(p.load(path()));
        QStringList read;
        for (const CMessage &line : std::as_const(p.unread))
            read << line.from + '|' + line.text + '|' + line.subject;
        QCOMPARE(read, lines);
        QCOMPARE(p.lastStatusString, QStringLiteral("Out"));
    }

    // A file another tool wrote: a text cut by a comment, a CDATA section or
    // a processing instruction reads as one.
    void textCutInTheFileReadsWhole_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("comment") << QByteArray("Out<!-- for now -->side") << QStringLiteral("Outside");
        QTest::newRow("CDATA") << QByteArray("Out<![CDATA[ & <about>]]>!")
                               << QStringLiteral("Out & <about>!");
        QTest::newRow("processing instruction")
            << QByteArray("Out<?tool x?>side") << QStringLiteral("Outside");
    }
    void textCutInTheFileReadsWhole()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        writeFile(path(),
            "<tlmconf version=\"1.0\"><lastStatusString>" + stored
                + "</lastStatusString><useSound>false</useSound></tlmconf>");
        CProfile p;
        QVERIFY(p.load(path()));
        QCOMPARE(p.lastStatusString, text);
        QVERIFY(!p.useSound);
    }

    // Times are saved as UTC instants and come back as the running zone's
    // wall clock (the suite runs this case under a zone far from UTC too).
    void unreadTimesInTheLocalZone()
    {
        const QDateTime utc(QDate(2026, 7, 2), QTime(23, 50, 5, 678), QTimeZone::utc());
        const QDateTime local = utc.toTimeZone(QTimeZone::systemTimeZone());
        CMessage wire;
        wire.from = "bob@x/Home";
        wire.type = CMessage::Chat;
        wire.text = "from the wire";
        wire.time = Clock::localFromUtc(utc);
        // A line stamped by the local clock, as one typed into the program is.
        CMessage typed = wire;
        typed.text = "local";
        typed.time = utc.toLocalTime();
        CProfile p;
        p.unread = { wire, typed };
        QVERIFY(p.save(path()));
        QCOMPARE(readFile(path()).count("time=\"2026-07-02T23:50:05.678Z\""), 2);

        CProfile q;
        QVERIFY(q.load(path()));
        QCOMPARE(q.unread.size(), 2);
        for (const CMessage &line : q.unread) {
            QCOMPARE(line.time.toUTC(), utc);
            QCOMPARE(line.time.date(), local.date());
            QCOMPARE(line.time.time(), local.time());
        }
    }

    // A saved queue larger than the queue keeps (a damaged or foreign file)
    // is read only to the queue's bounds, oldest first; whatever follows it
    // in the file is still read.
    void unreadReadOnlyToTheBounds_data()
    {
        QTest::addColumn<QStringList>("senders"); // of the lines in turn, repeated
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<int>>("textSizes"); // of the lines in turn, repeated
        QTest::addColumn<QByteArray>("extra"); // another text of every line: subject, url or urlDesc
        QTest::addColumn<int>("extraSize");
        QTest::addColumn<QList<int>>("kept"); // the lines read back, in order

        const auto range = [](int from, int to) {
            QList<int> lines;
            for (int i = from; i < to; ++i)
                lines << i;
            return lines;
        };
        QTest::newRow("one sender over its bound")
            << QStringList { "bob@x/Home" } << 150 << QList<int> { 4 } << QByteArray() << 0
            << range(0, CProfile::MaxUnreadPerSender);
        QTest::newRow("one sender's resources and letter cases count together")
            << QStringList { "bob@x/A", "Bob@X/B" } << 120 << QList<int> { 4 } << QByteArray() << 0
            << range(0, CProfile::MaxUnreadPerSender);
        QTest::newRow("another sender after the bound")
            << QStringList { "bob@x/A", "bob@x/B", "carol@x" } << 160 << QList<int> { 4 } << QByteArray() << 0
            << [&] {
                   QList<int> lines;
                   for (int i = 0; i < 160; ++i) {
                       if (i % 3 == 2 || i < 150)
                           lines << i;
                   }
                   return lines;
               }();
        QStringList many;
        for (int i = 0; i < 30; ++i)
            many << QStringLiteral("s%1@x").arg(i);
        QTest::newRow("many senders over the total")
            << many << 1500 << QList<int> { 4 } << QByteArray() << 0 << range(0, CProfile::MaxUnread);
        const int quarter = int(CProfile::MaxUnreadText / 4);
        QTest::newRow("texts over the size") << QStringList { "a@x", "b@x", "c@x" } << 9
                                             << QList<int> { quarter } << QByteArray() << 0 << range(0, 4);
        for (const char *extra : { "subject", "url", "urlDesc" }) {
            QTest::addRow("%s counts with the text", extra)
                << QStringList { "a@x", "b@x", "c@x" } << 9 << QList<int> { quarter / 2 } << QByteArray(extra)
                << quarter / 2 << range(0, 4);
        }
        QTest::newRow("nothing after the size is reached, however short")
            << QStringList { "a@x", "b@x" } << 5 << QList<int> { quarter, quarter, quarter, 2 * quarter, 10 }
            << QByteArray() << 0 << range(0, 3);
        QTest::newRow("one line longer than the size stays")
            << QStringList { "a@x" } << 3 << QList<int> { int(CProfile::MaxUnreadText + 1) } << QByteArray()
            << 0 << range(0, 1);
    }
    void unreadReadOnlyToTheBounds()
    {
        QFETCH(QStringList, senders);
        QFETCH(int, lines);
        QFETCH(QList<int>, textSizes);
        QFETCH(QByteArray, extra);
        QFETCH(int, extraSize);
        QFETCH(QList<int>, kept);
        const auto textSize = [&](int i) { return textSizes.at(i % textSizes.size()); };
        // Each text: its number, then filling; as Base64, as the file holds it.
        const auto text = [&](int i) {
            QByteArray t = QByteArray::number(i) + ' ';
            return t + QByteArray(qMax(0, textSize(i) - int(t.size())), 'x');
        };
        const QByteArray extraElement = extra.isEmpty()
            ? QByteArray()
            : "<" + extra + ">" + QByteArray(extraSize, 's').toBase64() + "</" + extra + ">";
        QByteArray file = "<tlmconf version=\"1.0\"><unread>";
        for (int i = 0; i < lines; ++i)
            file += "<message from=\"" + senders.at(i % senders.size()).toUtf8()
                + "\" type=\"1\" time=\"2026-01-02T03:04:05Z\"><text>" + text(i).toBase64() + "</text>"
                + extraElement + "</message>";
        file += "</unread><endingFailure>after the lines</endingFailure>"
                "<lastStatusString>Out</lastStatusString></tlmconf>";
        writeFile(path(), file);

        CProfile p;
        QVERIFY(p.load(path()));
        QList<int> read;
        for (const CMessage &line : std::as_const(p.unread)) {
            const int i = line.text.section(' ', 0, 0).toInt();
            read << i;
            QCOMPARE(line.text.size(), qMax(textSize(i), int(line.text.section(' ', 0, 0).size()) + 1));
            const QString extraText = extra == "subject" ? line.subject
                : extra == "url"                         ? line.url
                                                         : line.urlDesc;
            QCOMPARE(extraText.size(), extraSize);
        }
        QCOMPARE(read, kept);
        QCOMPARE(p.endingFailure, QStringLiteral("after the lines"));
        QCOMPARE(p.lastStatusString, QStringLiteral("Out"));
    }

    // The failure told at the next start is kept short, saved and read back
    // (a file written elsewhere), its characters as they were.
    void endingFailureIsBounded_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("kept");
        const QString markup = QStringLiteral("<b>Reason</b>: &amp; <a href='x'>here</a>");
        QTest::newRow("short, with markup") << markup << markup;
        QTest::newRow("long") << QString(CProfile::MaxEndingFailure * 500, 'y')
                              << QString(CProfile::MaxEndingFailure, 'y') + QStringLiteral("...");
        QTest::newRow("2,000 characters") << QString(2000, 'y') << QString(2000, 'y');
        QTest::newRow("2,001 characters") << QString(2001, 'y') << QString(2000, 'y') + QStringLiteral("...");
        QString lines;
        for (int i = 0; i < 50; ++i)
            lines += QStringLiteral("line %1\n").arg(i);
        QTest::newRow("many lines") << lines << lines.section('\n', 0, 19) + QStringLiteral("...");
        QTest::newRow("twenty lines") << lines.section('\n', 0, 19) << lines.section('\n', 0, 19);
        // Every line counts, the empty ones too.
        QTest::newRow("empty lines") << QString(30, '\n') + QStringLiteral("x")
                                     << QString(19, '\n') + QStringLiteral("...");
    }
    void endingFailureIsBounded()
    {
        QFETCH(QString, failure);
        QFETCH(QString, kept);
        CProfile p;
        p.endingFailure = failure;
        QVERIFY(p.save(path()));
        QVERIFY(readFile(path()).size() < 8 * 1024);
        CProfile q;
        QVERIFY(q.load(path()));
        QCOMPARE(q.endingFailure, kept);

        QDomDocument doc;
        QDomElement root = doc.createElement("tlmconf");
        root.setAttribute("version", "1.0");
        doc.appendChild(root);
        QDomElement element = doc.createElement("endingFailure");
        element.appendChild(doc.createTextNode(failure));
        root.appendChild(element);
        writeFile(path(), doc.toByteArray());
        CProfile r;
        QVERIFY(r.load(path()));
        QCOMPARE(r.endingFailure, kept);
    }

    void fileLayout()
    {
        CProfile p;
        p.account.username = "alice";
        p.account.password = "secret";
        p.options.transports[NetworkIcq].strPassword = "icqpw";
        addContact(p.account.roster, "bob@x", {}, 0);
        p.blocklist << "spam@x";
        QVERIFY(p.save(path()));
        const QByteArray bytes = readFile(path());
        QVERIFY(!bytes.startsWith("<?xml"));
        QVERIFY(!bytes.contains("secret"));
        QVERIFY(!bytes.contains("icqpw"));

        const QDomElement root = savedDocument().documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("tlmconf"));
        QCOMPARE(root.attribute("version"), QStringLiteral("1.0"));
        QCOMPARE(childNames(root),
            (QStringList {
                "geom", "lastStatusString", "useSound", "account", "bIsFirstRun", "preferences" }));
        QCOMPARE(root.firstChildElement("geom").text(), QStringLiteral("64,64,150,360"));
        const QDomElement account = root.firstChildElement("account");
        QCOMPARE(childNames(account),
            (QStringList { "name", "username", "password", "host", "port", "resource", "priority", "OLR",
                "tlsseen", "trustedcert", "roster" }));
        QVERIFY(account.firstChildElement("password").text().isEmpty());
        QCOMPARE(account.firstChildElement("tlsseen").text(), QStringLiteral("false"));
        QVERIFY(account.firstChildElement("trustedcert").text().isEmpty());
        QCOMPARE(account.attribute("plain"), QStringLiteral("false"));
        QCOMPARE(account.attribute("ssl"), QStringLiteral("false"));
        QCOMPARE(account.attribute("keepAlive"), QStringLiteral("true"));
        QCOMPARE(account.attribute("auto"), QStringLiteral("false"));
        const QDomElement item = account.firstChildElement("roster").firstChildElement("item");
        QCOMPARE(item.attribute("jid"), QStringLiteral("bob@x"));
        QVERIFY(!item.hasAttribute("lastsearch"));
        QVERIFY(!item.hasChildNodes());

        const QDomElement prefs = root.firstChildElement("preferences");
        QCOMPARE(childNames(prefs),
            (QStringList { "general", "transports", "events", "presence", "sound", "sizes", "chat",
                "popupwindow", "blocklist" }));
        QCOMPARE(childNames(prefs.firstChildElement("general").firstChildElement("misc")),
            (QStringList { "nPrivacy", "nDelChats", "nLastSearch", "bAlwaysOnTop", "bChatAlwaysOnTop",
                "bEnableTimestamping", "bEnableSendChatStatus", "bRunMinimized", "bAutoCloseFT",
                "bAutoSizingMW" }));
        const QDomElement transports = prefs.firstChildElement("transports");
        QCOMPARE(childNames(transports), (QStringList { "icq", "msn", "aol", "yahoo" }));
        QCOMPARE(childNames(transports.firstChildElement("icq")),
            (QStringList { "strHost", "nPort", "strLogin", "strPassword", "bAutoConnect" }));
        QVERIFY(transports.firstChildElement("icq").firstChildElement("strPassword").text().isEmpty());
        QCOMPARE(childNames(prefs.firstChildElement("events")), (QStringList { "receive", "send" }));
        QCOMPARE(childNames(prefs.firstChildElement("sound").firstChildElement("strSound")),
            (QStringList { "message", "chat1", "chat2", "system", "online", "offline", "send" }));
        QCOMPARE(childNames(prefs.firstChildElement("chat")),
            (QStringList { "font", "size", "color", "nikcolor" }));
        QCOMPARE(
            prefs.firstChildElement("sizes").firstChildElement("chatdlg").text(), QStringLiteral("380,420"));
        const QDomElement blocked = prefs.firstChildElement("blocklist").firstChildElement("item");
        QCOMPARE(blocked.attribute("jid"), QStringLiteral("spam@x"));
        QVERIFY(!blocked.hasChildNodes());
    }

    void rejectedFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("other version")
            << QByteArray("<tlmconf version=\"1.1\"><useSound>false</useSound></tlmconf>");
        QTest::newRow("no version") << QByteArray("<tlmconf><useSound>false</useSound></tlmconf>");
        QTest::newRow("other root") << QByteArray("<conf version=\"1.0\"><useSound>false</useSound></conf>");
        QTest::newRow("not xml") << QByteArray("<tlmconf version=\"1.0\"><useSound>false</useSound>");
    }
    void rejectedFilesChangeNothing()
    {
        QFETCH(QByteArray, content);
        writeFile(path(), content);
        CProfile p;
        QVERIFY(!p.load(path()));
        QVERIFY(p.useSound);
        QVERIFY(!p.load(m_dir->filePath("Alice/missing.dat")));
    }

    void missingValuesKeepOrTakeDefaults()
    {
        writeFile(path(),
            "<tlmconf version=\"1.0\"><account><username>bob</username></account>"
            "<preferences><presence/></preferences></tlmconf>");
        CProfile p;
        p.useSound = false;
        p.account.port = 1;
        p.account.name = "Other";
        QVERIFY(p.load(path()));
        QVERIFY(!p.useSound);
        QCOMPARE(p.account.username, QStringLiteral("bob"));
        QCOMPARE(p.account.port, 5222);
        QCOMPARE(p.account.name, QStringLiteral("Default"));
        QCOMPARE(p.account.resource, QStringLiteral("TLM"));
        QVERIFY(p.account.keepAlive);
        QCOMPARE(p.options.statuscomments.size(), 15);
    }

    // The connection-security fields of the account: a file from before
    // they existed gives their defaults (also over values a profile held),
    // and an element the reader does not know changes nothing.
    void securityFieldsAcrossFileVersions()
    {
        writeFile(path(),
            "<tlmconf version=\"1.0\"><account ssl=\"true\" plain=\"true\"><username>bob</username>"
            "<OLR>q</OLR><roster><item jid=\"a@x\"/></roster></account></tlmconf>");
        CProfile p;
        p.account.tlsSeen = true;
        p.account.trustedCert = Fingerprint;
        QVERIFY(p.load(path()));
        QVERIFY(p.account.ssl && p.account.plain);
        QVERIFY(!p.account.tlsSeen);
        QVERIFY(p.account.trustedCert.isEmpty());
        QCOMPARE(p.account.OLR, QStringLiteral("q"));
        QCOMPARE(rosterText(p.account.roster), QStringLiteral("a@x||||0"));

        p.account.tlsSeen = true;
        p.account.trustedCert = Fingerprint;
        QVERIFY(p.save(path()));
        QDomDocument doc = savedDocument();
        QDomElement account = doc.documentElement().firstChildElement("account");
        QCOMPARE(account.firstChildElement("tlsseen").text(), QStringLiteral("true"));
        QCOMPARE(account.firstChildElement("trustedcert").text(), Fingerprint);

        // As a later version might write it.
        account.appendChild(doc.createElement("later")).appendChild(doc.createTextNode("x"));
        writeFile(path(), doc.toByteArray());
        CProfile q;
        QVERIFY(q.load(path()));
        QVERIFY(q.account.tlsSeen);
        QCOMPARE(q.account.trustedCert, Fingerprint);
        QCOMPARE(rosterText(q.account.roster), QStringLiteral("a@x||||0"));
    }

    // The encryption mark fails closed: only "false" or no mark reads as
    // never seen, so a damaged file cannot open the way to a downgrade.
    void tlsSeenMarkFailsClosed_data()
    {
        QTest::addColumn<QByteArray>("mark"); // the account's child, as stored
        QTest::addColumn<bool>("seen");
        QTest::newRow("true") << QByteArray("<tlsseen>true</tlsseen>") << true;
        QTest::newRow("1") << QByteArray("<tlsseen>1</tlsseen>") << true;
        QTest::newRow("yes") << QByteArray("<tlsseen>yes</tlsseen>") << true;
        QTest::newRow("TRUE") << QByteArray("<tlsseen>TRUE</tlsseen>") << true;
        QTest::newRow("damaged") << QByteArray("<tlsseen>t\xc3\xbfue</tlsseen>") << true;
        QTest::newRow("empty") << QByteArray("<tlsseen/>") << true;
        QTest::newRow("element inside") << QByteArray("<tlsseen><x/></tlsseen>") << true;
        QTest::newRow("false") << QByteArray("<tlsseen>false</tlsseen>") << false;
        QTest::newRow("absent") << QByteArray() << false;
    }
    void tlsSeenMarkFailsClosed()
    {
        QFETCH(QByteArray, mark);
        QFETCH(bool, seen);
        writeFile(path(),
            "<tlmconf version=\"1.0\"><account><username>bob</username>" + mark + "</account></tlmconf>");
        CProfile p;
        p.account.tlsSeen = !seen;
        QVERIFY(p.load(path()));
        QCOMPARE(p.account.tlsSeen, seen);
        // What a profile stores stays as it was: "true" or "false".
        QVERIFY(p.save(path()));
        QCOMPARE(savedDocument()
                     .documentElement()
                     .firstChildElement("account")
                     .firstChildElement("tlsseen")
                     .text(),
            QLatin1String(seen ? "true" : "false"));
    }

    void securityFieldsCopyAndReset()
    {
        CAccountInfo a;
        a.ssl = a.plain = a.tlsSeen = true;
        a.trustedCert = Fingerprint;
        const CAccountInfo copy(a);
        CAccountInfo assigned;
        assigned = a;
        const CAccountInfo *copies[] = { &copy, &assigned };
        for (const CAccountInfo *c : copies) {
            QVERIFY(c->ssl && c->plain && c->tlsSeen);
            QCOMPARE(c->trustedCert, Fingerprint);
        }
        a.reset();
        QVERIFY(!a.ssl && !a.plain && !a.tlsSeen);
        QVERIFY(a.trustedCert.isEmpty());
    }

    void emptyStatusCommentsAndBlockList()
    {
        writeFile(path(),
            "<tlmconf version=\"1.0\"><preferences><presence><statuscomments/></presence>"
            "<blocklist><item jid=\"a@x\"/><item jid=\"\"/><item/><other jid=\"c@x\"/>"
            "<item jid=\"b@x\"/></blocklist></preferences></tlmconf>");
        CProfile p;
        p.blocklist << "kept@x";
        QVERIFY(p.load(path()));
        QVERIFY(p.options.statuscomments.isEmpty());
        QCOMPARE(p.blocklist, (QStringList { "kept@x", "a@x", "b@x" }));
    }

    void rosterReaderRules()
    {
        writeFile(path(),
            "<tlmconf version=\"1.0\"><account><roster>"
            "<item jid=\"a@x\" lastsearch=\" 42abc\"><group>G</group><group>G</group></item>"
            "<item name=\"n\" lastsearch=\"\"/></roster></account></tlmconf>");
        CProfile p;
        QVERIFY(p.load(path()));
        QCOMPARE(rosterText(p.account.roster), QStringLiteral("a@x|||G,G|42\n|n|||0"));
    }

    void oldEncodedPasswordMovesToStore()
    {
        const QString key = "carol@" + Endpoints::homeDomain();
        writeFile(path(),
            "<tlmconf version=\"1.0\"><account><username>carol</username><password>"
                + encodeStoredPassword(QString::fromUtf8("пароль"), key).toLatin1()
                + "</password></account><preferences><transports><msn><strPassword>msnpw"
                  "</strPassword></msn></transports></preferences></tlmconf>");
        m_store->write(this->key("jabber"), "stale");
        CProfile p;
        QVERIFY(p.load(path()));
        QCOMPARE(p.account.password, QString::fromUtf8("пароль"));
        QCOMPARE(p.options.transports[NetworkMsn].strPassword, QStringLiteral("msnpw"));
        QVERIFY(p.save(path()));
        QCOMPARE(m_store->entries().value(this->key("jabber")), QString::fromUtf8("пароль"));
        QCOMPARE(m_store->entries().value(this->key("msn")), QStringLiteral("msnpw"));
        QVERIFY(!readFile(path()).contains("msnpw"));
        QVERIFY(savedDocument()
                    .documentElement()
                    .firstChildElement("account")
                    .firstChildElement("password")
                    .text()
                    .isEmpty());

        // Renaming the account does not lose the password.
        p.account.username = "dave";
        QVERIFY(p.save(path()));
        CProfile q;
        QVERIFY(q.load(path()));
        QCOMPARE(q.account.password, QString::fromUtf8("пароль"));
    }

    void unchangedPasswordsDoNotTouchTheStore()
    {
        CProfile p;
        p.account.password = "pw";
        p.options.transports[NetworkAim].strPassword = "aim";
        QVERIFY(p.save(path()));
        CProfile q;
        QVERIFY(q.load(path()));
        const int writes = m_store->writeCount();
        QVERIFY(q.save(path()));
        QCOMPARE(m_store->writeCount(), writes);
        q.options.transports[NetworkAim].strPassword.clear();
        QVERIFY(q.save(path()));
        QVERIFY(!m_store->entries().contains(key("aol")));
        QVERIFY(m_store->entries().contains(key("jabber")));
    }

    void sessionPasswordIsNeverPersisted()
    {
        CProfile p;
        p.account.username = "alice";
        QVERIFY(p.save(path()));
        p.account.setSessionPassword("typed");
        QVERIFY(p.account.hasSessionPassword());
        CProfile copy = p; // the session's copy comes back at teardown
        QVERIFY(copy.save(path()));
        QVERIFY(!m_store->entries().contains(key("jabber")));
        CProfile reread;
        QVERIFY(reread.load(path()));
        QVERIFY(reread.account.password.isEmpty());
        // The user sets a new password in the account settings: it is kept.
        copy.account.password = "chosen";
        QVERIFY(!copy.account.hasSessionPassword());
        QVERIFY(copy.save(path()));
        QCOMPARE(m_store->entries().value(key("jabber")), QStringLiteral("chosen"));
    }

    void noKeyringMeansNoPasswordAnywhere()
    {
        m_store->setAvailable(false);
        CProfile p;
        p.account.password = "secret";
        p.options.transports[NetworkIcq].strPassword = "icq";
        QVERIFY(p.save(path()));
        QVERIFY(p.save(path()));
        QVERIFY(!readFile(path()).contains("secret"));
        QCOMPARE(m_reports.size(), 1);
        m_store->setAvailable(true);
        CProfile q;
        QVERIFY(q.load(path()));
        QVERIFY(q.account.password.isEmpty());
    }

    // A locked keyring at load: the passwords read as empty and are unknown.
    // A save with the keyring back keeps every entry; only a password the
    // user typed since replaces its entry.
    void unreadPasswordsSurviveTheNextSave()
    {
        const QStringList purposes = CProfile::credentialPurposes();
        QCOMPARE(purposes.size(), 1 + NativeNetworkCount);
        {
            CProfile p;
            p.account.password = "jabber-pw";
            for (int i = 0; i < NativeNetworkCount; ++i)
                p.options.transports[i].strPassword = QStringLiteral("pw-%1").arg(i);
            QVERIFY(p.save(path()));
        }
        QHash<QString, QString> stored = m_store->entries();
        QCOMPARE(stored.size(), purposes.size());

        m_store->setAvailable(false);
        CProfile p;
        QVERIFY(p.load(path()));
        QVERIFY(p.account.password.isEmpty());
        m_store->setAvailable(true);
        QVERIFY(p.save(path()));
        QCOMPARE(m_store->entries(), stored);

        p.options.transports[NetworkMsn].strPassword = "typed";
        QVERIFY(p.save(path()));
        stored.insert(key(nativeNetworkName(NetworkMsn)), "typed");
        QCOMPARE(m_store->entries(), stored);
        QCOMPARE(m_reports.size(), 1);
    }

    void failedSaveLeavesFilesAlone()
    {
        CProfile p;
        p.account.password = "pw";
        QVERIFY(!p.save(m_dir->filePath("missing/user.dat")));
        QVERIFY(!QFile::exists(m_dir->filePath("missing/users.dat")));
        QVERIFY(m_store->entries().isEmpty());
    }

    void failedDetailsSaveIsReported()
    {
        // A folder where users.dat belongs cannot be replaced by the file.
        QVERIFY(QDir(folder()).mkdir("users.dat"));
        CProfile p;
        p.account.username = "Alice";
        QVERIFY(!p.save(path()));
        QVERIFY(QFileInfo(folder() + "/users.dat").isDir());
        // user.dat comes first and is written whole.
        CProfile q;
        QVERIFY(q.load(path()));
        QCOMPARE(q.account.username, QStringLiteral("Alice"));
    }

    // A save that runs out of disk space leaves each file as it was unless
    // its new form was written whole, and says it failed: the profile
    // still opens.
    void fullDiskKeepsTheOldFiles_data()
    {
        QTest::addColumn<int>("file"); // which save runs out: 0 user.dat, 1 users.dat
        QTest::newRow("user.dat") << 0;
        QTest::newRow("users.dat") << 1;
    }
    void fullDiskKeepsTheOldFiles()
    {
        QFETCH(int, file);
        CProfile old;
        old.account.username = "Alice";
        QVERIFY(old.save(path()));
        const QByteArray oldUser = readFile(path());
        const QByteArray oldUsers = readFile(folder() + "/users.dat");

        CProfile bigger;
        bigger.account.username = "Alice";
        bigger.lastStatusString = QString(3000, QLatin1Char('s'));
        CUserInfo own;
        own.Hobbies = QString(9000, QLatin1Char('h'));
        bigger.userDetails.set(bigger.account.jid(), own);
        QTemporaryDir elsewhere;
        QVERIFY(bigger.save(elsewhere.filePath("user.dat")));
        const qint64 newUser = QFileInfo(elsewhere.filePath("user.dat")).size();
        const qint64 newUsers = QFileInfo(elsewhere.filePath("users.dat")).size();
        QVERIFY(newUser < newUsers);
        {
            FullDisk full(file == 0 ? newUser - 1 : newUser);
            QVERIFY(full.isActive());
            QVERIFY(!bigger.save(path()));
        }
        QCOMPARE(readFile(path()) == oldUser, file == 0);
        QCOMPARE(readFile(folder() + "/users.dat"), oldUsers);
        CProfile back;
        QVERIFY(back.load(path()));
        QCOMPARE(back.account.username, QStringLiteral("Alice"));
    }

    void ownUserInfoIsTheOwnAddressEntry()
    {
        CProfile p;
        p.account.username = "Alice";
        CUserInfo own;
        own.NickName = "Al";
        p.userDetails.set("alice@" + Endpoints::homeDomain() + "/home", own);
        QCOMPARE(p.ownUserInfo().NickName, QStringLiteral("Al"));
        CProfile empty;
        QCOMPARE(empty.ownUserInfo().lastUpdate, 0u);
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_cprofile.moc"
