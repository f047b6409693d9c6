// The start-tag limits ahead of the XML reader: what is refused, what is
// stepped over, and that the verdict does not depend on how the bytes were
// cut into chunks.

#include <QtTest>

#include "jabber/StartTagScan.h"

namespace
{

// The attributes are named a0, a1 and so on, since XML forbids repeating a name within one tag.
QByteArray tagWithAttributes(int count)
{
    QByteArray tag = "<presence";
    for (int i = 0; i < count; ++i)
        tag += " a" + QByteArray::number(i) + "='v'";
    return tag + "/>";
}

// The bytes accepted in all, scanning in chunks of the size (0: whole).
qsizetype accepted(const QByteArray &input, int chunkSize, bool *failed)
{
    // One scanner serves all chunks of an input, because a tag, quote or comment may begin in one
    // chunk and end in another. The loop goes on after a refusal; later calls then add nothing to
    // the total.
    StartTagScan scan;
    const qsizetype step = chunkSize > 0 ? chunkSize : qMax<qsizetype>(1, input.size());
    qsizetype total = 0;
    for (qsizetype at = 0; at < input.size(); at += step) {
        const QByteArray chunk = input.mid(at, step);
        total += scan.scan(chunk.constData(), chunk.size());
    }
    *failed = scan.hasFailed();
    return total;
}

} // namespace

class TestStartTagScan : public QObject
{
    Q_OBJECT
private slots:
    void limits_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("acceptedBefore"); // bytes before the refused tag
        const QByteArray before = "<message id='1'><body>hi</body></message>";
        // This value alone fills the length limit, so a tag that holds it whole is too long.
        const QByteArray longValue(StartTagScan::MaxTagLength, 'x');

        QTest::newRow("256 attributes") << tagWithAttributes(256) << false << 0;
        QTest::newRow("257 attributes") << before + tagWithAttributes(257) << true << int(before.size());
        // The text around the value takes 9 bytes, 6 for <a b=' and 3 for '/>, so the tag is
        // exactly MaxTagLength long and must still pass.
        QTest::newRow("tag of the limit's length")
            << "<a b='" + longValue.left(StartTagScan::MaxTagLength - 9) + "'/>" << false << 0;
        QTest::newRow("tag over the limit")
            << before + "<a b='" + longValue + "'/>" << true << int(before.size());
        // The refusal can't wait for a closing >, or an endless tag would be taken in without
        // limit.
        QTest::newRow("no end to the tag") << "<a b='" + longValue << true << 0;
        QTest::newRow("= and > inside quotes")
            << "<a b='x=y>z' c=\"=>\"" + QByteArray(300, ' ') + "/>" << false << 0;
        QTest::newRow("tags inside a comment")
            << "<!-- " + tagWithAttributes(300) + " -- - -->" + tagWithAttributes(10) << false << 0;
        QTest::newRow("tags inside CDATA")
            << "<m><![CDATA[" + tagWithAttributes(300) + "]] ]]]></m>" << false << 0;
        QTest::newRow("tags inside an instruction")
            << "<?pi " + tagWithAttributes(300) + " ? ?>" << false << 0;
        // The 7 bytes are the shortest comment, <!---->, which must close properly for the next
        // tag to be counted.
        QTest::newRow("counting resumes after a comment") << "<!---->" + tagWithAttributes(257) << true << 7;
        // 3 bytes for <m> and 13 for the CDATA section make 16.
        QTest::newRow("counting resumes after CDATA")
            << "<m><![CDATA[x]]>" + tagWithAttributes(257) << true << 16;
        // Begins like a CDATA section but isn't one, so the first > ends it, after 10 bytes.
        QTest::newRow("counting resumes after a declaration")
            << "<![CDAT x>" + tagWithAttributes(257) << true << 10;
        // The attribute limit holds per tag: 20000 attributes in all pass, at 200 each.
        QTest::newRow("many short tags") << tagWithAttributes(200).repeated(100) << false << 0;
        QTest::newRow("end tags are not counted")
            << "</a " + QByteArray(StartTagScan::MaxTagLength + 10, ' ') + ">" << false << 0;
    }
    void limits()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, refused);
        QFETCH(int, acceptedBefore);
        // Chunks of one byte split every multi-byte mark, such as --> or ]]>, between calls; 0
        // hands over the input whole.
        for (int chunk : { 0, 1, 3, 1000 }) {
            bool failed = false;
            const qsizetype total = accepted(input, chunk, &failed);
            QCOMPARE(failed, refused);
            if (!refused) {
                QCOMPARE(total, input.size());
            } else if (chunk == 0) {
                // Given the whole input, the scanner stops right where the refused tag begins.
                QCOMPARE(total, qsizetype(acceptedBefore));
            } else {
                // What came before the tag passes; of the tag itself, at most
                // the chunks before the one that broke the limit.
                QVERIFY(total >= acceptedBefore);
                QVERIFY(total < input.size());
            }
        }
    }

    void refusalIsFinal()
    {
        StartTagScan scan;
        const QByteArray flood = tagWithAttributes(300);
        QVERIFY(scan.scan(flood.constData(), flood.size()) < flood.size());
        QVERIFY(scan.errorString().contains(QLatin1String("256")));
        // Even a harmless tag is turned down once the scanner has failed: it accepts 0 bytes.
        QCOMPARE(scan.scan("<a/>", 4), qsizetype(0));
    }
};

QTEST_GUILESS_MAIN(TestStartTagScan)
#include "tst_starttagscan.moc"
