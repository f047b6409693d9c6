/*
 * Checks the message history: one file per contact, one line per message, appended at the end and
 * read back from the newest. Cases write through CMsgHistory and compare the raw bytes, or write
 * raw bytes and check what is read. init makes a temporary profile with its history folder and
 * hooks a recording debug sink in; the file paths depend on the profile set there. Further cases
 * cover torn lines, disks that refuse the write and folders that are gone.
 */
#include <QtTest>

#include "tests/Common/SettingsFiles.h"
#include "tests/fakes/FailingDisk.h"
#include "tests/fakes/FullDisk.h"

#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/ProfileFolders.h"
#include "Common/base/DebugLog.h"

namespace
{

// Keeps each debug line as "source:text", such as "3:CMsgHistory: closing." with its newline, and
// leaves out the third argument.
struct RecordingSink : CDebugSink {
    QStringList lines;
    void AddLine(int source, const QString &text, const QString &) override
    {
        lines << QString::number(source) + ":" + text;
    }
};

// The contact stands on one side only: in from for an incoming message, in to for an outgoing one.
// The fixed time lets the cases spell out whole lines.
CMessage message(const QString &text, bool outgoing = false)
{
    CMessage m;
    m.to = outgoing ? "bob@x" : QString();
    m.from = outgoing ? QString() : "bob@x";
    m.text = text;
    m.type = CMessage::Chat;
    m.time = QDateTime(QDate(2023, 3, 4), QTime(5, 6, 7));
    m.outgoing = outgoing;
    return m;
}

} // namespace

