/*
 * Checks the helpers that turn plain text into rich text and back, mark up links, shorten text and
 * build captions and names. Most tests come in pairs: the slot ending in _data fills a table, and
 * the slot without that ending runs once for each row. Several slots bear the name of the function
 * they test, so the calls inside the class need the leading "::"; without it the slot would be
 * found instead. The functions are called with plain values and the tests share only the constant
 * below.
 */
#include <QtTest>

#include "Common/TextUtils.h"

namespace
{
// Rich text collapses a run of ordinary blanks but keeps this character, so it carries the width
// of blanks and tabs.
const QString nbsp(QChar(0x00A0));
}

class TestTextUtils : public QObject
{
    Q_OBJECT
private slots:
    void plainToRich_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("rich");
        QTest::newRow("empty") << QString() << QString();
        // The first blank of a run stays ordinary, so a line can still be broken there; only those
        // after it are replaced.
        QTest::newRow("two blanks keep their width") << "a  b"
                                                     << "a " + nbsp + "b";
        QTest::newRow("three blanks") << "a   b"
                                      << "a " + nbsp + nbsp + "b";
        QTest::newRow("tab at start") << "\tx" << nbsp + "x";
        QTest::newRow("tab after newline") << "a\n\tb"
                                           << "a<br>\n" + nbsp + nbsp + nbsp + nbsp + "b";
        // A tab has no fixed width: it gives one no-break space at the very start, four after a
        // newline and three after "ab".
        QTest::newRow("tab in a line") << "ab\tc"
                                       << "ab" + nbsp + nbsp + nbsp + "c";
        QTest::newRow("entities") << "x<y&z\"'>"
                                  << "x&lt;y&amp;z&quot;&apos;&gt;";
        // Each newline becomes a <br> and is also kept itself, so the result has as many lines as
        // the input.
        QTest::newRow("newlines") << "a\n\nb"
                                  << "a<br>\n<br>\nb";
        // "\r\n" gives one break, not two; the "\r" is left as a blank before it.
        QTest::newRow("carriage return is a blank") << "a\r\nb"
                                                    << "a <br>\nb";
        QTest::newRow("no-break space after a blank") << QString("a " + nbsp) << "a " + nbsp;
        QTest::newRow("markup is shown, not run") << "<script>"
                                                  << "&lt;script&gt;";
        // A peer's override would show "exe.txt" for "txt.exe"; marks and
        // right-to-left letters keep their place.
        QTest::newRow("bidi overrides and isolates left out") << QString::fromUtf8(
            "invoice\xe2\x80\xaetxt.exe \xe2\x81\xa6"
            "a\xe2\x81\xa9 \xe2\x80\xaa"
            "b\xe2\x80\xac") << "invoicetxt.exe a b";
        QTest::newRow("marks and right-to-left letters stay")
            << QString::fromUtf8("\xe2\x80\x8f\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d")
            << QString::fromUtf8("\xe2\x80\x8f\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
    }
    void plainToRich()
    {
        QFETCH(QString, plain);
        QFETCH(QString, rich);
        QCOMPARE(::plainToRich(plain), rich);
    }

    void escapeEntitiesTouchesOnlyTheFive()
    {
        // An "&amp;" in the input is escaped once more, so this must run only once on a text.
        // Blanks, newlines and tabs pass unchanged, unlike in plainToRich.
        QCOMPARE(escapeEntities(QStringLiteral("<a href='x'>&amp;\" \n\t")),
            QStringLiteral("&lt;a href=&apos;x&apos;&gt;&amp;amp;&quot; \n\t"));
    }

