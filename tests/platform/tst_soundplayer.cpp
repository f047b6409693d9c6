#include <QtTest>

#include <QLibrary>

#include "platform/SoundPlayer.h"

// The real player: its module lies beside the executables and loads with the
// first sound.
class TestSoundPlayer : public QObject
{
    Q_OBJECT

    static int effectsAlive()
    {
        int count = 0;
        for (const QObject *child : QCoreApplication::instance()->children())
            count += QByteArray(child->metaObject()->className()) == "QSoundEffect";
        return count;
    }

private slots:
    void theModuleExportsThePlayer()
    {
        QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/tlm_sound"));
        QVERIFY2(module.resolve("tlmPlaySoundEffect"), qPrintable(module.errorString()));
    }

    // A file that cannot be played is ignored: the call returns and its
    // effect goes away.
    void unplayableFilesAreIgnored()
    {
        QTemporaryDir dir;
        const QString notSound = dir.filePath(QStringLiteral("notice.wav"));
        QFile file(notSound);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a wave file");
        file.close();
        Platform::playSound(QString());
        QCOMPARE(effectsAlive(), 0);
        Platform::playSound(dir.filePath(QStringLiteral("missing.wav")));
        Platform::playSound(notSound);
        QCOMPARE(effectsAlive(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(effectsAlive(), 0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
