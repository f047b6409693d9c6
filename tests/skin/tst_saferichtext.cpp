/*
 * Checks the way of foreign text from markup to screen in two stages. SafeRichText::sanitize
 * reduces markup to a short list of tags, attributes and link schemes, and the text widgets and
 * documents take pictures only from the image registry. The tables fix the exact output for given
 * input, a seeded random test checks the general rules, and the drawing tests look for marker
 * colours and count accesses to a file. Raw markup is drawn as well as sanitized markup, so that
 * each stage is tested without leaning on the other.
 */
#include <QtTest>

#include "Common/CImageRegistry.h"
#include "Common/SafeRichText.h"
#include "skin/CSkinRichEdit.h"
#include "skin/SafeTextWidgets.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/SkinFixture.h"

#include <QLabel>

namespace
{

const QColor Secret(250, 10, 10); // the colour of the picture no text may show
const QColor Smile(10, 200, 30); // the colour of the registered emoticon

// Every kind of widget that renders text from outside, showing the markup.
QList<QWidget *> renderEverywhere(const QString &markup, QObject *owner)
{
    // The widgets have no parent. They are scheduled for deletion when the owner is destroyed, so
    // a caller must keep the owner alive while it uses them.
    QList<QWidget *> widgets;
    auto *edit = new CSkinRichEdit("chat_log");
    edit->setHtml(markup);
    auto *browser = new CSafeTextBrowser;
    browser->setHtml(markup);
    widgets << edit << browser;
    for (QWidget *w : widgets) {
        w->resize(200, 120);
        QObject::connect(owner, &QObject::destroyed, w, &QObject::deleteLater);
    }
    return widgets;
}

// A document drawn into an image.
QImage drawDocument(const QString &markup)
{
    CSafeTextDocument document;
    document.setHtml(markup);
    QImage image(200, 120, QImage::Format_RGB32);
    // White differs from both marker colours, so a pixel that matches one of them was drawn by the
    // document.
    image.fill(Qt::white);
    QPainter p(&image);
    document.drawContents(&p);
    return image;
}

// Only an exact match counts; a blended edge pixel does not. The marker pictures are filled with a
// single colour so that their inner pixels match.
bool imageHas(const QImage &image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour.rgb())
                return true;
        }
    }
    return false;
}

} // namespace

