/*
 * Checks the question that askAboutCertificate puts to the user: its buttons, its rich text and
 * the choice it returns. Most tests install a FakeDesktop, which answers the box and keeps the
 * call for inspection. toolkitBox and screenshot do without it, so a real QMessageBox opens and a
 * ModalDriver has to operate it. expiredCertificate supplies the data in each case, and a test
 * changes only the field it is about.
 */
#include <QtTest>

#include "../shell/ModalDriver.h"
#include "Common/TextUtils.h"
#include "skin/CertificatePrompt.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/ShownText.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

// QTest::addColumn and QFETCH carry the choice in a QVariant, which needs the type declared. The
// macro specializes a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(CertificateChoice)

namespace
{

const QString Fingerprint = QStringLiteral(
    "45:4D:A4:0E:BA:CD:51:50:3F:27:13:4F:D5:1B:98:81:E2:29:53:C8:D7:57:5A:33:22:0A:9F:AC:F5:8B:15:89");

// Midnight in UTC, so that the comparisons with the fake clock do not depend on the time zone of
// the machine.
QDateTime utc(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC);
}

// An expired certificate as a server would present it.
CertificateInfo expiredCertificate()
{
    // trustedBefore is left at its default here; the tests that need an earlier fingerprint set it
    // themselves.
    CertificateInfo info;
    info.host = QStringLiteral("chat.example.org");
    info.problems = QStringList { QStringLiteral("The certificate has expired"),
        QStringLiteral("The certificate is self-signed, and untrusted") };
    info.subject = QStringLiteral("chat.example.org (Example Chat Ltd)");
    info.issuer = QStringLiteral("Example Chat Internal CA");
    info.validFrom = utc(2020, 1, 1);
    info.validTo = utc(2021, 1, 1);
    info.sha256 = Fingerprint;
    return info;
}

} // namespace

