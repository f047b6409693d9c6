#include <QtTest>

#include "tests/fakes/FailingDisk.h"
#include "tests/shell/ScriptedProgram.h"

// The real program ends a profile while its server still delivers lines:
// on a private X display (tlm-binary-session.sh) it opens a profile by
// itself, signs on to a scripted server, and is ended the ways a user ends
// it. However the ending goes (a history disk that is full, lines after
// the stream's end, an account without history), the program ends with
// code 0 (Change User shows the logon screen), user.dat is written, and
// the lines that came meanwhile wait unread for the next start.
using namespace XDriver;

namespace
{

const QString User = QStringLiteral("ender");
const QString Bob = QStringLiteral("bob@home.test");
// Where the main window and the details dialog have their controls
// (window coordinates).
constexpr QPoint FileButton(98, 39);
constexpr QPoint ViewButton(166, 39);
constexpr QPoint CommonPage(75, 26);
constexpr QPoint FirstName(430, 49);
constexpr QPoint DetailsOk(475, 381);

} // namespace

class TestTlmEnding : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_data;

    QString userDat() const { return profileFilePath(User); }

    // A profile that opens by itself at the start and signs on to the
    // server, with Bob in its roster.
    bool makeProfile(quint16 port, bool keepsHistory)
    {
        return ScriptedProgram::makeAutoOpenProfile(
            m_data, User, port, [keepsHistory](CProfile &profile) { profile.account.log = keepsHistory; });
    }

    // The sign-on the program makes, then the sign-off: after the client's
    // stream end the server sends the late lines and ends its stream.
    static void scriptSession(FakeJabberServer &server, int late, bool detailsPublish = false)
    {
        ScriptedProgram::scriptSignOn(server, User);
        // A slow server: the publish of the own details and the directory's
        // form get no answer before the end.
        if (detailsPublish)
            server.expect(QStringLiteral("iq")).expect(QStringLiteral("iq"));
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        if (late > 0)
            server.send(ScriptedProgram::chatLines("late", late));
        server.endStream();
    }

    QProcessEnvironment environment(quint16 port) const { return ScriptedProgram::environment(m_data, port); }

