#include <QtTest>

#include "shell/QuietDialogs.h"
#include "skin/Dialogs.h"

#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// The boxes of a program asked from outside to end: nobody answers them,
// so each is answered as a user who wants nothing more would answer it
// (Escape, No, Cancel), and its words reach standard error, where the
// desktop's session log keeps them.
namespace
{

// Standard error goes to a file of the test's while it lives.
class CapturedError
{
public:
    CapturedError()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_active = m_saved >= 0 && ::dup2(m_file.handle(), STDERR_FILENO) >= 0;
    }
    ~CapturedError() { restore(); }
    CapturedError(const CapturedError &) = delete;
    CapturedError &operator=(const CapturedError &) = delete;

    bool isActive() const { return m_active; }
    // What was written meanwhile; standard error is the test's again.
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void restore()
    {
        if (!m_active)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_active = false;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
    bool m_active = false;
};

} // namespace

class TestQuietDialogs : public QObject
{
    Q_OBJECT
    QuietDialogs m_quiet;

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("tlm")); }
    void init() { Dialogs::setProvider(&m_quiet); }
    void cleanup() { Dialogs::setProvider(nullptr); }

    // A box is answered with its Escape button, never with its default;
    // only a box that Escape cannot close takes its default.
    void boxesAnswerAsEscape_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("escapeButton");
        QTest::addColumn<int>("answer");
        QTest::newRow("save, discard or cancel")
            << QStringList { "Save", "Discard", "Cancel" } << 0 << 2 << 2;
        QTest::newRow("escape first, default last") << QStringList { "Keep", "Delete" } << 1 << 0 << 0;
        QTest::newRow("no escape button") << QStringList { "Retry", "Quit" } << 1 << -1 << 1;
    }
    void boxesAnswerAsEscape()
    {
        QFETCH(QStringList, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, escapeButton);
        QFETCH(int, answer);
        CapturedError error;
        QVERIFY(error.isActive());
        QCOMPARE(Dialogs::message(nullptr, Dialogs::Icon::Warning, QStringLiteral("Close"),
                     QStringLiteral("Keep the changes?"), buttons, defaultButton, escapeButton),
            answer);
        QCOMPARE(error.text(), QStringLiteral("tlm: Close: Keep the changes?\n"));
    }

    // A question is answered No; a text prompt is cancelled even when it
    // holds a text already, so that nobody takes an empty or proposed text
    // for the user's; file and font dialogs are cancelled.
    void questionsAndPromptsAreDeclined()
    {
        CapturedError error;
        QVERIFY(error.isActive());
        QVERIFY(!Dialogs::question(nullptr, QStringLiteral("Quit"), QStringLiteral("Quit anyway?")));
        bool ok = true;
        QCOMPARE(Dialogs::getText(nullptr, QStringLiteral("Password"), QStringLiteral("Your password:"),
                     QLineEdit::Password, QStringLiteral("proposed"), &ok),
            QString());
        QVERIFY(!ok);
        ok = true;
        const QFont initial(QStringLiteral("Serif"), 17);
        QCOMPARE(Dialogs::getFont(&ok, initial, nullptr, QStringLiteral("Font")), initial);
        QVERIFY(!ok);
        QCOMPARE(
            Dialogs::getOpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/tmp")), QString());
        QCOMPARE(
            Dialogs::getSaveFileName(nullptr, QStringLiteral("Save"), QStringLiteral("/tmp")), QString());
        QCOMPARE(Dialogs::getExistingDirectory(nullptr, QStringLiteral("Folder")), QString());
        QCOMPARE(error.text(),
            QStringLiteral("tlm: Quit: Quit anyway?\ntlm: Password: Your password:\ntlm: Font: \n"
                           "tlm: Open: \ntlm: Save: \ntlm: Folder: \n"));
    }

    // Rich text reaches standard error as its words, on one line, as plain
    // text does.
    void textReachesStandardErrorAsWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("rich text") << "<b>Unable</b> to save the profile.<br>Reason: <i>the disk is full</i>."
                                   << "tlm: Error: Unable to save the profile. Reason: the disk is full.\n";
        QTest::newRow("entities") << "<p>Tom &amp; Jerry &lt;tj@home.test&gt;</p>"
                                  << "tlm: Error: Tom & Jerry <tj@home.test>\n";
        QTest::newRow("plain, two lines") << "The file is gone.\nIt was moved."
                                          << "tlm: Error: The file is gone. It was moved.\n";
    }
    void textReachesStandardErrorAsWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        CapturedError error;
        QVERIFY(error.isActive());
        Dialogs::critical(nullptr, QStringLiteral("Error"), text);
        QCOMPARE(error.text(), line);
    }
};

QTEST_MAIN(TestQuietDialogs)
#include "tst_quietdialogs.moc"
