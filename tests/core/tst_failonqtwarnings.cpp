// The net that makes Qt's warnings fail the window and session tests: a
// test that does something Qt only warns about, inside the fixture those
// tests use, must fail. A failing test cannot be expected to fail in
// QtTest, so each case runs in a child copy of this program, and the
// parent reads how the child ended.

#include <QProcess>
#include <QtTest>

#include "tests/core/SignedOnFixture.h"
#include "tests/skin/DefaultSkin.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace
{

// The case the child runs; set only in the child's environment.
const char CaseVariable[] = "TLM_WARNING_NET_CASE";

} // namespace

// Runs in the child: the fixture of the controller tests is prepared as
// their init does, then the case named in the environment goes wrong.
class WarningNetChild : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    SignedOnProfile m_case;

private slots:
    void initTestCase() { useTestEndpoints(QStringLiteral("home.test")); }
    void init() { QVERIFY(m_case.prepare()); }
    void cleanup() { m_case.reset(); }

    void theCase()
    {
        const QByteArray which = qgetenv(CaseVariable);
        QObject sender;
        QWidget window;
        if (which == "no such signal") {
            QObject::connect(&sender, SIGNAL(noSuchSignal()), &window, SLOT(close()));
        } else if (which == "null receiver") {
            QObject *gone = nullptr;
            QObject::connect(&sender, &QObject::destroyed, gone, &QObject::deleteLater);
        } else if (which == "second layout") {
            new QVBoxLayout(&window);
            window.setLayout(new QHBoxLayout);
        } else if (which == "expected and ignored") {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QObject::connect")));
            QObject::connect(&sender, SIGNAL(noSuchSignal()), &window, SLOT(close()));
        } else if (which == "the program's own warning") {
            qWarning("the profile folder is read-only");
        }
    }
};

class TestFailOnQtWarnings : public QObject
{
    Q_OBJECT
private slots:
    void faultsFailTheTest_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("no such signal") << true;
        QTest::newRow("null receiver") << true;
        QTest::newRow("second layout") << true;
        QTest::newRow("expected and ignored") << false;
        QTest::newRow("the program's own warning") << false;
    }
    void faultsFailTheTest()
    {
        QFETCH(bool, fails);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(CaseVariable), QString::fromLatin1(QTest::currentDataTag()));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("theCase") });
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2((child.exitCode() != 0) == fails, qPrintable(output));
        QCOMPARE(output.contains(QLatin1String("FAIL!  : WarningNetChild::theCase()")), fails);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(CaseVariable)) {
        WarningNetChild child;
        return QTest::qExec(&child, argc, argv);
    }
    TestFailOnQtWarnings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failonqtwarnings.moc"
