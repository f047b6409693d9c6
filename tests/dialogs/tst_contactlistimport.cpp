/*
 * Checks the import of exported ICQ, AIM and MSN contact lists into address and nickname pairs.
 * The first tables feed bytes straight to the reader of one format; the later ones write a file
 * and go through readFile, which picks the reader by extension, applies the size and count limits
 * and reports how many entries it skipped. Results pass through pairs(), so a comparison covers
 * content, order and number of entries at once.
 */
#include <QtTest>

#include "dialogs/ContactListImport.h"

#include <QTemporaryDir>

using Contacts = QList<QStringList>; // {jid, nick}

namespace
{

// A group set on an entry adds an extra "group!" row, so a comparison made through pairs also
// fails when a reader fills in a group.
Contacts pairs(const QList<CAddUserInfo> &found)
{
    Contacts out;
    for (const CAddUserInfo &info : found) {
        out << QStringList { info.jid, info.nick };
        if (!info.group.isEmpty())
            out << QStringList { QStringLiteral("group!"), info.group };
    }
    return out;
}

// An exported AIM list: settings blocks around the "list" block, two groups
// of two, and a name after the list's closing brace that must not be read.
const QByteArray AimList = "Config {\n"
                           "  version 1\n"
                           "}\n"
                           "Buddy {\n"
                           " list {\n"
                           "  Buddies {\n"
                           "   ann\n"
                           "   \"Bob Smith\"\n"
                           "  }\n"
                           "  Family {\n"
                           "   first.last\n"
                           "   mary-jane\n"
                           "  }\n"
                           " }\n"
                           " after\n"
                           "}\n";

// The bytes as a file of that name in the folder; empty when it cannot be
// written.
QString writeList(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

// What the reader makes of the bytes as a file of that name; nothing when
// the file cannot be written.
QList<CAddUserInfo> readAsFile(const QString &name, const QByteArray &bytes, int *skipped = nullptr)
{
    // The folder and its file live until readFile has returned. When the write fails, skipped is
    // left untouched, so a caller that presets -1 can tell.
    QTemporaryDir dir;
    const QString path = writeList(dir, name, bytes);
    return path.isEmpty() ? QList<CAddUserInfo>() : ContactListImport::readFile(path, skipped);
}

} // namespace

class TestContactListImport : public QObject
{
    Q_OBJECT
private slots:
    void icqLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Contacts>("expected");
        // Field two becomes the address and field three the nickname; the first field is not
        // passed on as a group.
        QTest::newRow("four fields") << QByteArray("Friends;12345;Ann;x\n")
                                     << Contacts { { "12345@icq", "Ann" } };
        QTest::newRow("two fields") << QByteArray("12345;Ann\n") << Contacts {};
        QTest::newRow("three separators, no end") << QByteArray("g;1;Bo;") << Contacts { { "1@icq", "Bo" } };
        // The byte F6 is read as Latin-1. In the second line an empty nickname is accepted, unlike
        // the empty number of the next row.
        QTest::newRow("crlf and 8-bit nick")
            << QByteArray("g;77;J\xf6rg;x\r\ng;78;;x\r\n")
            << Contacts { { "77@icq", QString::fromLatin1("J\xf6rg") }, { "78@icq", "" } };
        QTest::newRow("no number") << QByteArray("g;;Ann;x\n") << Contacts {};
        // A zero byte ends the line as a C string would.
        QTest::newRow("zero byte") << QByteArray("g;1\0;Ann;x\ng;2;Bo;x\n", 20)
                                   << Contacts { { "2@icq", "Bo" } };
        // The separators of a long line land in different pieces.
        QTest::newRow("long line") << ("g;" + QByteArray(5000, 'x') + ";Ann;x\n") << Contacts {};
        // The fillers take up one piece exactly, so the text after them starts a new piece and is
        // read as an entry of its own, 5@icq.
        QTest::newRow("piece boundary") << (QByteArray(ContactListImport::LinePiece, 'x') + "g;5;Cy;x\n")
                                        << Contacts { { "5@icq", "Cy" } };
    }
    void icqLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Contacts, expected);
        QCOMPARE(pairs(ContactListImport::readIcqList(bytes)), expected);
    }

    void aimList_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Contacts>("expected");
        QTest::newRow("exported list")
            << AimList
            << Contacts { { "ann@aol", "ann" }, { "Bob Smith@aol", "Bob Smith" },
                   { "first.last@aol", "first.last" }, { "mary-jane@aol", "mary-jane" } };
        QTest::newRow("comments") << QByteArray("list {\n g { // group\n  ann /* who */\n }\n}\n")
                                  << Contacts { { "ann@aol", "ann" } };
        QTest::newRow("no list") << QByteArray("Buddy {\n g {\n  ann\n }\n}\n") << Contacts {};
        QTest::newRow("brace before list")
            << QByteArray("}\nlist {\n g {\n  ann\n }\n}\n") << Contacts { { "ann@aol", "ann" } };
        // Names read before the input ends count even though no brace is closed, whereas the
        // unterminated quote in the next row gives no name.
        QTest::newRow("unbalanced") << QByteArray("list {\n g {\n  ann\n")
                                    << Contacts { { "ann@aol", "ann" } };
        QTest::newRow("unterminated quote") << QByteArray("list {\n\"ann\n") << Contacts {};
    }
    void aimList()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Contacts, expected);
        QCOMPARE(pairs(ContactListImport::readAimList(bytes)), expected);
    }

    void aimDeepBracesEndQuickly()
    {
        // The 10000 nested braces are balanced and the second list block is well formed, so an
        // empty result means the reader gives up for good: neither "bob" inside nor "late" after
        // them is read.
        const QByteArray deep = "list {\n" + QByteArray("{\n").repeated(10000) + "bob\n"
            + QByteArray("}\n").repeated(10000) + "}\nlist {\n g {\n  late\n }\n}\n";
        QCOMPARE(pairs(ContactListImport::readAimList(deep)), Contacts {});
    }

    void msnList_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Contacts>("expected");
        // The @ of the account turns into % in the address, because the part after the @ there
        // names the network; the nickname keeps the original text.
        QTest::newRow("contact list")
            << QByteArray("<?xml version=\"1.0\"?>\n<messenger><service name=\".NET Messenger Service\">"
                          "<contactlist><contact>ann@hotmail.com</contact><contact>b@x.org</contact>"
                          "</contactlist></service></messenger>")
            << Contacts { { "ann%hotmail.com@msn", "ann@hotmail.com" }, { "b%x.org@msn", "b@x.org" } };
        QTest::newRow("no contactlist")
            << QByteArray("<messenger><service><contact>ann@hotmail.com</contact></service></messenger>")
            << Contacts {};
        // A contactlist in a second service is not picked up, even when the first service is
        // empty.
        QTest::newRow("second service")
            << QByteArray("<m><service/><service><contactlist><contact>a@b</contact>"
                          "</contactlist></service></m>")
            << Contacts {};
        QTest::newRow("escaped text") << QByteArray("<m><service><contactlist><contact>a&amp;b@x</contact>"
                                                    "</contactlist></service></m>")
                                      << Contacts { { "a&b%x@msn", "a&b@x" } };
        QTest::newRow("not xml") << QByteArray("ann@hotmail.com\n") << Contacts {};
        // The contact before the cut is complete, yet it is dropped too: a document that does not
        // parse to its end gives nothing.
        QTest::newRow("truncated") << QByteArray("<m><service><contactlist><contact>a@b</contact>")
                                   << Contacts {};
        // A document that declares its own entity yields nothing, so the entity's value does not
        // turn up as a contact.
        QTest::newRow("doctype and entities")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY e \"evil@x\">]>"
                          "<m><service><contactlist><contact>&e;</contact></contactlist></service></m>")
            << Contacts {};
        // The XML is well formed and has a valid contact ahead of the 1000 nested elements; going
        // too deep still discards that contact.
        QTest::newRow("too deep") << ("<m><service><contactlist><contact>a@b</contact>"
            + QByteArray("<d>").repeated(1000) + QByteArray("</d>").repeated(1000)
            + "</contactlist></service></m>")
                                  << Contacts {};
    }
    void msnList()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Contacts, expected);
        QCOMPARE(pairs(ContactListImport::readMsnList(bytes)), expected);
    }

    // The declaration names the encoding; the bytes are never taken as Latin-1.
    void msnListDecodesByItsDeclaration()
    {
        const QString text
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><m><service><contactlist>"
                             "<contact>j\u00f6rg@x.org</contact></contactlist></service></m>");
        QByteArray utf16;
        // FF FE marks little-endian UTF-16. The copy below takes the string's units in host byte
        // order, two bytes each, hence size() * 2.
        utf16.append("\xff\xfe", 2);
        utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QCOMPARE(pairs(ContactListImport::readMsnList(utf16)),
            (Contacts { { QStringLiteral("j\u00f6rg%x.org@msn"), QStringLiteral("j\u00f6rg@x.org") } }));
    }

    void fileByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("count");
        QTest::newRow("clb") << "icq.clb" << QByteArray("g;1;A;x\n") << 1;
        QTest::newRow("upper case") << "ICQ.CLB" << QByteArray("g;1;A;x\n") << 1;
        QTest::newRow("blt") << "aim.blt" << AimList << 4;
        QTest::newRow("ctt") << "msn.ctt"
                             << QByteArray("<m><service><contactlist><contact>a@b</contact></contactlist>"
                                           "</service></m>")
                             << 1;
        // The same bytes give a contact as .clb, so the choice rests on the extension and not on
        // the content.
        QTest::newRow("other extension") << "icq.txt" << QByteArray("g;1;A;x\n") << 0;
        // The first line takes 8 bytes and the last newline 1, so MaxFileSize - 8 - 1 fillers make
        // the file exactly MaxFileSize long. The filler line has no separators and adds no
        // contact.
        QTest::newRow("at the cap") << "cap.clb"
                                    << (QByteArray("g;1;A;x\n")
                                           + QByteArray(ContactListImport::MaxFileSize - 8 - 1, 'x') + "\n")
                                    << 1;
        // One filler more makes MaxFileSize + 1 bytes, and then the whole file is refused,
        // including its valid first line.
        QTest::newRow("over the cap")
            << "big.clb"
            << (QByteArray("g;1;A;x\n") + QByteArray(ContactListImport::MaxFileSize - 8, 'x') + "\n") << 0;
    }
    void fileByExtension()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, count);
        QCOMPARE(readAsFile(name, bytes).size(), count);
    }

    // A native ID stays a contact of its network, whatever it holds: the
    // transports' escapes keep "@" and "/" out of the address's host and
    // resource. Markup, control characters and direction controls in an ID
    // refuse that entry.
    void hostileIds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Contacts>("expected");
        QTest::addColumn<int>("skipped");
        const auto msn = [](const QByteArray &contacts) {
            return "<m><service><contactlist>" + contacts + "</contactlist></service></m>";
        };
        // The @ becomes \40 and the slash \2f, so the only bare @ left is the one before icq. The
        // nickname is a field of its own and is unaffected.
        QTest::newRow("icq address and resource")
            << "a.clb" << QByteArray("g;spy@attacker.example/x;Spy;x\n")
            << Contacts { { "spy\\40attacker.example\\2fx@icq", "Spy" } } << 0;
        // The backslash is itself escaped, as \5c, so an ID that already holds the text \40 does
        // not turn into an @ when unescaped.
        QTest::newRow("icq backslash")
            << "b.clb" << QByteArray("g;a\\40b;A;x\n") << Contacts { { "a\\5c40b@icq", "A" } } << 0;
        QTest::newRow("aim address") << "c.blt" << QByteArray("list {\n g {\n  \"a/b@c\"\n }\n}\n")
                                     << Contacts { { "a\\2fb\\40c@aol", "a/b@c" } } << 0;
        QTest::newRow("msn resource")
            << "d.ctt" << msn("<contact>spy@attacker.example/x</contact>")
            << Contacts { { "spy%attacker.example\\2fx@msn", "spy@attacker.example/x" } } << 0;
        QTest::newRow("icq markup") << "e.clb" << QByteArray("g;<b>1;A;x\ng;2;B;x\n")
                                    << Contacts { { "2@icq", "B" } } << 1;
        QTest::newRow("icq C1 control") << "f.clb" << QByteArray("g;1\x85;A;x\n") << Contacts {} << 1;
        // The brackets are written as XML entities and decoded before the check, so markup in that
        // form is refused as well; the next contact is still read.
        QTest::newRow("msn markup") << "g.ctt"
                                    << msn("<contact>a&lt;img&gt;@b</contact><contact>c@d</contact>")
                                    << Contacts { { "c%d@msn", "c@d" } } << 1;
        // The bytes E2 80 AE are the UTF-8 form of U+202E, the right-to-left override; the next
        // row uses U+2066, an isolate.
        QTest::newRow("msn direction override")
            << "h.ctt" << msn("<contact>\xe2\x80\xaemoc.elpmaxe@b</contact>") << Contacts {} << 1;
        QTest::newRow("msn isolate") << "i.ctt" << msn("<contact>a\xe2\x81\xa6@b</contact>") << Contacts {}
                                     << 1;
    }
    void hostileIds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Contacts, expected);
        QFETCH(int, skipped);
        // Starting at -1 shows that the reader sets the count even when nothing is skipped.
        int left = -1;
        QCOMPARE(pairs(readAsFile(name, bytes, &left)), expected);
        QCOMPARE(left, skipped);
    }

    // A list holds at most MaxContacts; the rest is counted, not read in.
    void listsAreBounded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Entries are numbered from 0, so MaxContacts - 1 is the last number kept and the 500
        // after it are counted as skipped. The generated files must stay within MaxFileSize, or
        // readFile would give nothing.
        const int count = ContactListImport::MaxContacts + 500;
        QByteArray icq;
        QByteArray aim = "list {\n g {\n";
        QByteArray msn = "<m><service><contactlist>";
        for (int i = 0; i < count; ++i) {
            icq += "g;" + QByteArray::number(i) + ";n;x\n";
            aim += "  a" + QByteArray::number(i) + "\n";
            msn += "<contact>a" + QByteArray::number(i) + "@b</contact>";
        }
        QTest::newRow("clb") << "a.clb" << icq;
        QTest::newRow("blt") << "b.blt" << aim + " }\n}\n";
        QTest::newRow("ctt") << "c.ctt" << msn + "</contactlist></service></m>";
    }
    void listsAreBounded()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        int skipped = -1;
        const QList<CAddUserInfo> found = readAsFile(name, bytes, &skipped);
        QCOMPARE(found.size(), ContactListImport::MaxContacts);
        QCOMPARE(skipped, 500);
        // The first ones, in file order.
        QVERIFY(found.last().jid.contains(QString::number(ContactListImport::MaxContacts - 1)));
    }

    void unreadableFilesGiveNothing()
    {
        QTemporaryDir dir;
        // The folder's name carries an extension readFile accepts, so the empty result comes from
        // there being no file to read.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.clb")));
        QVERIFY(ContactListImport::readFile(dir.filePath(QStringLiteral("folder.clb"))).isEmpty());
        QVERIFY(ContactListImport::readFile(dir.filePath(QStringLiteral("missing.clb"))).isEmpty());
    }
};

QTEST_MAIN(TestContactListImport)
#include "tst_contactlistimport.moc"
