#include <QtTest>

#include "chat/MessageMarkup.h"

#include <QTextCursor>
#include <QTextDocument>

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
        QTest::newRow("only markup") << "<p></p><br>\n"
                                     << "";
        QTest::newRow("img kept") << "<b></b><img source=\"image_e01\">"
                                  << "<img source=\"image_e01\">";
        QTest::newRow("img-like names kept") << "<imgx a>"
                                             << "<imgx a>";
        QTest::newRow("newlines dropped") << "a\nb\n"
                                          << "ab";
        QTest::newRow("unclosed tag ends it") << "before<b after"
                                              << "before";
        QTest::newRow("/me after markup") << "<b>/me</b> waves"
                                          << "/me waves";
    }
    void stripRichText()
    {
        QFETCH(QString, text);
        QFETCH(QString, reduced);
        QCOMPARE(MessageMarkup::stripRichText(text), reduced);
    }

    void mapTextRuns()
    {
        const auto upper = [](const QString &run) { return run.toUpper(); };
        const QString markup
            = QStringLiteral("ab<font color=\"red\">cd</font><a href=\"http://x\">ef</a>gh<br>ij");
        QCOMPARE(MessageMarkup::mapTextRuns(markup, upper),
            QStringLiteral("AB<font color=\"red\">CD</font><a href=\"http://x\">EF</a>GH<br>IJ"));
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
        cursor.insertText(QStringLiteral(" "), QTextCharFormat());
        cursor.insertImage(QStringLiteral("image_e12"));
        cursor.insertImage(QStringLiteral("/etc/passwd")); // not an image of ours: left out
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("'x\""), QTextCharFormat());
        QCOMPARE(MessageMarkup::fromDocument(document),
            QStringLiteral("<b>a&lt;b&gt;&amp;</b> <img source=\"image_e12\"><br>&apos;x&quot;"));
        QTextDocument empty;
        QCOMPARE(MessageMarkup::fromDocument(empty), QString());
    }

    void htmlFontSize_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("size");
        QTest::newRow("tiny") << qreal(4) << 1;
        QTest::newRow("9") << qreal(9) << 2;
        QTest::newRow("12") << qreal(12) << 3;
        QTest::newRow("14") << qreal(14) << 4;
        QTest::newRow("18") << qreal(18) << 5;
        QTest::newRow("24") << qreal(24) << 6;
        QTest::newRow("huge") << qreal(72) << 7;
    }
    void htmlFontSize()
    {
        QFETCH(qreal, points);
        QFETCH(int, size);
        QCOMPARE(MessageMarkup::htmlFontSize(points), size);
    }
};

QTEST_MAIN(TestMessageMarkup)
#include "tst_messagemarkup.moc"