private slots:
    void init() { ScriptedProgram::prepareRun(m_scratch, m_data); }

    // View > My Details, a field changed, OK, then File > Exit before the
    // server answers the publish: the failure the closing connection brings
    // opens no box over the going windows; the program ends cleanly.
    void exitBeforeTheDetailsArePublished()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        QVERIFY(makeProfile(server.port(), false));
        scriptSession(server, 1, true);
        const QDateTime savedBefore = QFileInfo(userDat()).lastModified();
        RunningProgram program(environment(server.port()));
        QProcess &tlm = program.process();
        QVERIFY(tlm.waitForStarted(Timeout));
        const auto read = [&program] { return program.output(); };
        const QString main = waitWindow(User, tlm.processId());
        QVERIFY2(!main.isEmpty(), qPrintable(read()));
        QVERIFY(!openPopup(tlm.processId(), main, ViewButton.x(), ViewButton.y()).isEmpty());
        bool ok = false;
        xdotool({ "key", "m" }, &ok);
        QVERIFY(ok);
        const QString details = waitWindow(QStringLiteral("User Details"), tlm.processId());
        QVERIFY2(!details.isEmpty(), qPrintable(windowTitles(tlm.processId())));
        QVERIFY(clickAt(details, CommonPage.x(), CommonPage.y()));
        QVERIFY(typeInto(details, FirstName.x(), FirstName.y(), QStringLiteral("Ann")));
        QVERIFY(clickAt(details, DetailsOk.x(), DetailsOk.y()));
        QVERIFY(waitGone(QStringLiteral("User Details"), tlm.processId()));
        // The publish and the form are out; their answers never come.
        QVERIFY2(waitFor([&] { return server.stanzas().size() >= 5; }, Timeout),
            qPrintable(server.stanzaTexts().join('\n')));

        QVERIFY(!openPopup(tlm.processId(), main, FileButton.x(), FileButton.y()).isEmpty());
        xdotool({ "key", "x" }, &ok);
        QVERIFY(ok);
        QVERIFY2(program.waitEnded(Timeout),
            qPrintable(windowTitles(tlm.processId()) + QLatin1Char('\n') + read()));
        const QString output = read();
        QCOMPARE(tlm.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tlm.exitCode(), 0);
        QVERIFY2(output.contains(QStringLiteral("Your details were not published.")), qPrintable(output));
        QVERIFY2(server.scriptDone(), qPrintable(server.stanzaTexts().join('\n')));
        QVERIFY(QFileInfo(userDat()).lastModified() > savedBefore);
        CProfile saved;
        QVERIFY(saved.load(userDat()));
        QCOMPARE(saved.unread.size(), 1);
    }

    void endingKeepsTheLinesAndEndsCleanly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("fullHistoryDisk");
        QTest::addColumn<bool>("keepsHistory");
        QTest::newRow("File > Exit, full history disk") << "exit" << true << true;
        QTest::newRow("SIGTERM, full history disk") << "sigterm" << true << true;
        QTest::newRow("closing the window, full history disk") << "close" << true << true;
        QTest::newRow("Change User, full history disk") << "change" << true << true;
        QTest::newRow("File > Exit, history off") << "exit" << false << false;
        QTest::newRow("SIGTERM, history off") << "sigterm" << false << false;
    }
    void endingKeepsTheLinesAndEndsCleanly()
    {
        QFETCH(QString, how);
        QFETCH(bool, fullHistoryDisk);
        QFETCH(bool, keepsHistory);
        constexpr int Late = 50;
        FakeJabberServer server;
        QVERIFY(server.listen());
        QVERIFY(makeProfile(server.port(), keepsHistory));
        scriptSession(server, Late);
        const QDateTime savedBefore = QFileInfo(userDat()).lastModified();

        std::unique_ptr<FailingDisk> disk;
        if (fullHistoryDisk) {
            disk = std::make_unique<FailingDisk>(profileDir(User) + QStringLiteral("/history"), "full");
            if (disk->isSkipped())
                QSKIP(qPrintable(disk->reason()));
            QVERIFY2(disk->isReady(), qPrintable(disk->reason()));
        }

        RunningProgram program(environment(server.port()));
        QProcess &tlm = program.process();
        QVERIFY(tlm.waitForStarted(Timeout));
        const auto read = [&program] { return program.output(); };
        // The caption is the user's name once the account is online.
        // Nothing waits unread yet: no star in the caption.
        const QString main = waitWindow(User, tlm.processId());
        QVERIFY2(!main.isEmpty(), qPrintable(read()));

        if (how == QLatin1String("sigterm")) {
            QVERIFY(program.terminate());
        } else if (how == QLatin1String("close")) {
            // Without a notification area its close button ends the program.
            QVERIFY(clickAt(main, 228 + 8, 5 + 8));
        } else {
            QVERIFY(!openPopup(tlm.processId(), main, FileButton.x(), FileButton.y()).isEmpty());
            bool ok = false;
            if (how == QLatin1String("exit")) {
                xdotool({ "key", "x" }, &ok);
            } else {
                xdotool({ "key", "c" }, &ok);
                if (ok)
                    xdotool({ "key", "m" }, &ok);
            }
            QVERIFY(ok);
        }
        if (how == QLatin1String("change")) {
            const QString logon = waitWindow(QStringLiteral("Tessaline Messenger"), tlm.processId());
            QVERIFY2(!logon.isEmpty(), qPrintable(read()));
            QVERIFY(pressKey(logon, QStringLiteral("Escape")));
        }
        QVERIFY2(program.waitEnded(Timeout), qPrintable(read()));
        const QString output = read();
        QCOMPARE(tlm.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tlm.exitCode(), 0);
        QVERIFY2(server.scriptDone(), qPrintable(output));
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        if (fullHistoryDisk)
            QVERIFY2(output.contains(QStringLiteral("could not be written to the history of bob@home.test")),
                qPrintable(output));
        disk.reset();

        QVERIFY(QFileInfo(userDat()).lastModified() > savedBefore);
        CProfile saved;
        QVERIFY(saved.load(userDat()));
        QCOMPARE(saved.unread.size(), Late);
        for (int i = 0; i < Late; ++i) {
            QCOMPARE(saved.unread.at(i).text, QStringLiteral("late %1").arg(i));
            QCOMPARE(saved.unread.at(i).from, Bob + QStringLiteral("/Home"));
            QVERIFY(saved.unread.at(i).time.isValid());
        }
        QCOMPARE(saved.endingFailure.isEmpty(), !fullHistoryDisk);
        // Nothing reaches the history of an account without one (nor of a
        // full disk, which hid it meanwhile).
        QVERIFY(QDir(profileDir(User) + QStringLiteral("/history")).isEmpty());

        // The next start has them waiting unread: they are in the queue it
        // saves again at its end.
        FakeJabberServer again;
        QVERIFY(again.listen());
        QVERIFY(makeProfile(again.port(), keepsHistory));
        scriptSession(again, 0);
        RunningProgram nextProgram(environment(again.port()));
        QProcess &next = nextProgram.process();
        QVERIFY(next.waitForStarted(Timeout));
        // The caption's star: events wait unread.
        const QString waiting = waitWindow(QStringLiteral("* ") + User, next.processId());
        QVERIFY2(!waiting.isEmpty(),
            qPrintable(windowTitles(next.processId()) + QLatin1Char('\n') + nextProgram.output()));
        (void)screenshot(waiting, QStringLiteral("unread-at-next-start.png"));
        if (fullHistoryDisk) {
            // What nobody could be told at the end is told now.
            const QString told = waitWindow(QStringLiteral("TL: Error"), next.processId());
            QVERIFY2(!told.isEmpty(), qPrintable(nextProgram.output()));
            (void)screenshot(told, QStringLiteral("ending-failure-told.png"));
            QVERIFY(pressKey(told, QStringLiteral("Return")));
        }
        QVERIFY(nextProgram.terminate());
        QVERIFY2(nextProgram.waitEnded(Timeout), qPrintable(nextProgram.output()));
        QCOMPARE(next.exitCode(), 0);
        CProfile after;
        QVERIFY(after.load(userDat()));
        QCOMPARE(after.unread.size(), Late);
        QVERIFY(after.endingFailure.isEmpty());
    }
};

QTEST_MAIN(TestTlmEnding)
#include "tst_tlmending.moc"
