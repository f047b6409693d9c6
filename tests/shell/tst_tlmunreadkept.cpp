#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "tests/e2e/XDriver.h"
#include "tests/fakes/FakeJabberServer.h"

#include <QProcess>
#include <QSettings>

#include <csignal>
#include <memory>
#include <sys/types.h>

// Lines the last end kept unread, for an account without a history: the
// real program (on a private X display, tlm-binary-session.sh) shows them
// at its next start, and user.dat holds them at every moment of that run,
// so that a run killed outright (a crash, an OOM kill, a power cut) loses
// none of them; also when that run is a second copy that waited for an
// ending one.
using namespace XDriver;

namespace
{

const QString User = QStringLiteral("keeper");
const QString Bob = QStringLiteral("bob@home.test");
constexpr int Kept = 30;

// A copy of the program; killed outright at the end of the test if it
// still runs.
class Copy
{
public:
    explicit Copy(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(qEnvironmentVariable("TLM_BINARY"), QStringList());
    }
    ~Copy() { kill(); }
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    qint64 pid() const { return m_process.processId(); }
    bool started() { return m_process.waitForStarted(Timeout); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString output() { return m_output += QString::fromLocal8Bit(m_process.readAll()); }
    // SIGKILL: nothing of the program's own end runs.
    bool kill()
    {
        if (!running())
            return true;
        m_process.kill();
        return m_process.waitForFinished(Timeout) && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
    QString m_output;
};

QByteArray chatLines(const char *prefix, int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "<message from='bob@home.test/Home' type='chat'><body>" + QByteArray(prefix) + ' '
            + QByteArray::number(i) + "</body></message>";
    return lines;
}

} // namespace

class TestTlmUnreadKept : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_data;

    static QString userDat() { return profileFilePath(User); }

