/*
 * Fills one profile with made-up people and grabs the settings dialog page by page into PNG files.
 * initTestCase() prepares the configuration, the credential store and the profile once, and both
 * tests share them. preferences() and contactDetails() open the dialog in different modes and pass
 * it to shootPages(), which selects each tree item in turn and saves the result under folder().
 * The pixels are not compared with anything; a test fails when the window does not appear or a
 * picture cannot be saved.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/LanguageFilter.h"
#include "Common/config/Endpoints.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/CPPAvatar.h"
#include "dialogs/CPageTreeItem.h"

#include <QBuffer>
#include <QPainter>
#include <QTreeWidget>

// Pictures of every settings page and of a contact's details on a real X
// screen, for a person to look at: build/screenshots/settings-*.png.
class TestSettingsScreens : public QObject
{
    Q_OBJECT
private:
    // One folder for the whole run, removed when the test object is destroyed.
    QTemporaryDir m_dir;
    CProfile m_profile;

    static QString folder()
    {
        // An unset and an empty variable count the same: both fall back to a screenshots folder
        // beside the one that holds the test program.
        QString dir = qEnvironmentVariable("TLM_SCREENSHOT_DIR");
        if (dir.isEmpty())
            dir = QDir(QCoreApplication::applicationDirPath())
                      .absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(dir);
        return dir;
    }

    // A yellow disc on a coloured ground, as PNG; a band of red along its
    // foot when one is asked for.
    static QByteArray picturePng(QSize size, QColor ground, QRect disc, int band = 0)
    {
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so the ground must be filled before anything is drawn
        // on it.
        image.fill(ground);
        QPainter painter(&image);
        painter.setBrush(QColor(250, 220, 90));
        painter.drawEllipse(disc);
        // With the default band of 0 the rectangle is empty and nothing is painted. A band of 70
        // on a height of 400 covers rows 330 to 399.
        painter.fillRect(QRect(0, size.height() - band, size.width(), band), QColor(200, 60, 60));
        // The painter has to let go of the image before it is saved.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    static QByteArray avatarPng()
    {
        // The disc is centred: (58 - 40) / 2 = 9 across and (56 - 40) / 2 = 8 down.
        return picturePng(QSize(58, 56), QColor(70, 130, 180), QRect(9, 8, 40, 40));
    }

    // A picture larger than the avatar, as a camera leaves it.
    static QByteArray photoPng()
    {
        // At 640 by 400 the shape differs from the nearly square avatar, so scaling has to deal
        // with the proportions as well as the size. The disc ends above the band, which starts at
        // row 330.
        return picturePng(QSize(640, 400), QColor(120, 180, 90), QRect(220, 80, 200, 200), 70);
    }

    // Each page of the dialog in turn, as the user chooses it in the tree.
    void shootPages(CDlgSettings &dialog, const QString &prefix)
    {
        dialog.move(30, 30);
        dialog.show();
        // A failed check returns from this helper only; its callers do nothing after it, so the
        // test still ends there as failed.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The iterator also visits child items, whether or not their parents are expanded, and
        // yields null after the last one.
        for (QTreeWidgetItemIterator it(dialog.pageTree()); *it; ++it) {
            // The cast is unchecked, so the tree must hold nothing but CPageTreeItem objects.
            auto *item = static_cast<CPageTreeItem *>(*it);
            // Cleared first, so that the item chosen next is the only one selected.
            dialog.pageTree()->clearSelection();
            item->setSelected(true);
            // Lets pending events, such as repaints after the page change, run before the dialog
            // is grabbed.
            QCoreApplication::processEvents();
            // The page number is padded to two digits so the files sort in page order. Prefix
            // "settings", page 7 and the text "Yahoo!" give settings-07-yahoo.png.
            const QString name = QStringLiteral("%1-%2-%3.png")
                                     .arg(prefix)
                                     .arg(item->page(), 2, 10, QLatin1Char('0'))
                                     .arg(item->text(0)
                                              .toLower()
                                              .remove(QLatin1Char('!'))
                                              .replace(QLatin1Char(' '), QLatin1Char('-')));
            const QString path = QDir(folder()).filePath(name);
            QVERIFY(dialog.grab().save(path, "PNG"));
            qInfo("rendered: %s", qPrintable(path));
        }
    }

private slots:
    void initTestCase()
    {
        // Skipping here, in initTestCase(), skips the test functions too, so they never run
        // against the unprepared profile.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen (the Xvfb run of this test)");
        // The same domain as in the addresses of the cards and dialogs below.
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("example.org"));
        CAppConfig::instance().strDataDir = m_dir.path();
        CAppConfig::instance().strAppDir = QStringLiteral("/opt/tlm");
        // Kept in memory, so the run leaves the user's own keyring alone.
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        QVERIFY(saveBadWords({ QStringLiteral("darn"), QStringLiteral("heck"), QStringLiteral("blast") }));

        m_profile.reset();
        m_profile.account.username = QStringLiteral("alice");
        auto bob = std::make_unique<CJabRosterEntry>();
        bob->jid = QStringLiteral("bob@example.org");
        bob->name = QStringLiteral("Bob");
        // Ownership passes to the roster; bob must not be used after this.
        m_profile.account.roster.append(std::move(bob));
        // One blocked address is also in the roster and the other is not, so the pictures show
        // both kinds.
        m_profile.blocklist = QStringList { QStringLiteral("bob@example.org"), QStringLiteral("12345@icq") };

        CUserInfo own;
        own.FirstName = QStringLiteral("Alice");
        own.LastName = QStringLiteral("Liddell");
        own.NickName = QStringLiteral("alice");
        own.Email = QStringLiteral("alice@example.org");
        own.birthday = QDate(1990, 5, 4);
        own.City = QStringLiteral("Oxford");
        own.Country = QStringLiteral("United Kingdom");
        own.Profession = QStringLiteral("Student");
        own.Sex = QStringLiteral("Female");
        // The own picture was set from a photograph, scaled into the avatar.
        own.avatar = CPPAvatar::avatarFrom(photoPng()).value_or(avatarPng());
        // The key has to be the same address that preferences() opens the dialog with.
        m_profile.userDetails.set(QStringLiteral("alice@example.org"), own);

        // Country, Profession and Sex stay unset, so a partly filled card is pictured as well.
        CUserInfo bobInfo;
        // The tags let a viewer see whether the page prints a contact's name as plain text or
        // treats it as markup.
        bobInfo.FirstName = QStringLiteral("Robert <b>Bob</b>");
        bobInfo.LastName = QStringLiteral("Builder");
        bobInfo.NickName = QStringLiteral("Bob");
        bobInfo.Email = QStringLiteral("bob@example.org");
        bobInfo.birthday = QDate(1975, 12, 24);
        bobInfo.Addr1 = QStringLiteral("1 Yard Lane");
        bobInfo.City = QStringLiteral("Bobsville");
        bobInfo.avatar = avatarPng();
        m_profile.userDetails.set(QStringLiteral("bob@example.org"), bobInfo);
    }

    void preferences()
    {
        CDlgSettings dialog(
            QStringLiteral("alice@example.org"), &m_profile, nullptr, CDlgSettings::ModePreferences);
        shootPages(dialog, QStringLiteral("settings"));
    }

    void contactDetails()
    {
        CDlgSettings dialog(
            QStringLiteral("bob@example.org"), &m_profile, nullptr, CDlgSettings::ModeUserDetails);
        // A prefix of its own keeps these pictures from overwriting those of preferences().
        shootPages(dialog, QStringLiteral("settings-contact"));
    }
};

QTEST_MAIN(TestSettingsScreens)
#include "tst_settingsscreens.moc"
