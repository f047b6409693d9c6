/*
 * Checks how CSuperSkin reads skin.ini and the pictures it names, and what it reports when it
 * cannot. The tests write a small ini text, and pictures where needed, into a TestSkinFolder, load
 * a skin from it and ask for images, numbers and texts by section and key. Messages go to a
 * handler set in init that fills m_messages, so a test can demand one exact message or none. A bad
 * line makes the load fail, while asking for a value that is not there is no error.
 */
#include <QImageReader>
#include <QScopeGuard>
#include <QtTest>

#include "skin/SkinMessages.h"
#include "tests/skin/TestSkinFolder.h"

class TestSuperSkin : public QObject
{
    Q_OBJECT

    QStringList m_messages;

private slots:
    void init()
    {
        m_messages.clear();
        // The handler holds a pointer to this object, so cleanup puts an empty one in its place
        // after each test, before the object can go away. The list starts empty each time, as
        // tests compare it as a whole.
        setSkinMessageHandler([this](const QString &caption, const QString &text) {
            m_messages << caption + QLatin1String(": ") + text;
        });
    }
    void cleanup() { setSkinMessageHandler({}); }

    void cutsSubImages_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("origin");
        // The right and bottom of RECT belong to the cut: 0 to 99 makes 100 columns and 0 to 49
        // makes 50 rows.
        QTest::newRow("whole corner") << QByteArray("IMAGE bg = \"main.png\"\n"
                                                    "SUBIMAGE(main_window\\background, bg, RECT(0,0,99,49))")
                                      << QSize(100, 50) << QPoint(0, 0);
        QTest::newRow("inner part, spaced")
            << QByteArray("IMAGE bg = \"main.png\"\n"
                          "SUBIMAGE( main_window\\background, bg,RECT( 10, 20 ,29,39 ))")
            << QSize(20, 20) << QPoint(10, 20);
        QTest::newRow("backslash path") << QByteArray("IMAGE bg = \"sub\\main.png\" "
                                                      "SUBIMAGE(main_window\\background,bg,RECT(5,5,5,5))")
                                        << QSize(1, 1) << QPoint(5, 5);
        QTest::newRow("content not of its suffix")
            << QByteArray("IMAGE bg = \"wrong.jpg\" SUBIMAGE(main_window\\background,bg,RECT(10,20,29,39))")
            << QSize(20, 20) << QPoint(10, 20);
        QTest::newRow("no suffix") << QByteArray(
            "IMAGE bg = \"plain\" SUBIMAGE(main_window\\background,bg,RECT(10,20,29,39))")
                                   << QSize(20, 20) << QPoint(10, 20);
        // other.png is only 4 by 4. Had it stayed the source, the cut would end at its edge and be
        // 3 by 2; the 3 by 3 expected here needs main.png.
        QTest::newRow("later image replaces")
            << QByteArray("IMAGE bg = \"other.png\" IMAGE bg = \"main.png\" "
                          "SUBIMAGE(main_window\\background,bg,RECT(1,2,3,4))")
            << QSize(3, 3) << QPoint(1, 2);
        QTest::newRow("later key replaces")
            << QByteArray("IMAGE bg = \"main.png\" "
                          "SUBIMAGE(main_window\\background,bg,RECT(0,0,9,9)) "
                          "SUBIMAGE(main_window\\background,bg,RECT(3,3,4,4))")
            << QSize(2, 2) << QPoint(3, 3);
        QTest::newRow("comments and crlf")
            << QByteArray("// a skin\r\nIMAGE /* src */ bg = \"main.png\"\r\n"
                          "SUBIMAGE(main_window\\background, bg, RECT(0,0,1,1))\r\n")
            << QSize(2, 2) << QPoint(0, 0);
        // The size is QSize(0, 0) because that is what a null image reports; QSize() would be -1
        // by -1.
        QTest::newRow("inverted rectangle cuts nothing")
            << QByteArray("IMAGE bg = \"main.png\" SUBIMAGE(main_window\\background,bg,RECT(9,9,3,3))")
            << QSize(0, 0) << QPoint();
        // The picture ends at column 199 and row 99, so 190 to 209 leaves 10 columns and 90 to 119
        // leaves 10 rows.
        QTest::newRow("rectangle past the picture ends at its edge")
            << QByteArray("IMAGE bg = \"main.png\" SUBIMAGE(main_window\\background,bg,RECT(190,90,209,119))")
            << QSize(10, 10) << QPoint(190, 90);
        QTest::newRow("huge rectangle takes the picture only") << QByteArray(
            "IMAGE bg = \"main.png\" SUBIMAGE(main_window\\background,bg,RECT(0,0,30000,30000))")
                                                               << QSize(200, 100) << QPoint(0, 0);
        QTest::newRow("rectangle beside the picture cuts nothing")
            << QByteArray("IMAGE bg = \"main.png\" SUBIMAGE(main_window\\background,bg,RECT(300,0,310,10))")
            << QSize(0, 0) << QPoint();
    }

    void cutsSubImages()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QSize, size);
        QFETCH(QPoint, origin);
        TestSkinFolder folder;
        folder.writeImage(QStringLiteral("main.png"), coordinateImage(200, 100));
        folder.writeImage(QStringLiteral("sub/main.png"), coordinateImage(200, 100));
        folder.writeImage(QStringLiteral("other.png"), QImage(4, 4, QImage::Format_ARGB32));
        folder.writeImage(QStringLiteral("wrong.jpg"), coordinateImage(200, 100)); // PNG inside
        folder.writeImage(QStringLiteral("plain"), coordinateImage(200, 100));
        const auto skin = folder.load(ini);
        QVERIFY2(skin->IsLoaded(), qPrintable(m_messages.join('\n')));
        QImage image;
        QCOMPARE(skin->GetImage(image, "main_window", "background"), !size.isEmpty());
        QCOMPARE(image.size(), size);
        // The first pixel is compared with the one at origin in the source, so the place of the
        // cut is checked and not only its size.
        if (!size.isEmpty())
            QCOMPARE(image.pixel(0, 0), coordinateImage(200, 100).pixel(origin));
    }

    // A PNG picture's size is taken from its header; a header the quick look
    // does not take (another format under the name, a broken checksum) is
    // judged by the image reader as before.
    void pngHeaders_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("imageFormat");
        QTest::addColumn<bool>("brokenChecksum");
        QTest::addColumn<bool>("loads");
        QTest::newRow("colour with alpha")
            << QByteArray("PNG") << int(QImage::Format_ARGB32) << false << true;
        QTest::newRow("palette") << QByteArray("PNG") << int(QImage::Format_Indexed8) << false << true;
        QTest::newRow("16-bit grey") << QByteArray("PNG") << int(QImage::Format_Grayscale16) << false << true;
        QTest::newRow("JPEG under a .png name")
            << QByteArray("JPEG") << int(QImage::Format_RGB32) << false << true;
        QTest::newRow("header checksum broken")
            << QByteArray("PNG") << int(QImage::Format_ARGB32) << true << false;
    }

    void pngHeaders()
    {
        QFETCH(QByteArray, format);
        QFETCH(int, imageFormat);
        QFETCH(bool, brokenChecksum);
        QFETCH(bool, loads);
        TestSkinFolder folder;
        QImage picture = coordinateImage(30, 20).convertToFormat(QImage::Format(imageFormat));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, format.constData()));
        // A PNG file starts with 8 bytes of signature; then come 4 of length, 4 of type and 13 of
        // header data, so byte 29 is the first of the header's checksum. XOR with a value other
        // than zero is sure to change it.
        if (brokenChecksum)
            bytes[29] = char(bytes[29] ^ 0x55);
        QVERIFY(writeFile(folder.path() + QStringLiteral("/p.png"), bytes));
        // The rectangle is larger than the picture of 30 by 20, so the cut ends at the picture's
        // edges and its size tells which picture size the skin worked with.
        const auto skin = folder.load("IMAGE p = \"p.png\"\nSUBIMAGE(a\\b, p, RECT(0,0,99,99))");
        QCOMPARE(skin->IsLoaded(), loads);
        if (!loads) {
            QCOMPARE(m_messages, QStringList(QStringLiteral("Skin Error: Error (1) in line 1")));
            return;
        }
        QImage part;
        QVERIFY(skin->GetImage(part, "a", "b"));
        QCOMPARE(part.size(), QSize(30, 20));
        QVERIFY(m_messages.isEmpty());
    }

    // A picture's decoded size counts four bytes a pixel against the
    // toolkit's allocation limit: one that just fits loads and is cut when
    // drawn; one a row larger is refused as the skin loads, not later when
    // a window first draws it.
    void picturesAgainstTheAllocationLimit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fits");
        // 1 MiB at four bytes a pixel.
        QTest::newRow("exactly the limit") << QSize(512, 512) << true;
        // 512 * 513 * 4 = 1050624 bytes, 2048 more than the limit of 1048576.
        QTest::newRow("a row over the limit") << QSize(512, 513) << false;
        // 724 * 724 = 524176 pixels but 2096704 bytes: a check that counted pixels instead of
        // bytes would let it through.
        QTest::newRow("half the limit in pixels, twice it in bytes") << QSize(724, 724) << false;
    }
    void picturesAgainstTheAllocationLimit()
    {
        QFETCH(QSize, size);
        QFETCH(bool, fits);
        const int limit = QImageReader::allocationLimit();
        // The limit is in megabytes and holds for the whole process. The guard puts the old one
        // back on every way out, also when a failed check returns early; otherwise later tests
        // would load their pictures under 1 MiB.
        QImageReader::setAllocationLimit(1);
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        TestSkinFolder folder;
        // Translucent, so the file holds four channels and decodes to four
        // bytes a pixel.
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(QColor(10, 200, 30, 128));
        folder.writeImage(QStringLiteral("main.png"), picture);
        const auto skin = folder.load("IMAGE bg = \"main.png\"\nSUBIMAGE(a\\part, bg, RECT(0,0,9,9))");
        QCOMPARE(skin->IsLoaded(), fits);
        if (!fits) {
            QVERIFY(!m_messages.isEmpty());
            return;
        }
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
        QImage part;
        QVERIFY(skin->GetImage(part, "a", "part"));
        QCOMPARE(part.size(), QSize(10, 10));
    }

    // Pictures are decoded when first asked for: every part of one picture,
    // asked in any order and again, is its own rectangle of it, also after
    // the file changed on disk.
    void partsOfOnePicture()
    {
        TestSkinFolder folder;
        const QImage picture = coordinateImage(200, 100);
        folder.writeImage(QStringLiteral("main.png"), picture);
        const auto skin = folder.load("IMAGE bg = \"main.png\"\n"
                                      "SUBIMAGE(a\\up, bg, RECT(0,0,9,9))\n"
                                      "SUBIMAGE(a\\down, bg, RECT(10,20,19,29))\n"
                                      "SUBIMAGE(a\\over, bg, RECT(150,50,199,99))");
        QVERIFY2(skin->IsLoaded(), qPrintable(m_messages.join('\n')));
        // The small file takes the picture's place after the load but before the first GetImage.
        // None of the parts below could be cut from 4 by 4 pixels, so the skin has to work from
        // what it read while loading.
        folder.writeImage(QStringLiteral("main.png"), QImage(4, 4, QImage::Format_ARGB32));
        const struct {
            const char *key;
            QPoint origin;
            QSize size;
        } parts[] = { { "over", { 150, 50 }, { 50, 50 } }, { "up", { 0, 0 }, { 10, 10 } },
            { "down", { 10, 20 }, { 10, 10 } }, { "over", { 150, 50 }, { 50, 50 } } };
        for (const auto &part : parts) {
            QImage image;
            QVERIFY2(skin->GetImage(image, "a", part.key), part.key);
            QCOMPARE(image, picture.copy(QRect(part.origin, part.size)));
        }
    }

    // On a dense screen a picture's sharp twin (name@2x.png, exactly twice
    // as large) stands in for it, cut by the same rectangles doubled; a skin
    // without twins, or with a twin that does not fit, keeps its pictures.
    void sharpTwins_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("twinSize"); // empty: no twin file
        QTest::addColumn<bool>("brokenTwin");
        QTest::addColumn<int>("expectedRatio");
        QTest::newRow("dense screen, twin") << 2.0 << QSize(80, 60) << false << 2;
        QTest::newRow("one and a half, twin") << 1.5 << QSize(80, 60) << false << 2;
        QTest::newRow("ordinary screen, twin") << 1.0 << QSize(80, 60) << false << 1;
        QTest::newRow("dense screen, no twin") << 2.0 << QSize() << false << 1;
        // The twin of a 40 by 30 picture has to be 80 by 60. With 80 by 40 the plain picture is
        // used, and no message is made about it.
        QTest::newRow("dense screen, twin of another size") << 2.0 << QSize(80, 40) << false << 1;
        QTest::newRow("dense screen, broken twin") << 2.0 << QSize(80, 60) << true << 1;
    }
    void sharpTwins()
    {
        QFETCH(qreal, ratio);
        QFETCH(QSize, twinSize);
        QFETCH(bool, brokenTwin);
        QFETCH(int, expectedRatio);
        TestSkinFolder folder;
        QImage plain(40, 30, QImage::Format_ARGB32);
        plain.fill(Qt::red);
        folder.writeImage(QStringLiteral("main.png"), plain);
        const QImage twin = coordinateImage(twinSize.width(), twinSize.height());
        if (brokenTwin)
            writeFile(folder.dir.filePath(QStringLiteral("main@2x.png")), "\x89PNG not a picture");
        else if (!twinSize.isEmpty())
            folder.writeImage(QStringLiteral("main@2x.png"), twin);
        folder.writeIni("IMAGE bg = \"main.png\"\n"
                        "SUBIMAGE(a\\part, bg, RECT(10,5,29,24))\n");
        // folder.load hands back a skin that has been loaded already; this one is made by hand so
        // that the ratio is set before the load.
        CSuperSkin skin;
        skin.setPixelRatio(ratio);
        QVERIFY(skin.Load(QFile::encodeName(folder.path()).constData()));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
        QImage image;
        QVERIFY(skin.GetImage(image, "a", "part"));
        // In device independent units the part is 20 by 20 with or without a twin; only the number
        // of pixels behind it changes.
        QCOMPARE(image.deviceIndependentSize(), QSizeF(20, 20));
        QCOMPARE(int(image.devicePixelRatio()), expectedRatio);
        if (expectedRatio == 2) {
            // RECT(10,5,29,24) starts at (10, 5) and is 20 by 20; doubled, it starts at (20, 10)
            // and is 40 by 40. Point (17, 3) of the part is thus point (37, 13) of the twin.
            QImage expected = twin.copy(QRect(20, 10, 40, 40));
            QCOMPARE(image.size(), expected.size());
            for (const QPoint &at : { QPoint(0, 0), QPoint(39, 39), QPoint(17, 3) })
                QCOMPARE(image.pixel(at), expected.pixel(at));
        } else {
            QCOMPARE(image.pixelColor(0, 0), QColor(Qt::red));
        }
    }

    void numbersAndTexts_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("key"); // section\key
        QTest::addColumn<QVariant>("value");
        QTest::newRow("number") << QByteArray("LONG(main_window\\title_height, 20)")
                                << QByteArray("main_window\\title_height") << QVariant(20);
        // The blank before the comma belongs to the key, so the value is found only under the name
        // with the blank at its end; missingValues asks for it without the blank.
        QTest::newRow("space before comma joins the key")
            << QByteArray("LONG(main_window\\title_height , 20)") << QByteArray("main_window\\title_height ")
            << QVariant(20);
        // The digits end at the x, so only the leading 0 is read.
        QTest::newRow("hex is zero") << QByteArray("LONG(x\\y, 0xFF)") << QByteArray("x\\y") << QVariant(0);
        QTest::newRow("negative") << QByteArray("LONG(x\\y, -5)") << QByteArray("x\\y") << QVariant(-5);
        QTest::newRow("plus sign") << QByteArray("LONG(x\\y,+7)") << QByteArray("x\\y") << QVariant(7);
        // The value does not fit an int and becomes the largest one instead of wrapping round.
        QTest::newRow("huge number is clamped")
            << QByteArray("LONG(x\\y, 99999999999)") << QByteArray("x\\y") << QVariant(INT_MAX);
        QTest::newRow("comment in number")
            << QByteArray("LONG(a\\b, 5 /* five */)") << QByteArray("a\\b") << QVariant(5);
        QTest::newRow("empty arguments dropped")
            << QByteArray("LONG(,a\\b,,3)") << QByteArray("a\\b") << QVariant(3);
        QTest::newRow("quoted text") << QByteArray("STRING(main_window\\caption, \"Messenger\")")
                                     << QByteArray("main_window\\caption") << QVariant("Messenger");
        QTest::newRow("unquoted keeps trailing blanks")
            << QByteArray("STRING(main_window\\caption,  Messenger  )") << QByteArray("main_window\\caption")
            << QVariant("Messenger  ");
        // In an unquoted text a comment is kept as part of the value, whereas in the LONG row
        // above it has no effect on the number.
        QTest::newRow("comment stays in text")
            << QByteArray("STRING(a\\b, x /* y */)") << QByteArray("a\\b") << QVariant("x /* y */");
        QTest::newRow("nested parentheses")
            << QByteArray("STRING(a\\b, f(1, 2))") << QByteArray("a\\b") << QVariant("f(1, 2)");
        QTest::newRow("url in quotes") << QByteArray("STRING(t\\url, \"http://example.org/a|b\")")
                                       << QByteArray("t\\url") << QVariant("http://example.org/a|b");
        QTest::newRow("quoted key") << QByteArray("STRING(\"a\\b\", \"v\")") << QByteArray("a\\b")
                                    << QVariant("v");
        QTest::newRow("empty text") << QByteArray("STRING(a\\b, \"\")") << QByteArray("a\\b") << QVariant("");
        // The single byte E9 is not valid UTF-8 here and has to be read as Latin-1, where it is
        // one character.
        QTest::newRow("latin-1 text") << QByteArray("STRING(a\\b, \"caf\xe9\")") << QByteArray("a\\b")
                                      << QVariant(QString::fromLatin1("caf\xe9"));
    }

    void numbersAndTexts()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, key);
        QFETCH(QVariant, value);
        TestSkinFolder folder;
        const auto skin = folder.load(ini);
        QVERIFY2(skin->IsLoaded(), qPrintable(m_messages.join('\n')));
        const QByteArray section = key.left(key.indexOf('\\'));
        const QByteArray name = key.mid(key.indexOf('\\') + 1);
        // Asked first, because GetLong gives 0 and GetString an empty text for a missing key, and
        // some rows expect just these as their value.
        QVERIFY(skin->Contains(section.constData(), name.constData()));
        // The type of the expected value chooses the call: a row with an int is read by GetLong,
        // the others by GetString.
        if (value.typeId() == QMetaType::Int) {
            QCOMPARE(skin->GetLong(section.constData(), name.constData()), value.toInt());
        } else {
            QCOMPARE(skin->GetString(section.constData(), name.constData()), value.toString());
        }
    }

    void missingValues()
    {
        TestSkinFolder folder;
        const auto skin = folder.load("LONG(main_window\\title_height , 20)");
        // The image starts out as 3 by 3, so isNull below shows that the failed GetImage has
        // emptied it.
        QImage image(3, 3, QImage::Format_ARGB32);
        QVERIFY(!skin->GetImage(image, "main_window", "background"));
        QVERIFY(image.isNull());
        QCOMPARE(skin->GetLong("main_window", "title_height"), 0);
        QVERIFY(skin->GetString("main_window", "caption").isEmpty());
        QVERIFY(!skin->Contains("main_window", "title_height"));
        QVERIFY(m_messages.isEmpty());
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("message");
        // In these rows the number in parentheses is 1 where an IMAGE line gets no picture from
        // its file name, 2 where a SUBIMAGE names a source that was never defined, and 0 for the
        // others, which are wrong in their form.
        QTest::newRow("unquoted file name") << QByteArray("IMAGE bg = main.png") << "Error (1) in line 1";
        QTest::newRow("missing file") << QByteArray("\n\nIMAGE bg = \"none.png\"") << "Error (1) in line 3";
        QTest::newRow("not a picture") << QByteArray("IMAGE bg = \"skin.ini\"") << "Error (1) in line 1";
        QTest::newRow("long without value") << QByteArray("LONG(x\\y)") << "Error (0) in line 1";
        QTest::newRow("subimage with two arguments") << QByteArray("SUBIMAGE(a, b)") << "Error (0) in line 1";
        QTest::newRow("source never defined")
            << QByteArray("SUBIMAGE(a, b, RECT(0,0,1,1))") << "Error (2) in line 1";
        QTest::newRow("rect with three corners")
            << QByteArray("IMAGE b = \"main.png\"\nSUBIMAGE(a, b, RECT(0,0,1))") << "Error (0) in line 2";
        QTest::newRow("third argument not a rect")
            << QByteArray("IMAGE b = \"main.png\" SUBIMAGE(a, b, 5)") << "Error (0) in line 1";
        // Where the text ends inside a statement the line is given as 0, as also in the row with
        // the image cut short.
        QTest::newRow("unclosed list") << QByteArray("LONG(a\\b, 1\n\n") << "Error (0) in line 0";
        // Keywords are matched by case, so long is not taken for LONG. The two good lines before
        // it show that lines are counted from 1.
        QTest::newRow("lower-case keyword on line 3")
            << QByteArray("LONG(a\\b, 1)\nLONG(c\\d, 2)\nlong(e\\f, 3)") << "Error (0) in line 3";
        QTest::newRow("crlf counts once")
            << QByteArray("LONG(a\\b, 1)\r\n\r\nimage x = \"main.png\"") << "Error (0) in line 3";
        QTest::newRow("missing equals") << QByteArray("IMAGE bg \"main.png\"") << "Error (0) in line 1";
        QTest::newRow("image cut short") << QByteArray("IMAGE bg =") << "Error (0) in line 0";
        QTest::newRow("no parenthesis") << QByteArray("LONG x") << "Error (0) in line 1";
        QTest::newRow("quoted keyword") << QByteArray("\"LONG\"(a\\b, 1)") << "Error (0) in line 1";
    }

    void errors()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, message);
        TestSkinFolder folder;
        folder.writeImage(QStringLiteral("main.png"), coordinateImage(20, 20));
        const auto skin = folder.load(ini);
        QVERIFY(!skin->IsLoaded());
        // The list has to hold this one message and nothing else, so a second report about the
        // same text would fail the test too.
        QCOMPARE(m_messages, QStringList(QStringLiteral("Skin Error: ") + message));
    }

    void valuesBeforeAnErrorStay()
    {
        TestSkinFolder folder;
        CSuperSkin skin;
        folder.writeIni("LONG(a\\b, 1)\nbogus\nLONG(c\\d, 2)");
        // Load returns false, yet the value from before the bad line can still be read. The line
        // after it has no effect, so GetLong gives the 0 of a missing key for it.
        QVERIFY(!skin.Load(QFile::encodeName(folder.path()).constData()));
        QVERIFY(!skin.IsLoaded());
        QCOMPARE(skin.GetLong("a", "b"), 1);
        QCOMPARE(skin.GetLong("c", "d"), 0);
    }

    void folders()
    {
        // One skin goes through all the steps, so they also show that a failed load does not keep
        // the same object from loading another folder afterwards.
        CSuperSkin skin;
        QVERIFY(!skin.Load("/nonexistent/skin/folder"));
        QVERIFY(!skin.IsLoaded());

        // A folder without skin.ini is an empty skin.
        TestSkinFolder empty;
        QVERIFY(skin.Load(QFile::encodeName(empty.path()).constData()));
        QVERIFY(skin.IsLoaded());
        QCOMPARE(skin.folder(), empty.path());

        // Without a folder the last one is loaded again.
        empty.writeIni("LONG(a\\b, 4)");
        // The ini file was written after the previous load, so the 4 can only come from reading
        // the folder again.
        QVERIFY(skin.Load(nullptr));
        QCOMPARE(skin.GetLong("a", "b"), 4);
        // This covers the first step too: for a folder that does not exist Load returns false
        // without a message.
        QVERIFY(m_messages.isEmpty());
    }
};

QTEST_MAIN(TestSuperSkin)
#include "tst_superskin.moc"
