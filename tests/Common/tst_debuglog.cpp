/*
 * Checks where debug lines go: debugLog() and debugLogMono() hand source, text and face to the
 * sink set by setDebugSink(), and debugSourceName() turns a source number into a title.
 * RecordingSink keeps what it gets for the tests to compare.
 */
#include <QtTest>

#include "Common/base/DebugLog.h"

namespace
{
struct RecordingSink : CDebugSink {
    struct Line {
        int source;
        QString text;
        QString face;
    };
    QList<Line> lines;
    void AddLine(int source, const QString &text, const QString &face) override
    {
        lines.append({ source, text, face });
    }
};
}

class TestDebugLog : public QObject
{
    Q_OBJECT
private slots:
    // The sinks are local variables of the tests, so a pointer left set would have later lines
    // sent to a destroyed object.
    void cleanup() { setDebugSink(nullptr); }

    void dropsLinesWithoutSink()
    {
        // With no sink set the line is dropped, not held back: the sink set next receives only
        // "kept".
        debugLog(DebugXml, QStringLiteral("lost\n"));
        RecordingSink sink;
        setDebugSink(&sink);
        debugLog(DebugMainDialog, QStringLiteral("kept"));
        QCOMPARE(sink.lines.size(), 1);
        QCOMPARE(sink.lines[0].source, 3);
        QCOMPARE(sink.lines[0].text, QStringLiteral("kept"));
        QVERIFY(sink.lines[0].face.isEmpty());
    }

    void monoCarriesCourierFace()
    {
        RecordingSink sink;
        setDebugSink(&sink);
        debugLogMono(DebugTransports, QStringLiteral("00 01"));
        QCOMPARE(sink.lines.size(), 1);
        QCOMPARE(sink.lines[0].face, QStringLiteral("courier"));
    }

    void sourceNames_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("name");
        QTest::newRow("xml") << 0 << "XML";
        QTest::newRow("main dialog") << 3 << "Main Dialog";
        QTest::newRow("transports") << 6 << "Transports";
        // 6 still has a name; 7 and -1 lie outside the range and give an empty string.
        QTest::newRow("out of range") << 7 << QString();
        QTest::newRow("negative") << -1 << QString();
    }
    void sourceNames()
    {
        QFETCH(int, source);
        QFETCH(QString, name);
        QCOMPARE(debugSourceName(source), name);
    }
};

QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
