/*
 * Drives the proxy page and the per-network transport pages of the settings dialog as a user
 * would, then checks what lands in the configuration or the profile. A test that checks loading
 * fills the settings first, because the widgets are read right after construction. Edits are saved
 * through a page's OnOk, the dialog's OnOK or its aApply signal. The pages write to the CAppConfig
 * singleton or to m_profile, so the results are read there and not from the widgets.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/CPPSTransport.h"
#include "dialogs/CPPSocks.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>

class TestSettingsPages : public QObject
{
    Q_OBJECT
private:
    // Held by pointer so that init() can replace it; assigning a new one deletes the previous
    // folder with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Not owned: the object was handed to CCredentialStore in init(), which also renews this
    // pointer.
    CMemoryCredentialStore *m_store = nullptr;
    CProfile m_profile;

    // A reference into the singleton, not a copy: what a test sets here is what the next dialog
    // loads, and what a page saves can be read here at once.
    CProxySettings &proxy() { return CAppConfig::instance().defaultproxy; }

private slots:
    // Qt Test runs this before each test function and before each data row, so the rows of
    // portText() and networkPages() do not see each other's settings.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The whole singleton is reset first and the folder set after it; the other way round the
        // reset would wipe strDataDir.
        CAppConfig::instance() = CAppConfig();
        CAppConfig::instance().strDataDir = m_dir->path();
        auto store = std::make_unique<CMemoryCredentialStore>();
        // The raw pointer has to be taken before the move below, which leaves store null.
        m_store = store.get();
        CCredentialStore::setInstance(std::move(store));
        m_profile = CProfile();
    }

    void proxyPageLoads()
    {
        proxy().nProxyType = 2;
        proxy().strProxyHost = QStringLiteral("socks.example.org");
        proxy().nProxyPort = 1081;
        proxy().bUserSocks5Pwd = true;
        proxy().strUsername = QStringLiteral("u");
        proxy().strPassword = QStringLiteral("secret");
        CDlgSettings dialog(QStringLiteral("global"), nullptr, nullptr, CDlgSettings::ModeProxy);
        // The cast gives null when the current page is of another class, and the next check turns
        // that into a failure instead of a crash.
        auto *page = qobject_cast<CPPSocks *>(dialog.currentPage());
        QVERIFY(page);
        // The button's id is the stored nProxyType itself, so type 2 must come up as the button
        // with id 2.
        QCOMPARE(page->typeGroup()->checkedId(), 2);
        QCOMPARE(page->typeGroup()->button(2)->text(), QStringLiteral("&SOCKS5"));
        QCOMPARE(page->addressEdit()->text(), QStringLiteral("socks.example.org"));
        QCOMPARE(page->portEdit()->text(), QStringLiteral("1081"));
        QVERIFY(page->socks5AuthBox()->isChecked());
        QCOMPARE(page->userEdit()->text(), QStringLiteral("u"));
        QCOMPARE(page->passwordEdit()->text(), QStringLiteral("secret"));
        QCOMPARE(page->passwordEdit()->echoMode(), QLineEdit::Password);
        // The fields stay editable whatever type is chosen.
        page->typeGroup()->button(0)->setChecked(true);
        QVERIFY(page->userEdit()->isEnabled() && page->passwordEdit()->isEnabled());
        QVERIFY(page->socks5AuthBox()->isEnabled());
    }

    // The rows fix how port text is read: leading blanks are skipped, one sign is accepted, digits
    // count up to the first other character, and text without digits gives 0. So "10 80" ends at
    // the blank and gives 10.
    void portText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << "1080" << 1080;
        QTest::newRow("trailing letters") << "1080abc" << 1080;
        QTest::newRow("letters alone") << "abc" << 0;
        QTest::newRow("leading blank") << " 8080" << 8080;
        QTest::newRow("plus sign") << "+21" << 21;
        // The value is kept negative, neither refused nor raised to 0, so the port fields have to
        // stay signed integers.
        QTest::newRow("minus sign") << "-1" << -1;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blank inside") << "10 80" << 10;
    }
    // Runs each row through two pages, the proxy page and a transport page, so both must read port
    // text alike.
    void portText()
    {
        QFETCH(QString, text);
        m_profile.account.username = QStringLiteral("alice");
        CDlgSettings dialog(QStringLiteral("global"), nullptr, nullptr, CDlgSettings::ModeProxy);
        auto *socks = qobject_cast<CPPSocks *>(dialog.currentPage());
        socks->portEdit()->setText(text);
        socks->OnOk();
        QTEST(proxy().nProxyPort, "port");

        CDlgSettings prefs(QStringLiteral("alice@x"), &m_profile, nullptr, CDlgSettings::ModePreferences);
        // Index 3 selects transports[3], the entry checked below. Declared after prefs, the page
        // is destroyed before the dialog it was given.
        CPPSTransport yahoo(&prefs, 3);
        yahoo.portEdit()->setText(text);
        yahoo.OnOk();
        QTEST(m_profile.options.transports[3].nPort, "port");
    }

    void proxyPageSavesInOrder()
    {
        CDlgSettings dialog(QStringLiteral("global"), nullptr, nullptr, CDlgSettings::ModeProxy);
        auto *page = qobject_cast<CPPSocks *>(dialog.currentPage());
        // An exclusive group will not let its checked button be unchecked. With that switched off,
        // unchecking button 0 leaves no choice, and checkedId() then gives -1.
        page->typeGroup()->setExclusive(false);
        page->typeGroup()->button(0)->setChecked(false);
        page->addressEdit()->setText(QStringLiteral("h"));
        page->userEdit()->setText(QStringLiteral("user"));
        // The blanks at both ends and in the middle show that the password is saved untrimmed.
        page->passwordEdit()->setText(QStringLiteral(" pass word "));
        page->socks5AuthBox()->setChecked(true);
        // Emitting a signal is a plain function call here. The checks that follow rely on the page
        // having saved by the time it returns.
        emit dialog.aApply();
        QCOMPARE(proxy().nProxyType, -1); // no type checked
        QCOMPARE(proxy().strProxyHost, QStringLiteral("h"));
        QCOMPARE(proxy().strUsername, QStringLiteral("user"));
        QCOMPARE(proxy().strPassword, QStringLiteral(" pass word "));
        QVERIFY(proxy().bUserSocks5Pwd);
    }

    // The password typed on the page reaches the keyring at exit and never
    // the settings file.
    void proxyPasswordGoesToKeyring()
    {
        CDlgSettings dialog(QStringLiteral("global"), nullptr, nullptr, CDlgSettings::ModeProxy);
        auto *page = qobject_cast<CPPSocks *>(dialog.currentPage());
        page->passwordEdit()->setText(QStringLiteral("hunter2"));
        dialog.OnOK();
        QVERIFY(CAppConfig::saveConfig());
        QFile file(CAppConfig::configFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("hunter2"));
        // An XML writer may spell an empty element either way. One of them must be there, so
        // leaving the element out fails too.
        QVERIFY(bytes.contains("<strPassword/>") || bytes.contains("<strPassword></strPassword>"));
        // Only the stored value is checked; the key it is filed under is left open.
        QVERIFY(m_store->entries().values().contains(QStringLiteral("hunter2")));
    }

    // The index is both the page's argument and the position in the profile's transports.
    void networkPages_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("caption");
        QTest::newRow("icq") << 0 << "ICQ";
        QTest::newRow("msn") << 1 << "MSN";
        QTest::newRow("aim") << 2 << "AIM";
        QTest::newRow("yahoo") << 3 << "Yahoo!";
    }
    void networkPages()
    {
        QFETCH(int, index);
        // Every entry gets values of its own, so loading from the wrong one shows. Index 2, for
        // example, has host2, port 1002, login2, pw2 and auto-connect on.
        for (int i = 0; i < 4; ++i) {
            CTransportSettings &t = m_profile.options.transports[std::size_t(i)];
            t.strHost = QStringLiteral("host%1").arg(i);
            t.nPort = 1000 + i;
            t.strLogin = QStringLiteral("login%1").arg(i);
            t.strPassword = QStringLiteral("pw%1").arg(i);
            t.bAutoConnect = i % 2 == 0;
        }
        // A copy, not a reference, taken before the page can change anything; the untouched
        // entries are compared with it below.
        const auto before = m_profile.options.transports;
        CDlgSettings dialog(QStringLiteral("alice@x"), &m_profile, nullptr, CDlgSettings::ModePreferences);
        CPPSTransport page(&dialog, index);
        // With exactly one group box, the findChild() below cannot pick up the wrong one.
        QVERIFY(page.findChildren<QGroupBox *>().size() == 1);
        QTEST(page.findChild<QGroupBox *>()->title(), "caption");
        QCOMPARE(page.hostEdit()->text(), QStringLiteral("host%1").arg(index));
        QCOMPARE(page.portEdit()->text(), QString::number(1000 + index));
        QCOMPARE(page.loginEdit()->text(), QStringLiteral("login%1").arg(index));
        QCOMPARE(page.passwordEdit()->text(), QStringLiteral("pw%1").arg(index));
        QCOMPARE(page.passwordEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(page.autoConnectBox()->isChecked(), index % 2 == 0);
        QCOMPARE(page.autoConnectBox()->text(),
            QStringLiteral("Automaticaly connect to this network during startup"));

        // Host, password and auto-connect are changed while port and login are left alone. An
        // emptied host must be saved as empty, not ignored.
        page.hostEdit()->setText(QString());
        page.passwordEdit()->setText(QStringLiteral("new pw "));
        page.autoConnectBox()->toggle();
        emit dialog.aApply();
        for (int i = 0; i < 4; ++i) {
            const CTransportSettings &t = m_profile.options.transports[std::size_t(i)];
            if (i != index) {
                // Saving one network's page must leave the other three entries as they were.
                QVERIFY(t == before[std::size_t(i)]);
                continue;
            }
            QCOMPARE(t.strHost, QString());
            QCOMPARE(t.strPassword, QStringLiteral("new pw "));
            // The opposite of the loaded state: index 1 starts with auto-connect off and must be
            // saved with it on.
            QCOMPARE(t.bAutoConnect, index % 2 != 0);
            // Not edited, so the port must survive the way from number to text and back.
            QCOMPARE(t.nPort, 1000 + index);
        }
    }
};

QTEST_MAIN(TestSettingsPages)
#include "tst_settingspages.moc"
