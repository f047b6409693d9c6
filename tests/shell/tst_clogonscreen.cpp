/*
 * Drives the logon screen through its real widgets and checks the outcome in three places: the
 * profile files on disk, the installed credential store and the message boxes caught by
 * FakeDesktop. Before each test function and data row, init() points the process-wide
 * configuration at a new temporary folder and installs a new in-memory store. A test then makes
 * its profiles, sets the switches the screen reads while it is built, and only after that
 * constructs the screen and fills its list. Handlers for modal dialogs and answers to questions
 * are registered before the click that needs them, because that click returns only once they have
 * been used.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "dialogs/CDlgSettings.h"
#include "shell/CClickLabel.h"
#include "shell/CCreateProfleScreen.h"
#include "shell/CDlgRetrPwd.h"
#include "shell/CLogonScreen.h"
#include "skin/CSkinButton.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FullDisk.h"
#include "tests/fakes/LockedFolder.h"
#include "tests/shell/ModalDriver.h"
#include "tests/skin/DefaultSkin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

// A keyring whose answer to the reachability probe is still on its way
// until the test lets it arrive.
class SlowKeyring : public CMemoryCredentialStore
{
public:
    // Only the answer to the probe is held back; storing and looking up passwords still work as in
    // the base class, so a profile can be saved with its password while the probe is pending.
    bool probeAnswered() const override { return answered; }
    // Flipped by the test through a raw pointer kept after the store is handed over. Setting it
    // sends no signal, so the screen has to notice the change by asking again.
    bool answered = false;
};

class TestLogonScreen : public QObject
{
    Q_OBJECT
private:
    // Built once with the test object and shared by all tests, so the skin outlives every screen
    // they create.
    DefaultSkin m_skin;
    // Assigning a new directory in init() destroys the previous one, which deletes the files of
    // the test before. The last one goes with the test object.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Does not own the store: CCredentialStore does, once init() has handed it over. A test that
    // installs another store must not look for its passwords through this pointer.
    CMemoryCredentialStore *m_store = nullptr;

    // The key is built from the scope of the profile's folder, not from the bare name, so tests
    // look entries up the way a profile's own password is filed.
    static QString keyOf(const QString &profile)
    {
        return CCredentialStore::entryKey(
            CProfile::credentialScope(profileDir(profile)), QStringLiteral("jabber"));
    }

    // A profile as an earlier logon left it.
    static void makeProfile(
        const QString &name, const QString &password, const QString &host = QStringLiteral("old.host"))
    {
        // The profile has to be created before it is saved, since this step makes the folder that
        // the file goes into. A failing QVERIFY in a helper like this returns from the helper
        // only; the calling test records the failure and carries on.
        QVERIFY(createProfile(name));
        CProfile profile;
        profile.account.username = name;
        profile.account.password = password;
        // Host and port differ on purpose from the overrides in initTestCase(): after a logon,
        // old.host and 5999 must have become jabber.test and 15222, so a reset that did not happen
        // shows up.
        profile.account.host = host;
        profile.account.port = 5999;
        // A marker in a part of the profile that a logon does not touch. If it is still there
        // afterwards, the existing file was updated and not replaced by a blank profile.
        profile.options.transports[1].strLogin = QStringLiteral("kept");
        QVERIFY(profile.save(profileFilePath(name)));
    }

    static CProfile loaded(const QString &name)
    {
        CProfile profile;
        // QVERIFY expands to a plain return and cannot be used in a function that returns a value,
        // so the failure is recorded directly. Execution continues and the caller gets whatever
        // the profile object holds.
        if (!profile.load(profileFilePath(name)))
            QTest::qFail("the profile cannot be read", __FILE__, __LINE__);
        return profile;
    }

    static QStringList items(const QComboBox *combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    // Picks an entry the way a user does. The text must match an entry in the list, otherwise the
    // helper stops before changing the selection.
    static void choose(CLogonScreen &screen, const QString &text)
    {
        const int index = screen.profileCombo()->findText(text);
        QVERIFY(index >= 0);
        screen.profileCombo()->setCurrentIndex(index);
        // QComboBox sends activated() only for user interaction, not for setCurrentIndex(), so it
        // is emitted by hand. Without it the screen's reaction to a chosen profile would not be
        // exercised.
        emit screen.profileCombo()->activated(index);
    }

private slots:
    // Runs once before all tests. The endpoint overrides stay in force for the whole run, and they
    // are the values the saved accounts are compared with; the port is given as text and read back
    // as the number 15222.
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        Endpoints::setOverride(Endpoints::Key::ServerHost, QStringLiteral("jabber.test"));
        Endpoints::setOverride(Endpoints::Key::ServerPort, QStringLiteral("15222"));
    }

    // QtTest calls this before every test function and again before every data row, so no row sees
    // the profiles or passwords of another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        CAppConfig &config = CAppConfig::instance();
        config.strDataDir = m_dir->path();
        config.strProfilesDir = m_dir->path() + QStringLiteral("/profiles");
        // QTemporaryDir creates only the top folder, so the profiles folder below it has to be
        // made before any test creates a profile.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("profiles")));
        // The configuration is a singleton that outlives each test. Resetting the switch here is
        // what lets tests turn it on without turning it off again.
        config.autoOpen = false;
        auto store = std::make_unique<CMemoryCredentialStore>();
        // The raw pointer must be taken before the move, because the unique_ptr is empty
        // afterwards.
        m_store = store.get();
        CCredentialStore::setInstance(std::move(store));
        CCredentialStore::resetFailureReport();
    }

    void layout()
    {
        // The switch is set before the screen is constructed because the remember box takes its
        // starting state from it. The second screen below is built after the switch is cleared and
        // starts unticked.
        CAppConfig::instance().autoOpen = true;
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        QCOMPARE(screen.objectName(), QStringLiteral("logon_screen"));
        QVERIFY(screen.isModal());
        QVERIFY(screen.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(screen.size(), QSize(292, 200)); // the skin's background
        QCOMPARE(screen.profileCombo()->geometry(), QRect(74, 60, 197, 21));
        QVERIFY(!screen.profileCombo()->isEditable());
        QCOMPARE(screen.passwordEdit()->geometry(), QRect(74, 102, 197, 21));
        QCOMPARE(screen.passwordEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(screen.rememberBox()->text(), QStringLiteral("Remember Password  |"));
        QCOMPARE(screen.rememberBox()->geometry(), QRect(74, 127, 120, 21));
        QVERIFY(screen.rememberBox()->isChecked()); // follows the auto-open switch
        QCOMPARE(screen.forgotLabel()->text(), QStringLiteral("Forgot Password?"));
        QCOMPARE(screen.forgotLabel()->geometry(), QRect(199, 130, 80, 16));
        QCOMPARE(screen.forgotLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(screen.enterButton()->GetSection(), QStringLiteral("button_enter"));
        QCOMPARE(screen.enterButton()->pos(), QPoint(162, 164));
        QCOMPARE(screen.deleteButton()->pos(), QPoint(70, 164));
        QCOMPARE(screen.proxyButton()->pos(), QPoint(254, 164));
        QCOMPARE(screen.proxyButton()->toolTip(), QStringLiteral("Proxy Settings"));
        QStringList labels;
        // The search by QLabel also returns the clickable link, which is a label too and has been
        // checked above; the cast filters it out so that only the two captions remain, compared in
        // child order.
        for (QLabel *label : screen.findChildren<QLabel *>()) {
            if (!qobject_cast<CClickLabel *>(label))
                labels << label->text();
        }
        QCOMPARE(labels, QStringList({ "User Name:", "Password:" }));

        CAppConfig::instance().autoOpen = false;
        CLogonScreen unticked("logon_screen", nullptr, "logon_screen", true, 0);
        QVERIFY(!unticked.rememberBox()->isChecked());
    }

    void profileList()
    {
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QString());
        // With no profiles on disk the list still holds the two fixed entries. They stand for no
        // profile, so profileName() is empty while one of them is current.
        QCOMPARE(items(screen.profileCombo()),
            QStringList({ "Create A New Account", "I Already Have An Account" }));
        QCOMPARE(screen.profileCombo()->currentIndex(), 0);
        QCOMPARE(screen.profileName(), QString());

        makeProfile(QStringLiteral("alice"), QString());
        makeProfile(QStringLiteral("Bob"), QString());
        screen.fillProfiles(QStringLiteral("alice"));
        // The fixed entries stay at indexes 0 and 1 and the profiles follow in case-sensitive
        // order: "Bob" comes before "alice" because B is 66 and a is 97, although alice was
        // created first.
        QCOMPARE(items(screen.profileCombo()),
            QStringList({ "Create A New Account", "I Already Have An Account", "Bob", "alice" }));
        QCOMPARE(screen.profileName(), QStringLiteral("alice"));
        // The selection is exact: another spelling selects nothing.
        screen.fillProfiles(QStringLiteral("BOB"));
        // alice was selected by the previous fill, so index 0 also shows that refilling does not
        // carry the old selection over when the requested name is not found.
        QCOMPARE(screen.profileCombo()->currentIndex(), 0);
        choose(screen, QStringLiteral("I Already Have An Account"));
        QCOMPARE(screen.profileName(), QString());
    }

    // Choosing a profile empties the field; its stored password comes back
    // only while the auto-open switch is set.
    void choosingAProfile_data()
    {
        QTest::addColumn<bool>("autoOpen");
        QTest::newRow("auto-open") << true;
        QTest::newRow("logon") << false;
    }
    void choosingAProfile()
    {
        QFETCH(bool, autoOpen);
        makeProfile(QStringLiteral("alice"), QStringLiteral("stored pw"));
        CAppConfig::instance().autoOpen = autoOpen;
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QString());
        // Text is put in the field first so that an empty result proves the choice cleared it, and
        // the stored password proves it was replaced.
        screen.passwordEdit()->setText(QStringLiteral("typed"));
        choose(screen, QStringLiteral("alice"));
        QCOMPARE(screen.password(), autoOpen ? QStringLiteral("stored pw") : QString());
        // Going back to a fixed entry has to empty the field in both rows, including the one where
        // the stored password had just been filled in.
        choose(screen, QStringLiteral("Create A New Account"));
        QCOMPARE(screen.password(), QString());
    }

    // Logging on resets the account to the default server and keeps the
    // typed password only when it is to be remembered.
    void logonSavesTheAccount_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("remembered, enter button") << true << false;
        QTest::newRow("session only, return key") << false << true;
    }
    void logonSavesTheAccount()
    {
        QFETCH(bool, remember);
        QFETCH(bool, byReturn);
        // The old password is already in the store, so the session-only row also checks that
        // logging on without remembering does not leave it behind.
        makeProfile(QStringLiteral("alice"), QStringLiteral("old pw"));
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QStringLiteral("alice"));
        screen.show();
        screen.passwordEdit()->setText(QStringLiteral("typed pw"));
        screen.rememberBox()->setChecked(remember);
        // The two rows reach the same logon by different routes: Return in the password field and
        // a click on the enter button.
        if (byReturn)
            QTest::keyClick(screen.passwordEdit(), Qt::Key_Return);
        else
            screen.enterButton()->click();
        QCOMPARE(screen.result(), int(QDialog::Accepted));
        QCOMPARE(screen.profileName(), QStringLiteral("alice"));
        // The typed password stays readable from the closed screen even when it is not remembered;
        // the caller still needs it for the session.
        QCOMPARE(screen.password(), QStringLiteral("typed pw"));
        QCOMPARE(screen.isRememberPassword(), remember);

        const CProfile saved = loaded(QStringLiteral("alice"));
        QCOMPARE(saved.account.name, QStringLiteral("Default"));
        QCOMPARE(saved.account.username, QStringLiteral("alice"));
        QCOMPARE(saved.account.host, QStringLiteral("jabber.test"));
        QCOMPARE(saved.account.port, 15222);
        QCOMPARE(saved.options.transports[1].strLogin, QStringLiteral("kept"));
        // value() gives a null string for a missing key, and QCOMPARE treats null and empty
        // strings as equal. The session-only row therefore passes whether the entry was removed or
        // emptied.
        QCOMPARE(m_store->entries().value(keyOf(QStringLiteral("alice"))),
            remember ? QStringLiteral("typed pw") : QString());
        QFile file(profileFilePath(QStringLiteral("alice")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched so that the typed password is caught wherever it might appear
        // in the file, in the remembered row as well.
        QVERIFY(!file.readAll().contains("typed"));
    }

    // A profile that cannot be read is reported and left untouched: no
    // default account is written over it and the screen stays open.
    void logonKeepsAnUnreadableProfile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // Well-formed XML that differs in its version number, 1.1 where the broken row below has
        // 1.0, so it is refused for its version and not for its syntax.
        QTest::newRow("newer version")
            << QByteArray("<?xml version=\"1.0\"?>\n<tlmconf version=\"1.1\"><roster/></tlmconf>\n");
        QTest::newRow("broken XML") << QByteArray("<tlmconf version=\"1.0\"><account><name>al");
    }
    void logonKeepsAnUnreadableProfile()
    {
        QFETCH(QByteArray, contents);
        makeProfile(QStringLiteral("alice"), QStringLiteral("old pw"));
        {
            // The inner block closes the file, which flushes the replaced contents to disk before
            // the screen tries to read them.
            QFile file(profileFilePath(QStringLiteral("alice")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(contents), contents.size());
        }
        // Taken before the logon attempt, with a different password then typed and remember
        // ticked, so any write to the store on the failure path would change the value.
        const QString storedBefore = m_store->entries().value(keyOf(QStringLiteral("alice")));
        FakeDesktop desktop;
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QStringLiteral("alice"));
        screen.show();
        screen.passwordEdit()->setText(QStringLiteral("typed pw"));
        screen.rememberBox()->setChecked(true);
        QTest::keyClick(screen.passwordEdit(), Qt::Key_Return);

        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Critical);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QCOMPARE(desktop.lastCall().text, QStringLiteral("Unable to read the profile \"alice\"."));
        QVERIFY(screen.isVisible());
        // Rejected is also the result of a dialog that has not been finished, so this line alone
        // does not tell open from cancelled; together with isVisible() it shows that the screen is
        // still waiting.
        QCOMPARE(screen.result(), int(QDialog::Rejected));
        QFile file(profileFilePath(QStringLiteral("alice")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), contents);
        QCOMPARE(m_store->entries().value(keyOf(QStringLiteral("alice"))), storedBefore);
    }

    // With no keyring to keep it, a password cannot be remembered.
    void rememberNeedsTheKeyring_data()
    {
        QTest::addColumn<bool>("keyring");
        QTest::newRow("keyring") << true;
        QTest::newRow("no keyring") << false;
    }
    void rememberNeedsTheKeyring()
    {
        QFETCH(bool, keyring);
        // Availability is set before construction, and auto-open is switched on so that the box
        // would start ticked if the keyring allowed it. An unticked box can then only come from
        // the missing keyring.
        m_store->setAvailable(keyring);
        CAppConfig::instance().autoOpen = true;
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        QCOMPARE(screen.rememberBox()->isEnabled(), keyring);
        QCOMPARE(screen.rememberBox()->isChecked(), keyring);
        screen.show();
        // Both rows end at false for different reasons: with a keyring the click unticks a ticked
        // box, and without one the disabled box ignores the click and stays unticked.
        QTest::mouseClick(screen.rememberBox(), Qt::LeftButton);
        QCOMPARE(screen.isRememberPassword(), false);
    }

    // The screen shows before the keyring answers; the box and the
    // remembered password follow the answer, and a click that comes first
    // waits for it, so it lands on the box in its final state.
    void rememberFollowsALateKeyring_data()
    {
        QTest::addColumn<bool>("clickFirst");
        QTest::newRow("answer first") << false;
        QTest::newRow("click first") << true;
    }
    void rememberFollowsALateKeyring()
    {
        QFETCH(bool, clickFirst);
        auto store = std::make_unique<SlowKeyring>();
        SlowKeyring *slow = store.get();
        // The slow store replaces the one from init() before the profile is made, so alice's
        // password is filed in the store the screen will ask. From here on m_store is not the
        // installed store.
        CCredentialStore::setInstance(std::move(store));
        CAppConfig::instance().autoOpen = true;
        makeProfile(QStringLiteral("alice"), QStringLiteral("secret"));
        CCredentialStore::resetFailureReport(); // nothing asked yet this run
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QStringLiteral("alice"));
        screen.show();
        // While the answer is pending the box is disabled and the field is empty, even though
        // auto-open is set and a password is stored.
        QVERIFY(!screen.rememberBox()->isEnabled());
        QVERIFY(screen.password().isEmpty());
        if (clickFirst) {
            // The flag is still false here, so the click itself has to bring the box to its final
            // state before it returns; hence no retry below. That state is ticked, because
            // auto-open is set, and the click then turns it to false.
            QTest::mouseClick(screen.rememberBox(), Qt::LeftButton);
            QVERIFY(screen.rememberBox()->isEnabled());
            QCOMPARE(screen.isRememberPassword(), false);
        } else {
            slow->answered = true;
            // Nothing announces the new value of the flag, so the check runs the event loop for up
            // to two seconds until the screen has picked it up.
            QTRY_VERIFY_WITH_TIMEOUT(screen.rememberBox()->isEnabled(), 2000);
            QVERIFY(screen.isRememberPassword());
        }
        // Both orders must end with the stored password in the field; unticking the box does not
        // take it away.
        QCOMPARE(screen.password(), QStringLiteral("secret"));
    }

    // A logon whose profile cannot be saved (a full disk, a folder the user
    // may not write in) says where and why, and the profile still opens on
    // what its file holds, with the password typed.
    void logonOpensReadOnlyWhenTheSaveFails_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << true << "the disk is full";
        QTest::newRow("locked folder") << false << "there is no permission to write there";
    }
    void logonOpensReadOnlyWhenTheSaveFails()
    {
        QFETCH(bool, diskFull);
        QFETCH(QString, reason);
        makeProfile(QStringLiteral("alice"), QStringLiteral("old pw"));
        // The lambda closes the file as soon as it has been read, so no open handle is left when
        // the save is made to fail. The bytes are compared at the end to show that the failed save
        // did not damage the file.
        const QByteArray before = [] {
            QFile file(profileFilePath(QStringLiteral("alice")));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        FakeDesktop desktop;
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QStringLiteral("alice"));
        screen.show();
        screen.passwordEdit()->setText(QStringLiteral("typed pw"));
        // Each guard lives only inside its branch and covers just the click. The profile was
        // written before it, and the file is read again after it is gone. The guard is checked
        // first, since without a working obstacle the save would succeed and the test would prove
        // nothing.
        if (diskFull) {
            FullDisk full(100);
            QVERIFY(full.isActive());
            screen.enterButton()->click();
        } else {
            LockedFolder locked(profileDir(QStringLiteral("alice")));
            QVERIFY2(locked.isLocked(), qPrintable(locked.reason()));
            screen.enterButton()->click();
        }
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Warning);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QCOMPARE(desktop.lastCall().text,
            QStringLiteral("Unable to save the profile to %1.\nReason: %2.")
                .arg(profileFilePath(QStringLiteral("alice")), reason));
        // Unlike an unreadable profile, a failed save does not stop the logon: the user gets one
        // warning and the screen still accepts.
        QCOMPARE(screen.result(), int(QDialog::Accepted));
        QCOMPARE(screen.profileName(), QStringLiteral("alice"));
        QCOMPARE(screen.password(), QStringLiteral("typed pw"));
        QFile file(profileFilePath(QStringLiteral("alice")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // Enter on the fixed entries opens the new-profile screen in its mode;
    // a profile made there is selected with its password, ready to log on.
    void newProfile_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("remember");
        // The entry column is the index in the list: 0 for creating an account, 1 for an account
        // that already exists.
        QTest::newRow("create a new account, cancelled") << 0 << false;
        QTest::newRow("existing account, remembered") << 1 << true;
        QTest::newRow("existing account, session only") << 1 << false;
    }
    void newProfile()
    {
        QFETCH(int, entry);
        QFETCH(bool, remember);
        FakeDesktop desktop;
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QString());
        screen.show();
        screen.profileCombo()->setCurrentIndex(entry);
        screen.rememberBox()->setChecked(remember);
        ModalDriver driver;
        // Runs while the click on the enter button is still waiting for the dialog. The mode has
        // to follow the list entry: register mode for 0 only. Cancelling in that row must leave
        // neither a profile nor a message.
        driver.when<CCreateProfleScreen>([entry](CCreateProfleScreen *create) {
            QCOMPARE(create->objectName(), QStringLiteral("create_account"));
            QCOMPARE(create->isRegisterMode(), entry == 0);
            QVERIFY(create->isModal());
            if (entry == 0) {
                create->cancelButton()->click();
                return;
            }
            create->userNameEdit()->setText(QStringLiteral("carol"));
            create->passwordEdit()->setText(QStringLiteral("carol pw"));
            create->firstButton()->click();
        });
        screen.enterButton()->click();
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        // Making a profile is not a logon. The screen stays open in all rows, and the user has to
        // press enter again to sign in with the new profile.
        QVERIFY(screen.isVisible());
        if (entry == 0) {
            QVERIFY(desktop.calls.isEmpty());
            QVERIFY(listProfiles().isEmpty());
            return;
        }
        // The one notice says plainly that the password was not checked.
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.calls.at(0).icon, Dialogs::Icon::Information);
        QVERIFY(desktop.calls.at(0).text.contains(QStringLiteral("password has not been checked")));
        QCOMPARE(listProfiles(), QStringList { "carol" });
        QCOMPARE(screen.profileName(), QStringLiteral("carol"));
        QCOMPARE(screen.password(), QStringLiteral("carol pw"));
        const CProfile saved = loaded(QStringLiteral("carol"));
        QCOMPARE(saved.account.username, QStringLiteral("carol"));
        QCOMPARE(saved.account.host, QStringLiteral("jabber.test"));
        QCOMPARE(saved.account.port, 15222);
        // The remember box of the logon screen decides whether the new profile's password is
        // stored, while the password field is filled either way.
        QCOMPARE(m_store->entries().value(keyOf(QStringLiteral("carol"))),
            remember ? QStringLiteral("carol pw") : QString());
        QVERIFY(QFileInfo(profileDir(QStringLiteral("carol")) + QStringLiteral("/history")).isDir());
    }

    // A new profile that cannot be made, or whose file cannot be written,
    // gets its box and no notice that it was created.
    void newProfileRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("profiles");
        // Only alice exists, so refusing "ALICE" shows that names are compared without regard to
        // case when a profile is created, although the selection in the list is exact.
        QTest::newRow("taken, other case")
            << "ALICE" << false << "New Account"
            << "There is already an existing Account with this name.  Please choose another."
            << QStringList { "alice" };
        QTest::newRow("special characters")
            << "a.b" << false << "New Account"
            << "Unable to create the profile.  Please do not use any special characters."
            << QStringList { "alice" };
        // The folder is made; its file is not.
        QTest::newRow("full disk") << "carol" << true << "Error"
                                   << "Unable to save the profile \"carol\".\nReason: the disk is full."
                                   << QStringList { "alice", "carol" };
    }
    void newProfileRefusals()
    {
        QFETCH(QString, name);
        QFETCH(bool, diskFull);
        makeProfile(QStringLiteral("alice"), QString());
        FakeDesktop desktop;
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QString());
        screen.show();
        screen.profileCombo()->setCurrentIndex(1);
        ModalDriver driver;
        driver.when<CCreateProfleScreen>([name](CCreateProfleScreen *create) {
            create->userNameEdit()->setText(name);
            create->passwordEdit()->setText(QStringLiteral("pw"));
            create->firstButton()->click();
        });
        {
            // The optional creates the full disk only for the row that needs it and releases it at
            // the end of the block. It starts after alice has been written, so the only save it
            // can break is that of the new profile.
            std::optional<FullDisk> full;
            if (diskFull) {
                full.emplace(100);
                QVERIFY(full->isActive());
            }
            screen.enterButton()->click();
        }
        QVERIFY(driver.allRan());
        // Exactly one box also means that the notice about a created profile did not follow the
        // error.
        QCOMPARE(desktop.calls.size(), 1);
        QTEST(desktop.lastCall().caption, "caption");
        QTEST(desktop.lastCall().text, "text");
        QTEST(listProfiles(), "profiles");
        QVERIFY(screen.isVisible());
    }

    void deleteAsksFirst()
    {
        makeProfile(QStringLiteral("alice"), QStringLiteral("pw"));
        makeProfile(QStringLiteral("bob"), QString());
        FakeDesktop desktop;
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QString());
        // Nothing to delete on the fixed entries.
        screen.deleteButton()->click();
        // Index 0 was tried by the click above and this is the other fixed entry. Neither may
        // raise a question, because there is no profile to name in it.
        screen.profileCombo()->setCurrentIndex(1);
        screen.deleteButton()->click();
        QVERIFY(desktop.calls.isEmpty());

        screen.fillProfiles(QStringLiteral("alice"));
        // The answer has to be set before the click, since the question is put during it. Index 0
        // is the first button, which keeps the profile; it is also the default, so a careless
        // Return deletes nothing.
        desktop.answerButton(0);
        screen.deleteButton()->click();
        QCOMPARE(desktop.calls.size(), 1);
        // A copy, so that the checks on the question do not depend on what is recorded later.
        const FakeDesktop::Call ask = desktop.lastCall();
        QCOMPARE(ask.icon, Dialogs::Icon::Warning);
        QCOMPARE(ask.caption, QStringLiteral("Delete Profile"));
        QCOMPARE(ask.text,
            QStringLiteral(
                "<qt>Are you sure you want to delete the \"<b>alice</b>\" profile?  This will delete all of "
                "the profile's message history as well as associated settings!</qt>"));
        QCOMPARE(ask.buttons, QStringList({ "No, I changed my mind", "Delete it!" }));
        QCOMPARE(ask.defaultButton, 0);
        QCOMPARE(listProfiles(), QStringList({ "alice", "bob" }));
        QCOMPARE(screen.profileName(), QStringLiteral("alice"));

        desktop.answerButton(1);
        screen.deleteButton()->click();
        QCOMPARE(desktop.calls.size(), 2);
        QCOMPARE(listProfiles(), QStringList { "bob" });
        // Deleting a profile also has to remove its password from the store. Otherwise a new
        // profile of the same name would map to the same key and find the old password.
        QVERIFY(!m_store->entries().contains(keyOf(QStringLiteral("alice"))));
        QCOMPARE(items(screen.profileCombo()),
            QStringList({ "Create A New Account", "I Already Have An Account", "bob" }));
        QCOMPARE(screen.profileCombo()->currentIndex(), 0);
    }

    // Return signs in from every control that does not take the key; a
    // focused skinned button presses itself instead.
    void returnKey_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("signsIn");
        QTest::newRow("password field") << "password" << true;
        QTest::newRow("profile list") << "profiles" << true;
        QTest::newRow("remember box") << "remember" << true;
        QTest::newRow("sign in button") << "enter" << true;
        QTest::newRow("delete button") << "delete" << false;
    }
    void returnKey()
    {
        QFETCH(QString, focus);
        QFETCH(bool, signsIn);
        makeProfile(QStringLiteral("alice"), QStringLiteral("old pw"));
        FakeDesktop desktop;
        desktop.answerButton(0); // keep the profile when asked
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QStringLiteral("alice"));
        screen.show();
        // Keyboard focus is given only within an active window, so the screen is activated and
        // waited for before any control is focused.
        QApplication::setActiveWindow(&screen);
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        screen.passwordEdit()->setText(QStringLiteral("typed pw"));
        // Maps the names in the focus column to controls. A new row needs an entry here, because
        // value() returns a null pointer for an unknown name and the next step uses it at once.
        const QMap<QString, QWidget *> widgets { { "password", screen.passwordEdit() },
            { "profiles", screen.profileCombo() }, { "remember", screen.rememberBox() },
            { "enter", screen.enterButton() }, { "delete", screen.deleteButton() } };
        QWidget *target = widgets.value(focus);
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Return);
        // For the delete button the result stays Rejected because the screen is still open, and
        // the single box shows that the key went to the button and not to the logon.
        QCOMPARE(screen.result(), int(signsIn ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(desktop.calls.size(), signsIn ? 0 : 1);
        if (!signsIn)
            QCOMPARE(desktop.lastCall().caption, QStringLiteral("Delete Profile"));
    }

    // The keyboard starts in the password field and Tab walks the screen's
    // controls, the "Forgot Password?" link among them, never the title
    // band's buttons.
    void tabOrder()
    {
        // A profile has to be selected for this walk: on a fixed entry the delete button is
        // disabled, and Tab skips disabled controls.
        makeProfile(QStringLiteral("alice"), QString());
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.fillProfiles(QStringLiteral("alice"));
        screen.show();
        QApplication::setActiveWindow(&screen);
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QTRY_COMPARE(QApplication::focusWidget(), screen.passwordEdit());
        // The list starts with the control after the password field and ends with that field, so
        // seven Tab presses make one full circle and an additional stop anywhere would break the
        // comparison.
        const QList<QWidget *> expected { screen.rememberBox(), screen.forgotLabel(), screen.deleteButton(),
            screen.enterButton(), screen.proxyButton(), screen.profileCombo(), screen.passwordEdit() };
        for (QWidget *next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), next);
        }

        // The focused link opens the reminder with Return.
        ModalDriver driver;
        driver.when<CDlgRetrPwd>([&](CDlgRetrPwd *dialog) { dialog->cancelButton()->click(); });
        screen.forgotLabel()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(screen.forgotLabel()->hasFocus());
        QTest::keyClick(screen.forgotLabel(), Qt::Key_Return);
        QVERIFY(driver.allRan());
        // Return on the link must open the reminder only. If the key also reached the screen's own
        // handling, the logon would have been accepted here.
        QCOMPARE(screen.result(), int(QDialog::Rejected));
    }

    void deleteNeedsAProfile_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("create a new account") << "Create A New Account" << false;
        QTest::newRow("already have an account") << "I Already Have An Account" << false;
        QTest::newRow("a profile") << "alice" << true;
    }
    void deleteNeedsAProfile()
    {
        QFETCH(QString, row);
        QFETCH(bool, enabled);
        makeProfile(QStringLiteral("alice"), QString());
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        // Starts from the opposite state, so the choice itself has to change the button: alice is
        // selected before a fixed entry is chosen, and a fixed entry is current before alice is
        // chosen.
        screen.fillProfiles(row == QStringLiteral("alice") ? QString() : QStringLiteral("alice"));
        choose(screen, row);
        QCOMPARE(screen.deleteButton()->isEnabled(), enabled);
        // A refilled list starts at the first fixed entry again.
        screen.fillProfiles(QString());
        QVERIFY(!screen.deleteButton()->isEnabled());
    }

    void proxyButtonOpensTheProxyDialog()
    {
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.proxyButton()->click();
        // This dialog is modal but its click returns while it is still open, so no driver is
        // needed and it is looked up by name. The QPointer becomes null when the dialog is
        // destroyed, which the last check relies on.
        QPointer<CDlgSettings> settings = CDlgSettings::Find(QStringLiteral("global"));
        QVERIFY(settings);
        QCOMPARE(settings->mode(), int(CDlgSettings::ModeProxy));
        QCOMPARE(settings->profile(), nullptr);
        QVERIFY(settings->isModal() && settings->isVisible());
        settings->close();
        // Closing does not have to destroy the dialog at once; the retry runs the event loop until
        // it is gone, so it is not left over for the next test.
        QTRY_VERIFY(settings.isNull());
    }

    void forgotPasswordOpensTheReminder()
    {
        CLogonScreen screen("logon_screen", nullptr, "logon_screen", true, 0);
        screen.show();
        ModalDriver driver;
        // Set inside the handler and checked outside it. It stays false if the dialog never
        // appears or has another parent than this screen.
        bool seen = false;
        driver.when<CDlgRetrPwd>([&](CDlgRetrPwd *dialog) {
            seen = dialog->parentWidget() == &screen;
            dialog->cancelButton()->click();
        });
        QTest::mouseClick(screen.forgotLabel(), Qt::LeftButton);
        QVERIFY(driver.allRan());
        QVERIFY(seen);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestLogonScreen)
#include "tst_clogonscreen.moc"
