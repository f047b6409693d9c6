/*
 * Feeds a CAvatarWindow from a one-picture skin and from byte arrays in several formats, and
 * checks what it then shows. The skin is installed once in initTestCase and serves the whole run,
 * so a test must not install another. The setAvatar rows show the three outcomes: a movie, a still
 * pixmap or nothing.
 */
#include <QtTest>

#include "skin/CAvatarWindow.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/SkinFixture.h"

#include <QBuffer>
#include <QMovie>

namespace
{

// A 1 x 1 GIF of two frames, 0.1 s each, looping for ever.
QByteArray twoFrameGif()
{
    const char header[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00"
                          "\xff\x00\x00\x00\x00\xff"; // palette: red, blue
    const char loop[] = "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00";
    const char frame[] = "\x21\xf9\x04\x00\x0a\x00\x00\x00" // 100 ms
                         "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                         "\x02\x02\x44\x01\x00";
    // The arrays hold zero bytes, so the length must be given: from the pointer alone QByteArray
    // would stop at the first zero. The - 1 drops the terminator that the compiler adds to the
    // literal.
    QByteArray gif(header, sizeof header - 1);
    gif += QByteArray(loop, sizeof loop - 1);
    gif += QByteArray(frame, sizeof frame - 1);
    gif += QByteArray(frame, sizeof frame - 1);
    gif += ';';
    return gif;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class TestAvatarWindow : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_skin.image(QStringLiteral("photo.png"), solidImage(58, 56, Qt::darkCyan));
        // RECT includes its last column and row: 0 to 57 and 0 to 55 give the 58 x 56 checked
        // below.
        QVERIFY(m_skin.install("IMAGE p = \"photo.png\" SUBIMAGE(photo\\background, p, RECT(0,0,57,55))"
                               "LONG(photo\\offcet_right, 6) LONG(photo\\offcet_top, 4)"));
    }

    void showsTheBackgroundFirst()
    {
        CAvatarWindow avatar("photo");
        QCOMPARE(avatar.size(), QSize(58, 56));
        QCOMPARE(avatar.pixmap().size(), QSize(58, 56));
        QCOMPARE(avatar.pixmap().toImage().pixelColor(3, 3), QColor(Qt::darkCyan));
        avatar.OnSkinChanged();
        QRect r(0, 0, 250, 370);
        // The rectangle goes in as the parent's area and comes back as the avatar's place: 250 - 6
        // - 58 = 186 from the left, 4 from the top.
        avatar.ParentResize(r);
        QCOMPARE(r, QRect(250 - 6 - 58, 4, 58, 56));
    }

    void setAvatar_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<QColor>("corner"); // invalid: nothing shown
        QTest::newRow("GIF") << twoFrameGif() << true << QColor();
        QTest::newRow("PNG") << encoded(solidImage(58, 56, Qt::yellow), "PNG") << false << QColor(Qt::yellow);
        QTest::newRow("JPEG") << encoded(solidImage(58, 56, Qt::white), "JPEG") << false << QColor(Qt::white);
        QTest::newRow("empty: the background") << QByteArray() << false << QColor(Qt::darkCyan);
        QTest::newRow("garbage") << QByteArray("not a picture") << false << QColor();
    }

    void setAvatar()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, animated);
        QFETCH(QColor, corner);
        CAvatarWindow avatar("photo");
        avatar.setAvatar(twoFrameGif()); // whatever came before is replaced
        avatar.setAvatar(data);
        QCOMPARE(avatar.isAnimated(), animated);
        QCOMPARE(avatar.movie() != nullptr, animated);
        // The GIF row has no valid corner but is animated, so neither branch applies to it;
        // garbage must leave a null pixmap.
        if (corner.isValid())
            QCOMPARE(avatar.pixmap().toImage().pixelColor(3, 3), corner);
        else if (!animated)
            QVERIFY(avatar.pixmap().isNull());
    }
};

QTEST_MAIN(TestAvatarWindow)
#include "tst_avatarwindow.moc"
