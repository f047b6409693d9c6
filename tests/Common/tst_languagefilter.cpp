/*
 * Checks the bad-word list from raw bytes on disk to hidden text and back. A test writes
 * badwords.txt with writeRaw or lets addBadWord and saveBadWords write it, then looks at what
 * loadBadWords returns, what filterBadWords does to a text, or which bytes readRaw finds. The
 * tests and the tested functions share nothing but the folder in CAppConfig::strDataDir, which
 * initTestCase points at a temporary one. init deletes the list before each test function and each
 * data row, so none sees the words of another.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/LanguageFilter.h"

class TestLanguageFilter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString listPath() const { return m_dir.filePath(QStringLiteral("badwords.txt")); }
    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but its
    // caller runs on. The file is closed on return, so the bytes are on disk before the list is
    // loaded.
    void writeRaw(const QByteArray &bytes)
    {
        QFile file(listPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file and an empty one both give an empty array; a test that must tell them apart
    // also asks QFile::exists.
    QByteArray readRaw() const
    {
        QFile file(listPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Takes a copy because filterBadWords changes its argument in place.
    QString filtered(QString text)
    {
        filterBadWords(text);
        return text;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        CAppConfig::instance().strDataDir = m_dir.path();
    }
    void init() { QFile::remove(listPath()); }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("crlf lines") << QByteArray("darn\r\nheck\r\n") << QStringList { "darn", "heck" };
        QTest::newRow("empty lines ignored") << QByteArray("\n\ndarn\n\r\n") << QStringList { "darn" };
        // Loading does not weed out duplicates; it is addBadWord that refuses a word already
        // listed.
        QTest::newRow("duplicates kept in order") << QByteArray("b\na\nb\n") << QStringList { "b", "a", "b" };
        QTest::newRow("no final line feed") << QByteArray("a\nb") << QStringList { "a", "b" };
        // The byte E9 before a line feed is not valid UTF-8, so it has to be taken as Latin-1.
        QTest::newRow("latin-1") << QByteArray("caf\xe9\n") << QStringList { QString::fromUtf8("café") };
        // A line is cut into words of at most 255 characters: 300 gives 255 and then 45. The next
        // two rows sit at that edge, where neither the carriage return nor the line feed may stay
        // in a word or add one.
        QTest::newRow("300 characters") << QByteArray(300, 'x') + '\n'
                                        << QStringList { QString(255, 'x'), QString(45, 'x') };
        QTest::newRow("254 characters and crlf") << QByteArray(254, 'y') + "\r\n"
                                                 << QStringList { QString(254, 'y') };
        QTest::newRow("255 characters and lf") << QByteArray(255, 'z') + "\n"
                                               << QStringList { QString(255, 'z') };
        QTest::newRow("empty file") << QByteArray() << QStringList();
    }
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, words);
        writeRaw(file);
        QCOMPARE(loadBadWords(), words);
    }

    void missingFileIsAnEmptyList()
    {
        QVERIFY(loadBadWords().isEmpty());
        QCOMPARE(filtered(QStringLiteral("darn it")), QStringLiteral("darn it"));
    }

    void filter_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("capitals") << QByteArray("darn\n") << "DARN it"
                                  << "**** it";
        QTest::newRow("inside a longer word") << QByteArray("darn\n") << "undarnable"
                                              << "un****able";
        QTest::newRow("every occurrence") << QByteArray("ab\n") << "ab-Ab-aB"
                                          << "**-**-**";
        // The list is applied in file order: "abc" turns the text into "*** b", then "b" hides the
        // last letter. The other way round, "a*c *" would leave nothing for "abc" to match.
        QTest::newRow("words in turn") << QByteArray("abc\nb\n") << "abc b"
                                       << "*** *";
        QTest::newRow("pattern, stars as long as the word") << QByteArray("h.ck\n") << "heck"
                                                            << "****";
        // The number of stars is the length of the pattern, not of the match: the pattern has four
        // characters, so the three of "12x" become four stars.
        QTest::newRow("escapes of a hand-made pattern count") << QByteArray("\\d+x\n") << "12x"
                                                              << "****";
        // This pattern also matches the empty string at each position of the text; such matches
        // must add no stars. In the next row its match "xxx" is real and becomes two stars, the
        // length of "x*".
        QTest::newRow("empty match never floods") << QByteArray("x*\n") << "abc"
                                                  << "abc";
        QTest::newRow("empty-capable pattern still hides") << QByteArray("x*\n") << "axxxb"
                                                           << "a**b";
        // An unclosed group is no valid expression. It is passed over, and the words after it
        // still work.
        QTest::newRow("invalid pattern matches nothing") << QByteArray("(\ndarn\n") << "(darn"
                                                         << "(****";
        QTest::newRow("non-latin text") << QByteArray("darn\n") << "дарн darn"
                                        << "дарн ****";
    }
    void filter()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(QString, result);
        writeRaw(file);
        QCOMPARE(filtered(text), result);
    }

    // The old list has no final line feed, so one must go in before the new word, or the file
    // would read "darnheck". The check for a known word respects case, although filtering ignores
    // it: "heck" is refused quietly with a true result, while "Heck" is added.
    void addAppendsOnlyNewWords()
    {
        writeRaw("darn");
        QVERIFY(addBadWord(QStringLiteral("heck")));
        QCOMPARE(readRaw(), QByteArray("darn\nheck\n"));
        QVERIFY(addBadWord(QStringLiteral("heck")));
        QCOMPARE(readRaw(), QByteArray("darn\nheck\n"));
        QVERIFY(addBadWord(QStringLiteral("Heck")));
        QCOMPARE(readRaw(), QByteArray("darn\nheck\nHeck\n"));
    }

    void addCreatesTheFile()
    {
        QVERIFY(addBadWord(QStringLiteral("darn")));
        QCOMPARE(readRaw(), QByteArray("darn\n"));
    }

    // List entries are patterns, but a selection is plain text, so addBadWord has to store it in a
    // form that matches literally. That form may be longer than the selection, yet the stars still
    // follow the selected characters: "a.b" gives three.
    void addedSelectionMatchesOnlyItself_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // One star per selected character, whatever its pattern holds.
        QTest::newRow("dot") << "a.b"
                             << "axb a.b"
                             << "axb ***";
        QTest::newRow("match anything") << ".*"
                                        << "hello .*"
                                        << "hello **";
        QTest::newRow("brackets and bar") << "(a|b)"
                                          << "a b (a|b)"
                                          << "a b *****";
        QTest::newRow("backslash") << "\\d"
                                   << "1 \\d"
                                   << "1 **";
        // The list holds one word a line, so a line break inside a selection must not split it
        // into two entries.
        QTest::newRow("line break") << "a\nb"
                                    << "a b a\nb"
                                    << "a b ***";
        QTest::newRow("plain word") << "heck"
                                    << "Heck!"
                                    << "****!";
    }
    void addedSelectionMatchesOnlyItself()
    {
        QFETCH(QString, selection);
        QFETCH(QString, text);
        QFETCH(QString, result);
        QVERIFY(addBadWord(selection));
        QCOMPARE(loadBadWords().size(), 1);
        QCOMPARE(filtered(text), result);
        // Adding the same selection again finds it already listed.
        const QByteArray before = readRaw();
        QVERIFY(addBadWord(selection));
        QCOMPARE(readRaw(), before);
    }

    // The word with an accent is stored as the single Latin-1 byte E9, the same form the load test
    // reads. Saving an empty list empties the file but does not delete it.
    void saveWritesTheWholeList()
    {
        writeRaw("old\n");
        QVERIFY(saveBadWords({ QStringLiteral("darn"), QString::fromUtf8("café") }));
        QCOMPARE(readRaw(), QByteArray("darn\ncaf\xe9\n"));
        QVERIFY(saveBadWords({}));
        QVERIFY(QFile::exists(listPath()));
        QCOMPARE(readRaw(), QByteArray());
    }

    void wordsBeyondLatin1SurviveASave()
    {
        // "Ã©" is Latin-1 whose bytes would read back as UTF-8 "é".
        const QStringList words { QString::fromUtf8("дурак"), QString::fromUtf8("Ã©"), QString(300, 'x'),
            QString::fromUtf8("ß") };
        QVERIFY(saveBadWords(words));
        // Four words are saved and five come back, since the one of 300 characters is cut in two
        // on loading. The words around it must keep their order and their letters.
        QCOMPARE(loadBadWords(),
            (QStringList { words[0], words[1], QString(255, 'x'), QString(45, 'x'), words[3] }));
        // Case is ignored beyond Latin letters too.
        QCOMPARE(filtered(QString::fromUtf8("ты ДУРАК")), QString::fromUtf8("ты *****"));
        QVERIFY(addBadWord(QString::fromUtf8("ёж")));
        QCOMPARE(loadBadWords().last(), QString::fromUtf8("ёж"));
    }

    void failedSaveKeepsTheOldList()
    {
        writeRaw("darn\n");
        // A folder that does not exist makes both writers fail. listPath does not follow
        // strDataDir, so readRaw still looks at the old list.
        CAppConfig::instance().strDataDir = m_dir.filePath(QStringLiteral("missing"));
        QVERIFY(!saveBadWords({ QStringLiteral("heck") }));
        QVERIFY(!addBadWord(QStringLiteral("heck")));
        // Set back by hand, as init does not touch it.
        CAppConfig::instance().strDataDir = m_dir.path();
        QCOMPARE(readRaw(), QByteArray("darn\n"));
    }
};

QTEST_GUILESS_MAIN(TestLanguageFilter)
#include "tst_languagefilter.moc"
