#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/Options.h"
#include "platform/SoundPlayer.h"

#include <QLibrary>
#include <QSoundEffect>
#include <QWaveDecoder>

// The sounds a new profile names are shipped in the program's sound folder
// (the test's own folder, whatever folder it was started from) and are files
// the player accepts: a machine without an audio device still decodes them.
namespace
{

QStringList &warnings()
{
    static QStringList all;
    return all;
}

void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings() << text;
}

} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT
public:
    // Before the application: the sound library keeps a runtime link below
    // the home's configuration folder from its first connection on. Run by
    // hand the program thus keeps to a home of its own, as under CTest.
    static void initMain()
    {
        static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tst_soundplayer-home-XXXXXX"));
        if (!home.isValid())
            qFatal("no folder for a home of the test's own: %s", qPrintable(home.errorString()));
        const QByteArray path = QFile::encodeName(home.path());
        qputenv("HOME", path);
        qputenv("XDG_CONFIG_HOME", path + "/.config");
        qputenv("XDG_DATA_HOME", path + "/.local/share");
        qputenv("XDG_STATE_HOME", path + "/.local/state");
        qputenv("XDG_CACHE_HOME", path + "/.cache");
        qputenv("TLM_DATA_DIR", path + "/.local/share/tlm");
    }

private slots:
    void initTestCase() { CAppConfig::instance().strAppDir = QCoreApplication::applicationDirPath(); }

    // The player proper lies in a module beside the executables, loaded with
    // the first sound.
    void theModuleExportsThePlayer()
    {
        QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/tlm_sound"));
        QVERIFY2(module.resolve("tlmPlaySoundEffect"), qPrintable(module.errorString()));
    }

    void defaultSounds_data()
    {
        QTest::addColumn<QString>("path");
        Options defaults;
        defaults.reset();
        const std::pair<const char *, QString> paths[] = { { "message", defaults.message },
            { "chat1", defaults.chat1 }, { "chat2", defaults.chat2 }, { "system", defaults.system },
            { "online", defaults.online }, { "offline", defaults.offline }, { "send", defaults.send } };
        for (const auto &[event, path] : paths)
            QTest::newRow(event) << path;
    }
    // Each default file is there, a PCM wave a moment long, and the player
    // gets it ready to play.
    void defaultSounds()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path + QStringLiteral(" is not shipped")));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QWaveDecoder decoder(&file);
        QSignalSpy header(&decoder, &QWaveDecoder::formatKnown);
        QVERIFY(decoder.open(QIODevice::ReadOnly));
        QVERIFY(header.count() == 1 || header.wait(5000));
        QVERIFY(decoder.audioFormat().isValid());
        QCOMPARE(decoder.audioFormat().sampleFormat(), QAudioFormat::Int16);
        QVERIFY2(decoder.duration() >= 50 && decoder.duration() <= 1000,
            qPrintable(QString::number(decoder.duration())));

        QSoundEffect effect;
        effect.setSource(QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(effect.status() != QSoundEffect::Loading, 5000);
        QCOMPARE(effect.status(), QSoundEffect::Ready);
    }

    // Playing a default file goes through without the player's complaint;
    // a missing file is still ignored, with only the player's own warning.
    // Each sound's player goes away once it has played or failed.
    void playingComplainsOnlyOfMissingFiles()
    {
        Options defaults;
        defaults.reset();
        QtMessageHandler previous = qInstallMessageHandler(keepWarning);
        Platform::playSound(defaults.chat1);
        Platform::playSound(
            QCoreApplication::applicationDirPath() + QStringLiteral("/sound/no-such-sound.wav"));
        QVERIFY(!qApp->findChildren<QSoundEffect *>().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QSoundEffect *>().isEmpty(), 5000);
        qInstallMessageHandler(previous);
        const auto complained = [](const QString &name) {
            return std::any_of(warnings().cbegin(), warnings().cend(), [&](const QString &w) {
                return w.contains(QLatin1String("Error decoding")) && w.contains(name);
            });
        };
        QVERIFY2(complained(QStringLiteral("no-such-sound.wav")), qPrintable(warnings().join('\n')));
        QVERIFY2(!complained(QStringLiteral("chat1.wav")), qPrintable(warnings().join('\n')));
    }

    // A sound asked for again while it still loads or plays is not started
    // over itself (a flood of presences would make an effect per presence);
    // another sound still overlaps it, and once gone, it plays again.
    void aSoundPlaysOnceAtATime()
    {
        Options defaults;
        defaults.reset();
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QSoundEffect *>().isEmpty(), 5000);
        for (int i = 0; i < 200; ++i)
            Platform::playSound(defaults.offline);
        QCOMPARE(qApp->findChildren<QSoundEffect *>().size(), 1);
        Platform::playSound(defaults.online);
        QCOMPARE(qApp->findChildren<QSoundEffect *>().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QSoundEffect *>().isEmpty(), 5000);
        Platform::playSound(defaults.offline);
        QCOMPARE(qApp->findChildren<QSoundEffect *>().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QSoundEffect *>().isEmpty(), 5000);
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
