// The running profile without its windows: the rules it applies for every
// collaborator.

#include <QtTest>

#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "platform/SoundPlayer.h"

// Runs playSound once per row of a table of settings, own status and path, and compares what
// reaches a recording player with the expected outcome. No server is involved, as the own status
// is written straight into the session.
class TestCControllerCore : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each row, even a failed one, and drops the player, whose lambda refers to a list
    // local to the finished test.
    void cleanup() { Platform::setSoundPlayer(nullptr); }

    void playSoundRules_data()
    {
        QTest::addColumn<bool>("useSound");
        QTest::addColumn<bool>("noAwaySound");
        QTest::addColumn<int>("own");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("played");
        QTest::newRow("plays") << true << true << 1 << "a.wav" << true;
        // Sounds are on and the away rule is off, so only the empty path can silence this row.
        QTest::newRow("empty path") << true << false << 1 << "" << false;
        QTest::newRow("sounds off") << false << false << 1 << "a.wav" << false;
        QTest::newRow("away, silent while away") << true << true << 2 << "a.wav" << false;
        QTest::newRow("xa, silent while away") << true << true << 3 << "a.wav" << false;
        QTest::newRow("dnd, silent while away") << true << true << 4 << "a.wav" << false;
        QTest::newRow("away, sounds while away") << true << false << 2 << "a.wav" << true;
        // Status 0 still plays with the same settings that silence 2, 3 and 4.
        QTest::newRow("offline") << true << true << 0 << "a.wav" << true;
    }
    void playSoundRules()
    {
        QFETCH(bool, useSound);
        QFETCH(bool, noAwaySound);
        QFETCH(int, own);
        QFETCH(QString, path);
        QFETCH(bool, played);
        QStringList sounds;
        Platform::setSoundPlayer([&sounds](const QString &played) { sounds << played; });
        const Options saved = Options::global();
        CControllerCore core;
        core.profile().useSound = useSound;
        Options::global().bNoAwaySound = noAwaySound;
        auto *session = new CSession(&core.sessionManager());
        core.sessionManager().addSession(session);
        core.setSession(session);
        session->ownStatus = MSTATUS(own);
        core.playSound(path);
        // The options are process-wide, so they are restored before QCOMPARE, which returns early
        // on a mismatch.
        Options::global() = saved;
        QCOMPARE(sounds, played ? QStringList { path } : QStringList {});
    }
};

QTEST_GUILESS_MAIN(TestCControllerCore)
#include "tst_ccontrollercore.moc"
