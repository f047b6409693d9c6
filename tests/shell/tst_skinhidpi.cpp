#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CredentialStore.h"
#include "shell/CClickLabel.h"
#include "shell/CCreateProfleScreen.h"
#include "shell/CLogonScreen.h"
#include "skin/CSkinButton.h"
#include "skin/CurrentSkin.h"
#include "tests/skin/DefaultSkin.h"

#include <QBitmap>
#include <QCheckBox>
#include <QLineEdit>

// The logon screens on the screen the test runs on: CTest runs it once at
// pixel ratio 1 and once at 2 (QT_SCALE_FACTOR). Their grabs land in the
// build's screenshots folder for people to look at.
class TestSkinHiDpi : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<DefaultSkin> m_skin;
    QTemporaryDir m_dir;

    static int screenRatio() { return qRound(qApp->devicePixelRatio()); }

    static QString shotPath(const QString &name)
    {
        QString folder = qEnvironmentVariable("TLM_SCREENSHOT_DIR");
        if (folder.isEmpty())
            folder = QDir(QCoreApplication::applicationDirPath())
                         .absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(QStringLiteral("%1@%2x.png").arg(name).arg(screenRatio()));
    }

    // The window as the screen shows it, in image pixels.
    static QImage shown(QWidget &window, const QString &name)
    {
        const QPixmap shot = window.grab();
        shot.save(shotPath(name), "PNG");
        return shot.toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Where the window shows its background unscaled, the screen's image
    // pixels are the picture file's own.
    static void showsPictureUnscaled(const QImage &shot, const QString &file, const QRect &skinArea)
    {
        QImage picture(file);
        QVERIFY2(!picture.isNull(), qPrintable(file));
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        const int r = screenRatio();
        const QRect area(skinArea.topLeft() * r, skinArea.size() * r);
        int differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // Outside the window's shape (its rounded corners) the
                // screen shows what is behind.
                if (qAlpha(picture.pixel(x, y)) == 255)
                    differing += shot.pixel(x, y) != picture.pixel(x, y);
            }
        }
        QCOMPARE(differing, 0);
    }

private slots:
    void initTestCase()
    {
        CAppConfig &config = CAppConfig::instance();
        config.strDataDir = m_dir.path();
        config.strProfilesDir = m_dir.path() + QStringLiteral("/profiles");
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("profiles")));
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        m_skin = std::make_unique<DefaultSkin>();
        QVERIFY2(m_skin->skin(), "the default skin is missing");
    }

    // The default skin picks the pictures drawn for the screen: the window
    // keeps its size in the skin's pixels and shows its title band, caption
    // included, pixel for pixel as drawn.
    void logonScreenIsSharp()
    {
        const int r = screenRatio();
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QString());
        screen.show();
        QApplication::setActiveWindow(&screen);
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QCOMPARE(screen.size(), QSize(292, 200));
        QCOMPARE(int(screen.background().devicePixelRatio()), r);
        QCOMPARE(screen.enterButton()->size(), skinSize(screen.enterButton()->currentImage()));
        QCOMPARE(int(screen.enterButton()->currentImage().devicePixelRatio()), r);
        // The window's shape is counted in its own pixels: the rounded corner
        // is cut away, the inside is not.
        QVERIFY(!screen.mask().contains(QPoint(0, 0)));
        QVERIFY(screen.mask().contains(QPoint(146, 100)));
        QVERIFY(!screen.mask().contains(QPoint(291, 199)));

        const QString background = QCoreApplication::applicationDirPath()
            + QStringLiteral("/skins/default/logon_screen_background%1.png")
                  .arg(r == 1 ? QString() : QStringLiteral("@2x"));
        const QImage shot = shown(screen, QStringLiteral("logon-screen"));
        QCOMPARE(shot.size(), QSize(292, 200) * r);
        // The caption and the icon; the window buttons sit right of them.
        showsPictureUnscaled(shot, background, QRect(0, 0, 200, 24));

        // Tab from the password field to the remember box, then to the link
        // and the buttons: each shows its focus in the screenshots.
        QTest::keyClick(screen.passwordEdit(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(screen.forgotLabel()->hasFocus());
        shown(screen, QStringLiteral("logon-screen-link-focus"));
        screen.enterButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(screen.enterButton()->hasFocus());
        shown(screen, QStringLiteral("logon-screen-button-focus"));
    }

    void createProfileScreen()
    {
        CCreateProfleScreen screen("create_profile", true, nullptr, "create_account", true, 0);
        screen.show();
        QApplication::setActiveWindow(&screen);
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QTRY_VERIFY(screen.userNameEdit()->hasFocus());
        QCOMPARE(int(screen.background().devicePixelRatio()), screenRatio());
        shown(screen, QStringLiteral("create-profile"));
        screen.firstButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(screen.firstButton()->hasFocus());
        shown(screen, QStringLiteral("create-profile-button-focus"));
    }

    // A skin that ships only ordinary pictures still loads on every screen,
    // at the same sizes.
    void skinWithoutTwins()
    {
        QTemporaryDir copy;
        const QDir shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/skins/default"));
        for (const QString &file : shipped.entryList(QDir::Files)) {
            if (!file.contains(QLatin1String("@2x")))
                QVERIFY(QFile::copy(shipped.filePath(file), copy.filePath(file)));
        }
        CSuperSkin plain;
        QVERIFY(plain.Load(QFile::encodeName(copy.path()).constData()));
        CSkinBase *before = currentSkin();
        setCurrentSkin(&plain);
        {
            CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
            screen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen));
            QCOMPARE(screen.size(), QSize(292, 200));
            QCOMPARE(int(screen.background().devicePixelRatio()), 1);
            QCOMPARE(screen.enterButton()->size(), QSize(skinSize(screen.enterButton()->currentImage())));
            QVERIFY(screen.mask().contains(QPoint(146, 100)));
            QVERIFY(!screen.mask().contains(QPoint(0, 0)));
            shown(screen, QStringLiteral("logon-screen-plain-skin"));
        }
        setCurrentSkin(before);
    }
};

QTEST_MAIN(TestSkinHiDpi)
#include "tst_skinhidpi.moc"
