/*
 * Checks the helpers that turn settings into XML and back, the ordered text table built on them,
 * and the writing of the finished bytes to disk. Values go through makeXElement and readXChild, a
 * table through mapToXml and mapFromXml, and settingsDocumentBytes yields what writeFileSafely
 * stores. The second half makes the disk fail in several ways and expects the same each time: the
 * old file whole, a reason in words and no temporary file. Tests that mount a small file system
 * skip themselves where they lack the rights.
 */
#include <QtTest>

#include "tests/fakes/FailingDisk.h"
#include "tests/fakes/FullDisk.h"
#include "tests/fakes/LockedFolder.h"

#include <sys/mount.h>
#include <unistd.h>

#include "Common/base/NamedTextTable.h"
#include "Common/base/SettingsXml.h"

namespace
{
// The document belongs to the caller, so the tree stays alive as long as the returned element is
// in use.
QDomElement parse(QDomDocument &doc, const QString &xml)
{
    // QVERIFY cannot be used here, as it returns without a value; a broken fixture ends the
    // program instead.
    if (!doc.setContent(xml))
        qFatal("bad fixture");
    return doc.documentElement();
}
} // namespace

class TestSettingsXml : public QObject
{
    Q_OBJECT
private slots:
    void writersProduceOneTextChild()
    {
        QDomDocument doc;
        QCOMPARE(makeIntElement(doc, "n", -42).text(), QStringLiteral("-42"));
        QCOMPARE(makeBoolElement(doc, "b", true).text(), QStringLiteral("true"));
        QCOMPARE(makeSizeElement(doc, "s", QSize(380, 420)).text(), QStringLiteral("380,420"));
        QCOMPARE(makeRectElement(doc, "r", QRect(-4, -4, 150, 360)).text(), QStringLiteral("-4,-4,150,360"));
        // An empty text still gets a text node, so the element has a child like the others. It has
        // no parent until the caller appends it.
        const QDomElement empty = makeTextElement(doc, "t", QString());
        QVERIFY(empty.firstChild().isText());
        QVERIFY(empty.parentNode().isNull());
        QDomElement e = doc.createElement("x");
        setBoolAttr(e, "on", false);
        QCOMPARE(e.attribute("on"), QStringLiteral("false"));
    }

