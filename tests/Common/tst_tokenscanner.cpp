/*
 * Tests scanToken, which reads one token from a pointer and a length, reports its start, length
 * and kind through output pointers, and returns where to go on, or null once the text is used up.
 * scanAll() repeats the call over a text and describe() turns the tokens into one line, so a table
 * row can state a whole result as a string. The remaining tests look at what such a line cannot
 * show: the exact pointers, cleared outputs, the end of the range and the keyword table.
 */
#include <QtTest>

#include "Common/TokenScanner.h"

#include <cstring>
#include <vector>

namespace
{

// The text is a copy of the bytes, so a token stays valid after the scanned buffer is gone.
struct Token {
    QByteArray text;
    int kind;
};

// Scans the whole text the way the callers do: a null result ends the loop,
// after its token (when there is one) has been used.
QList<Token> scanAll(const QByteArray &text, int flags = 0)
{
    QList<Token> tokens;
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p) {
        const char *start = nullptr;
        int length = -1;
        // A kind that no row expects, so an output left unwritten would show up in the result.
        int kind = -99;
        // The length is worked out anew each round, as p moves towards the fixed end.
        p = scanToken(p, int(end - p), &start, &length, &kind, flags);
        if (start)
            tokens.append({ QByteArray(start, length), kind });
    }
    return tokens;
}

// Writes each token as text, colon and kind, with blanks between: "a 42" gives "a:1 42:3". The
// operator "::" therefore appears as ":::6".
QByteArray describe(const QList<Token> &tokens)
{
    QByteArrayList parts;
    for (const Token &t : tokens)
        parts << t.text + ':' + QByteArray::number(t.kind);
    return parts.join(' ');
}

} // namespace

class TestTokenScanner : public QObject
{
    Q_OBJECT
private slots:
    void tokens_data()
    {
        // Kinds as they show in these rows: 0 other character, 1 identifier, 2 string, 3 integer,
        // 4 real, 5 hex, 6 operator. A negative kind marks a token that broke off: -2 a string
        // without its end, -3 a hex prefix without digits.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("blanks and comments only")
            << QByteArray(" \t\r\n// note\n/* block */  ") << 0 << QByteArray();
        QTest::newRow("line comment at end") << QByteArray("a // trailing") << 0 << QByteArray("a:1");
        QTest::newRow("comment between tokens")
            << QByteArray("a/* x */b//y\r\n\r\nc") << 0 << QByteArray("a:1 b:1 c:1");
        QTest::newRow("block comment needs a separate close")
            << QByteArray("/*/ still comment */x") << 0 << QByteArray("x:1");
        QTest::newRow("unterminated block comment") << QByteArray("a /* open") << 0 << QByteArray("a:1");
        QTest::newRow("string with quotes")
            << QByteArray("\"hello world\"") << 0 << QByteArray("\"hello world\":2");
        QTest::newRow("string stripped")
            << QByteArray("\"hello world\" x") << 1 << QByteArray("hello world:2 x:1");
        QTest::newRow("empty string stripped") << QByteArray("\"\"") << 1 << QByteArray(":2");
        // Only the outer quotes are stripped; the backslash stays in the token, so undoing escapes
        // is left to the caller.
        QTest::newRow("escaped quote continues")
            << QByteArray("\"a\\\"b\" c") << 1 << QByteArray("a\\\"b:2 c:1");
        // The last quote is escaped, so the string has no end. It keeps its opening quote even
        // though stripping was asked for.
        QTest::newRow("only closing quote escaped")
            << QByteArray("\"ab\\\"") << 1 << QByteArray("\"ab\\\":-2");
        QTest::newRow("unterminated string") << QByteArray("x \"abc") << 1 << QByteArray("x:1 \"abc:-2");
        QTest::newRow("identifiers") << QByteArray("_a1 b_2 3c") << 0 << QByteArray("_a1:1 b_2:1 3:3 c:1");
        QTest::newRow("hex alone") << QByteArray("0x") << 0 << QByteArray("0x:-3");
        QTest::newRow("hex") << QByteArray("0x1F;") << 0 << QByteArray("0x1F:5 ;:6");
        // Flag 2 drops the "0x" prefix from the token.
        QTest::newRow("hex stripped") << QByteArray("0X1f") << 2 << QByteArray("1f:5");
        QTest::newRow("hex then garbage") << QByteArray("0xg") << 0 << QByteArray("0x:-3 g:1");
        QTest::newRow("real") << QByteArray("12.5e-3") << 0 << QByteArray("12.5e-3:4");
        // Flag 1, which strips quotes, also turns off reals, so the number falls apart into
        // integers, operators and an identifier.
        QTest::newRow("real split by flag")
            << QByteArray("12.5e-3") << 1 << QByteArray("12:3 .:6 5:3 e:1 -:6 3:3");
        // A real may stop right after its dot or its "e"; no digit has to follow.
        QTest::newRow("reals ending early") << QByteArray("1. 2e x") << 0 << QByteArray("1.:4 2e:4 x:1");
        QTest::newRow("integer at end") << QByteArray("42") << 0 << QByteArray("42:3");
        // "=>" is taken as one operator, but ">=" is not: the rest comes out as ">" and "=".
        QTest::newRow("operators") << QByteArray("=>>=a->b::c") << 0
                                   << QByteArray("=>:6 >:6 =:6 a:1 ->:6 b:1 :::6 c:1");
        // A backslash and a quote form one operator, so this quote does not open a string. A
        // backslash alone has kind 0.
        QTest::newRow("backslash quote operator") << QByteArray("\\\"") << 0 << QByteArray("\\\":6");
        QTest::newRow("lone backslash and dollar") << QByteArray("\\ $") << 0 << QByteArray("\\:0 $:0");
        QTest::newRow("high bytes are no letters") << QByteArray("\xe9t") << 0 << QByteArray("\xe9:0 t:1");
        QTest::newRow("skin statement")
            << QByteArray("LONG(main_window\\title_height, 20)") << 1
            << QByteArray("LONG:1 (:6 main_window:1 \\:0 title_height:1 ,:6 20:3 ):6");
    }