class TestCertificatePrompt : public QObject
{
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<int>("button"); // -1: Escape, -2: not answered at all
        QTest::addColumn<CertificateChoice>("choice");
        QTest::newRow("Cancel") << 0 << CertificateChoice::Cancel;
        QTest::newRow("Connect once") << 1 << CertificateChoice::ConnectOnce;
        QTest::newRow("Always trust") << 2 << CertificateChoice::AlwaysTrust;
        QTest::newRow("Escape") << -1 << CertificateChoice::Cancel;
        QTest::newRow("default button") << -2 << CertificateChoice::Cancel;
    }
    void answers()
    {
        QFETCH(int, button);
        QFETCH(CertificateChoice, choice);
        FakeDesktop desktop;
        // For -2 the fake gets no answer at all, and the result then has to come from the default
        // button.
        if (button >= 0)
            desktop.answerButton(button);
        else if (button == -1)
            desktop.answerCancel();
        QWidget parent;
        QCOMPARE(askAboutCertificate(&parent, expiredCertificate()), choice);
        QCOMPARE(desktop.calls.size(), 1);
        const FakeDesktop::Call call = desktop.lastCall();
        QCOMPARE(call.kind, FakeDesktop::Kind::Message);
        QCOMPARE(call.parent, &parent);
        QCOMPARE(call.icon, Dialogs::Icon::Warning);
        QCOMPARE(call.caption, makeCaption(QStringLiteral("Certificate")));
        // The order matters beyond its looks: the numbers 0, 1 and 2 in answers_data are positions
        // in this list, and the default button is 0, the choice that does not connect.
        QCOMPARE(call.buttons, QStringList({ "Cancel", "Connect once", "Always trust this certificate" }));
        QCOMPARE(call.defaultButton, 0);
    }

    void textNamesTheCertificate()
    {
        FakeDesktop desktop;
        // The clock is set well after validTo, 1 January 2021, so the text must carry the
        // "(expired)" mark whatever the real date is.
        desktop.setNow(utc(2024, 6, 15));
        askAboutCertificate(nullptr, expiredCertificate());
        const QString shown = shownText(desktop.lastCall().text);
        for (const char *part : { "chat.example.org", "The certificate has expired",
                 "The certificate is self-signed, and untrusted", "chat.example.org (Example Chat Ltd)",
                 "Example Chat Internal CA", "2020", "2021", "(expired)" })
            QVERIFY2(shown.contains(QLatin1String(part)), part);
        // The fingerprint may be broken over lines, so it is searched for after blanks are taken
        // out of the shown text.
        QVERIFY(withoutBlanks(shown).contains(Fingerprint));
    }

    void expiryShownOnlyWhenPast_data()
    {
        QTest::addColumn<QDateTime>("validTo");
        QTest::addColumn<bool>("expired");
        QTest::newRow("last year") << utc(2023, 6, 15) << true;
        // One hour on either side of the fake now shows that the time counts and not just the day.
        QTest::newRow("an hour ago") << utc(2024, 6, 15).addSecs(-3600) << true;
        QTest::newRow("in an hour") << utc(2024, 6, 15).addSecs(3600) << false;
        QTest::newRow("next year") << utc(2025, 6, 15) << false;
        // An invalid QDateTime sorts before valid ones, so a plain comparison with the clock would
        // call a missing date expired.
        QTest::newRow("not given") << QDateTime() << false;
    }
    void expiryShownOnlyWhenPast()
    {
        QFETCH(QDateTime, validTo);
        QFETCH(bool, expired);
        FakeDesktop desktop;
        desktop.setNow(utc(2024, 6, 15));
        CertificateInfo info = expiredCertificate();
        info.validTo = validTo;
        askAboutCertificate(nullptr, info);
        // The closing bracket is part of the search because the list of problems says "has
        // expired" in every row; without it the rows that expect false would fail.
        QCOMPARE(shownText(desktop.lastCall().text).contains(QStringLiteral("expired)")), expired);
    }

    // Every name in a certificate is the server's to choose: markup in it
    // shows as the characters it is made of.
    void certificateTextIsEscaped_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("host") << QStringLiteral("host");
        QTest::newRow("subject") << QStringLiteral("subject");
        QTest::newRow("issuer") << QStringLiteral("issuer");
        QTest::newRow("problem") << QStringLiteral("problem");
        QTest::newRow("fingerprint") << QStringLiteral("sha256");
        QTest::newRow("fingerprint trusted before") << QStringLiteral("trustedBefore");
    }
    void certificateTextIsEscaped()
    {
        QFETCH(QString, field);
        // Holds a paired tag and an image tag. Rendered as markup, both would vanish from the
        // plain text and leave only the x.
        const QString hostile = QStringLiteral("<b>x</b><img src=\"/etc/passwd\">");
        CertificateInfo info = expiredCertificate();
        if (field == QLatin1String("host"))
            info.host = hostile;
        else if (field == QLatin1String("subject"))
            info.subject = hostile;
        else if (field == QLatin1String("issuer"))
            info.issuer = hostile;
        else if (field == QLatin1String("problem"))
            info.problems = QStringList { hostile };
        else if (field == QLatin1String("trustedBefore"))
            info.trustedBefore = hostile;
        else
            info.sha256 = hostile;
        FakeDesktop desktop;
        askAboutCertificate(nullptr, info);
        const QString text = desktop.lastCall().text;
        // The first two checks look at the raw rich text, the third at what the reader sees.
        // Together they demand escaping: text passed through fails the first two, and text with
        // its tags stripped fails the third.
        QVERIFY(!text.contains(QStringLiteral("<b>x")));
        QVERIFY(!text.contains(QStringLiteral("<img")));
        QVERIFY(shownText(text).contains(hostile));
    }

    // The toolkit's own box: Cancel is the default button and what Escape
    // answers; the other buttons give their choices.
    void toolkitBox()
    {
        const CertificateInfo info = expiredCertificate();
        ModalDriver driver;
        // The handler is registered first because askAboutCertificate does not return until its
        // box is answered.
        driver.when<QMessageBox>([](QMessageBox *box) {
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
            QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancel"));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(askAboutCertificate(nullptr, info), CertificateChoice::Cancel);
        // A handler that never ran would leave its checks undone, so the driver is asked whether
        // it is still waiting for a box.
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));

        for (const auto &[text, choice] : { std::pair { "Connect once", CertificateChoice::ConnectOnce },
                 std::pair { "Always trust this certificate", CertificateChoice::AlwaysTrust } }) {
            const QString label = QString::fromLatin1(text);
            // The button is found by its text, so this part does not depend on the order of the
            // buttons. If no text matches, nothing is clicked.
            driver.when<QMessageBox>([label](QMessageBox *box) {
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == label)
                        button->click();
                }
            });
            QCOMPARE(askAboutCertificate(nullptr, info), choice);
            QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        }
    }

    // A picture of the real box on an X screen, for a person to look at:
    // build/screenshots/certificate-prompt.png.
    void screenshot()
    {
        // On another platform, such as offscreen, the picture would not show the real box, so the
        // test is skipped and not failed.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen (the Xvfb run of this test)");
        QString dir = qEnvironmentVariable("TLM_SCREENSHOT_DIR");
        if (dir.isEmpty())
            dir = QDir(QCoreApplication::applicationDirPath())
                      .absoluteFilePath(QStringLiteral("../screenshots"));
        QVERIFY(QDir().mkpath(dir));
        CertificateInfo changed = expiredCertificate();
        // An earlier fingerprint that differs from the present one gives the second picture the
        // text for a changed certificate.
        changed.trustedBefore = QStringLiteral("0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9");
        const QList<std::pair<QString, CertificateInfo>> boxes {
            { QStringLiteral("certificate-prompt.png"), expiredCertificate() },
            { QStringLiteral("certificate-prompt-changed.png"), changed },
        };
        for (const auto &[name, info] : boxes) {
            const QString path = QDir(dir).filePath(name);
            ModalDriver driver;
            driver.when<QMessageBox>([path](QMessageBox *box) {
                // The box must be exposed before it is grabbed. The click on the escape button
                // then ends it, which lets the call below return.
                QVERIFY(QTest::qWaitForWindowExposed(box));
                QVERIFY(box->grab().save(path, "PNG"));
                box->escapeButton()->click();
            });
            askAboutCertificate(nullptr, info);
            QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
            qInfo("rendered: %s", qPrintable(path));
        }
    }
};

QTEST_MAIN(TestCertificatePrompt)
#include "tst_certificateprompt.moc"
