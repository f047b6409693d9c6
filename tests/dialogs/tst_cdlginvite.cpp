/*
 * Drives the invite dialog from click to closing, with a local web service answering its request
 * and a fake desktop recording its message boxes. Endpoints is pointed at that service before the
 * dialog sends anything, and the override is dropped after each test. A test then clicks a button,
 * lets the event loop run until the dialog has deleted itself, and reads what the two fakes
 * recorded. The dialogs under test live on the heap behind a QPointer, which turns null at
 * deletion and so serves as the signal that the work is over.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "dialogs/CDlgInvite.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeWebService.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

class TestDlgInvite : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each row as well as after each plain test, so no override is left
    // pointing at the port of a FakeWebService that has gone out of scope.
    void cleanup() { Endpoints::clearOverrides(); }

    void layout()
    {
        CDlgInvite dialog(nullptr, QStringLiteral("jane"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Invite a Friend"));
        QVERIFY(!dialog.isModal());
        // Equal minimum and maximum sizes are how a widget is held at one fixed size.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(dialog.width() >= 200 && dialog.height() >= 70);
        QCOMPARE(dialog.inviteButton()->text(), QStringLiteral("&Invite"));
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("&Cancel"));
        // Qt settles pending layout work when a window is shown, so the child geometry is read
        // only after this.
        dialog.show();
        for (QWidget *child : dialog.findChildren<QWidget *>())
            QVERIFY(dialog.rect().contains(child->geometry()));
    }

    // Only a reply of exactly "OK" (up to a zero byte) is a sent invitation;
    // either way one box, then the dialog closes and is deleted once the
    // download's signal has returned.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("sent");
        // The login has a blank and the address has "&" and "@", so the row proves the escaping:
        // an unescaped "&" would end the email value after "f" and start another parameter.
        QTest::newRow("OK") << QByteArray("OK") << false << "f&x@example.org"
                            << QByteArray("login=jane%20d&email=f%26x%40example.org") << true;
        // The length 7 is needed: built from the bare literal, the QByteArray would stop at the
        // zero byte and this row would repeat the first one.
        QTest::newRow("OK and a zero byte") << QByteArray("OK\0junk", 7) << false << "f@x.org"
                                            << QByteArray("login=jane%20d&email=f%40x.org") << true;
        QTest::newRow("OK and a line break") << QByteArray("OK\n") << false << "f@x.org"
                                             << QByteArray("login=jane%20d&email=f%40x.org") << false;
        QTest::newRow("empty address")
            << QByteArray("ERROR") << false << "" << QByteArray("login=jane%20d&email=") << false;
        // The query column stays empty because a refused connection leaves no request to compare
        // it with.
        QTest::newRow("refused connection") << QByteArray("OK") << true << "f@x.org" << QByteArray() << false;
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, refuse);
        QFETCH(QString, email);
        QFETCH(QByteArray, query);
        QFETCH(bool, sent);
        FakeWebService web;
        QVERIFY(web.listen());
        web.setReply("mail_notice.php", FakeWebService::okReply(body));
        if (refuse)
            web.refuse();
        Endpoints::setOverride(Endpoints::Key::WebBase, web.baseUrl());

        FakeDesktop desktop;
        QPointer<CDlgInvite> dialog = new CDlgInvite(nullptr, QStringLiteral("jane d"));
        // Kept as a plain number because the QPointer is null by the time the box's parent is
        // compared, and the dead dialog must not be dereferenced.
        const quintptr address = quintptr(dialog.data());
        // Stays at -1 until the dialog is destroyed, then holds the number of boxes recorded so
        // far: 0 would mean that the dialog went before its box came up.
        int boxesWhenDeleted = -1;
        connect(
            dialog.data(), &QObject::destroyed, this, [&] { boxesWhenDeleted = int(desktop.calls.size()); });
        dialog->show();
        dialog->emailEdit()->setText(email);
        dialog->inviteButton()->click();
        // No event loop has run since the click, so the reply cannot have arrived and the dialog
        // still exists. The disabled button keeps a second click from sending a second invitation.
        QVERIFY(!dialog->inviteButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        QCOMPARE(boxesWhenDeleted, 1); // the box came first, over the dialog
        QCOMPARE(desktop.calls.size(), 1);
        const FakeDesktop::Call box = desktop.lastCall();
        QCOMPARE(quintptr(box.parent), address);
        if (sent) {
            QCOMPARE(box.icon, Dialogs::Icon::Information);
            QCOMPARE(box.caption, QStringLiteral("Success"));
            QCOMPARE(box.text, QStringLiteral("User successul invited"));
        } else {
            QCOMPARE(box.icon, Dialogs::Icon::Critical);
            QCOMPARE(box.caption, QStringLiteral("Error"));
            QCOMPARE(box.text, QStringLiteral("Unable to send email"));
        }
        if (!refuse) {
            QCOMPARE(web.requests().size(), 1);
            QCOMPARE(web.requests().first().script, QByteArray("mail_notice.php"));
            QCOMPARE(web.requests().first().query, query);
        }
        QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));
    }

    void cancelClosesWithoutARequest()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        Endpoints::setOverride(Endpoints::Key::WebBase, web.baseUrl());
        FakeDesktop desktop;
        QPointer<CDlgInvite> dialog = new CDlgInvite(nullptr, QStringLiteral("jane"));
        dialog->show();
        dialog->cancelButton()->click();
        // Deletion needs a turn of the event loop, so this waits for it. The same turns would give
        // a wrongly started request the chance to reach the service before the next check.
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(web.requests().isEmpty());
        QVERIFY(desktop.calls.isEmpty());
    }
};

QTEST_MAIN(TestDlgInvite)
#include "tst_cdlginvite.moc"