class TestSafeRichText : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test and every data row. The table starts out with image_e07 alone, so any
    // other emoticon name that sanitize lets through was accepted by its form and not because it
    // is registered.
    void init()
    {
        failOnQtWarnings();
        CImageRegistry::clear();
        CImageRegistry::registerImage(QStringLiteral("image_e07"), solidImage(18, 18, Smile));
    }
    void cleanup() { CImageRegistry::clear(); }

    // Expected values are compared character by character. Output is normalized: names in lower
    // case, values in double quotes, and a line break as <br> without a slash.
    void sanitize_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain text") << "hello, world"
                                    << "hello, world";
        QTest::newRow("allowed tags, lower case") << "<B>a</B><i>b</i><U>c</U>d<br>e<br/>"
                                                  << "<b>a</b><i>b</i><u>c</u>d<br>e<br>";
        QTest::newRow("script with its content") << "a<script>alert(1)</script>b"
                                                 << "ab";
        // The end tag is found in any case and with a blank before its bracket. If it were missed,
        // everything after it would be lost.
        QTest::newRow("upper-case script") << "a<SCRIPT type=x>alert(1)</Script >b"
                                           << "ab";
        QTest::newRow("style with its content") << "<style>p{background:url(/etc/passwd)}</style>x"
                                                << "x";
        // Without an end tag the script reaches to the end of the text, so "x<b>y" disappears with
        // it.
        QTest::newRow("script never closed") << "a<script>x<b>y"
                                             << "a";
        // Here only the tags go and their text stays, unlike script and style, whose content is
        // removed as well.
        QTest::newRow("unknown tags keep their text")
            << "<table><tr><td>cell</td></tr></table><blink>!</blink>"
            << "cell!";
        QTest::newRow("page wrapper of a native network")
            << "<HTML><BODY BGCOLOR=\"#ffffff\"><FONT COLOR=\"#ff0000\" FACE=\"Arial\" "
               "SIZE=2>hi</FONT></BODY></HTML>"
            << "<font color=\"#ff0000\" face=\"Arial\" size=\"2\">hi</font>";
        // A bad attribute is dropped on its own and the tag stays. Size 99 is out of range and
        // goes altogether, while the 7 further down is brought to 6.
        QTest::newRow("font attributes checked")
            << "<font color=\"red\" onclick=\"x()\" size=\"99\" face=\"a;b{}\">t</font>"
            << "<font color=\"red\">t</font>";
        QTest::newRow("event handlers dropped") << "<b onmouseover=\"steal()\">t</b>"
                                                << "<b>t</b>";
        // The bracket inside the quoted title does not end the tag. The title goes, and the entity
        // in the address stays encoded.
        QTest::newRow("web link")
            << "<a href=\"http://example.com/a?b=1&amp;c=2\" title=\"<img src=x>\">x</a>"
            << "<a href=\"http://example.com/a?b=1&amp;c=2\">x</a>";
        QTest::newRow("mail link") << "<a href='mailto:joe@example.com'>joe</a>"
                                   << "<a href=\"mailto:joe@example.com\">joe</a>";
        // A refused address takes both link tags with it and leaves the text behind.
        QTest::newRow("script link") << "<a href=\"javascript:alert(1)\">x</a>"
                                     << "x";
        // &#97; is the letter a, so the address has to be decoded before its scheme is judged.
        QTest::newRow("hidden script link") << "<a href=\"jav&#97;script:alert(1)\">x</a>"
                                            << "x";
        QTest::newRow("file link") << "<a href=\"file:///etc/passwd\">x</a>"
                                   << "x";
        // A file on another machine: opening it would hand the login to that host.
        QTest::newRow("file link with a host") << "<a href=\"file://fileserver/share/setup.exe\">x</a>"
                                               << "x";
        QTest::newRow("file link to localhost") << "<a href=\"file://localhost/etc/passwd\">x</a>"
                                                << "x";
        QTest::newRow("file link in capitals with a host") << "<A HREF=\"FILE://FileServer/x\">x</A>"
                                                           << "x";
        QTest::newRow("file link without slashes") << "<a href=\"file:etc/passwd\">x</a>"
                                                   << "x";
        QTest::newRow("file link with a host and a web look")
            << "<a href=\"file://example.com/index.html\">http://example.com/index.html</a>"
            << "http://example.com/index.html";
        QTest::newRow("link without address") << "<a name=\"top\">x</a>"
                                              << "x";
        // The attribute source is accepted on input and always written as src, which is the name
        // rich text understands.
        QTest::newRow("own emoticon tag") << "<img source=\"image_e07\">"
                                          << "<img src=\"image_e07\">";
        // Width and height are dropped, so a message cannot blow a picture up.
        QTest::newRow("emoticon by src, size dropped") << "<IMG SRC=\"image_e01\" width=9999 height=9999>"
                                                       << "<img src=\"image_e01\">";
        QTest::newRow("star") << "<img src=image_star>"
                              << "<img src=\"image_star\">";
        QTest::newRow("image from a device") << "a<img src=\"/dev/zero\">b"
                                             << "ab";
        QTest::newRow("image from a file URL") << "<img src=\"file:///etc/passwd\">"
                                               << "";
        QTest::newRow("image from data") << "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"
                                         << "";
        QTest::newRow("image not one of ours") << "<img source=\"image_e99\">"
                                               << "";
        QTest::newRow("style sheet link") << "<link rel=\"stylesheet\" href=\"/etc/x.css\">t"
                                          << "t";
        // Tags still open at the end are closed from the innermost outwards.
        QTest::newRow("unclosed tags closed") << "<b><i>x"
                                              << "<b><i>x</i></b>";
        QTest::newRow("stray end tags ignored") << "x</font></b></p>y"
                                                << "xy";
        // The end of b closes the open i first. The later end of i then has nothing to close and
        // is ignored, which leaves y as plain text.
        QTest::newRow("misnested") << "<b><i>x</b>y</i>"
                                   << "<b><i>x</i></b>y";
        QTest::newRow("a new paragraph ends the open one") << "<p align=center>a<p>b"
                                                           << "<p align=\"center\">a</p><p>b</p>";
        // Each style property is judged separately. Those that pass are written without blanks and
        // joined by semicolons.
        QTest::newRow("span style filtered")
            << "<span style=\"color:#ff0000; background-image:url(/etc/passwd); font-weight:bold; "
               "position:fixed\">x</span>"
            << "<span style=\"color:#ff0000;font-weight:bold\">x</span>";
        // The span itself survives without a style, so its end tag still has a partner.
        QTest::newRow("huge text size dropped") << "<span style=\"font-size:900pt\">x</span>"
                                                << "<span>x</span>";
        // 24pt is the upper limit and still allowed; 24.5pt in the next row is over it.
        QTest::newRow("largest text size kept") << "<span style=\"font-size:24pt\">x</span>"
                                                << "<span style=\"font-size:24pt\">x</span>";
        QTest::newRow("a little over the largest dropped") << "<span style=\"font-size:24.5pt\">x</span>"
                                                           << "<span>x</span>";
        // A percentage above 100 enlarges the text, so it is refused, while the 50% further down
        // is kept.
        QTest::newRow("growing percentage dropped") << "<span style=\"font-size:150%\">x</span>"
                                                    << "<span>x</span>";
        QTest::newRow("font size 7 brought down") << "<font size=\"7\">x</font>"
                                                  << "<font size=\"6\">x</font>";
        // Relative sizes count from the HTML base size 3: +4 gives 7, which is brought down to 6,
        // and -1 gives 2.
        QTest::newRow("relative size made absolute") << "<font size=\"+4\">a</font><font size=-1>b</font>"
                                                     << "<font size=\"6\">a</font><font size=\"2\">b</font>";
        // When the text reads as an address on another host than the target, the real target is
        // shown in its place.
        QTest::newRow("link text naming another host")
            << "<a href=\"http://evil.example/\">http://bank.example/</a>"
            << "<a href=\"http://evil.example/\">http://evil.example/</a>";
        // A name beginning with www is recognized without a scheme and through the inner tags. The
        // whole text is replaced, with its words and its bold part.
        QTest::newRow("link text naming another host without scheme")
            << "<a href=\"https://evil.example/login\">Log in at <b>www.bank.example</b></a>"
            << "<a href=\"https://evil.example/login\">https://evil.example/login</a>";
        QTest::newRow("link text naming a look-alike host")
            << "<a href=\"http://xn--bnk-8cd.example/\">http://bank.example/</a>"
            << "<a href=\"http://xn--bnk-8cd.example/\">http://xn--bnk-8cd.example/</a>";
        QTest::newRow("link text naming another mailbox")
            << "<a href=\"mailto:thief@evil.example\">help@bank.example</a>"
            << "<a href=\"mailto:thief@evil.example\">mailto:thief@evil.example</a>";
        // The scheme may be missing from the text. The host is the same, so the text stays as it
        // is.
        QTest::newRow("link text naming its own target")
            << "<a href=\"https://www.bank.example/\">www.bank.example</a>"
            << "<a href=\"https://www.bank.example/\">www.bank.example</a>";
        // Text without any address is left alone, inner markup included.
        QTest::newRow("link text that is no address")
            << "<a href=\"http://example.org/news\">the <i>news</i>, today</a>"
            << "<a href=\"http://example.org/news\">the <i>news</i>, today</a>";
        QTest::newRow("fractional size kept") << "<span style=\"font-size:10.5px\">x</span>"
                                              << "<span style=\"font-size:10.5px\">x</span>";
        QTest::newRow("percent size kept") << "<span style=\"font-size:50%\">x</span>"
                                           << "<span style=\"font-size:50%\">x</span>";
        // At 96 dots per inch 24pt are 32px, so 33px is the first whole pixel size above the
        // limit.
        QTest::newRow("just over the cap dropped") << "<span style=\"font-size:33px\">x</span>"
                                                   << "<span>x</span>";
        // 1.5e2 would be 150, written so that the leading digits look small. Only plain decimal
        // numbers are accepted.
        QTest::newRow("size with an exponent dropped") << "<span style=\"font-size:1.5e2pt\">x</span>"
                                                       << "<span>x</span>";
        QTest::newRow("size with leading zeros dropped") << "<span style=\"font-size:0009000pt\">x</span>"
                                                         << "<span>x</span>";
        QTest::newRow("size with blanks dropped") << "<span style=\"font-size:12 pt\">x</span>"
                                                  << "<span>x</span>";
        QTest::newRow("lone brackets and ampersands") << "a < b & c > d"
                                                      << "a &lt; b &amp; c &gt; d";
        // Entities pass unchanged. Were their ampersand escaped again, each further cleaning would
        // alter the text.
        QTest::newRow("entities kept") << "&lt;script&gt; &amp; &#65; &eacute;"
                                       << "&lt;script&gt; &amp; &#65; &eacute;";
        QTest::newRow("comments") << "a<!-- <img src=\"/etc/passwd\"> -->b<!DOCTYPE html><?xml x?>c"
                                  << "abc";
        QTest::newRow("tag cut off at the end") << "x<b"
                                                << "x&lt;b";
        QTest::newRow("attribute quote never closed") << "<b title=\"x>y"
                                                      << "&lt;b title=\"x&gt;y";
        // An unterminated tag makes the rest of the text plain text.
        QTest::newRow("text after an unterminated tag") << "text <b unterminated"
                                                        << "text &lt;b unterminated";
        // Everything after the open quote turns into text, even the complete i tags. The existing
        // &amp; is kept, and only the lone ampersand is escaped.
        QTest::newRow("tags after an open quote") << "<b title=\"x>y <i>z</i> &amp; &"
                                                  << "&lt;b title=\"x&gt;y &lt;i&gt;z&lt;/i&gt; &amp; &amp;";
        QTest::newRow("unterminated tags repeated") << "<a <a <a "
                                                    << "&lt;a &lt;a &lt;a ";
        // The input is 300000 characters long. Searching the rest of the text anew at every
        // bracket would make the time grow with the square of the length.
        QTest::newRow("a long run of unterminated tags")
            << QStringLiteral("<a ").repeated(100000) << QStringLiteral("&lt;a ").repeated(100000);
    }

    void sanitize()
    {
        QFETCH(QString, markup);
        QFETCH(QString, expected);
        QCOMPARE(SafeRichText::sanitize(markup), expected);
    }

    // Whatever the peer sends, only allowed tags with allowed attributes come
    // out, well nested, and cleaning twice changes nothing.
    void anyMarkupComesOutClean()
    {
        // Many pieces are fragments, such as "<i" without its bracket or single quotes, so that
        // chance joins them into broken tags, open quotes and comments.
        const QStringList fragments = { "<b>", "</b>", "<i", ">", "</i>", "<font color=red>", "</font>",
            "<p>", "<span style='color:red;background:url(x)'>", "</span>", "<a href=http://e.com/>",
            "<a href='file:///x'>", "</a>", "<img source=image_e03>", "<img src=/dev/zero>", "<script>",
            "</script>", "<style>", "<!--", "-->", "&", "&amp;", "&#60;", "<", "\"", "'", "=", " ", "text",
            "<br/>", "</p>", "<table>", "<?x", "<!DOCTYPE", "\n", "<u>", "</u>", "<head>", "</head>" };
        // Describes the only form a tag may have in the output: lower-case names, one blank before
        // each attribute, and quoted values free of quotes and angle brackets.
        static const QRegularExpression tag(QStringLiteral("<(/?)([a-z]+)((?: [a-z]+=\"[^\"<>]*\")*)>"));
        static const QRegularExpression attributeName(QStringLiteral(" ([a-z]+)="));
        const QStringList allowed = { "font", "b", "i", "u", "br", "p", "span", "a", "img" };
        const QStringList allowedAttributes
            = { "color", "face", "size", "style", "align", "dir", "href", "src" };
        // A fixed seed gives the same 3000 texts in every run, so a failure can be repeated.
        QRandomGenerator random(9);
        for (int round = 0; round < 3000; ++round) {
            QString markup;
            // The upper bound is exclusive, so a text has 1 to 24 pieces.
            for (int i = random.bounded(1, 25); i > 0; --i)
                markup += fragments.at(random.bounded(fragments.size()));
            const QString clean = SafeRichText::sanitize(markup);
            QCOMPARE(SafeRichText::sanitize(clean), clean);
            QStringList open;
            int pos = 0;
            while ((pos = clean.indexOf(QLatin1Char('<'), pos)) >= 0) {
                // The match must begin exactly at the bracket that was found, so a bare bracket in
                // the output fails the test instead of being passed over.
                const QRegularExpressionMatch m = tag.match(clean, pos, QRegularExpression::NormalMatch,
                    QRegularExpression::AnchorAtOffsetMatchOption);
                QVERIFY2(m.hasMatch(), qPrintable(markup + " -> " + clean));
                const QString name = m.captured(2);
                QVERIFY2(allowed.contains(name), qPrintable(clean));
                QVERIFY2(!m.captured(3).contains(QLatin1String("url(")), qPrintable(clean));
                auto attributes = attributeName.globalMatch(m.captured(3));
                while (attributes.hasNext())
                    QVERIFY2(allowedAttributes.contains(attributes.next().captured(1)), qPrintable(clean));
                // Start tags are put on a stack, apart from br and img, which have no end tag.
                // Each end tag must match the newest entry: <b><i>x</i></b> puts b and i on, takes
                // i and b off, and leaves the stack empty.
                if (m.captured(1).isEmpty() && name != QLatin1String("br") && name != QLatin1String("img"))
                    open << name;
                else if (!m.captured(1).isEmpty())
                    QCOMPARE(open.takeLast(), name);
                pos = m.capturedEnd();
            }
            QVERIFY2(open.isEmpty(), qPrintable(clean));
            // Markup after an unterminated tag may show as text; none of it
            // stays markup.
            QVERIFY(!clean.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        }
    }

    void nestingIsCut()
    {
        // Of 500 nested tags the outer 64 are kept. The end tags are counted too, since the
        // closing has to match what was kept and not what was sent.
        const QString deep = QString(QStringLiteral("<b>")).repeated(500) + QStringLiteral("x");
        const QString clean = SafeRichText::sanitize(deep);
        QCOMPARE(clean.count(QStringLiteral("<b>")), 64);
        QCOMPARE(clean.count(QStringLiteral("</b>")), 64);
    }

    // Whatever reaches a safe widget, sanitized or not, an image name that is
    // a path or a URL shows nothing and makes nobody open the file.
    void noFileIsEverRead_data()
    {
        // The rows cover the different ways in which markup can name a file: image sources,
        // backgrounds and style sheets.
        QTest::addColumn<QString>("form"); // %1 is the picture's path
        QTest::newRow("src path") << "<img src=\"%1\">";
        QTest::newRow("source path") << "<img source=\"%1\">";
        QTest::newRow("file URL") << "<img src=\"file://%1\">";
        QTest::newRow("sized") << "<img src=\"%1\" width=50 height=50>";
        QTest::newRow("background") << "<table background=\"%1\"><tr><td>x</td></tr></table>";
        QTest::newRow("css background") << "<p style=\"background-image:url(%1)\">x</p>";
        QTest::newRow("style sheet") << "<link rel=\"stylesheet\" href=\"%1\">x";
    }

    void noFileIsEverRead()
    {
        QFETCH(QString, form);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secret.png"));
        // The file holds a valid picture in the marker colour, so if anything loaded it, the
        // colour would appear on screen.
        QVERIFY(solidImage(40, 40, Secret).save(file, "PNG"));
        // The watch starts after the picture is saved, so that writing it is not counted.
        FileAccessWatch watch(file);
        QVERIFY(watch.isWatching());

        const QString markup = form.arg(file);
        QObject owner;
        // Raw markup tests the widgets on their own, sanitized markup tests both stages together.
        for (const QString &shown : { markup, SafeRichText::sanitize(markup) }) {
            for (QWidget *widget : renderEverywhere(shown, &owner))
                QVERIFY2(!showsColour(widget, Secret), qPrintable(widget->metaObject()->className()));
            QVERIFY(!imageHas(drawDocument(shown), Secret));
        }
        QCOMPARE(watch.accesses(), 0);

        // The watch does see a read.
        QFile peek(file);
        // A count of zero says something only if the watch notices reads. This read of one byte
        // proves it for the same file.
        QVERIFY(peek.open(QIODevice::ReadOnly));
        peek.read(1);
        QVERIFY(watch.accesses() > 0);
    }

    // Reading the device would never end; drawing it must not even try.
    void deviceImageDrawsNothing()
    {
        // The test is passed by coming to an end. Grabbing a widget forces it to paint, which is
        // when its pictures are asked for.
        QObject owner;
        const QString markup = QStringLiteral("<img src=\"/dev/zero\"><img source=\"/dev/zero\">");
        for (QWidget *widget : renderEverywhere(markup, &owner)) {
            const QImage shot = widget->grab().toImage();
            QVERIFY(!shot.isNull());
        }
        QVERIFY(!drawDocument(markup).isNull());
    }

    void ownEmoticonShowsItsImage()
    {
        QObject owner;
        // The counterpart to the tests that expect no picture: an allowed one does appear, and the
        // colour search finds it in each widget and in the drawn document.
        const QString markup = SafeRichText::sanitize(QStringLiteral("hi <img source=\"image_e07\"> there"));
        for (QWidget *widget : renderEverywhere(markup, &owner))
            QVERIFY2(showsColour(widget, Smile), qPrintable(widget->metaObject()->className()));
        QVERIFY(imageHas(drawDocument(markup), Smile));
    }

    void escapeShowsTheSameCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << "<img src=\"/etc/passwd\"><b>bold</b>";
        QTest::newRow("entities") << "Tom &amp; Jerry & 'friends'";
        QTest::newRow("lines and blanks") << "one\ntwo  three";
    }

    // Text that is escaped and then shown as rich text must read exactly as it was typed, with its
    // brackets, entities, line ends and double blanks.
    void escapeShowsTheSameCharacters()
    {
        QFETCH(QString, text);
        const QString rich = SafeRichText::asRichText(text);
        // Widgets that guess the format must take the result for rich text, or the user would see
        // the entities themselves.
        QVERIFY(Qt::mightBeRichText(rich));
        QTextDocument document;
        document.setHtml(rich);
        QString shown = document.toPlainText();
        // Blanks and line ends may come back as no-break spaces and line separators, so both are
        // turned into the plain characters before comparing.
        shown.replace(QChar(0xA0), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char('\n'));
        QCOMPARE(shown, text);
        QVERIFY(!SafeRichText::escape(text).contains(QLatin1String("<img")));
    }

    // A label shows an escaped name without reading what it names.
    void labelWithEscapedTextReadsNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secret.png"));
        QVERIFY(solidImage(20, 20, Secret).save(file, "PNG"));
        FileAccessWatch watch(file);
        // A plain QLabel does not take its pictures from the registry, so here the escaping alone
        // must keep the name from being treated as an image.
        QLabel label(SafeRichText::asRichText(QStringLiteral("<img src=\"%1\">").arg(file)));
        label.resize(300, 40);
        QVERIFY(!showsColour(&label, Secret));
        QCOMPARE(watch.accesses(), 0);
    }

    void allowedLinks_data()
    {
        // The rule is a short list of schemes, each with something to point at: a host for web and
        // ftp links, an address for mail.
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http") << "http://example.com/" << true;
        QTest::newRow("https") << "HTTPS://example.com/x" << true;
        QTest::newRow("ftp") << "ftp://ftp.example.com/f" << true;
        QTest::newRow("mailto") << "mailto:joe@example.com" << true;
        QTest::newRow("empty mailto") << "mailto:" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("file with a host") << "file://fileserver/share/x" << false;
        QTest::newRow("file at localhost") << "file://localhost/etc/passwd" << false;
        QTest::newRow("file with a host in capitals") << "FILE://HOST/x" << false;
        QTest::newRow("smb") << "smb://fileserver/share" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        // Without a scheme the whole string is read as a relative path, so there is neither scheme
        // nor host to judge.
        QTest::newRow("no scheme") << "www.example.com" << false;
        // Three slashes leave the host empty, and the allowed scheme alone is not enough.
        QTest::newRow("http without host") << "http:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
    }

    void allowedLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        QCOMPARE(SafeRichText::isAllowedLink(QUrl(link)), allowed);
    }

    // The markup is set without sanitizing, so the browser itself has to judge each address when
    // it is clicked.
    void browserOpensOnlyWebAndMailLinks()
    {
        FakeDesktop desktop;
        CSafeTextBrowser browser;
        browser.setHtml(
            QStringLiteral("<a href=\"http://example.com/\">web</a> <a href=\"file:///etc/passwd\">f</a>"));
        // Emitting the signal stands in for a mouse click and spares the test from finding the
        // link's position on screen.
        emit browser.anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
        emit browser.anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
        QVERIFY(desktop.openedUrls.isEmpty());
        emit browser.anchorClicked(QUrl(QStringLiteral("http://example.com/")));
        QCOMPARE(desktop.openedUrls, QList<QUrl>({ QUrl(QStringLiteral("http://example.com/")) }));
        // An empty source shows that the browser handed the address to the desktop and did not
        // load it as its own page.
        QCOMPARE(browser.source(), QUrl()); // it never navigated
    }
};

QTEST_MAIN(TestSafeRichText)
#include "tst_saferichtext.moc"
