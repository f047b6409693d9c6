/*
 * Drives the account creation form in its two modes, register and save, by filling the fields,
 * pressing the buttons and reading the message boxes that a fake desktop recorded. Registrations
 * that need a real answer go to a running Prosody server, while a scripted Jabber server or a
 * closed port supplies the answers and failures a test dictates. A fake web service stands in for
 * the site that is told of a new account. The endpoint overrides and the web service's request
 * list outlive a single test: init() puts the Prosody address back, and tests that expect no web
 * call compare with a count taken beforehand.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "jabber/CProtocol.h"
#include "shell/AccountRegisterDlg.h"
#include "shell/CCreateProfleScreen.h"
#include "shell/web/CCoBrandInfo.h"
#include "skin/CSkinButton.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/fakes/StartTlsScript.h"
#include "tests/peers/ProsodyPeer.h"
#include "tests/shell/ModalDriver.h"
#include "tests/skin/DefaultSkin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocumentFragment>

namespace
{

// In milliseconds, an upper bound for waits on a server. The QTRY macros go on as soon as their
// condition holds, so the full time is spent only when a check fails.
constexpr int ServerTimeout = 20000;

// What a message box showed, as the user reads it.
QString shownText(const FakeDesktop::Call &call)
{
    // A text that looks like markup is rendered to plain text, so an escaped "&lt;img" comes back
    // as "<img". Other text is returned untouched, because passing it through fromHtml would
    // collapse its line breaks.
    return Qt::mightBeRichText(call.text) ? QTextDocumentFragment::fromHtml(call.text).toPlainText()
                                          : call.text;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and init() before each data row.
// A slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending.
class TestCreateProfileScreen : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object, so every screen built in a test finds the skin still
    // there.
    DefaultSkin m_skin;
    // Scratch data folder, removed together with the test object, so profiles made here do not
    // outlast the run.
    QTemporaryDir m_dir;
    ProsodyPeer m_peer;
    // One service for the whole run. Its requests pile up from test to test, which is why a test
    // has to take a count before it acts.
    FakeWebService m_web;

    // The override is global to the process. A test that points it elsewhere need not restore it,
    // because init() sets it again before the next test or row.
    void useServer(const QString &host, int port)
    {
        Endpoints::setOverride(Endpoints::Key::ServerHost, host);
        Endpoints::setOverride(Endpoints::Key::ServerPort, QString::number(port));
    }

    // setText works on disabled fields too, so save mode can be given a verify password and an
    // e-mail that a user could not type there.
    static void fill(CCreateProfleScreen &screen, const QString &user, const QString &password,
        const QString &verify, const QString &email)
    {
        screen.userNameEdit()->setText(user);
        screen.passwordEdit()->setText(password);
        screen.verifyEdit()->setText(verify);
        screen.emailEdit()->setText(email);
    }

    // Registration requests the web service received since the test began.
    QList<FakeWebService::Request> registrations() const
    {
        QList<FakeWebService::Request> found;
        // Filtering by script keeps calls to other pages of the service out of the count. The
        // result is a copy, so it stays as it was when more requests arrive.
        for (const FakeWebService::Request &r : m_web.requests()) {
            if (r.script == "registration.php")
                found << r;
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        // The server is not started by this test. When the peer is not valid the check below
        // fails, and a failure in initTestCase makes Qt Test skip the test functions.
        m_peer = ProsodyPeer::fromState();
        QVERIFY2(m_peer.isValid(), "the prosody fixture is not running");
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_peer.domain);
        QVERIFY(m_web.listen());
        Endpoints::setOverride(Endpoints::Key::WebBase, m_web.baseUrl());
        // registersANewAccount looks for this value in the "id" field of the web request, so the
        // two must change together.
        CCoBrandInfo::instance().coBrandId = QStringLiteral("7");
        CAppConfig::instance().strDataDir = m_dir.path();
        CAppConfig::instance().strProfilesDir = m_dir.path() + QStringLiteral("/profiles");
        // mkdir makes a single level, which is enough because the temporary folder above it exists
        // already. The profiles folder has to be there before createProfile is called below.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("profiles")));
        // Installed before the first profile is made, so that the profile code does not meet
        // another store first.
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        // The capital matters: a later row registers "existing" in lower case and must be refused
        // as a duplicate of this profile.
        QVERIFY(createProfile(QStringLiteral("Existing")));
    }

    // Runs before each row as well as each test, so no case inherits the scripted server or closed
    // port of the one before.
    void init() { useServer(m_peer.domain, m_peer.port); }

    void layoutByMode_data()
    {
        QTest::addColumn<bool>("registerMode");
        QTest::newRow("register") << true;
        QTest::newRow("save") << false;
    }
    // The geometry is the same in both modes. What differs is whether the verify and e-mail fields
    // are enabled and which skin section the first button takes.
    void layoutByMode()
    {
        QFETCH(bool, registerMode);
        CCreateProfleScreen screen("create_profile", registerMode, nullptr, "create_account", true, 0);
        QCOMPARE(screen.objectName(), QStringLiteral("create_account"));
        QVERIFY(screen.isModal());
        QCOMPARE(screen.size(), QSize(272, 280)); // the skin's background
        QCOMPARE(screen.userNameEdit()->geometry(), QRect(84, 60, 177, 21));
        QCOMPARE(screen.passwordEdit()->geometry(), QRect(84, 102, 177, 21));
        QCOMPARE(screen.verifyEdit()->geometry(), QRect(84, 144, 177, 21));
        QCOMPARE(screen.emailEdit()->geometry(), QRect(84, 186, 177, 21));
        QCOMPARE(screen.passwordEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(screen.verifyEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(screen.verifyEdit()->isEnabled(), registerMode);
        QCOMPARE(screen.emailEdit()->isEnabled(), registerMode);
        QCOMPARE(screen.firstButton()->GetSection(),
            registerMode ? QStringLiteral("button_register") : QStringLiteral("button_save"));
        QCOMPARE(screen.firstButton()->pos(), QPoint(84, 244));
        QCOMPARE(screen.cancelButton()->pos(), QPoint(176, 244));
        // Comparing the whole list also catches an additional label or a changed order, not just a
        // wrong caption.
        QStringList labels;
        for (QLabel *label : screen.findChildren<QLabel *>())
            labels << label->text();
        QCOMPARE(labels, QStringList({ "User Name:", "Password:", "Verify Password:", "Email Address:" }));
        QVERIFY(screen.windowFlags() & Qt::FramelessWindowHint);
    }

    // Each refusal is a warning in this order, and nothing is sent.
    void registerChecks_data()
    {
        // Where several fields are wrong at once, the expected text fixes which check comes first:
        // mismatch, then password, then user name, then e-mail.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("verify");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        const QString mismatch = "Passwords you typed do not match. Type the new pasword in both text boxes.";
        // User, password and e-mail are blank here too, yet the mismatch between "" and "x" must
        // be the one reported.
        QTest::newRow("mismatch before blanks") << ""
                                                << ""
                                                << "x"
                                                << ""
                                                << "Warning" << mismatch;
        QTest::newRow("mismatch") << "jane"
                                  << "a"
                                  << "b"
                                  << "j@x"
                                  << "Warning" << mismatch;
        // With two empty passwords the mismatch check passes, and the blank password must win over
        // the blank user name and e-mail.
        QTest::newRow("blank password") << ""
                                        << ""
                                        << ""
                                        << ""
                                        << "Warning"
                                        << "Password can't be blank.";
        // The e-mail is blank as well, so this row shows that the user name is checked before it.
        QTest::newRow("blank user") << ""
                                    << "pw"
                                    << "pw"
                                    << ""
                                    << "Warning"
                                    << "Username can't be blank.";
        QTest::newRow("blank email") << "jane"
                                     << "pw"
                                     << "pw"
                                     << ""
                                     << "Warning"
                                     << "Email can't be blank.";
        QTest::newRow("blank in name") << "jane doe"
                                       << "pw"
                                       << "pw"
                                       << "j@x"
                                       << "Warning"
                                       << "Please no spacing in username!";
        // This row and the next pass the checks on the fields and are refused over the profile
        // itself, hence the different caption. The name differs from the "Existing" profile of
        // initTestCase in case alone.
        QTest::newRow("existing profile, other case")
            << "existing"
            << "pw"
            << "pw"
            << "j@x"
            << "New Account"
            << "There is already an existing Account with this name.  Please choose another.";
        QTest::newRow("special character")
            << "jane.doe"
            << "pw"
            << "pw"
            << "j@x"
            << "New Account"
            << "Unable to create the profile.  Please do not use any special characters.";
    }
    void registerChecks()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, verify);
        QFETCH(QString, email);
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The server listens and has a registration script ready, so a form that wrongly went on
        // would find something to connect to. That gives the connection count of 0 below its
        // meaning.
        requireStartTls(server, "<register xmlns='http://jabber.org/features/iq-register'/>");
        useServer(FakeJabberServer::host(), server.port());
        FakeDesktop desktop;
        const int webBefore = int(m_web.requests().size());
        CCreateProfleScreen screen("create_profile", true, nullptr, "create_account", true, 0);
        screen.show();
        fill(screen, user, password, verify, email);
        screen.firstButton()->click();
        // Exactly one box: the first refusal must end the checks. In the row "mismatch before
        // blanks", going on would bring up further warnings for the blank fields.
        QCOMPARE(desktop.calls.size(), 1);
        QTEST(desktop.lastCall().caption, "caption");
        QTEST(desktop.lastCall().text, "text");
        // A refusal leaves the form open so that the user can correct the entry.
        QVERIFY(screen.isVisible());
        QCOMPARE(server.connectionCount(), 0);
        QCOMPARE(m_web.requests().size(), webBefore);
    }

    void saveModeChecksOnlyNameAndPassword_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("warning");
        QTest::newRow("blank password first") << ""
                                              << ""
                                              << "Password can't be blank.";
        QTest::newRow("blank user") << ""
                                    << "pw"
                                    << "Username can't be blank.";
        // The same kind of name, with a space in it, is refused in register mode. Saving takes it
        // as typed.
        QTest::newRow("accepted") << "jane doe"
                                  << "pw"
                                  << "";
    }
    void saveModeChecksOnlyNameAndPassword()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, warning);
        FakeDesktop desktop;
        CCreateProfleScreen screen("create_profile", false, nullptr, "create_account", true, 0);
        screen.show();
        // The verify text differs from the password and the e-mail is empty. Either would be
        // refused in register mode, and neither may hold up a save.
        fill(screen, user, password, QStringLiteral("ignored"), QString());
        screen.firstButton()->click();
        // An empty warning column marks the row that must be accepted. There the screen hands back
        // the name and password unchanged.
        if (warning.isEmpty()) {
            QVERIFY(desktop.calls.isEmpty());
            QCOMPARE(screen.result(), int(QDialog::Accepted));
            QCOMPARE(screen.userName(), user);
            QCOMPARE(screen.password(), password);
        } else {
            QCOMPARE(desktop.lastCall().caption, QStringLiteral("Warning"));
            QCOMPARE(desktop.lastCall().text, warning);
            QVERIFY(screen.isVisible());
        }
    }

    // The keyboard starts in the user name, Tab walks the form and its
    // buttons only, and Return runs the form's first button from any field;
    // on a focused button Return presses that one.
    void keyboard_data()
    {
        // No row reaches a server: the register rows stop at the password mismatch that keyboard()
        // fills in, and the others save or cancel.
        QTest::addColumn<bool>("registerMode");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("save, password field") << false << "password"
                                              << "" << true;
        QTest::newRow("save, user name field") << false << "user"
                                               << "" << true;
        QTest::newRow("register, e-mail field")
            << true << "email"
            << "Passwords you typed do not match. Type the new pasword in both text boxes." << false;
        QTest::newRow("register, register button")
            << true << "first"
            << "Passwords you typed do not match. Type the new pasword in both text boxes." << false;
        QTest::newRow("save, cancel button") << false << "cancel"
                                             << "" << false;
    }
    void keyboard()
    {
        QFETCH(bool, registerMode);
        QFETCH(QString, focus);
        QFETCH(QString, warning);
        QFETCH(bool, accepted);
        FakeDesktop desktop;
        CCreateProfleScreen screen("create_profile", registerMode, nullptr, "create_account", true, 0);
        screen.show();
        // Keyboard focus belongs to the active window, so focusWidget() is of no use until the
        // window system has activated this screen.
        QApplication::setActiveWindow(&screen);
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QTRY_COMPARE(QApplication::focusWidget(), screen.userNameEdit());
        // Tab passes over disabled widgets, so verify and e-mail belong to the chain in register
        // mode alone. The user name stands at the end to show that the walk wraps round to its
        // start.
        QList<QWidget *> chain { screen.passwordEdit() };
        if (registerMode)
            chain << screen.verifyEdit() << screen.emailEdit();
        chain << screen.firstButton() << screen.cancelButton() << screen.userNameEdit();
        for (QWidget *next : chain) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), next);
        }

        // "other" does not match "pw". Save mode ignores that and accepts, while register mode
        // stops at the mismatch warning, which shows that Return ran the first button.
        fill(screen, QStringLiteral("jane"), QStringLiteral("pw"), QStringLiteral("other"),
            QStringLiteral("jane@example.org"));
        const QMap<QString, QWidget *> widgets { { "user", screen.userNameEdit() },
            { "password", screen.passwordEdit() }, { "email", screen.emailEdit() },
            { "first", screen.firstButton() }, { "cancel", screen.cancelButton() } };
        QWidget *target = widgets.value(focus);
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Return);
        // A dialog that has not finished also has the result Rejected, so this value cannot tell a
        // refused form from a cancelled one. The visibility check at the end does: refused is
        // still visible, cancelled is not.
        QCOMPARE(screen.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(desktop.calls.isEmpty(), warning.isEmpty());
        if (!warning.isEmpty())
            QCOMPARE(desktop.lastCall().text, warning);
        // Cancel closes; a refused form stays open.
        QCOMPARE(screen.isVisible(), !accepted && focus != QStringLiteral("cancel"));
    }

    void registerDialogLayout()
    {
        AccountRegisterDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Account Registration"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.findChild<QLabel *>()->text(), QStringLiteral("Registering account..."));
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("&Cancel"));
    }

    // A new account is registered in-band on the real server, then the web
    // service hears of it exactly once, without the password.
    void registersANewAccount()
    {
        FakeDesktop desktop;
        // A fresh name for each run, since an account left on the server by an earlier run would
        // make it taken. Lower case matches how XMPP folds account names.
        const QString user = ProsodyPeer::uniqueUser(QStringLiteral("new")).toLower();
        CCreateProfleScreen screen("create_profile", true, nullptr, "create_account", true, 0);
        screen.show();
        // The space in the password checks that it reaches the server whole, as the login below
        // uses the same text. Its second word also serves as the marker searched for in the web
        // request.
        fill(screen, user, QStringLiteral("pw one"), QStringLiteral("pw one"),
            QStringLiteral("jane+x@example.org"));
        screen.firstButton()->click();
        // The result is read straight after the click, so the click must not return before the
        // registration dialog has run to its end.
        QCOMPARE(screen.result(), int(QDialog::Accepted));
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Information);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Success"));
        QCOMPARE(desktop.lastCall().text, QStringLiteral("The account was registered successfully."));

        // The web call may still be under way when the screen has closed, so the test waits for it
        // to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(registrations().size(), 1, ServerTimeout);
        // Waiting until the connections are closed and counting again gives a duplicate call the
        // time to show up. The first wait would already be satisfied by one request.
        QTRY_COMPARE_WITH_TIMEOUT(m_web.openConnections(), 0, ServerTimeout);
        QCOMPARE(registrations().size(), 1);
        const FakeWebService::Request request = registrations().first();
        QCOMPARE(request.value("login"), user.toUtf8());
        QCOMPARE(request.value("email"), QByteArray("jane+x@example.org"));
        QCOMPARE(request.value("id"), QByteArray("7"));
        QCOMPARE(request.value("pwd"), QByteArray());
        // The check on "pwd" covers one field name, while this covers the whole request. Searching
        // for "one" finds the password whether its space was sent as "+", as "%20" or as it
        // stands.
        QVERIFY(!request.raw.contains("one"));
        QVERIFY2(m_web.failures().isEmpty(), qPrintable(m_web.failures().join('\n')));

        // The account exists: it logs in with that password.
        CProtocol protocol;
        protocol.setServer(m_peer.domain, m_peer.port);
        protocol.setUser(user, QStringLiteral("pw one"), QStringLiteral("check"));
        protocol.login(MSTATUS::Online, QString(), 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(protocol.isLoggedIn(), ServerTimeout);
        protocol.close(false);
    }

    // A taken name: the server's reason, the screen stays, no web call.
    void takenNameIsRefused()
    {
        FakeDesktop desktop;
        // registersANewAccount has already left a request in the list, so the test compares counts
        // and does not expect zero.
        const int webBefore = int(registrations().size());
        CCreateProfleScreen screen("create_profile", true, nullptr, "create_account", true, 0);
        screen.show();
        // The account "alice" must exist on the Prosody server beforehand, as this test does not
        // create it.
        fill(
            screen, QStringLiteral("alice"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("a@x"));
        screen.firstButton()->click();
        QVERIFY(screen.isVisible());
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Critical);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        const QString shown = shownText(desktop.lastCall());
        QVERIFY2(shown.startsWith(QStringLiteral("There was an error registering the account.\nReason: ")),
            qPrintable(shown));
        // The wording of the reason is the server's own, so the test asks only that something
        // follows the prefix.
        QVERIFY2(
            shown.size() > QStringLiteral("There was an error registering the account.\nReason: ").size(),
            qPrintable(shown));
        QCOMPARE(registrations().size(), webBefore);
    }

    void connectionErrorIsReported()
    {
        // Nothing listens on that port, so the connection fails before any registration request
        // can be sent.
        useServer(QStringLiteral("127.0.0.1"), closedLocalPort());
        FakeDesktop desktop;
        const int webBefore = int(registrations().size());
        CCreateProfleScreen screen("create_profile", true, nullptr, "create_account", true, 0);
        screen.show();
        fill(screen, QStringLiteral("nobody"), QStringLiteral("x"), QStringLiteral("x"),
            QStringLiteral("a@x"));
        screen.firstButton()->click();
        QVERIFY(screen.isVisible());
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        const QString shown = shownText(desktop.lastCall());
        // The text differs from that of a refused registration, so the user can tell an
        // unreachable server from a name that is taken.
        QVERIFY2(shown.startsWith(QStringLiteral("There was an error communicating with server.\nReason: ")),
            qPrintable(shown));
        QCOMPARE(registrations().size(), webBefore);
    }

    // A server's reason is shown literally, never as markup.
    void reasonIsShownLiterally()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        requireStartTls(server, "<register xmlns='http://jabber.org/features/iq-register'/>");
        // The reason is escaped for XML, so the client reads it as <img src="x"> taken. If the
        // dialog passed that on as markup, the tag would be taken for an image and shownText would
        // not give these characters back.
        server.expect("iq").send(
            "<iq type='error' id='{id}'><error code='409'>&lt;img src=&quot;x&quot;&gt; taken</error></iq>");
        FakeDesktop desktop;
        AccountRegisterDlg dialog;
        // The dialog is used here without the screen. start() returns at once, and the wait below
        // runs the event loop in which the answer arrives.
        dialog.start(FakeJabberServer::host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.calls.size(), 1, ServerTimeout);
        QCOMPARE(shownText(desktop.lastCall()),
            QStringLiteral("There was an error registering the account.\nReason: <img src=\"x\"> taken"));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Cancel while the server has not answered: the screen stays open, the
    // connection is closed and the web service hears nothing.
    void cancelStopsTheRegistration()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        requireStartTls(server, "<register xmlns='http://jabber.org/features/iq-register'/>");
        server.expect("iq"); // never answered
        useServer(FakeJabberServer::host(), server.port());
        FakeDesktop desktop;
        const int webBefore = int(registrations().size());
        CCreateProfleScreen screen("create_profile", true, nullptr, "create_account", true, 0);
        screen.show();
        fill(screen, QStringLiteral("waiting"), QStringLiteral("x"), QStringLiteral("x"),
            QStringLiteral("a@x"));
        // The handler has to be registered before the click, because the click does not return
        // until the registration dialog has closed.
        ModalDriver driver;
        driver.when<AccountRegisterDlg>([&server](AccountRegisterDlg *dialog) {
            // As a child of the dialog the timer ends with it, so no tick can reach a dialog that
            // is gone.
            auto *poll = new QTimer(dialog);
            QObject::connect(poll, &QTimer::timeout, dialog, [&server, dialog] {
                // The script is done once the registration request has arrived. Cancelling earlier
                // would test an interrupted connection attempt and not a request that waits for
                // its answer.
                if (server.scriptDone())
                    dialog->cancelButton()->click();
            });
            poll->start(5);
        });
        screen.firstButton()->click();
        // Without this check the test could pass although the registration dialog never appeared.
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QVERIFY(screen.isVisible());
        QVERIFY(desktop.calls.isEmpty());
        // The server learns of the disconnect through the event loop, so this has to be waited
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(!server.isClientConnected(), ServerTimeout);
        QCOMPARE(registrations().size(), webBefore);
    }

    // Closing the window must do the same as the Cancel button: end the dialog as rejected and
    // drop the connection.
    void closingTheDialogStopsTheRegistration()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        requireStartTls(server, "<register xmlns='http://jabber.org/features/iq-register'/>");
        server.expect("iq");
        FakeDesktop desktop;
        AccountRegisterDlg dialog;
        dialog.show();
        dialog.start(FakeJabberServer::host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        // Ensures that the request is waiting at the server before the dialog is closed.
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), ServerTimeout);
        dialog.close();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QTRY_VERIFY_WITH_TIMEOUT(!server.isClientConnected(), ServerTimeout);
        // A late answer changes nothing.
        QVERIFY(desktop.calls.isEmpty());
    }
};

// Supplies main() with a QApplication. The .moc file is included below because the Q_OBJECT class
// is defined in a source file.
QTEST_MAIN(TestCreateProfileScreen)
#include "tst_ccreateprofilescreen.moc"
