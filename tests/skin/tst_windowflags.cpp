/*
 * Checks how numeric style bits become Qt window flags and the delete-on-close attribute. A data
 * table runs numbers through applyWFlags on a fresh dialog, and a separate test covers a child
 * widget.
 */
#include <QtTest>

#include "skin/WindowFlags.h"

#include <QDialog>

class TestWindowFlags : public QObject
{
    Q_OBJECT
private slots:
    void numbersMapToNamedFlags_data()
    {
        QTest::addColumn<uint>("bits");
        QTest::addColumn<Qt::WindowFlags>("flags");
        QTest::addColumn<bool>("deleteOnClose");
        QTest::newRow("file-transfer windows")
            << 0x12110u
            << (Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint)
            << true;
        // Lacks just 0x10 compared with the row above, and loses just the customize hint.
        QTest::newRow("update dialog")
            << 0x12100u << (Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint) << true;
        QTest::newRow("toast popup") << 0x13f11u
                                     << (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                                            | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint)
                                     << true;
        // Has 0x80, which the toast's number lacks, and here the title and minimize hints appear.
        QTest::newRow("titled tool window") << (0x11u | 0x80u | 0x800u | 0x200u)
                                            << (Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                                   | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint)
                                            << false;
        // Asks a fresh QDialog for the expected value, as Qt's defaults may vary by platform.
        QTest::newRow("no bits: the toolkit's defaults") << 0u << QDialog().windowFlags() << false;
    }

    void numbersMapToNamedFlags()
    {
        QFETCH(uint, bits);
        QFETCH(Qt::WindowFlags, flags);
        QFETCH(bool, deleteOnClose);
        QDialog dialog;
        applyWFlags(&dialog, bits);
        // Compares the whole set, so an extra flag fails as well as a lacking one.
        QCOMPARE(dialog.windowFlags(), flags);
        QCOMPARE(dialog.testAttribute(Qt::WA_DeleteOnClose), deleteOnClose);
    }

    // A child widget is not made a window by style bits.
    void childKeepsItsType()
    {
        QWidget parent;
        QWidget child(&parent);
        applyWFlags(&child, 0x2010);
        QVERIFY(!child.isWindow());
        // The result holds hints but no window type, so the child stays embedded.
        QCOMPARE(toWindowFlags(0x2010), Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    }
};

QTEST_MAIN(TestWindowFlags)
#include "tst_windowflags.moc"
