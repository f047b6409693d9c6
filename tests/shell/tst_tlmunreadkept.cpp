#include <QtTest>

#include "tests/shell/ScriptedProgram.h"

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
        return ScriptedProgram::makeAutoOpenProfile(m_data, User, port, [&kept](CProfile &profile) {
            profile.account.log = false;
            const QDateTime sent(QDate(2026, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
            for (const QString &text : kept) {
                CMessage line;
                line.from = Bob + QStringLiteral("/Home");
                line.type = CMessage::Chat;
                line.text = text;
                line.time = sent.toLocalTime();
                profile.unread << line;
            }
        });
    }

    QProcessEnvironment environment(quint16 port) const { return ScriptedProgram::environment(m_data, port); }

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
    static QString waitingWindow(RunningProgram &copy)
    {
        return waitWindow(QStringLiteral("* ") + User, copy.pid());
    }

private slots:
    void init() { ScriptedProgram::prepareRun(m_scratch, m_data); }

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
        ScriptedProgram::scriptSignOn(server, User);
        {
            RunningProgram copy(environment(server.port()));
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
        ScriptedProgram::scriptSignOn(again, User);
        RunningProgram next(environment(again.port()));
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
        ScriptedProgram::scriptSignOn(server, User);
        // The lines come after the client's end of the stream; the server
        // never ends its own, so the first copy ends at its time limit.
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        server.send(ScriptedProgram::chatLines("late", Kept));
        server.expectNewConnection();
        ScriptedProgram::scriptSignOn(server, User);

        RunningProgram first(environment(server.port()));
        QVERIFY(first.started());
        QVERIFY2(!waitWindow(User, first.pid()).isEmpty(), qPrintable(first.output()));
        QVERIFY(first.terminate());
        QVERIFY(waitGone(User, first.pid()));

        RunningProgram second(environment(server.port()));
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
