/*
 * Checks the password retrieval dialog against a fake web service: its layout, the query it sends,
 * how it judges the answer, and that closing it abandons a waiting request. The result is read
 * from the message boxes a fake desktop recorded. Tests that need a special reply start a service
 * of their own and point the global web address at it. They set the address back to the shared
 * service at the end, because no init() does it for them.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "shell/CClickLabel.h"
#include "shell/CDlgRetrPwd.h"
#include "shell/web/CCoBrandInfo.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/shell/ModalDriver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TestDlgRetrPwd : public QObject
{
    Q_OBJECT
private:
    // Serves the tests that need no particular reply. It counts requests over the whole run, so a
    // test compares with the number before it acted.
    FakeWebService m_web;

private slots:
    void initTestCase()
    {
        QVERIFY(m_web.listen());
        Endpoints::setOverride(Endpoints::Key::WebBase, m_web.baseUrl());
        CCoBrandInfo::instance().coBrandId = QStringLiteral("7");
    }

    void layout()
    {
        CDlgRetrPwd dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Retrieve Password"));
        QVERIFY(dialog.isModal());
        QVERIFY(dialog.width() >= 200 && dialog.height() >= 70);
        // Equal minimum and maximum sizes mean that the dialog cannot be resized, so its contents
        // have to fit as they are.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.retrieveButton()->text(), QStringLiteral("&Retrieve"));
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("&Cancel"));
        // Every row fits the fixed size, and every caption its label.
        dialog.show();
        for (QWidget *child : dialog.findChildren<QWidget *>())
            QVERIFY(dialog.rect().contains(child->geometry()));
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            QVERIFY(label->width() >= 80);
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        }
    }

    // Only a body of exactly "OK" means the mail went out.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("sent");
        QTest::newRow("OK") << QByteArray("OK") << false << true;
        // The body is compared without trimming, and a row below shows that case counts too:
        // "OK\n" and "ok" are both failures.
        QTest::newRow("OK and a line break") << QByteArray("OK\n") << false << false;
        QTest::newRow("empty body") << QByteArray() << false << false;
        QTest::newRow("other body") << QByteArray("ERROR") << false << false;
        QTest::newRow("lower case") << QByteArray("ok") << false << false;
        QTest::newRow("refused connection") << QByteArray() << true << false;
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, refuse);
        QFETCH(bool, sent);
        // A service for each row keeps its request count at zero to begin with, so exactly one
        // request can be expected below.
        FakeWebService web;
        QVERIFY(web.listen());
        web.setReply("mail_passwd.php", FakeWebService::okReply(body));
        if (refuse)
            web.refuse();
        Endpoints::setOverride(Endpoints::Key::WebBase, web.baseUrl());

        FakeDesktop desktop;
        CDlgRetrPwd dialog;
        dialog.show();
        dialog.loginEdit()->setText(QStringLiteral("jane doe"));
        dialog.emailEdit()->setText(QStringLiteral("j&d@example.org"));
        dialog.retrieveButton()->click();
        // Checked before the event loop runs again, so the answer cannot have been handled yet.
        // The form is locked against a second request while Cancel stays usable.
        QVERIFY(!dialog.retrieveButton()->isEnabled());
        QVERIFY(!dialog.loginEdit()->isEnabled() && !dialog.emailEdit()->isEnabled());
        QVERIFY(dialog.cancelButton()->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(desktop.calls.size(), 1, 10000);
        const FakeDesktop::Call call = desktop.lastCall();
        if (sent) {
            QCOMPARE(call.icon, Dialogs::Icon::Information);
            QCOMPARE(call.caption, QStringLiteral("Information"));
            QCOMPARE(call.text, QStringLiteral("Please check your email for the password"));
        } else {
            QCOMPARE(call.icon, Dialogs::Icon::Critical);
            QCOMPARE(call.caption, QStringLiteral("Error"));
            QCOMPARE(call.text, QStringLiteral("Unable connect to server"));
        }
        // The dialog closes after a failure too, not just after a success.
        QVERIFY(!dialog.isVisible());
        // A refused connection leaves no request to look at.
        if (!refuse) {
            QCOMPARE(web.requests().size(), 1);
            const FakeWebService::Request request = web.requests().first();
            QCOMPARE(request.script, QByteArray("mail_passwd.php"));
            QCOMPARE(request.query, QByteArray("id=7&login=jane%20doe&email=j%26d%40example.org"));
        }
        QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));
        Endpoints::setOverride(Endpoints::Key::WebBase, m_web.baseUrl());
    }

    void emptyFieldsAreSentAsTheyStand()
    {
        FakeDesktop desktop;
        const int before = int(m_web.requests().size());
        CDlgRetrPwd dialog;
        // The slot is called on a dialog that was not shown. Empty fields are not refused: the
        // request goes out with both values blank.
        dialog.OnRetr();
        QTRY_COMPARE_WITH_TIMEOUT(desktop.calls.size(), 1, 10000);
        QCOMPARE(m_web.requests().size(), before + 1);
        QCOMPARE(m_web.requests().last().query, QByteArray("id=7&login=&email="));
    }

    // The label runs the dialog over its parent; closing it while the
    // request waits drops the request unanswered.
    void labelRunsTheDialogAndClosingDropsTheRequest()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        FakeWebService::Reply held = FakeWebService::okReply("OK");
        // The request is accepted but its answer is held back, so it is still waiting when the
        // dialog is closed.
        held.end = FakeWebService::Reply::Hang;
        held.stopAfter = 0;
        web.setReply("mail_passwd.php", held);
        Endpoints::setOverride(Endpoints::Key::WebBase, web.baseUrl());

        FakeDesktop desktop;
        QWidget logon;
        CClickLabel label(&logon);
        label.setText(QStringLiteral("Forgot Password?"));
        logon.show();

        ModalDriver driver;
        // A QPointer turns null when its object is deleted, which lets the test check below that
        // the dialog does not outlive the click.
        QPointer<CDlgRetrPwd> running;
        // Registered before the click, because the click returns only after the dialog has closed.
        driver.when<CDlgRetrPwd>([&](CDlgRetrPwd *dialog) {
            running = dialog;
            QCOMPARE(dialog->parentWidget(), &logon);
            dialog->loginEdit()->setText(QStringLiteral("jane"));
            dialog->retrieveButton()->click();
            QTimer::singleShot(0, dialog, [&web, dialog] {
                // Close once the request has reached the service.
                QTimer *wait = new QTimer(dialog);
                QObject::connect(wait, &QTimer::timeout, dialog, [&web, dialog] {
                    // Cancelling before the request has arrived would leave nothing to drop, so
                    // the timer polls until the service has it.
                    if (!web.requests().isEmpty())
                        dialog->cancelButton()->click();
                });
                wait->start(5);
            });
        });
        QTest::mouseClick(&label, Qt::LeftButton);
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QVERIFY(running.isNull());
        QCOMPARE(web.requests().size(), 1);
        // The closed connection shows that the request was abandoned, and the absence of a message
        // box that closing is not reported as an error.
        QTRY_COMPARE_WITH_TIMEOUT(web.openConnections(), 0, 10000);
        QVERIFY(desktop.calls.isEmpty());
        Endpoints::setOverride(Endpoints::Key::WebBase, m_web.baseUrl());
    }
};

QTEST_MAIN(TestDlgRetrPwd)
#include "tst_cdlgretrpwd.moc"
