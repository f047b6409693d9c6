#include <QtTest>

#include "Common/CImageRegistry.h"
#include "Common/StatusUtils.h"
#include "skin/CurrentSkin.h"
#include "skin/SkinMessages.h"
#include "tests/skin/TestSkinFolder.h"
#include "widgets/CMessengerApp.h"

class TestMessengerApp : public QObject
{
    Q_OBJECT

    QStringList m_messages;
    QString m_startFolder;

    // A program folder holding skins/<name>/skin.ini with the given text, made
    // the current folder. The application keeps one skin manager, whose skins
    // folder is pointed at it again.
    static void enterProgramFolder(const QTemporaryDir &program, const QString &name, const QByteArray &ini)
    {
        QVERIFY(writeFile(program.filePath(QStringLiteral("skins/%1/skin.ini").arg(name)), ini));
        QDir::setCurrent(program.path());
        QVERIFY(GetMessengerApp()->skinManager().SetDir("skins"));
    }

private slots:
    void initTestCase() { m_startFolder = QDir::currentPath(); }
    void init()
    {
        m_messages.clear();
        setSkinMessageHandler(
            [this](const QString &caption, const QString &text) { m_messages << caption + '|' + text; });
    }
    void cleanup()
    {
        QDir::setCurrent(m_startFolder);
        setSkinMessageHandler({});
    }

    void isTheApplication() { QCOMPARE(GetMessengerApp(), qApp); }

    // The end of the program asks no window: one that would refuse to close
    // (a chat window with a line just in) neither stops it nor is asked.
    void endsWithoutAskingTheWindows()
    {
        struct Refusing : QWidget {
            int asked = 0;
            void closeEvent(QCloseEvent *event) override
            {
                ++asked;
                event->ignore();
            }
        } window;
        window.show();
        QTimer::singleShot(0, &CMessengerApp::endProgram);
        // Should the program not end, this ends the loop with another code.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(window.asked, 0);
    }

    void failedSkinInitialisation_data()
    {
        QTest::addColumn<QString>("skinName");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("no default skin") << "other" << QByteArray("LONG(a\\b, 1)") << QStringList();
        QTest::newRow("default skin does not parse") << "default" << QByteArray("LONG(a\\b, 1)\nLONG(c\\d)")
                                                     << QStringList("Skin Error|Error (0) in line 2");
    }

    void failedSkinInitialisation()
    {
        QFETCH(QString, skinName);
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, messages);
        QTemporaryDir program;
        enterProgramFolder(program, skinName, ini);
        QCOMPARE(GetMessengerApp()->initSkin(), -1);
        QVERIFY(!GetMessengerApp()->skin());
        QVERIFY(!currentSkin());
        QCOMPARE(m_messages, messages);
    }

    void loadsTheDefaultSkinAndRegistersItsImages()
    {
        QTemporaryDir program;
        enterProgramFolder(program, QStringLiteral("default"),
            "IMAGE e = \"e.png\"\n"
            "SUBIMAGE(image_e01\\button_up, e, RECT(0,0,17,17))\n"
            "SUBIMAGE(icons\\star, e, RECT(0,0,15,15))\n"
            "SUBIMAGE(icons\\trans_away, e, RECT(0,0,15,15))\n"
            "LONG(main_window\\title_height, 24)");
        coordinateImage(20, 20).save(program.filePath(QStringLiteral("skins/default/e.png")), "PNG");

        QCOMPARE(GetMessengerApp()->initSkin(), 0);
        CSkinBase *skin = GetMessengerApp()->skin();
        QVERIFY(skin);
        QCOMPARE(currentSkin(), skin);
        QCOMPARE(skin->GetLong("main_window", "title_height"), 24);
        QCOMPARE(GetMessengerApp()->skinManager().dir(),
            QDir(program.path()).absoluteFilePath(QStringLiteral("skins")));

        QCOMPARE(CImageRegistry::image(QStringLiteral("image_e01")).size(), QSize(18, 18));
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_star")).size(), QSize(16, 16));
        // A skin without image_e02 still registers the name, as a blank image.
        QVERIFY(CImageRegistry::isRegistered(QStringLiteral("image_e02")));
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_e02")).size(), QSize(1, 1));
        // The status icons of the common foundation now come from this skin.
        QCOMPARE(loadSkinIcon(QStringLiteral("trans_away")).size(), QSize(16, 16));
        QVERIFY(m_messages.isEmpty());
    }

    // The program starts on the skin shipped in its folder.
    void loadsTheShippedSkin()
    {
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        QVERIFY(GetMessengerApp()->skinManager().SetDir("skins"));
        QCOMPARE(GetMessengerApp()->initSkin(), 0);
        QVERIFY(GetMessengerApp()->skin());
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_e36")).size(), QSize(18, 18));
        QCOMPARE(loadSkinIcon(QStringLiteral("icon_48")).size(), QSize(48, 48));
        QVERIFY(m_messages.isEmpty());
    }
};

int main(int argc, char **argv)
{
    CMessengerApp app(argc, argv);
    TestMessengerApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messengerapp.moc"