    void tokens()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, flags);
        QFETCH(QByteArray, expected);
        QCOMPARE(describe(scanAll(text, flags)), expected);
    }

    void noTokenClearsOutputs()
    {
        // The outputs start with other values, so the checks prove that a call without a token
        // resets them.
        const char *start = "x";
        int length = 7;
        int kind = 7;
        // A length of -1 means that the text runs up to its zero byte.
        QVERIFY(!scanToken("  /* c */ ", -1, &start, &length, &kind));
        QVERIFY(!start);
        QCOMPARE(length, 0);
        QCOMPARE(kind, 0);
        QVERIFY(!scanToken(nullptr, 5, &start, &length, &kind));
        QVERIFY(!start);
    }

    void resultPointsAfterTokenAndNullAtEnd()
    {
        const char text[] = "abc def";
        const char *start = nullptr;
        int length = 0;
        int kind = 0;
        const char *next = scanToken(text, -1, &start, &length, &kind);
        QCOMPARE(next, text + 3);
        QCOMPARE(start, text);
        QCOMPARE(length, 3);
        next = scanToken(next, -1, &start, &length, &kind);
        // Null comes back together with the last token, so a caller must look at start before it
        // leaves its loop, or "def" would be lost.
        QVERIFY(!next);
        QCOMPARE(start, text + 4);
        QCOMPARE(QByteArray(start, length), QByteArray("def"));
        QCOMPARE(kind, int(TokenIdentifier));
    }

    void strippedStringStartsInsideQuotes()
    {
        const char text[] = "\"hello world\"";
        const char *start = nullptr;
        int length = 0;
        int kind = 0;
        scanToken(text, -1, &start, &length, &kind, TokenStripQuotes);
        QCOMPARE(start, text + 1);
        QCOMPARE(length, 11);
        QCOMPARE(kind, int(TokenString));
    }

    // The range, not the zero byte, bounds the scan: every look-ahead, look-back
    // and search stops at the given length.
    void neverReadsPastItsRange_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("expected");
        // Reading one byte too far would turn this into the hex number 0x1 with kind 5.
        QTest::newRow("hex prefix at range end") << QByteArray("0") << QByteArray("x1") << QByteArray("0:3");
        QTest::newRow("string quote at range end")
            << QByteArray("\"ab") << QByteArray("\"") << QByteArray("\"ab:-2");
        QTest::newRow("escaped quote at range start")
            << QByteArray("\"") << QByteArray("x\"") << QByteArray("\":-2");
        // The closing slash lies just outside the range, so the comment stays open and yields no
        // token.
        QTest::newRow("block comment close cut off")
            << QByteArray("/* x *") << QByteArray("/y") << QByteArray();
        QTest::newRow("operator cut by range") << QByteArray("+") << QByteArray("+") << QByteArray("+:6");
        QTest::newRow("backslash cut by range") << QByteArray("\\") << QByteArray("\"") << QByteArray("\\:0");
        QTest::newRow("real exponent at range end")
            << QByteArray("1e") << QByteArray("+5") << QByteArray("1e:4");
    }

    void neverReadsPastItsRange()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, expected);
        // The bytes behind the range would change the result if they were read.
        std::vector<char> buffer(text.begin(), text.end());
        // The tail follows directly, with no zero byte between that could stop the scan by chance.
        buffer.insert(buffer.end(), tail.begin(), tail.end());
        QList<Token> tokens;
        const char *p = buffer.data();
        const char *end = p + text.size();
        while (p) {
            const char *start = nullptr;
            int length = 0;
            int kind = 0;
            p = scanToken(p, int(end - p), &start, &length, &kind);
            if (start) {
                QVERIFY(start + length <= end);
                tokens.append({ QByteArray(start, length), kind });
            }
        }
        QCOMPARE(describe(tokens), expected);
    }

    void zeroByteInsideRangeIsBlank()
    {
        // The explicit length is needed, as the constructor would otherwise stop at the zero byte
        // and lose "b".
        const QByteArray text("a\0b", 3);
        QCOMPARE(describe(scanAll(text)), QByteArray("a:1 b:1"));
    }

    void keywords()
    {
        // The two arrays run in parallel. The null word must be skipped, so its kind 999 may not
        // turn up, and the entries behind it must still be found.
        const char *const words[] = { "begin", nullptr, "end", "=>" };
        const int kinds[] = { 100, 999, 101, 102 };
        // "BEGIN" matches whatever its case (100), "beginning" only starts like a keyword (1),
        // "End" gives 101, and the operator "=>" can be a keyword too (102). The quoted "end"
        // stays a string (2), though its stripped text equals a keyword.
        const QByteArray text("BEGIN beginning End => \"end\"");
        QByteArrayList seen;
        const char *p = text.constData();
        while (p) {
            const char *start = nullptr;
            int length = 0;
            int kind = 0;
            p = scanToken(p, int(text.constData() + text.size() - p), &start, &length, &kind,
                TokenStripQuotes, 4, words, kinds);
            if (start)
                seen << QByteArray::number(kind);
        }
        QCOMPARE(seen.join(' '), QByteArray("100 1 101 102 2"));
    }
};

// The scanner needs only bytes in memory, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestTokenScanner)
#include "tst_tokenscanner.moc"
