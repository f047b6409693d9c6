/*
 * Checks MSN commands in both directions: building their bytes from a kind, an id and up to three
 * arguments, and splitting received bytes into lines, words and a four-character code.
 * Table-driven tests pair a _data function, which fills the rows, with a slot of the same name,
 * which runs once per row and fetches the columns by name. The built helper serves the byte tests
 * and many of the log-masking rows, so the masking is tried on the same bytes that Build makes.
 * The tests share constants but no changing state.
 */
#include <QtTest>

#include "transports/CMSNCommand.h"

namespace
{

const QByteArray Header("Content-Type: text/plain; charset=UTF-8\r\nMIME-Version: 1.0\r\n\r\n");

// The meaning of a, b and c depends on the kind: for ANS, b is the session id and c the cookie.
// Arguments left out reach Build as null strings.
QByteArray built(MSNCMD kind, int id, const QString &a = QString(), const QString &b = QString(),
    const QString &c = QString())
{
    CMSNCommand command;
    command.Build(kind, id, a, b, c);
    return command.bytes();
}

} // namespace

class TestCMSNCommand : public QObject
{
    Q_OBJECT
private slots:
    void buildsExactBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("VER") << built(VER, 1) << QByteArray("VER 1 MSNP2\r\n");
        QTest::newRow("INF") << built(INF, 2) << QByteArray("INF 2\r\n");
        QTest::newRow("USR MD5 I") << built(USR_MD5_I, 3, "alice@example.com")
                                   << QByteArray("USR 3 MD5 I alice@example.com\r\n");
        QTest::newRow("USR MD5 I, empty login keeps its space")
            << built(USR_MD5_I, 3) << QByteArray("USR 3 MD5 I \r\n");
        // The argument is the challenge with the password joined on directly. Build hashes the
        // whole, so the password does not appear in the bytes.
        QTest::newRow("USR MD5 S answers with the MD5 in hex") << built(USR_MD5_S, 4,
            "1013928519.693957190password") << QByteArray("USR 4 MD5 S 7f919fab309532df353c901430df36fa\r\n");
        QTest::newRow("SYN") << built(SYN, 8) << QByteArray("SYN 8 0\r\n");
        QTest::newRow("CHG") << built(CHG, 9, "BRB") << QByteArray("CHG 9 BRB\r\n");
        QTest::newRow("XFR") << built(XFR, 10, "SB") << QByteArray("XFR 10 SB\r\n");
        QTest::newRow("USR SB") << built(USR_SB, 1, "alice@example.com", "17262740.1050826919")
                                << QByteArray("USR 1 alice@example.com 17262740.1050826919\r\n");
        QTest::newRow("CAL") << built(CAL, 2, "bob@example.com") << QByteArray("CAL 2 bob@example.com\r\n");
        QTest::newRow("ANS puts the cookie before the session id")
            << built(ANS, 1, "alice@example.com", "11752013", "849102291.520491113")
            << QByteArray("ANS 1 alice@example.com 849102291.520491113 11752013\r\n");
        // 62 header bytes and 2 of text give 64.
        QTest::newRow("MSG: 64 counted bytes, then an uncounted CRLF")
            << built(MSG, 0, "hi") << QByteArray("MSG 0 N 64\r\n") + Header + "hi\r\n";
        // The two non-ASCII letters take two bytes each, so five letters make 7 bytes and the
        // count is 62 + 7 = 69. Counting characters would give 67 and leave the reader two bytes
        // short.
        QTest::newRow("MSG counts UTF-8 bytes")
            << built(MSG, 3, QString::fromUtf8("grüße"))
            << QByteArray("MSG 3 N 69\r\n") + Header + QString::fromUtf8("grüße").toUtf8() + "\r\n";
        QTest::newRow("ADD") << built(ADD, 5, "FL", "alice", "alice")
                             << QByteArray("ADD 5 FL alice alice\r\n");
        QTest::newRow("REM") << built(REM, 6, "AL", "bob@example.com")
                             << QByteArray("REM 6 AL bob@example.com\r\n");
        // The 7 passed in must not show up in the bytes.
        QTest::newRow("OUT carries no id") << built(OUT, 7) << QByteArray("OUT\r\n");
        QTest::newRow("id 65535") << built(INF, 65535) << QByteArray("INF 65535\r\n");
    }
    void buildsExactBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytes, expected);
    }

    void headerIs62Bytes() { QCOMPARE(Header.size(), 62); }

    void md5HexMatchesTheKnownAnswer()
    {
        QCOMPARE(CMSNCommand::md5Hex("1013928519.693957190password"),
            QByteArray("7f919fab309532df353c901430df36fa"));
        QCOMPARE(CMSNCommand::md5Hex(QByteArray()), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    }

    void splitsWords_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("a last word of one character") << QByteArray("XFR 10 NS host:1863 0\r\n") << 0
                                                      << QStringList { "XFR", "10", "NS", "host:1863", "0" };
        QTest::newRow("two spaces give an empty word")
            << QByteArray("A  B") << 0 << QStringList { "A", "", "B" };
        QTest::newRow("a trailing space gives no word")
            << QByteArray("A B ") << 0 << QStringList { "A", "B" };
        QTest::newRow("second line") << QByteArray("MSG a A 5\r\nX: y\r\n\r\nhello") << 1
                                     << QStringList { "X:", "y" };
        QTest::newRow("an empty line has no words")
            << QByteArray("MSG a A 5\r\n\r\nhello") << 1 << QStringList();
        QTest::newRow("a line that is not there") << QByteArray("VER 1 MSNP2\r\n") << 1 << QStringList();
        // The length 17 is passed because the constructor would otherwise stop at the NUL by
        // itself, and the parser's own rule would go untried. What follows the NUL, "b Joe", is
        // dropped.
        QTest::newRow("the text ends at a NUL")
            << QByteArray("ILN 7 NLN a\0b Joe", 17) << 0 << QStringList { "ILN", "7", "NLN", "a" };
    }
    void splitsWords()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QStringList, words);
        const CMSNCommand command(text);
        QStringList found;
        QString word;
        // The number of words found so far is the index of the next one, so the loop ends at the
        // first index GetToken refuses.
        while (command.GetToken(line, int(found.size()), word))
            found << word;
        QCOMPARE(found, words);
        // What is not there leaves the output as it was.
        QString untouched = QStringLiteral("kept");
        QVERIFY(!command.GetToken(line, int(words.size()), untouched));
        QCOMPARE(untouched, QStringLiteral("kept"));
    }

    void readsLines()
    {
        const CMSNCommand command(QByteArray("MSG a A 5\r\n\r\nhello"));
        QString line;
        QVERIFY(command.GetLine(0, line));
        QCOMPARE(line, QStringLiteral("MSG a A 5"));
        QVERIFY(command.GetLine(1, line));
        QCOMPARE(line, QString());
        QVERIFY(command.GetLine(2, line));
        QCOMPARE(line, QStringLiteral("hello"));
        QVERIFY(!command.GetLine(3, line));
        QCOMPARE(line, QStringLiteral("hello"));
    }

    void readsCodes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint32>("code");
        // The code is the first four bytes, space included, read as a big-endian number: V, E, R
        // and space are 56 45 52 20.
        QTest::newRow("VER") << QByteArray("VER 1 MSNP2\r\n") << quint32(0x56455220);
        QTest::newRow("MSG") << QByteArray("MSG a A 5\r\nhello") << quint32(0x4D534720);
        QTest::newRow("USR") << QByteArray("USR 7 OK x y") << CMSNCommand::code("USR ");
        QTest::newRow("too short") << QByteArray("OK") << CMSNCommand::NoCommand;
        // Six bytes are given, but just two stand before the NUL, too few for a code.
        QTest::newRow("short before a NUL") << QByteArray("VE\0R 1", 6) << CMSNCommand::NoCommand;
    }
    void readsCodes()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint32, code);
        QCOMPARE(CMSNCommand(text).GetCode(), code);
    }

    // The secret's place differs by command: last in USR MD5 S and in the switchboard USR, before
    // the session id in ANS, after CKI in XFR and RNG. The last three rows reuse the names USR and
    // XFR with nothing to hide, so masking by name alone would fail them.
    void masksSecretsInTheLog_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("login answer")
            << built(USR_MD5_S, 4, "1013928519.693957190password") << "USR 4 MD5 S ********\r\n";
        QTest::newRow("switchboard sign-in")
            << built(USR_SB, 1, "alice@example.com", "1726.105") << "USR 1 alice@example.com ********\r\n";
        QTest::newRow("answer to an invitation") << built(ANS, 1, "alice@example.com", "1175", "8491.5204")
                                                 << "ANS 1 alice@example.com ******** 1175\r\n";
        QTest::newRow("switchboard transfer") << QByteArray("XFR 10 SB 10.0.0.1:1863 CKI 1726.105\r\n")
                                              << "XFR 10 SB 10.0.0.1:1863 CKI ********\r\n";
        QTest::newRow("invitation") << QByteArray(
            "RNG 1175 10.0.0.1:1863 CKI 8491.5204 bob@example.com Bob\r\n")
                                    << "RNG 1175 10.0.0.1:1863 CKI ******** bob@example.com Bob\r\n";
        QTest::newRow("the login itself stays")
            << built(USR_MD5_I, 3, "alice@example.com") << "USR 3 MD5 I alice@example.com\r\n";
        QTest::newRow("a sign-in reply stays")
            << QByteArray("USR 1 OK alice@example.com Alice\r\n") << "USR 1 OK alice@example.com Alice\r\n";
        QTest::newRow("a redirect stays")
            << QByteArray("XFR 3 NS 10.0.0.1:1863 0\r\n") << "XFR 3 NS 10.0.0.1:1863 0\r\n";
    }
    void masksSecretsInTheLog()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, logged);
        QCOMPARE(CMSNCommand(text).logText(), logged);
    }
};

QTEST_APPLESS_MAIN(TestCMSNCommand)
#include "tst_cmsncommand.moc"