    // A missing child leaves the variable alone, so the caller's default survives. A child that is
    // present always overwrites it, even with rubbish: "abc" or an empty element gives 0 and
    // false.
    void readersAreLenient_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("intValue");
        QTest::addColumn<bool>("boolValue");
        QTest::addColumn<QString>("stringValue");
        // Start values: int 7, bool true, string "old".
        QTest::newRow("missing keeps") << "<r/>" << 7 << true << "old";
        // The first of several wins. Its "1" is no true value, since the lower-case word "true" is
        // the one spelling accepted.
        QTest::newRow("first of two") << "<r><v>1</v><v>2</v></r>" << 1 << false << "1";
        QTest::newRow("not a number") << "<r><v>abc</v></r>" << 0 << false << "abc";
        QTest::newRow("present but empty") << "<r><v/></r>" << 0 << false << "";
        QTest::newRow("upper-case TRUE") << "<r><v>TRUE</v></r>" << 0 << false << "TRUE";
        QTest::newRow("true") << "<r><v>true</v></r>" << 0 << true << "true";
        // Only direct children count; the v inside a is not found.
        QTest::newRow("deeper ignored") << "<r><a><v>5</v></a></r>" << 7 << true << "old";
        // The comment is the first child node, so the reader has to look past it for the text.
        QTest::newRow("comment skipped") << "<r><v><!--c-->9</v></r>" << 9 << false << "9";
    }
    void readersAreLenient()
    {
        QFETCH(QString, xml);
        QDomDocument doc;
        const QDomElement root = parse(doc, xml);
        // Must equal the values the "missing keeps" and "deeper ignored" rows expect.
        int i = 7;
        bool b = true;
        QString s = "old";
        readIntChild(root, "v", i);
        readBoolChild(root, "v", b);
        readStringChild(root, "v", s);
        QTEST(i, "intValue");
        QTEST(b, "boolValue");
        QTEST(s, "stringValue");
    }

    // The text is split at commas and empty parts are dropped; a size then needs exactly two parts
    // and a rectangle exactly four, or the old value stays. So "380,,420" is a good size, and
    // "10,,20,30,40" a good rectangle. The parts are counted, not judged: "x,5" passes as two and
    // x reads as 0.
    void sizesAndRectanglesNeedTheirParts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("rect");
        const QSize oldSize(1, 1);
        const QRect oldRect(9, 9, 9, 9);
        QTest::newRow("one part") << "380" << oldSize << oldRect;
        QTest::newRow("three parts") << "380,420,5" << oldSize << QRect(9, 9, 9, 9);
        QTest::newRow("empty part dropped") << "380,,420" << QSize(380, 420) << oldRect;
        QTest::newRow("four parts") << "10,,20,30,40" << oldSize << QRect(10, 20, 30, 40);
        QTest::newRow("negative") << "-4,-4,150,360" << oldSize << QRect(-4, -4, 150, 360);
        QTest::newRow("garbage part") << "x,5" << QSize(0, 5) << oldRect;
    }
    void sizesAndRectanglesNeedTheirParts()
    {
        QFETCH(QString, text);
        QDomDocument doc;
        const QDomElement root = parse(doc, "<r><v>" + text + "</v></r>");
        QSize size(1, 1);
        QRect rect(9, 9, 9, 9);
        readSizeChild(root, "v", size);
        readRectChild(root, "v", rect);
        QTEST(size, "size");
        QTEST(rect, "rect");
    }

    void rectangleRoundTrip()
    {
        QDomDocument doc;
        QDomElement root = doc.createElement("r");
        // The four numbers are left, top, width and height. Were the right and bottom edges
        // written instead, 145 and 355 would come back as the size.
        const QRect original(-4, -4, 150, 360);
        root.appendChild(makeRectElement(doc, "g", original));
        QRect back;
        readRectChild(root, "g", back);
        QCOMPARE(back, original);
    }

    void findChildElementReportsFound()
    {
        QDomDocument doc;
        const QDomElement root = parse(doc, "<r>text<a/><b/></r>");
        // Starts with the opposite of the expected answer, which shows that a failed search clears
        // the flag.
        bool found = true;
        QVERIFY(findChildElement(root, "c", &found).isNull());
        QVERIFY(!found);
        QCOMPARE(findChildElement(root, "b", &found).tagName(), QStringLiteral("b"));
        QVERIFY(found);
        // The text is found although an element stands before it.
        QCOMPARE(elementText(parse(doc, "<r><a/>x</r>")), QStringLiteral("x"));
    }

    // Follows the rule for child elements: "1" is present but not "true" and so reads as false,
    // while the missing c keeps its value.
    void boolAttribute()
    {
        QDomDocument doc;
        const QDomElement e = parse(doc, "<r a=\"true\" b=\"1\"/>");
        bool a = false, b = true, c = true;
        readBoolAttr(e, "a", a);
        readBoolAttr(e, "b", b);
        readBoolAttr(e, "c", c);
        QVERIFY(a);
        QVERIFY(!b);
        QVERIFY(c);
    }

    // Setting a known key replaces its value in place: b stays first with "3", and does not move
    // behind a.
    void tableKeepsOrderAndUniqueKeys()
    {
        NamedTextTable t;
        t.set("b", "1");
        t.set("a", "2");
        t.set("b", "3");
        QCOMPARE(t.size(), 2);
        QCOMPARE(t.entries().at(0), NamedTextTable::Entry("b", "3"));
        QCOMPARE(t.value("a"), QStringLiteral("2"));
    }

    // Reading replaces the table, so "old" goes. Elements other than item are skipped, an item
    // whose text sits deeper has an empty value, and one without a name is kept under the empty
    // key. The second x overwrites the first but keeps its place, hence x, z and the empty key in
    // that order.
    void tableFromXml()
    {
        QDomDocument doc;
        NamedTextTable t;
        t.set("old", "gone");
        mapFromXml(t,
            parse(doc,
                "<c><item name=\"x\">1</item><other name=\"y\">2</other>"
                "<item name=\"z\"><b/></item><item name=\"x\">3</item><item>4</item></c>"));
        QCOMPARE(t.entries(), (QList<NamedTextTable::Entry> { { "x", "3" }, { "z", "" }, { "", "4" } }));
        // An element without items leaves an empty table, not the previous entries.
        mapFromXml(t, parse(doc, "<c/>"));
        QVERIFY(t.isEmpty());
    }

    // The keys are chosen out of alphabetical order, so a sorted table would fail the comparison;
    // one value is empty and one holds characters that XML has to escape.
    void tableRoundTrip()
    {
        NamedTextTable t;
        t.set("Zeta", "last first");
        t.set("Alpha", "");
        t.set("Mid", "a < b & \"c\"");
        QDomDocument doc;
        const QDomElement e = mapToXml(t, doc, "statuscomments");
        QCOMPARE(e.childNodes().count(), 3);
        QVERIFY(e.firstChildElement().nextSiblingElement().firstChild().isText());
        // mapToXml returns an element without a parent; until it is appended, the document would
        // be written without it.
        doc.appendChild(e);
        QDomDocument reread;
        QVERIFY(reread.setContent(settingsDocumentBytes(doc)));
        NamedTextTable back;
        mapFromXml(back, reread.documentElement());
        QCOMPARE(back, t);
        QDomDocument empty;
        QVERIFY(!mapToXml(NamedTextTable(), empty, "c").hasChildNodes());
    }

    // Skips leading blanks and a plus sign, then reads digits up to the first other character: "
    // +56x" is 56. No digits give 0, and the last row needs all 32 bits without a sign.
    void leadingDecimalReadsLikeTheCLibrary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("value");
        QTest::newRow("plain") << "1234" << 1234u;
        QTest::newRow("blanks and sign") << "  +56x" << 56u;
        QTest::newRow("no digits") << "abc" << 0u;
        QTest::newRow("stops at dot") << "12.5" << 12u;
        QTest::newRow("full range") << "4294967295" << 4294967295u;
    }
    void leadingDecimalReadsLikeTheCLibrary()
    {
        QFETCH(QString, text);
        QTEST(leadingDecimal(text), "value");
    }

    // The file starts straight with the root element, and letters outside ASCII are written as
    // UTF-8, not as numbered references.
    void savedDocumentHasNoDeclaration()
    {
        QDomDocument doc;
        QDomElement root = doc.createElement("tlmconf");
        doc.appendChild(root);
        root.appendChild(makeTextElement(doc, "t", QString::fromUtf8("Привет")));
        const QByteArray bytes = settingsDocumentBytes(doc);
        QVERIFY(!bytes.startsWith("<?xml"));
        QVERIFY(bytes.contains(QString::fromUtf8("Привет").toUtf8()));
    }

    void safeWriteReplacesOrFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("f.dat");
        QVERIFY(writeFileSafely(path, "first"));
        QVERIFY(writeFileSafely(path, "second"));
        // A missing folder is not created; the write fails.
        QVERIFY(!writeFileSafely(dir.filePath("missing/f.dat"), "x"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second"));
    }

    // A failed save that the system left without an error number: the disk
    // itself is asked, so a full disk still reads as full, a read-only one
    // as read-only; on a sound disk the system's own words stand.
    void reasonWithoutAnErrorNumber_data()
    {
        QTest::addColumn<QString>("disk"); // empty: an ordinary folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full file system") << "full"
                                            << "the disk is full";
        QTest::newRow("a read-only file system") << "read-only"
                                                 << "the disk is read-only";
        QTest::newRow("a locked folder") << "locked"
                                         << "there is no permission to write there";
        // An empty disk name means that no FailingDisk is set up, and the text passed in must come
        // back unchanged.
        QTest::newRow("a sound folder") << QString() << "Unknown error";
    }
    void reasonWithoutAnErrorNumber()
    {
        QFETCH(QString, disk);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Declared after the temporary folder, so it is destroyed first and lets go of the folder
        // before that is removed.
        std::unique_ptr<FailingDisk> failing;
        if (!disk.isEmpty()) {
            failing = std::make_unique<FailingDisk>(dir.path(), disk);
            if (failing->isSkipped())
                QSKIP(qPrintable(failing->reason()));
            QVERIFY2(failing->isReady(), qPrintable(failing->reason()));
        }
        // The leading 0 stands for the absent error number. The file itself does not exist; its
        // folder is what can be examined.
        QCOMPARE(saveFailureReason(0, dir.filePath(QStringLiteral("f.dat")), QStringLiteral("Unknown error")),
            reason);
    }

    // On a disk that fills up part way the new file never replaces the
    // old one, whatever part of it fitted, and the reason is given.
    void safeWriteOnAFullDisk_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("written");
        // Gives 65553 bytes, so the "half" row has room for 32776. The test builds its data with
        // the same expression; change both together, or the rows around the full size lose their
        // meaning.
        const int size = 64 * 1024 + 17; // past any buffer of the file classes
        QTest::newRow("no room") << 0 << false;
        QTest::newRow("one byte") << 1 << false;
        QTest::newRow("half") << size / 2 << false;
        QTest::newRow("all but one byte") << size - 1 << false;
        // The limit is inclusive: room for exactly the whole file must be enough.
        QTest::newRow("just enough") << size << true;
    }
    void safeWriteOnAFullDisk()
    {
        QFETCH(int, room);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath("f.dat");
        // Written before the limit is in force, so there is an old file to lose.
        QVERIFY(writeFileSafely(path, "the old settings"));
        const QByteArray bytes(64 * 1024 + 17, 'n');
        QString reason;
        {
            // The block lifts the limit again before the results are looked at.
            FullDisk full(room);
            QVERIFY(full.isActive());
            QCOMPARE(writeFileSafely(path, bytes, &reason), written);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), written ? bytes : QByteArray("the old settings"));
        // The reason is filled on failure and stays empty on success.
        QCOMPARE(reason.isEmpty(), written);
        // Hidden files are listed too, so a temporary with a leading dot would not go unnoticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "f.dat" });
    }

    // The same on a file system that really is full: a small tmpfs, which
    // only the super-user can mount.
    void safeWriteOnARealFullDisk()
    {
        QTemporaryDir dir;
        // The user is checked first, so mount is not even tried without the rights.
        if (geteuid() != 0
            || ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("no small file system can be mounted here (it needs the super-user)");
        // Being declared after the temporary folder, the guard unmounts before that folder is
        // deleted. MNT_DETACH takes the mount away even if something there is still in use.
        const auto unmount
            = qScopeGuard([&] { ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH); });
        const QString path = dir.filePath("f.dat");
        QVERIFY(writeFileSafely(path, "the old settings"));
        QString reason;
        // 100 KiB cannot fit into a file system of 64 KiB, whatever the old file takes up.
        QVERIFY(!writeFileSafely(path, QByteArray(100 * 1024, 'n'), &reason));
        QVERIFY(!reason.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the old settings"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "f.dat" });
    }

    // A failed save says why in words the user can act on: a disk that is
    // full (a file size limit, or a small file system that really is), a
    // disk mounted read-only, a folder the user may not write in. The old
    // file stays whole and no temporary is left.
    void safeWriteReasons_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no space: the limit") << "limit"
                                             << "the disk is full";
        QTest::newRow("no space: a full file system") << "full"
                                                      << "the disk is full";
        QTest::newRow("read-only") << "read-only"
                                   << "the disk is read-only";
        QTest::newRow("permission") << "locked"
                                    << "there is no permission to write there";
    }
    void safeWriteReasons()
    {
        QFETCH(QString, disk);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // The other two cases work in the ordinary temporary folder and need no special rights.
        const bool mounts = disk == QLatin1String("full") || disk == QLatin1String("read-only");
        if (mounts && (geteuid() != 0 || ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0))
            QSKIP("no small file system can be mounted here (it needs the super-user)");
        // Set up in all cases, but does nothing where nothing was mounted. It refers to folder and
        // mounts, which are declared earlier and so outlive it.
        const auto unmount = qScopeGuard([&] {
            if (mounts)
                ::umount2(folder.constData(), MNT_DETACH);
        });
        const QString path = dir.path() + QStringLiteral("/f.dat");
        QVERIFY(writeFileSafely(path, "the old settings"));
        const QByteArray bytes(100 * 1024, 'n');
        QString told;
        if (disk == QLatin1String("limit")) {
            // Room for ten bytes, far less than the 100 KiB to be written.
            FullDisk full(10);
            QVERIFY(full.isActive());
            QVERIFY(!writeFileSafely(path, bytes, &told));
        } else if (disk == QLatin1String("locked")) {
            // Ends with this branch, so the folder is accessible again when the old file is read
            // below.
            LockedFolder locked(dir.path());
            QVERIFY2(locked.isLocked(), qPrintable(locked.reason()));
            QVERIFY(!writeFileSafely(path, bytes, &told));
        } else {
            // Made read-only just now because the old file had to be written first. The remount
            // changes the flags of the mount made above, so its content stays.
            if (disk == QLatin1String("read-only"))
                QCOMPARE(::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
            QVERIFY(!writeFileSafely(path, bytes, &told));
        }
        // Compares the exact wording, so a change to a message has to be made in the rows as well,
        // here and in reasonWithoutAnErrorNumber_data.
        QCOMPARE(told, reason);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the old settings"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "f.dat" });
    }

    // What a killed save leaves beside the file (its name, a dot and six
    // letters or digits) goes at the next save; a young one may be another
    // copy's save in progress, and other names are no leftovers.
    void safeWriteRemovesLeftovers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("removed");
        QTest::newRow("leftover") << "f.dat.Ab3dE9" << 3600 << true;
        // Two minutes are old enough and a file of this moment is not, so the age limit has to lie
        // between them.
        QTest::newRow("hidden-looking leftover") << "f.dat.000000" << 120 << true;
        QTest::newRow("young leftover") << "f.dat.Ab3dE9" << 0 << false;
        // The suffix must be exactly six letters or digits. These rows each miss that by one
        // thing: the length, a character that does not belong, or the name in front.
        QTest::newRow("five characters") << "f.dat.Ab3dE" << 3600 << false;
        QTest::newRow("seven characters") << "f.dat.Ab3dE9x" << 3600 << false;
        QTest::newRow("a backup") << "f.dat.bak" << 3600 << false;
        QTest::newRow("not alphanumeric") << "f.dat.Ab-dE9" << 3600 << false;
        QTest::newRow("another file's leftover") << "g.dat.Ab3dE9" << 3600 << false;
    }
    void safeWriteRemovesLeftovers()
    {
        QFETCH(QString, name);
        QFETCH(int, ageSeconds);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QFile leftover(dir.filePath(name));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("<half a settings file");
        // Bytes still in the buffer would be written at close and set the modification time to
        // now, turning an old leftover into a young one.
        QVERIFY(leftover.flush());
        // The time is set through the open file, so this has to come before close.
        QVERIFY(leftover.setFileTime(
            QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        leftover.close();
        // This save does the clearing, and it must succeed whether or not the other file goes.
        QVERIFY(writeFileSafely(dir.filePath("f.dat"), "whole"));
        QCOMPARE(!QFile::exists(dir.filePath(name)), removed);
        QFile f(dir.filePath("f.dat"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("whole"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsXml)
#include "tst_settingsxml.moc"
