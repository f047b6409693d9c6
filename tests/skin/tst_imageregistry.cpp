/*
 * Tests a process-wide table of named images, from which rich-text documents take their pictures.
 * A name that is unknown, or known without a picture, answers with one transparent pixel, and that
 * answer is what keeps a document from turning to the disk. The tests fill the table directly,
 * through a postponed fill, or from a skin written to a temporary folder, and the table is emptied
 * after each of them.
 */
#include <QtTest>

#include "Common/CImageRegistry.h"
#include "skin/SkinImages.h"
#include "tests/skin/TestSkinFolder.h"

#include <QTextDocument>

namespace
{

QImage filled(int size, QColor colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// How every rich-text widget of ours answers its resources.
class RegistryDocument : public QTextDocument
{
protected:
    // The base class is never called, since its own version may load a local file. The resource
    // type is ignored: whatever is asked for, the table answers.
    QVariant loadResource(int, const QUrl &name) override { return CImageRegistry::resource(name); }
};

// The size is compared first, so the pixel is read only when it exists. A null image measures 0 by
// 0 and does not count as blank.
bool isBlank(const QImage &image)
{
    return image.size() == QSize(1, 1) && qAlpha(image.pixel(0, 0)) == 0;
}

} // namespace

class TestImageRegistry : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test, failed ones included, because the table outlives the test object.
    void cleanup() { CImageRegistry::clear(); }

    void registeredAndUnknownNames()
    {
        CImageRegistry::registerImage(QStringLiteral("image_e01"), filled(18, Qt::yellow));
        // A null picture still registers the name. It is known, but it shows as blank.
        CImageRegistry::registerImage(QStringLiteral("image_e07"), QImage());
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_e01")).size(), QSize(18, 18));
        QVERIFY(CImageRegistry::isRegistered(QStringLiteral("image_e07")));
        QVERIFY(isBlank(CImageRegistry::image(QStringLiteral("image_e07"))));
        QVERIFY(!CImageRegistry::isRegistered(QStringLiteral("/etc/passwd")));
        QVERIFY(isBlank(CImageRegistry::image(QStringLiteral("/etc/passwd"))));
        const QVariant resource = CImageRegistry::resource(QUrl(QStringLiteral("file:///etc/passwd")));
        // The answer has to be a real value even for a refused name, so that the asker has a
        // picture and no cause to look elsewhere.
        QVERIFY(!resource.isNull());
        QVERIFY(isBlank(resource.value<QImage>()));
        QCOMPARE(CImageRegistry::resource(QUrl(QStringLiteral("image_e01"))).value<QImage>().size(),
            QSize(18, 18));
    }

    // A fill given for later runs once, at the first use of the table, before
    // registrations made after it; cleared, it never runs.
    void laterFillRunsAtFirstUse()
    {
        int fills = 0;
        CImageRegistry::registerLater([&fills] {
            ++fills;
            CImageRegistry::registerImage(QStringLiteral("image_e01"), filled(18, Qt::yellow));
            CImageRegistry::registerImage(QStringLiteral("image_e02"), filled(18, Qt::yellow));
        });
        QCOMPARE(fills, 0);
        // This registration is the first use, so the waiting fill runs before it: image_e02
        // becomes 18 wide, then 20. In the opposite order the fill would overwrite the newer
        // picture and the size would be 18.
        CImageRegistry::registerImage(QStringLiteral("image_e02"), filled(20, Qt::blue));
        QCOMPARE(fills, 1);
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_e01")).size(), QSize(18, 18));
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_e02")).size(), QSize(20, 20));
        QVERIFY(CImageRegistry::isRegistered(QStringLiteral("image_e01")));
        QCOMPARE(fills, 1);

        CImageRegistry::registerLater([&fills] { ++fills; });
        // Clearing drops the waiting fill too. The lookup that follows would otherwise set it off
        // and raise the count to 2.
        CImageRegistry::clear();
        QVERIFY(!CImageRegistry::isRegistered(QStringLiteral("image_e01")));
        QCOMPARE(fills, 1);
    }

    // A document asked for an image named like an existing file must show the
    // blank image: no text from outside makes the program read a file.
    void documentsNeverReadFiles()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secret.png"));
        // A real picture is stored under that name, so a blank answer cannot be put down to a
        // missing file.
        filled(10, Qt::red).save(file, "PNG");
        CImageRegistry::registerImage(QStringLiteral("image_star"), filled(16, Qt::blue));
        RegistryDocument document;
        document.setHtml(QStringLiteral("<img src=\"%1\"><img src=\"image_star\">").arg(file));
        const QImage fromFile = document.resource(QTextDocument::ImageResource, QUrl(file)).value<QImage>();
        QVERIFY(isBlank(fromFile));
        const QImage fromUrl
            = document.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file)).value<QImage>();
        QVERIFY(isBlank(fromUrl));
        const QImage star
            = document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("image_star")))
                  .value<QImage>();
        // A registered name still gives its own picture, which shows that the document does not
        // simply blank out everything.
        QCOMPARE(star.pixel(0, 0), QColor(Qt::blue).rgb());
    }

    void registersTheSkinsEmoticonsAndStar()
    {
        TestSkinFolder folder;
        folder.writeImage(QStringLiteral("e.png"), coordinateImage(40, 20));
        QByteArray ini("IMAGE e = \"e.png\"\n");
        // Defines emoticons 1 to 36 but leaves out 7, to see how a gap in the skin is handled.
        for (int i = 1; i <= 36; ++i) {
            if (i == 7)
                continue;
            // The number is padded to two digits in the name only. For i = 1 the line reads
            // image_e01 with RECT(1,0,1,0), a single pixel from column 1, as the corners are
            // inclusive.
            ini += QStringLiteral("SUBIMAGE(image_e%1\\button_up, e, RECT(%2,0,%2,0))\n")
                       .arg(i, 2, 10, QLatin1Char('0'))
                       .arg(i)
                       .toLatin1();
        }
        ini += "SUBIMAGE(icons\\star, e, RECT(0,0,15,15))";
        const auto skin = folder.load(ini);
        QVERIFY(skin->IsLoaded());

        registerSkinImages(*skin);
        // Each emoticon is one pixel of the sheet, taken from the column of its own number, so a
        // mix-up of names or offsets shows as a wrong colour.
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_e01")).pixel(0, 0),
            coordinateImage(40, 20).pixel(1, 0));
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_e36")).pixel(0, 0),
            coordinateImage(40, 20).pixel(36, 0));
        // The gap is registered as blank and not left unknown.
        QVERIFY(CImageRegistry::isRegistered(QStringLiteral("image_e07")));
        QVERIFY(isBlank(CImageRegistry::image(QStringLiteral("image_e07"))));
        // The inclusive corners 0 and 15 make 16 pixels each way.
        QCOMPARE(CImageRegistry::image(QStringLiteral("image_star")).size(), QSize(16, 16));
        QVERIFY(!CImageRegistry::isRegistered(QStringLiteral("image_e37")));
    }
};

QTEST_MAIN(TestImageRegistry)
#include "tst_imageregistry.moc"