    // A profile without a history that opens by itself and signs on to the
    // server, Bob in its roster and, when given, lines the last end kept.
    bool makeProfile(quint16 port, const QStringList &kept)
    {
        CAppConfig &config = CAppConfig::instance();
        config.strDataDir = m_data;
        config.strProfilesDir = m_data + QStringLiteral("/profiles");
        if (!QDir().mkpath(config.strProfilesDir) || !createProfile(User))
            return false;
        Endpoints::setOverride(Endpoints::Key::ServerHost, FakeJabberServer::host());
        Endpoints::setOverride(Endpoints::Key::ServerPort, QString::number(port));
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.test"));
        CProfile profile;
        profile.account.username = User;
        profile.account.resource = QStringLiteral("Home");
        profile.account.host = FakeJabberServer::host();
        profile.account.port = port;
        profile.account.password = QStringLiteral("pw");
        profile.account.plain = true;
        profile.account.log = false;
        profile.options.bPopupMsgs = false;
        auto bob = std::make_unique<CJabRosterEntry>();
        bob->jid = Bob;
        bob->name = QStringLiteral("Bob");
        bob->subscription = QStringLiteral("both");
        profile.account.roster.append(std::move(bob));
        const QDateTime sent(QDate(2026, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
        for (const QString &text : kept) {
            CMessage line;
            line.from = Bob + QStringLiteral("/Home");
            line.type = CMessage::Chat;
            line.text = text;
            line.time = sent.toLocalTime();
            profile.unread << line;
        }
        if (!profile.save(userDat()))
            return false;
        QSettings settings(m_data + QStringLiteral("/tlm.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("/tlm/lastProfile"), User);
        settings.setValue(QStringLiteral("/tlm/autoOpen"), true);
        settings.sync();
        return settings.status() == QSettings::NoError && canAutoOpen(User);
    }

    // The sign-on a copy makes: the server's roster holds Bob.
    static void scriptSignOn(FakeJabberServer &server)
    {
        const QByteArray own = User.toUtf8() + "@home.test/Home";
        server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'><item jid='bob@home.test' "
                  "name='Bob' subscription='both'/></query></iq>");
        server.expect(QStringLiteral("presence"))
            .send("<presence from='" + own + "' to='" + own + "'/><presence from='bob@home.test/Home'/>");
    }

    QProcessEnvironment environment(quint16 port) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TLM_DATA_DIR"), m_data);
        env.insert(QStringLiteral("TLM_SERVER_HOST"), FakeJabberServer::host());
        env.insert(QStringLiteral("TLM_SERVER_PORT"), QString::number(port));
        env.insert(QStringLiteral("TLM_HOME_DOMAIN"), QStringLiteral("home.test"));
        env.insert(QStringLiteral("TLM_WEB_BASE"), QStringLiteral("http://127.0.0.1:9"));
        return env;
    }

    // The texts user.dat keeps unread now, as another program would read it.
    static QStringList keptOnDisk()
    {
        CProfile saved;
        QStringList texts;
        if (!saved.load(userDat()))
            return { QStringLiteral("(user.dat unreadable)") };
        for (const CMessage &line : std::as_const(saved.unread))
            texts << line.text;
        return texts;
    }

    static QStringList texts(const char *prefix, int count)
    {
        QStringList all;
        for (int i = 0; i < count; ++i)
            all << QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(i);
        return all;
    }

    // The caption's star: events wait unread.
    static QString waitingWindow(Copy &copy) { return waitWindow(QStringLiteral("* ") + User, copy.pid()); }

private slots:
    void init()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through tlm-binary-session.sh (no display)");
        QVERIFY2(QFileInfo(qEnvironmentVariable("TLM_BINARY")).isExecutable(), "TLM_BINARY");
        m_scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(m_scratch->isValid());
        m_data = m_scratch->path() + QStringLiteral("/data");
    }

    // The run after the end that kept the lines is killed: as soon as its
    // window is up, or once it has signed on. The lines are in user.dat
    // then, and the start after it shows them again.
    void killedRunKeepsTheLines_data()
    {
        QTest::addColumn<bool>("signedOn");
        QTest::newRow("window up") << false;
        QTest::newRow("signed on") << true;
    }
    void killedRunKeepsTheLines()
    {
        QFETCH(bool, signedOn);
        const QStringList kept = texts("kept", Kept);
        FakeJabberServer server;
        QVERIFY(server.listen());
        QVERIFY(makeProfile(server.port(), kept));
        scriptSignOn(server);
        {
            Copy copy(environment(server.port()));
            QVERIFY(copy.started());
            QVERIFY2(!waitingWindow(copy).isEmpty(), qPrintable(windowTitles(copy.pid()) + copy.output()));
            if (signedOn)
                QVERIFY2(waitFor([&] { return server.scriptDone(); }, Timeout),
                    qPrintable(server.stanzaTexts().join('\n')));
            QCOMPARE(keptOnDisk(), kept);
            QVERIFY(copy.kill());
        }
        QCOMPARE(keptOnDisk(), kept);

        FakeJabberServer again;
        QVERIFY(again.listen());
        // The port of the new server; user.dat keeps the lines it has.
        CProfile profile;
        QVERIFY(profile.load(userDat()));
        profile.account.port = again.port();
        QVERIFY(profile.save(userDat()));
        scriptSignOn(again);
        Copy next(environment(again.port()));
        QVERIFY(next.started());
        const QString shown = waitingWindow(next);
        QVERIFY2(!shown.isEmpty(), qPrintable(next.output()));
        (void)screenshot(shown, QStringLiteral("kept-after-a-killed-run.png"));
        QCOMPARE(keptOnDisk(), kept);
    }

    // A second copy waits while the first ends and keeps the lines that came
    // during its end; the second, killed once it has taken over, leaves them
    // in user.dat.
    void killedSecondCopyKeepsTheLines()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        QVERIFY(makeProfile(server.port(), {}));
        scriptSignOn(server);
        // The lines come after the client's end of the stream; the server
        // never ends its own, so the first copy ends at its time limit.
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        server.send(chatLines("late", Kept));
        server.expectNewConnection();
        scriptSignOn(server);

        Copy first(environment(server.port()));
        QVERIFY(first.started());
        QVERIFY2(!waitWindow(User, first.pid()).isEmpty(), qPrintable(first.output()));
        QVERIFY(::kill(pid_t(first.pid()), SIGTERM) == 0);
        QVERIFY(waitGone(User, first.pid()));

        Copy second(environment(server.port()));
        QVERIFY(second.started());
        QVERIFY2(
            !waitWindow(QStringLiteral("Please wait"), second.pid()).isEmpty(), qPrintable(second.output()));
        QVERIFY2(!waitingWindow(second).isEmpty(), qPrintable(second.output() + first.output()));
        QVERIFY(!first.running());
        QVERIFY2(waitFor([&] { return server.scriptDone(); }, Timeout),
            qPrintable(server.stanzaTexts().join('\n')));
        QVERIFY(second.kill());
        QCOMPARE(keptOnDisk(), texts("late", Kept));
    }
};

QTEST_MAIN(TestTlmUnreadKept)
#include "tst_tlmunreadkept.moc"