    void truncateLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QString>("result");
        // The three dots count towards the limit: five letters and "..." make 8. The result line
        // ends in a newline though the input had none.
        QTest::newRow("long line cut") << "abcdefghij" << 8 << 5 << "abcde...\n";
        QTest::newRow("line of exactly max") << "abcdefgh" << 8 << 5 << "abcdefgh\n";
        // Lines over the limit are dropped without any mark.
        QTest::newRow("two of three lines") << "one\ntwo\nthree" << 10 << 2 << "one\ntwo\n";
        QTest::newRow("empty") << "" << 5 << 5 << "";
        // The newline closes the first line and does not open an empty second one, while an empty
        // line in the middle is kept.
        QTest::newRow("final newline starts no line") << "ab\n" << 5 << 5 << "ab\n";
        QTest::newRow("empty line kept") << "ab\n\ncd" << 5 << 5 << "ab\n\ncd\n";
        // With room for two characters no text is left, but the dots are still written whole, so
        // the line comes out longer than maxChars.
        QTest::newRow("max below the ellipsis") << "abcdef" << 2 << 1 << "...\n";
    }
    void truncateLines()
    {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(int, maxLines);
        QFETCH(QString, result);
        QCOMPARE(::truncateLines(text, maxChars, maxLines), result);
    }

    void markUpLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // The full stop ends the sentence and stays outside the link. The target gets the scheme
        // that the text lacks.
        QTest::newRow("www with full stop") << "see www.example.com."
                                            << "see <a href=\"http://www.example.com\">www.example.com</a>.";
        QTest::newRow("ftp host") << "ftp.site.org"
                                  << "<a href=\"ftp://ftp.site.org\">ftp.site.org</a>";
        // A link may not start right after a letter or, as the next row shows, a digit.
        QTest::newRow("letter before www") << "xwww.example.com"
                                           << "xwww.example.com";
        QTest::newRow("digit before http") << "1http://a.b"
                                           << "1http://a.b";
        QTest::newRow("bracket and comma stay outside") << "(http://a.b/c), ok"
                                                        << "(<a href=\"http://a.b/c\">http://a.b/c</a>), ok";
        QTest::newRow("capital scheme keeps its case")
            << "HTTP://Example.COM/X"
            << "<a href=\"HTTP://Example.COM/X\">HTTP://Example.COM/X</a>";
        QTest::newRow("https and news")
            << "https://s.t news://n.o"
            << "<a href=\"https://s.t\">https://s.t</a> <a href=\"news://n.o\">news://n.o</a>";
        // A "<" ends the link, and the tag behind it is copied as it is. The same quote is written
        // two ways: %27 in the target, &apos; in the visible text.
        QTest::newRow("link ends at markup")
            << "http://a.b/'x'<b>"
            << "<a href=\"http://a.b/%27x%27\">http://a.b/&apos;x&apos;</a><b>";
        // The last quote is cut from the link as trailing punctuation and escaped in the tail; the
        // inner one belongs to the address.
        QTest::newRow("quotes escaped in target, text and tail")
            << "http://a.b/?q=\"x\""
            << "<a href=\"http://a.b/?q=%22x\">http://a.b/?q=&quot;x</a>&quot;";
        // Text outside the link is copied without escaping, so the first "&" stays bare. In the
        // target it stays bare too; only the visible text gets &amp;.
        QTest::newRow("ampersand only escaped in link text")
            << "a&b http://x.y/?a=1&b=2"
            << "a&b <a href=\"http://x.y/?a=1&b=2\">http://x.y/?a=1&amp;b=2</a>";
        QTest::newRow("e-mail") << "mail me@host.org now"
                                << "mail <a href=\"mailto:me@host.org\">me@host.org</a> now";
        QTest::newRow("e-mail and web")
            << "a.b-c_d@mail.example.org, www.x.org"
            << "<a href=\"mailto:a.b-c_d@mail.example.org\">a.b-c_d@mail.example.org</a>, "
               "<a href=\"http://www.x.org\">www.x.org</a>";
        // An address needs at least one character before the at sign, and a dot after it (next
        // row).
        QTest::newRow("at sign first") << "@foo.com"
                                       << "@foo.com";
        QTest::newRow("no dot after at") << "write to me@host"
                                         << "write to me@host";
        // Only the listed kinds of address become links; other schemes remain plain text.
        QTest::newRow("other schemes are text") << "javascript:alert(1) file:///etc"
                                                << "javascript:alert(1) file:///etc";
        QTest::newRow("empty") << ""
                               << "";
    }
    void markUpLinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QCOMPARE(::markUpLinks(text), result);
    }

    void urlEscapeChars()
    {
        QCOMPARE(::urlEscapeChars(QStringLiteral("\"")), QStringLiteral("%22"));
        QCOMPARE(::urlEscapeChars(QStringLiteral("<")), QStringLiteral("%3C"));
        // "&" and "%" pass unchanged, so an address that already holds %20 is not escaped twice.
        QCOMPARE(::urlEscapeChars(QStringLiteral("a'b>&%")), QStringLiteral("a%27b%3E&%"));
    }

    void isEmailAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "a@b.c" << true;
        QTest::newRow("at first") << "@b.c" << false;
        QTest::newRow("dot last") << "a@b." << false;
        QTest::newRow("no dot") << "a@bc" << false;
        QTest::newRow("dot only before at") << "a.b@c" << false;
        QTest::newRow("no at") << "ab.c" << false;
        // The first dot after the at sign decides: here "c" follows it, so the dot at the end does
        // no harm. In "a@b." that first dot is itself the last character.
        QTest::newRow("later dot last") << "a@b.c." << true;
    }
    void isEmailAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(::isEmailAddress(text), accepted);
    }

    void matchesAtNoCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("matches");
        QTest::newRow("other case") << "xHTTP://" << 1 << "http://" << true;
        // One character is left but the prefix has two; this is a mismatch and must not read past
        // the end.
        QTest::newRow("too few left") << "ab" << 1 << "bc" << false;
        // An empty prefix matches even at position 5 of a two-character text, whereas a non-empty
        // one past the end does not.
        QTest::newRow("empty prefix") << "ab" << 5 << "" << true;
        QTest::newRow("differs") << "abc" << 0 << "abd" << false;
        QTest::newRow("past the end") << "abc" << 4 << "c" << false;
    }
    void matchesAtNoCase()
    {
        QFETCH(QString, text);
        QFETCH(int, pos);
        QFETCH(QString, prefix);
        QFETCH(bool, matches);
        QCOMPARE(::matchesAtNoCase(text, pos, prefix), matches);
    }

    void stripTags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        // Newlines are dropped along with the tags, so the two words run together.
        QTest::newRow("tags and newline") << "<b>bold</b>\nline"
                                          << "boldline";
        QTest::newRow("attributes") << "a <font color=\"red\">b</font>"
                                    << "a b";
        // Without a closing ">" everything from the "<" on counts as tag.
        QTest::newRow("unclosed tag drops the rest") << "x <unclosed"
                                                     << "x ";
        QTest::newRow("no markup") << "plain text"
                                   << "plain text";
    }
    void stripTags()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(::stripTags(text), plain);
    }

    void richToPlain()
    {
        QCOMPARE(::richToPlain(QStringLiteral("<b>Hello</b><br>world &amp; <i>more</i>")),
            QStringLiteral("Hello\nworld & more"));
        // plainToRich writes both <br> and a newline for each line end; coming back, the pair must
        // count as one newline.
        QCOMPARE(
            ::richToPlain(::plainToRich(QStringLiteral("1 < 2\n\"x\""))), QStringLiteral("1 < 2\n\"x\""));
    }

    void captionsAndNames()
    {
        QCOMPARE(makeCaption(QStringLiteral("Chat")), QStringLiteral("TL: Chat"));
        // A "%1" in the title must survive and not be taken for a QString::arg placeholder.
        QCOMPARE(makeCaption(QStringLiteral("50%1 off")), QStringLiteral("TL: 50%1 off"));
        QCOMPARE(displayName(QStringLiteral("bob@x.org"), QStringLiteral("Bobby")), QStringLiteral("Bobby"));
        // Without a nickname the part before the at sign is shown, or the whole address if it has
        // none.
        QCOMPARE(displayName(QStringLiteral("bob@x.org"), QString()), QStringLiteral("bob"));
        QCOMPARE(displayName(QStringLiteral("icq"), QString()), QStringLiteral("icq"));
        // U+202E reverses the display of what follows it, so it is dropped from nicknames,
        // addresses and escaped text alike.
        const QChar rlo(0x202E);
        QCOMPARE(displayName(QStringLiteral("bob@x.org"), QStringLiteral("Bo") + rlo + QStringLiteral("b")),
            QStringLiteral("Bob"));
        QCOMPARE(displayName(rlo + QStringLiteral("bob@x.org"), QString()), QStringLiteral("bob"));
        QCOMPARE(escapeEntities(QStringLiteral("a") + rlo + QStringLiteral("<")), QStringLiteral("a&lt;"));
    }

    void smallHelpers()
    {
        // Only the lower-case tags are removed; the capital ones stay.
        QCOMPARE(stripParagraphTags(QStringLiteral("<p>a</p><P>b</P>")), QStringLiteral("a<P>b</P>"));
        // An empty text counts as ending without a dot.
        QVERIFY(endsWithoutDot(QString()));
        QVERIFY(endsWithoutDot(QStringLiteral("a")));
        QVERIFY(!endsWithoutDot(QStringLiteral("a.")));
        QCOMPARE(toLowerCopy(QStringLiteral("ÄBc")), QStringLiteral("äbc"));
        const QStringList list { QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("b") };
        // The search respects case: "B" at index 1 is passed over and "b" is found at 2.
        QCOMPARE(findInList(list, QStringLiteral("b")), 2);
        QCOMPARE(findInList(list, QStringLiteral("c")), -1);
        QVERIFY(charInSet(QLatin1Char('.'), QStringLiteral("_.-")));
        QVERIFY(!charInSet(QLatin1Char('@'), QStringLiteral("_.-")));
    }
};

QTEST_MAIN(TestTextUtils)
#include "tst_textutils.moc"
