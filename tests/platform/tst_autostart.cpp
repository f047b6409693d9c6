/*
 * Checks how the autostart entry is written, read and removed, by looking at the desktop file
 * itself next to what the Platform functions report. Before each test, and each data row, init()
 * points the environment at a new empty home, so no entry carries over and the user's own settings
 * are not touched. The tests then go through the file at entryFile(), either reading what was
 * written or planting content for isAutoStartEnabled to judge.
 */
#include <QtTest>

#include "platform/AutoStart.h"
#include "tests/fakes/FullDisk.h"

class TestAutoStart : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_home;

    QString entryFile() const { return m_home->filePath("config/autostart/TestEntry.desktop"); }
    QString readEntry() const
    {
        // A missing file gives an empty string, so the content checks fail on it instead of
        // needing a check of their own.
        QFile f(entryFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
        // XDG_CONFIG_HOME takes precedence over the .config folder in HOME. If it were left as
        // inherited, the entry could land outside the temporary home.
        qputenv("XDG_CONFIG_HOME", m_home->filePath("config").toUtf8());
    }

    void onAndOff()
    {
        QVERIFY(!Platform::isAutoStartEnabled("TestEntry"));
        QVERIFY(Platform::setAutoStartEnabled("TestEntry", true, "/opt/tlm/tlm"));
        QVERIFY(Platform::isAutoStartEnabled("TestEntry"));
        QVERIFY(readEntry().startsWith("[Desktop Entry]\n"));
        // The line breaks on both sides make this match a whole line, not a part of a longer one.
        QVERIFY(readEntry().contains("\nType=Application\n"));
        QVERIFY(readEntry().contains("\nExec=\"/opt/tlm/tlm\"\n"));
        QVERIFY(Platform::setAutoStartEnabled("TestEntry", false, "/opt/tlm/tlm"));
        QVERIFY(!QFile::exists(entryFile()));
        QVERIFY(!Platform::isAutoStartEnabled("TestEntry"));
        // Turning it off when there is no entry counts as success.
        QVERIFY(Platform::setAutoStartEnabled("TestEntry", false, "/opt/tlm/tlm"));
    }

    void execIsQuotedAndEscaped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("spaces") << "/opt/My Apps/tlm"
                                << "Exec=\"/opt/My Apps/tlm\"";
        // Two layers of escaping apply: the quoted argument puts a backslash before the character,
        // then the string value doubles each backslash. A quote thus stands in the file as two
        // backslashes and the quote.
        QTest::newRow("reserved") << "/opt/a\"b`c$d/tlm"
                                  << "Exec=\"/opt/a\\\\\"b\\\\`c\\\\$d/tlm\"";
        // One backslash becomes two for the quoting and four for the string value; the C++ literal
        // needs eight to spell them.
        QTest::newRow("backslash") << "/opt/a\\b"
                                   << "Exec=\"/opt/a\\\\\\\\b\"";
        // A percent sign begins a field code in Exec, so a literal one is doubled.
        QTest::newRow("percent") << "/opt/100%/tlm"
                                 << "Exec=\"/opt/100%%/tlm\"";
    }
    void execIsQuotedAndEscaped()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QVERIFY(Platform::setAutoStartEnabled("TestEntry", true, path));
        QVERIFY2(readEntry().contains("\n" + exec + "\n"), qPrintable(readEntry()));
    }

    void hiddenEntryCountsAsOff_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n") << false;
        QTest::newRow("gnome disabled")
            << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
        // Only keys of the [Desktop Entry] group count; this Hidden belongs to an action.
        QTest::newRow("other group") << QByteArray(
            "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n")
                                     << true;
    }
    void hiddenEntryCountsAsOff()
    {
        QFETCH(QByteArray, content);
        // The home is still empty here, and QFile does not create missing folders.
        QVERIFY(QDir().mkpath(QFileInfo(entryFile()).path()));
        QFile f(entryFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QTEST(Platform::isAutoStartEnabled("TestEntry"), "enabled");
        // Turning it on again makes a visible entry.
        QVERIFY(Platform::setAutoStartEnabled("TestEntry", true, "/x"));
        QVERIFY(Platform::isAutoStartEnabled("TestEntry"));
    }

    // An entry that does not fit on the disk leaves the old one whole and
    // says so.
    void fullDiskKeepsTheOldEntry()
    {
        QVERIFY(Platform::setAutoStartEnabled("TestEntry", true, "/opt/tlm/tlm"));
        const QString before = readEntry();
        {
            FullDisk full(20);
            QVERIFY(full.isActive());
            // The other path makes a replaced entry differ from the one kept in before.
            QVERIFY(!Platform::setAutoStartEnabled("TestEntry", true, "/opt/elsewhere/tlm"));
        }
        QCOMPARE(readEntry(), before);
        QVERIFY(Platform::isAutoStartEnabled("TestEntry"));
    }
};

QTEST_GUILESS_MAIN(TestAutoStart)
#include "tst_autostart.moc"
