#include <QtTest>

#include "shell/ProfileLock.h"
#include "shell/TLMMain.h"
#include "tests/shell/ScriptedProgram.h"

#include <QElapsedTimer>

// The real program told to end by the desktop (a termination signal, as a
// logout or a shutdown sends it) when a user would be asked something first:
// requests left unanswered, or the profile still held by another copy that
// is ending it. On a private X display (tlm-binary-session.sh) it opens a
// profile by itself on a scripted server. Nobody is there to answer: the
// program ends with code 0, asks nothing, and keeps what it must.
using namespace XDriver;

namespace
{

const QString User = QStringLiteral("signalled");
const QString Room = QStringLiteral("lobby@conference.home.test");

// Longer than a profile's end may take: its sessions' limit and the saves
// after it.
constexpr int EndLimitMs = ProfileController::LeaveLimitMs + 4000;

} // namespace

class TestTlmSignals : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_data;

    QString userDat() const { return profileFilePath(User); }

    bool makeProfile(quint16 port)
    {
        return ScriptedProgram::makeAutoOpenProfile(
            m_data, User, port, [](CProfile &profile) { profile.account.log = false; });
    }
    QProcessEnvironment environment(quint16 port) const { return ScriptedProgram::environment(m_data, port); }

private slots:
    void init() { ScriptedProgram::prepareRun(m_scratch, m_data); }

    // Requests the user has not answered would make File > Exit ask first;
    // a termination signal ends the program without the question, signs
    // off and saves the profile.
    void signalLeavesRequestsUnanswered_data()
    {
        QTest::addColumn<bool>("subscription");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<bool>("invitation");
        QTest::newRow("a subscription request") << true << false << false;
        QTest::newRow("a file offer") << false << true << false;
        QTest::newRow("a room invitation") << false << false << true;
        QTest::newRow("all three") << true << true << true;
    }
    void signalLeavesRequestsUnanswered()
    {
        QFETCH(bool, subscription);
        QFETCH(bool, offer);
        QFETCH(bool, invitation);
        FakeJabberServer server;
        QVERIFY(server.listen());
        QVERIFY(makeProfile(server.port()));
        ScriptedProgram::scriptSignOn(server, User);
        RunningProgram program(environment(server.port()));
        QVERIFY(program.process().waitForStarted(Timeout));
        const auto read = [&program] { return program.output(); };
        const QString main = waitWindow(User, program.pid());
        QVERIFY2(!main.isEmpty(), qPrintable(read()));
        const QStringList before = windowsOf(program.pid());

        QByteArray requests;
        if (subscription)
            requests += "<presence from='dave@home.test' type='subscribe'/>";
        if (offer)
            requests
                += "<message from='bob@home.test/Home' type='file'><url>http://127.0.0.1:9/k/notes.txt</url>"
                   "<desc>Notes</desc></message>";
        if (invitation)
            requests += "<group id='" + Room.toUtf8()
                + "' from='home.test'><invite from='bob@home.test'/></group>";
        server.send(requests);
        // Each is there for the user to see: the caption's star, the offer's
        // window, the invitation's window.
        if (subscription)
            QVERIFY2(!waitWindow(QStringLiteral("* ") + User, program.pid()).isEmpty(),
                qPrintable(windowTitles(program.pid())));
        if (invitation)
            QVERIFY2(!waitWindow(QStringLiteral("Invitation to ") + Room, program.pid()).isEmpty(),
                qPrintable(windowTitles(program.pid())));
        if (offer) {
            QStringList seen = before;
            seen += windows(QStringLiteral("Invitation to ") + Room, program.pid());
            QVERIFY2(!waitNewWindow(program.pid(), seen).isEmpty(), qPrintable(windowTitles(program.pid())));
        }
        (void)screenshot(main, QStringLiteral("unanswered-before-the-signal.png"));

        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd().endStream();
        const QDateTime savedBefore = QFileInfo(userDat()).lastModified();
        QVERIFY(program.terminate());
        QVERIFY2(program.waitEnded(EndLimitMs),
            qPrintable(windowTitles(program.pid()) + QLatin1Char('\n') + read()));
        const QString output = read();
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        QVERIFY2(!output.contains(QStringLiteral("You have not answered")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("anyway?")), qPrintable(output));
        QVERIFY2(
            server.scriptDone(), qPrintable(server.stanzaTexts().join('\n') + QLatin1Char('\n') + output));
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        QVERIFY(QFileInfo(userDat()).lastModified() > savedBefore);
        CProfile saved;
        QVERIFY(saved.load(userDat()));
        QCOMPARE(saved.account.username, User);
    }

    // A copy started while another ends the same profile waits for it; a
    // termination signal during that wait ends the wait and the program at
    // once, and the profile is not opened: no sign-on, no window, its files
    // as they were. The ending copy is played by a lock of this process.
    void signalWhileWaitingForAnEndingCopy()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        QVERIFY(makeProfile(server.port()));
        QFile file(userDat());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        file.close();
        ProfileLock ending(profileDir(User));
        QCOMPARE(ending.tryTake(), ProfileLock::State::Taken);
        ending.markEnding();

        RunningProgram program(environment(server.port()));
        QVERIFY(program.process().waitForStarted(Timeout));
        const auto read = [&program] { return program.output(); };
        const QString wait = waitWindow(QStringLiteral("Please wait"), program.pid());
        QVERIFY2(!wait.isEmpty(), qPrintable(windowTitles(program.pid()) + QLatin1Char('\n') + read()));
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QVERIFY(program.terminate());
        QVERIFY2(program.waitEnded(EndLimitMs), qPrintable(read()));
        // The wait would have gone on for as long again.
        QVERIFY2(sinceSignal.elapsed() < TLMMain::ProfileWaitMs - TLMMain::ProfileWaitShownMs - 2000,
            qPrintable(QString::number(sinceSignal.elapsed())));
        const QString output = read();
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        QVERIFY2(!output.contains(QStringLiteral("is open in another")), qPrintable(output));
        QCOMPARE(server.connectionCount(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), stored);
        // Still this process's: the program never took it.
        ProfileLock next(profileDir(User));
        QVERIFY(next.tryTake() != ProfileLock::State::Taken);
        // It opens by itself again at the next start.
        const QSettings settings(m_data + QStringLiteral("/tlm.ini"), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("/tlm/lastProfile")).toString(), User);
        QCOMPARE(settings.value(QStringLiteral("/tlm/autoOpen")).toBool(), true);
    }
};

QTEST_MAIN(TestTlmSignals)
#include "tst_tlmsignals.moc"