class TestMsgHistory : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Hooked in by init and unhooked by cleanup, so the global sink does not point here after a
    // case.
    RecordingSink m_sink;

    // Worked out on each call, because historyDir() follows the current profile.
    QString bobFile() const { return historyDir() + "/bob_at_x.history"; }
    // Opens and closes the file for each entry. A QVERIFY that fails in here leaves this helper
    // only; the calling case runs on, although it is marked as failed.
    void append(const CMessage &m, const QString &to = "bob@x")
    {
        CMsgHistory h(to, CMsgHistory::ModeAppend);
        QVERIFY(h.writeEntry(m));
    }
    QList<CMessage> readAll(const QString &address = "bob@x")
    {
        QList<CMessage> out;
        CMsgHistory h(address, CMsgHistory::ModeRead);
        // readPrevious gives nothing at the start of the file, which ends the loop. The list is
        // newest first.
        while (auto m = h.readPrevious())
            out << *m;
        return out;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        CAppConfig::instance().strProfilesDir = m_dir->path();
        CAppConfig::instance().currentProfile = "Alice";
        // Has to come after the profile is set, as the path is built from it. The folder must
        // exist: opening a history for appending does not make it.
        QVERIFY(QDir().mkpath(historyDir()));
        m_sink.lines.clear();
        setDebugSink(&m_sink);
    }
    void cleanup() { setDebugSink(nullptr); }

    void fileNames_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        // The resource is cut off, the rest goes to lower case and @ becomes _at_. The hyphen and
        // the underscore turn into their hex codes, 2d and 5f.
        QTest::newRow("case, resource, hyphen, underscore") << "Big-Bob_X@Example.COM/Home"
                                                            << "big%2dbob%5fx_at_example.com";
        QTest::newRow("same contact, other resource") << "big-bob_x@example.com/Work"
                                                      << "big%2dbob%5fx_at_example.com";
        // As a signed byte A0 is negative, so widened to 32 bits it prints as ffffffa0. The b
        // after it is the next letter of the address.
        QTest::newRow("latin-1 symbol sign-extends") << QString::fromUtf8("a\u00a0b@x") << "a%ffffffa0b_at_x";
        // A symbol that Latin-1 does not hold counts as zero and gives %00.
        QTest::newRow("beyond latin-1 symbol") << QString::fromUtf8("a\u2014b@x") << "a%00b_at_x";
        QTest::newRow("letters of any script")
            << QString::fromUtf8("Иван@x") << QString::fromUtf8("иван_at_x");
    }
    void fileNames()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(CMsgHistory::filePathFor(address), historyDir() + "/" + name + ".history");
    }

    // A line whose subject, link or text the code page cannot hold is a
    // UTF-8 line throughout; one it can hold stays in the code page.
    void lineFormat_data()
    {
        // A line is |time|type|direction|flags|, then the subject, the link with its description,
        // and the text. The first flag is N for the code page or 8 for UTF-8. The second tells
        // which optional fields follow: - none, 1 subject, 2 link, 3 both. The third is U when
        // marked, the fourth P for plain text.
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("urlDesc");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("plainText");
        const QString stamp = "|2023-03-04T05:06:07|1|to|";
        // The description is set but does not appear in the line, since there is no link for it.
        QTest::newRow("plain") << ""
                               << ""
                               << "d\\"
                               << "hi" << false << QByteArray("|2023-03-04T05:06:07|1|to|N---|hi\n") << false;
        // The separator inside the subject is stored as \p, so it cannot split the field.
        QTest::newRow("subject") << "s|b"
                                 << ""
                                 << "d\\"
                                 << "hi" << false << QByteArray("|2023-03-04T05:06:07|1|to|N1--|s\\pb|hi\n")
                                 << false;
        QTest::newRow("url") << ""
                             << "http://u"
                             << "d\\"
                             << "hi" << false
                             << QByteArray("|2023-03-04T05:06:07|1|to|N2--|http://u|d\\\\|hi\n") << false;
        QTest::newRow("both") << "s"
                              << "http://u"
                              << "d\\"
                              << "hi" << false
                              << QByteArray("|2023-03-04T05:06:07|1|to|N3--|s|http://u|d\\\\|hi\n") << false;
        QTest::newRow("marked") << ""
                                << ""
                                << "d\\"
                                << "hi" << true << QByteArray("|2023-03-04T05:06:07|1|to|N-U-|hi\n") << false;
        // These bytes are the Cyrillic words in code page 1251, one byte per letter.
        QTest::newRow("code page throughout")
            << QString::fromUtf8("Тема") << "http://u" << QString::fromUtf8("Ссылка") << "hi" << false
            << (stamp + "N3--|").toLatin1() + "\xd2\xe5\xec\xe0|http://u|\xd1\xf1\xfb\xeb\xea\xe0|hi\n"
            << false;
        QTest::newRow("subject outside the code page")
            << QString::fromUtf8("日本") << ""
            << ""
            << "hi" << false << (stamp + QString::fromUtf8("81--|日本|hi\n")).toUtf8() << false;
        QTest::newRow("link outside the code page")
            << "" << QString::fromUtf8("http://例え.jp/") << "d"
            << "hi" << false << (stamp + QString::fromUtf8("82--|http://例え.jp/|d|hi\n")).toUtf8() << false;
        // The description alone forces UTF-8, and the text goes along although the code page could
        // hold it.
        QTest::newRow("description outside the code page")
            << ""
            << "http://u" << QString::fromUtf8("Ω \U0001F600") << QString::fromUtf8("Привет") << false
            << (stamp + QString::fromUtf8("82--|http://u|Ω \U0001F600|Привет\n")).toUtf8() << false;
        QTest::newRow("plain text as written")
            << ""
            << ""
            << ""
            << "<b>hi</b>" << false << QByteArray("|2023-03-04T05:06:07|1|to|N--P|<b>hi</b>\n") << true;
        QTest::newRow("plain text and marked")
            << ""
            << ""
            << ""
            << "hi" << true << QByteArray("|2023-03-04T05:06:07|1|to|N-UP|hi\n") << true;
        QTest::newRow("text outside the code page")
            << QString::fromUtf8("Тема") << ""
            << "" << QString::fromUtf8("日本") << false
            << (stamp + QString::fromUtf8("81--|Тема|日本\n")).toUtf8() << false;
    }
    void lineFormat()
    {
        QFETCH(QString, subject);
        QFETCH(QString, url);
        QFETCH(QString, urlDesc);
        QFETCH(QString, text);
        QFETCH(bool, marked);
        QFETCH(bool, plainText);
        CMessage m = message(text, true);
        m.plainText = plainText;
        m.subject = subject;
        m.url = url;
        m.urlDesc = urlDesc;
        m.marked = marked;
        append(m);
        // Compares the raw bytes before reading back, so an error made alike in writing and
        // reading cannot hide.
        QTEST(readFile(bobFile()), "line");
        const QList<CMessage> back = readAll();
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].subject, subject);
        QCOMPARE(back[0].url, url);
        // Without a link its description is not kept.
        QCOMPARE(back[0].urlDesc, url.isEmpty() ? QString() : urlDesc);
        QCOMPARE(back[0].text, text);
        QCOMPARE(back[0].marked, marked);
        QCOMPARE(back[0].plainText, plainText);
    }

    void readsNewestFirst()
    {
        append(message("one"));
        append(message("two", true));
        append(message("three"));
        // Another case and a resource lead to the same file as bob@x.
        CMsgHistory h("BOB@x/any", CMsgHistory::ModeRead);
        auto m = h.readPrevious();
        QVERIFY(m);
        QCOMPARE(m->text, QStringLiteral("three"));
        // The line stores just the direction. The address comes from the one given to the reader,
        // with its case kept and the resource removed.
        QCOMPARE(m->from, QStringLiteral("BOB@x"));
        QVERIFY(m->to.isEmpty());
        QVERIFY(m->delayed);
        QCOMPARE(m->type, CMessage::Chat);
        QCOMPARE(m->time, QDateTime(QDate(2023, 3, 4), QTime(5, 6, 7)));
        m = h.readPrevious();
        QCOMPARE(m->text, QStringLiteral("two"));
        QVERIFY(m->outgoing);
        QCOMPARE(m->to, QStringLiteral("BOB@x"));
        QVERIFY(m->from.isEmpty());
        QCOMPARE(h.readPrevious()->text, QStringLiteral("one"));
        QVERIFY(!h.readPrevious());
        // Asking again past the oldest line must stay harmless and give nothing.
        QVERIFY(!h.readPrevious());
    }

    void textSurvivesEscaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("separators") << "a|b\\c\nd\r\ne";
        QTest::newRow("cp1251") << QString::fromUtf8("Привет, мир!");
        // The last two characters are a backslash and an n, which must not come back as a line
        // feed.
        QTest::newRow("outside cp1251") << QString::fromUtf8("日本語 and emoji \U0001F600 | \\n");
        QTest::newRow("ends in backslash") << "tail\\";
    }
    void textSurvivesEscaping()
    {
        QFETCH(QString, text);
        append(message(text));
        const QList<CMessage> back = readAll();
        // One message, so the line feeds in the text did not break it into several lines.
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].text, text);
    }

    // Runs with TZ=Europe/Berlin: stamps around a clock change read back as
    // the same instants.
    void timesAcrossSummerTime()
    {
        // In Berlin the hour from 2:00 to 3:00 on 31 March 2024 does not exist. 1:30 is still one
        // hour ahead of UTC and 3:30 already two.
        const QList<QDateTime> times = {
            QDateTime(QDate(2024, 3, 30), QTime(12, 0)),
            QDateTime(QDate(2024, 3, 31), QTime(1, 30)),
            QDateTime(QDate(2024, 3, 31), QTime(3, 30)),
            QDateTime(QDate(2024, 7, 1), QTime(23, 59, 59)),
        };
        for (const QDateTime &t : times) {
            CMessage m = message("t");
            m.time = t;
            append(m);
        }
        const QList<CMessage> back = readAll();
        QCOMPARE(back.size(), times.size());
        for (int i = 0; i < times.size(); ++i) {
            // Reading runs backwards: of four messages the first one written, i = 0, is back[3].
            const QDateTime &got = back[times.size() - 1 - i].time;
            QCOMPARE(got, times[i]);
            QCOMPARE(got.time(), times[i].time());
            QCOMPARE(got.toLocalTime().offsetFromUtc(), times[i].offsetFromUtc());
        }
    }

    void codePageAndUtf8Lines()
    {
        // The encoding is chosen line by line, so one file can hold both kinds.
        append(message(QString::fromUtf8("Привет")));
        append(message(QString::fromUtf8("日本")));
        const QByteArray bytes = readFile(bobFile());
        QVERIFY(bytes.startsWith("|2023-03-04T05:06:07|1|from|N---|\xcf\xf0\xe8\xe2\xe5\xf2\n"));
        QVERIFY(
            bytes.endsWith("|2023-03-04T05:06:07|1|from|8---|" + QString::fromUtf8("日本").toUtf8() + "\n"));
    }

    // Older UTF-8 lines kept subject and link in the code page.
    void utf8LineWithCodePageHead()
    {
        // The subject and description bytes are not valid UTF-8 although the flag is 8. They must
        // be read in the code page while the text is read as UTF-8.
        writeFile(bobFile(),
            "|2023-03-04T05:06:07|1|from|83--|\xd2\xe5\xec\xe0|http://u|\xd1\xf1\xfb\xeb\xea\xe0|"
                + QString::fromUtf8("日本").toUtf8() + "\n");
        const QList<CMessage> back = readAll();
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].subject, QString::fromUtf8("Тема"));
        QCOMPARE(back[0].url, QStringLiteral("http://u"));
        QCOMPARE(back[0].urlDesc, QString::fromUtf8("Ссылка"));
        QCOMPARE(back[0].text, QString::fromUtf8("日本"));
    }

    void unescapeRules_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        // \p gives the separator, \n a line feed and a doubled backslash a single one.
        QTest::newRow("known escapes") << "a\\pb\\nc\\\\d"
                                       << "a|b\nc\\d";
        // Both the backslash and the letter after it are dropped.
        QTest::newRow("unknown escape dropped") << "a\\xb"
                                                << "ab";
        QTest::newRow("trailing backslash dropped") << "ab\\"
                                                    << "ab";
    }
    void unescapeRules()
    {
        QFETCH(QString, stored);
        QTEST(unescapeHistoryText(stored), "text");
        QCOMPARE(escapeHistoryText("a|b\n\\"), QStringLiteral("a\\pb\\n\\\\"));
    }

    void skipsLinesThatDoNotCount()
    {
        // Skipped are a time too early or too late, an empty text, a date that cannot be read and
        // a line without separators. The first and last lines remain.
        writeFile(bobFile(),
            "|2023-01-01T00:00:00|1|from|N---|first\n"
            "|1970-06-01T00:00:00|1|from|N---|too old\n"
            "|3001-01-01T00:00:00|1|from|N---|too new\n"
            "|2023-01-01T00:00:00|1|from|N---|\n"
            "|not a date|1|from|N---|bad date\n"
            "garbage without separators\n"
            "|2023-01-01T00:00:00|x|to|Nz--|last");
        const QList<CMessage> back = readAll();
        QCOMPARE(back.size(), 2);
        // The last line has no newline (an interrupted append) and keeps its text.
        QCOMPARE(back[0].text, QStringLiteral("last"));
        // A type that is no number gives 0 and does not cost the line; the unknown flag z does no
        // harm either.
        QCOMPARE(int(back[0].type), 0);
        QVERIFY(back[0].outgoing);
        QCOMPARE(back[1].text, QStringLiteral("first"));
    }

    void typesOutsideTheKnownKinds_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("type");
        // The time and all after the type are left out, as parseLine is to give a message even for
        // such a short line.
        QTest::newRow("last kind") << QByteArray("||9") << int(CMessage::Event);
        QTest::newRow("past the last kind") << QByteArray("||22") << 0;
        QTest::newRow("negative") << QByteArray("||-1") << 0;
    }

    void typesOutsideTheKnownKinds()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, type);
        // ModeNone serves to call the parser without a file behind it.
        CMsgHistory h("bob@x", CMsgHistory::ModeNone);
        const std::unique_ptr<CMessage> m = h.parseLine(line);
        QCOMPARE(int(m->type), type);
    }

    void readsUpToAZeroByte()
    {
        // The length is passed because the literal would otherwise end at its own zero byte, and
        // the hidden line would never reach the file.
        writeFile(bobFile(),
            QByteArray(
                "|2023-01-01T00:00:00|1|from|N---|kept\n\0|2023-01-01T00:00:00|1|from|N---|hidden\n", 76));
        const QList<CMessage> back = readAll();
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].text, QStringLiteral("kept"));
    }

    // A file whose last line was cut short keeps that line apart: the next
    // entry starts on a line of its own, and only when it must.
    void appendAfterATornLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QStringList>("texts"); // newest first
        const QByteArray whole = "|2023-01-01T00:00:00|1|from|N---|kept\n";
        // The torn line has its head complete, so what is left of its text still counts as a
        // message.
        QTest::newRow("torn in the text") << whole + "|2023-01-01T00:00:00|1|from|N---|cut sh"
                                          << QByteArray("\n") << QStringList { "new", "cut sh", "kept" };
        // Cut within the time, the line gives no message, but it still needs a newline so that the
        // new entry is not glued to it.
        QTest::newRow("torn in the head")
            << whole + "|2023-01-01T0" << QByteArray("\n") << QStringList { "new", "kept" };
        QTest::newRow("whole") << whole << QByteArray() << QStringList { "new", "kept" };
        QTest::newRow("empty") << QByteArray() << QByteArray() << QStringList { "new" };
    }
    void appendAfterATornLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, separator);
        QFETCH(QStringList, texts);
        writeFile(bobFile(), before);
        {
            CMsgHistory h("bob@x", CMsgHistory::ModeAppend);
            QVERIFY(h.writeEntry(message("new")));
            // A second entry in the same session must follow directly, without another separator.
            QVERIFY(h.writeEntry(message("newer")));
        }
        QFile file(bobFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        QVERIFY(after.startsWith(before + separator + "|2023-03-04T05:06:07|"));
        // Two newlines for the two entries and one for the separator if there is one: torn in the
        // text gives 1 + 1 + 2 = 4.
        QCOMPARE(after.count('\n'), before.count('\n') + separator.size() + 2);
        QStringList back;
        for (const CMessage &m : readAll())
            back << m.text;
        QCOMPARE(back, QStringList { "newer" } + texts);
    }

    // A line that does not fit on the disk is taken out whole: the file
    // keeps the lines before it, and the next one that fits follows them.
    void lineThatDoesNotFitIsDropped_data()
    {
        QTest::addColumn<int>("room"); // bytes beyond what the file holds
        QTest::newRow("no room") << 0;
        QTest::newRow("room for the head") << 12;
        QTest::newRow("all but the newline") << 31;
    }
    void lineThatDoesNotFitIsDropped()
    {
        QFETCH(int, room);
        append(message("kept"));
        const QByteArray before = readFile(bobFile());
        {
            CMsgHistory h("bob@x", CMsgHistory::ModeAppend);
            {
                // The limit is the size of the file plus the row's room, so the write stops after
                // that many bytes of the new line.
                FullDisk full(before.size() + room);
                QVERIFY(full.isActive());
                // "|2023-03-04T05:06:07|1|from|N---|" and "lost" and a newline: 38 bytes.
                QVERIFY(!h.writeEntry(message("lost")));
            }
            // Checked while the history is still open: the partial line goes when the write fails,
            // not at closing.
            QCOMPARE(readFile(bobFile()), before);
            // The same open history must be able to go on once there is room again.
            QVERIFY(h.writeEntry(message("next")));
        }
        QStringList back;
        for (const CMessage &m : readAll())
            back << m.text;
        QCOMPARE(back, (QStringList { "next", "kept" }));
        // One newline per kept line; a leftover of the lost one or an extra separator would raise
        // the count.
        QCOMPARE(readFile(bobFile()).count('\n'), 2);
    }

    // A line that cannot be written says why, in the words of a failed
    // save: a disk full by a file size limit or for real, a disk mounted
    // read-only, a folder in which no file can be made. Nothing of the
    // line is left.
    void failureGivesItsReason_data() { addFailingDiskRows(); }
    void failureGivesItsReason()
    {
        QFETCH(QString, disk);
        QFETCH(QString, reason);
        FailingDisk failing(historyDir(), disk);
        // A kind of failure that cannot be set up here skips the row, while a setup that is not
        // ready fails it.
        if (failing.isSkipped())
            QSKIP(qPrintable(failing.reason()));
        QVERIFY2(failing.isReady(), qPrintable(failing.reason()));
        // A text that no failure would give, so the comparison shows that the reason was really
        // filled in.
        QString told = QStringLiteral("nothing told");
        {
            CMsgHistory h("bob@x", CMsgHistory::ModeAppend);
            QVERIFY(!h.writeEntry(message("lost"), &told));
        }
        QCOMPARE(told, reason);
        // readFile gives empty bytes for a missing file too, so either an empty file or none will
        // pass.
        QCOMPARE(readFile(bobFile()), QByteArray());
    }

    // A folder removed while the program runs, the history's own or the
    // whole profile's, fails the write for a reason that no look at the disk
    // finds: it is told in the system's words, not as a guess at a full,
    // read-only or locked disk.
    void removedFolderGivesTheSystemsReason_data()
    {
        QTest::addColumn<bool>("wholeProfile");
        QTest::newRow("the history folder") << false;
        QTest::newRow("the profile folder") << true;
    }
    void removedFolderGivesTheSystemsReason()
    {
        QFETCH(bool, wholeProfile);
        append(message("kept"));
        QVERIFY(QDir(wholeProfile ? profileDir("Alice") : historyDir()).removeRecursively());
        QString told = QStringLiteral("nothing told");
        {
            CMsgHistory h("bob@x", CMsgHistory::ModeAppend);
            // The opening has already failed here, yet the reason has to reach the caller through
            // the later writeEntry.
            QCOMPARE(h.mode(), int(CMsgHistory::ModeNone));
            QVERIFY(!h.writeEntry(message("lost"), &told));
        }
        QCOMPARE(told, QStringLiteral("No such file or directory"));
        // The failed write must not bring the removed folder back.
        QVERIFY(!QFileInfo::exists(historyDir()));
    }

    void emptyAndMissingFiles()
    {
        writeFile(bobFile(), "");
        QVERIFY(readAll().isEmpty());
        CMsgHistory missing("nobody@x", CMsgHistory::ModeRead);
        // Reading does not create a file: a contact without history gives ModeNone, and then no
        // messages.
        QCOMPARE(missing.mode(), int(CMsgHistory::ModeNone));
        QVERIFY(!missing.readPrevious());
    }

    void modesGuardEachOther()
    {
        append(message("one"));
        {
            CMsgHistory h("bob@x", CMsgHistory::ModeAppend);
            QVERIFY(!h.readPrevious());
        }
        {
            CMsgHistory h("bob@x", CMsgHistory::ModeReadWrite);
            // In this mode reading works but an entry is refused, so writing needs ModeAppend.
            QVERIFY(!h.writeEntry(message("never")));
            QCOMPARE(h.readPrevious()->text, QStringLiteral("one"));
        }
        // 7 is not a known mode and is treated like ModeNone.
        CMsgHistory bad("bob@x", 7);
        QCOMPARE(bad.mode(), int(CMsgHistory::ModeNone));
        QVERIFY(!bad.writeEntry(message("never")));
        // Still the one message: the refused entries left nothing in the file.
        QCOMPARE(readAll().size(), 1);
    }

    void missingFolderIsLoggedAndIgnored()
    {
        // No folder was made for this profile; init made the one for Alice.
        CAppConfig::instance().currentProfile = "Ghost";
        {
            CMsgHistory h("bob@x", CMsgHistory::ModeAppend);
            QCOMPARE(h.mode(), int(CMsgHistory::ModeNone));
            QVERIFY(!h.writeEntry(message("lost")));
        }
        QVERIFY(!QFileInfo::exists(historyDir()));
        // The 2 is the number of the mode asked for, ModeAppend, not of the ModeNone it fell back
        // to.
        QVERIFY(
            m_sink.lines.contains("3:Error opening message history.  Actions will be ignored. [mode=2]\n"));
        QVERIFY(m_sink.lines.contains("3:CMsgHistory: fname=[" + historyDir() + "/bob_at_x.history]\n"));
        // The closing line is logged even though the opening failed, and the block above has to
        // end first for it to be there.
        QVERIFY(m_sink.lines.contains("3:CMsgHistory: closing.\n"));
    }
};

QTEST_GUILESS_MAIN(TestMsgHistory)
#include "tst_cmsghistory.moc"
