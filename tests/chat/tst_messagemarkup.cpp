/*
 * Checks the chat text converter from both ends: documents are built with a text cursor and
 * written out as markup, and that markup is then recognised, reduced or turned back into plain
 * text. Most checks are table driven, so a slot ending in _data fills the rows and the slot of the
 * same name fetches one row per run. The central rule is a round trip: whatever goes into a
 * document must come out of the writer as markup the recogniser accepts and the reader restores.
 * No state is shared between the tests, so they can run in any order.
 */
#include <QtTest>

#include "Common/MessageMarkup.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

class TestMessageMarkup : public QObject
{
    Q_OBJECT

private slots:
    void stripRichText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reduced");
        QTest::newRow("plain") << "hello"
                               << "hello";
        QTest::newRow("tags dropped") << "<font color=\"red\"><b>hi</b></font>"
                                      << "hi";
        // The newline after the break goes too, so a message made of nothing but markup reduces to
        // an empty string rather than to a blank line.
        QTest::newRow("only markup") << "<p></p><br>\n"
                                     << "";
        // An image tag is copied through unchanged while the empty bold pair beside it vanishes,
        // so a message holding one emoticon does not come out empty.
        QTest::newRow("img kept") << "<b></b><img source=\"image_e01\">"
                                  << "<img source=\"image_e01\">";
        // The tag name is imgx, not img, and still survives with its attribute: a longer name that
        // begins with img is kept as well.
        QTest::newRow("img-like names kept") << "<imgx a>"
                                             << "<imgx a>";
        QTest::newRow("newlines dropped") << "a\nb\n"
                                          << "ab";
        // Without a closing bracket there is no end to skip to, so everything from the "<" onwards
        // is lost, including the word "after".
        QTest::newRow("unclosed tag ends it") << "before<b after"
                                              << "before";
        // The command stood behind a tag, and once that is gone it is at the very start of the
        // result.
        QTest::newRow("/me after markup") << "<b>/me</b> waves"
                                          << "/me waves";
    }
    void stripRichText()
    {
        QFETCH(QString, text);
        QFETCH(QString, reduced);
        QCOMPARE(MessageMarkup::stripRichText(text), reduced);
    }

    // Upper case makes it visible which characters went through the callback: text runs change,
    // while tag names and attribute values such as "red" must come back untouched.
    void mapTextRuns()
    {
        const auto upper = [](const QString &run) { return run.toUpper(); };
        const QString markup
            = QStringLiteral("ab<font color=\"red\">cd</font><a href=\"http://x\">ef</a>gh<br>ij");
        QCOMPARE(MessageMarkup::mapTextRuns(markup, upper),
            QStringLiteral("AB<font color=\"red\">CD</font><a href=\"http://x\">EF</a>GH<br>IJ"));
        // With the third argument true the text inside a link is left alone, so "ef" stays lower
        // case. Mapping resumes after the closing tag, as "GH" shows.
        QCOMPARE(MessageMarkup::mapTextRuns(markup, upper, true),
            QStringLiteral("AB<font color=\"red\">CD</font><a href=\"http://x\">ef</a>GH<br>IJ"));
    }

    void fromDocument()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(QStringLiteral("a<b>&"), bold);
        // The empty format is passed explicitly because insertText without one would go on in the
        // cursor's current format, and the blank would then land inside the bold tags.
        cursor.insertText(QStringLiteral(" "), QTextCharFormat());
        cursor.insertImage(QStringLiteral("image_e12"));
        cursor.insertImage(QStringLiteral("/etc/passwd")); // not an image of ours: left out
        // A new block is what becomes <br> in the expected markup. The break stands between the
        // two blocks, with none after the last.
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("'x\""), QTextCharFormat());
        QCOMPARE(MessageMarkup::fromDocument(document),
            QStringLiteral("<b>a&lt;b&gt;&amp;</b> <img source=\"image_e12\"><br>&apos;x&quot;"));
        // Even an untouched document holds one block, and that block alone must not produce a
        // break or an empty tag.
        QTextDocument empty;
        QCOMPARE(MessageMarkup::fromDocument(empty), QString());
    }

    // Text that took an image's format (typed or pasted right after it) is
    // text; only the object character is the image.
    void textInImageFormatStaysText()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat coloured;
        coloured.setForeground(QColor(0x11, 0x22, 0x33));
        cursor.insertText(QStringLiteral("look "), coloured);
        QTextImageFormat image;
        image.setName(QStringLiteral("image_e08"));
        image.setForeground(QColor(0x11, 0x22, 0x33));
        // QTextDocument stores an inline image as this one placeholder character, with the
        // picture's name held in the format.
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), image);
        // All three inserts carry the same image format, so the format alone cannot tell picture
        // from words. The writer has to split at the placeholder characters, giving image, text,
        // image. The colour set on the format still applies to the words, but not to the image
        // tags.
        cursor.insertText(QStringLiteral("pasted <words>"), image);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), image);
        QCOMPARE(MessageMarkup::fromDocument(document),
            QStringLiteral("<font color=\"#112233\">look </font><img source=\"image_e08\">"
                           "<font color=\"#112233\">pasted &lt;words&gt;</font><img source=\"image_e08\">"));
        // A name that is not the client's own: the text stays, the image goes.
        QTextDocument foreign;
        QTextCursor other(&foreign);
        QTextImageFormat file;
        file.setName(QStringLiteral("/etc/passwd"));
        other.insertText(QString(QChar::ObjectReplacementCharacter) + QStringLiteral("kept"), file);
        QCOMPARE(MessageMarkup::fromDocument(foreign), QStringLiteral("kept"));
    }

    // The font name comes from the user's font list, where any character may
    // stand: it stays inside its attribute, and the text and the other
    // attributes stay what they were.
    void fontNameStaysInsideItsAttribute_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("double quote") << "Evil\" onmouseover=\"steal()";
        // Written raw, this name would end the face attribute, add an emoticon and open a second
        // font tag.
        QTest::newRow("closing the tag") << "A\"><img source=\"image_e01\"><font face=\"B";
        // The name already contains an entity, so its ampersand has to be escaped again, to
        // "&amp;amp;", or reading it back would shorten it to a bare "&".
        QTest::newRow("ampersand and entity") << "Fish &amp; Chips & Co";
        QTest::newRow("single quote and angle brackets") << "It's <b>bold</b>";
    }
    void fontNameStaysInsideItsAttribute()
    {
        QFETCH(QString, family);
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat format;
        format.setFontFamilies(QStringList { family });
        format.setForeground(QColor(0x11, 0x22, 0x33));
        cursor.insertText(QStringLiteral("hi"), format);
        const QString markup = MessageMarkup::fromDocument(document);

        // The captured face may hold no quote or angle bracket, so a single unescaped one makes
        // the whole match fail. The size is optional because the format sets none.
        static const QRegularExpression font(
            QStringLiteral("^<font color=\"#112233\" face=\"([^\"<>]*)\"( size=\"\\d\")?>hi</font>$"));
        const QRegularExpressionMatch match = font.match(markup);
        QVERIFY2(match.hasMatch(), qPrintable(markup));
        QString face = match.captured(1);
        // The ampersand is decoded last. A name containing "&lt;" is written as "&amp;lt;", and
        // decoding the ampersand first would turn that into "&lt;" and then wrongly into "<".
        const std::pair<const char *, const char *> entities[]
            = { { "&quot;", "\"" }, { "&apos;", "'" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" } };
        for (const auto &[entity, character] : entities)
            face.replace(QLatin1String(entity), QLatin1String(character));
        QCOMPARE(face, family);
        QVERIFY(MessageMarkup::isOwnMarkup(markup));
        QCOMPARE(MessageMarkup::toPlainText(markup), QStringLiteral("hi"));
    }

    // Only the exact form the writer produces, with a font or an emoticon,
    // is the client's own markup; everything else is another client's text.
    void isOwnMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("own");
        // The body carries all five escapes the writer uses, each of which has to be accepted.
        QTest::newRow("typed line")
            << "<font color=\"#000000\" face=\"Tahoma\" size=\"2\">hi &lt;b&gt; &amp; "
               "&quot;you&quot; &apos;</font>"
            << true;
        QTest::newRow("styled, two lines") << "<font color=\"#123456\" face=\"Courier\" size=\"5\"><b><i><u>"
                                              "styled</u></i></b></font><br>plain"
                                           << true;
        QTest::newRow("emoticon only") << "<img source=\"image_e01\">" << true;
        // Bold and italic count here without a font because an emoticon is present. The row "tags
        // without a font" has neither and is refused.
        QTest::newRow("/me in bold, emoticon") << "<b>/me</b> <i>nods</i> <img source=\"image_e02\">" << true;
        QTest::newRow("face with entity") << "<font face=\"A&amp;B\">x</font>" << true;
        QTest::newRow("comparison") << "if x<y and y>z then ok" << false;
        QTest::newRow("less than, ampersand") << "2 < 3, AT&T" << false;
        QTest::newRow("tags without a font") << "<b>not bold</b>" << false;
        // An entity by itself proves nothing, since someone may have typed those five characters
        // literally.
        QTest::newRow("entity") << "&amp;" << false;
        QTest::newRow("line breaks") << "one\n  two" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("named colour") << "<font color=\"red\">x</font>" << false;
        QTest::newRow("attributes out of order") << "<font size=\"2\" color=\"#000000\">x</font>" << false;
        QTest::newRow("size 8") << "<font size=\"8\">x</font>" << false;
        QTest::newRow("link") << "<font color=\"#000000\"><a href=\"http://x.example/\">x</a></font>"
                              << false;
        QTest::newRow("raw apostrophe") << "<font color=\"#000000\">it's</font>" << false;
        QTest::newRow("raw newline") << "<font color=\"#000000\">a\nb</font>" << false;
        QTest::newRow("other entity") << "<font color=\"#000000\">&nbsp;</font>" << false;
        // The nesting order is fixed as bold, italic, underline, as in the accepted "styled, two
        // lines" row. The same tags in another order are refused.
        QTest::newRow("styles out of order") << "<font color=\"#000000\"><i><b>x</b></i></font>" << false;
        QTest::newRow("unclosed") << "<font color=\"#000000\">x" << false;
        QTest::newRow("wrong close") << "<font color=\"#000000\"><b>x</font></b>" << false;
        // The form of the tag is right, so it is the image name that decides.
        QTest::newRow("file image") << "<img source=\"/etc/passwd\">" << false;
        QTest::newRow("emoticon and script") << "<img source=\"image_e01\"><script>x</script>" << false;
        // The writer names the attribute "source"; the usual HTML spelling therefore marks foreign
        // text.
        QTest::newRow("img src") << "<img src=\"image_e01\">" << false;
    }
    void isOwnMarkup()
    {
        QFETCH(QString, text);
        QFETCH(bool, own);
        QCOMPARE(MessageMarkup::isOwnMarkup(text), own);
    }

    // Whatever the user types, the writer's markup reads as own markup and
    // its plain form is the typed text exactly.
    void plainFormIsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("comparison") << "if x<y and y>z then ok";
        // Typed entities must survive as typed: "&amp;" is written as "&amp;amp;" and read back
        // once to "&amp;", not to "&".
        QTest::newRow("entities") << "2 < 3, AT&T &amp; &lt;b&gt; \"q\" 'a'";
        QTest::newRow("tags") << "<b>not bold</b> <font color=\"red\">x</font>";
        // Three newlines make four blocks, the last one empty, so the trailing newline returns
        // only if the empty block still gets its break. Runs of blanks must not collapse either.
        QTest::newRow("lines and blanks") << "  one\n\n   two  three\n";
        QTest::newRow("non-latin") << "Привет, 世界";
    }
    void plainFormIsWhatWasTyped()
    {
        QFETCH(QString, typed);
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat format;
        format.setForeground(QColor(Qt::blue));
        format.setFontFamilies({ QStringLiteral("Tahoma") });
        format.setFontPointSize(9);
        // insertText starts a new block at each newline, so multi-line input exercises the break
        // handling without explicit insertBlock calls.
        cursor.insertText(typed, format);
        const QString markup = MessageMarkup::fromDocument(document);
        QVERIFY2(MessageMarkup::isOwnMarkup(markup), qPrintable(markup));
        QCOMPARE(MessageMarkup::toPlainText(markup), typed);
    }

    void toPlainText_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("plain");
        // Entities are decoded exactly once: "&amp;lt;" yields the text "&lt;" and is not decoded
        // further to "<".
        QTest::newRow("entities") << "<font color=\"#000000\">&amp;lt; &amp;amp; &lt;&gt;&quot;&apos;</font>"
                                  << "&lt; &amp; <>\"'";
        // Both images give the same fixed word whatever their names, breaks become newlines and
        // style tags disappear.
        QTest::newRow("emoticons and lines")
            << "<b>/me</b> waves <img source=\"image_e02\"><br><img source=\"image_e03\">"
            << "/me waves (emoticon)\n(emoticon)";
    }
    void toPlainText()
    {
        QFETCH(QString, markup);
        QFETCH(QString, plain);
        QCOMPARE(MessageMarkup::toPlainText(markup), plain);
    }

    void htmlFontSize_data()
    {
        // The rows spell out qreal(4) and so on because Qt Test insists that a streamed value has
        // exactly the column's type; a plain int would stop the run.
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("size");
        // Small sizes are held at 1, so the result does not fall to zero.
        QTest::newRow("tiny") << qreal(4) << 1;
        QTest::newRow("9") << qreal(9) << 2;
        QTest::newRow("12") << qreal(12) << 3;
        QTest::newRow("14") << qreal(14) << 4;
        QTest::newRow("18") << qreal(18) << 5;
        QTest::newRow("24") << qreal(24) << 6;
        // Never above the largest size a peer's text is shown in.
        QTest::newRow("36 and above") << qreal(36) << 6;
        QTest::newRow("huge") << qreal(72) << 6;
    }
    void htmlFontSize()
    {
        QFETCH(qreal, points);
        QFETCH(int, size);
        QCOMPARE(MessageMarkup::htmlFontSize(points), size);
    }
};

// Supplies main, which creates the application object and runs the slots. The moc include below it
// is needed because the Q_OBJECT class is declared in a source file; without it the meta-object
// code would be missing at link time.
QTEST_MAIN(TestMessageMarkup)
#include "tst_messagemarkup.moc"
