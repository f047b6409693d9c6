/*
 * Checks how the skin manager settles its folder and loads skins by name, and what it reports on
 * failure. Messages go through a replaceable handler, which the tests use to collect them as
 * "caption|text". A missing skins folder ends the whole process, so that case starts this same
 * executable again with environment variables that choose the step and the folder. main() looks
 * for those variables first and runs either the fatal step or the normal tests.
 */
#include <QtTest>

#include "skin/CSkinManager.h"
#include "skin/SkinMessages.h"
#include "tests/skin/TestSkinFolder.h"

#include <cstdio>

namespace
{

// In the child process the fatal path runs for real; its message goes to
// standard error instead of a message box.
int runFatalChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setSkinMessageHandler([](const QString &caption, const QString &text) {
        std::fprintf(stderr, "%s|%s\n", qPrintable(caption), qPrintable(text));
    });
    CSkinManager manager;
    const QByteArray folder = qgetenv("TLM_SKINS_FOLDER");
    // The step under test ends the child inside; what SetDir answers is not
    // looked at here.
    if (qgetenv("TLM_FATAL_CHILD") == "setdir") {
        (void)manager.SetDir(folder.constData());
    } else {
        (void)manager.SetDir(folder.constData());
        // SetDir() has to accept the folder first; removing it afterwards makes LoadSkin() the
        // call that finds it missing.
        QDir(QFile::decodeName(folder)).removeRecursively();
        manager.LoadSkin("default");
    }
    // Reached only if the fatal step returned; the parent expects exit code 1, so this 0 fails its
    // test.
    return 0;
}

} // namespace

class TestSkinManager : public QObject
{
    Q_OBJECT

    QStringList m_messages;

private slots:
    void init()
    {
        m_messages.clear();
        setSkinMessageHandler(
            [this](const QString &caption, const QString &text) { m_messages << caption + '|' + text; });
    }
    // The handler captures this test object, so it is taken out again after each test.
    void cleanup() { setSkinMessageHandler({}); }

    void setDirMakesThePathAbsolute()
    {
        QTemporaryDir skins;
        const QString saved = QDir::currentPath();
        QDir::setCurrent(skins.path());
        QDir().mkdir(QStringLiteral("skins"));
        CSkinManager manager;
        QCOMPARE(manager.dir(), QStringLiteral("skins"));
        // A null argument keeps the default name "skins" and resolves it against the current
        // folder, here the temporary one.
        QVERIFY(manager.SetDir(nullptr));
        QCOMPARE(manager.dir(), QDir(skins.path()).absoluteFilePath(QStringLiteral("skins")));
        // Going back also keeps the later tests from running in a folder that is deleted when this
        // one ends.
        QDir::setCurrent(saved);
        // The stored path no longer depends on the current folder.
        QVERIFY(manager.SetDir(nullptr));
    }

    void loadsANamedSkin()
    {
        QTemporaryDir skins;
        QVERIFY(writeFile(skins.filePath(QStringLiteral("default/skin.ini")), "LONG(a\\b, 3)"));
        CSkinManager manager;
        QVERIFY(manager.SetDir(QFile::encodeName(skins.path()).constData()));
        const auto skin = manager.LoadSkin("default");
        QVERIFY(skin);
        QVERIFY(skin->IsLoaded());
        QCOMPARE(skin->GetLong("a", "b"), 3);
        QCOMPARE(skin->folder(), QDir(skins.filePath(QStringLiteral("default"))).absolutePath());
    }

    void missingSkinIsNullNotTheSkinsFolder()
    {
        QTemporaryDir skins;
        // A skin.ini in the skins folder itself must not be taken for the skin.
        QVERIFY(writeFile(skins.filePath(QStringLiteral("skin.ini")), "LONG(a\\b, 3)"));
        CSkinManager manager;
        QVERIFY(manager.SetDir(QFile::encodeName(skins.path()).constData()));
        QVERIFY(!manager.LoadSkin("default"));
        // A null name adds nothing to the path, so it must not fall back to the skin.ini written
        // above.
        QVERIFY(!manager.LoadSkin(nullptr));
        // A missing skin is silent, unlike a broken one, which reports its error.
        QVERIFY(m_messages.isEmpty());
    }

    void brokenSkinIsNull()
    {
        QTemporaryDir skins;
        // LONG lacks its value here, which makes the first line a syntax error.
        QVERIFY(writeFile(skins.filePath(QStringLiteral("broken/skin.ini")), "LONG(a\\b)"));
        CSkinManager manager;
        QVERIFY(manager.SetDir(QFile::encodeName(skins.path()).constData()));
        QVERIFY(!manager.LoadSkin("broken"));
        QCOMPARE(m_messages, QStringList(QStringLiteral("Skin Error|Error (0) in line 1")));
    }

    void missingSkinsFolderEndsTheProgram_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::newRow("SetDir") << QByteArray("setdir");
        QTest::newRow("LoadSkin") << QByteArray("loadskin");
    }

    void missingSkinsFolderEndsTheProgram()
    {
        QFETCH(QByteArray, step);
        QTemporaryDir parent;
        // For "setdir" the folder never exists; for "loadskin" it does, and the child deletes it
        // between its two calls.
        const QString folder = step == "setdir" ? parent.filePath(QStringLiteral("no-skins")) : parent.path();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TLM_FATAL_CHILD"), QString::fromLatin1(step));
        env.insert(QStringLiteral("TLM_SKINS_FOLDER"), folder);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // A crash could also give a nonzero code, so a regular exit is checked before the code
        // itself.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        // Only the last line is compared, so other output printed earlier by the child does not
        // matter.
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardError()).trimmed().split('\n').last(),
            QStringLiteral("Critical error.|Fatal Error: Skin Directory does not exists."));
    }
};

int main(int argc, char **argv)
{
    // This comes before the QApplication because the child creates its own application object, and
    // a process may have only one at a time.
    if (qEnvironmentVariableIsSet("TLM_FATAL_CHILD"))
        return runFatalChild(argc, argv);
    QApplication app(argc, argv);
    TestSkinManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_skinmanager.moc"
