#include <QtTest>

#include "mainwindow/ContactIndex.h"

#include <QHash>
#include <QSet>

#include <random>

// The index never reads the rows it files: any distinct pointers will do.
static ContactViewItem *rowNo(int n)
{
    return reinterpret_cast<ContactViewItem *>(quintptr(n + 1) * 16);
}

class TestContactIndex : public QObject
{
    Q_OBJECT

    static QSet<ContactViewItem *> rowsOf(const ContactIndex &index)
    {
        QSet<ContactViewItem *> rows;
        for (ContactViewItem *row : index)
            rows.insert(row);
        return rows;
    }

private slots:
    void caseOfLetters_data()
    {
        QTest::addColumn<QString>("filed");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::newRow("ascii") << "ann@home"
                               << "ANN@Home" << true;
        QTest::newRow("ascii filed upper") << "Ann@HOME/Work"
                                           << "ann@home/work" << true;
        QTest::newRow("other address") << "ann@home"
                                       << "anne@home" << false;
        QTest::newRow("same length") << "ann@home"
                                     << "bnn@home" << false;
        QTest::newRow("prefix") << "ann@home"
                                << "ann@hom" << false;
        QTest::newRow("empty") << ""
                               << "" << true;
        QTest::newRow("latin") << QStringLiteral("J\u00D6RG@home") << QStringLiteral("j\u00F6rg@HOME")
                               << true;
        QTest::newRow("cyrillic") << QStringLiteral("\u0410\u041D\u041D@home")
                                  << QStringLiteral("\u0430\u043D\u043D@home") << true;
        // Not ASCII next to ASCII that only looks alike.
        QTest::newRow("look-alike") << QStringLiteral("\u0430nn@home") << "ann@home" << false;
        // Lowered to two units: both sides take QString's lowering.
        QTest::newRow("dotted capital I")
            << QStringLiteral("\u0130@home") << QStringLiteral("\u0130@HOME") << true;
        QTest::newRow("long") << QString(3000, QLatin1Char('A')) + "@home"
                              << QString(3000, QLatin1Char('a')) + "@home" << true;
        // Both ends of the upper-case letters, and the signs beside them.
        QTest::newRow("A and Z") << "ZAZA@home"
                                 << "zaza@home" << true;
        QTest::newRow("beside A and Z") << "@[@[.home"
                                        << "`{`{.home" << false;
        QTest::newRow("beside a and z") << "`{`{.home"
                                        << "@[@[.home" << false;
        // Where the pool's short form ends.
        QTest::newRow("253 letters") << QString(253, QLatin1Char('Q')) << QString(253, QLatin1Char('q'))
                                     << true;
        QTest::newRow("254 letters") << QString(254, QLatin1Char('Q')) << QString(254, QLatin1Char('q'))
                                     << true;
        QTest::newRow("254 beside 253")
            << QString(254, QLatin1Char('q')) << QString(253, QLatin1Char('q')) << false;
        QTest::newRow("long, beyond Latin-1")
            << QString(300, QChar(0x416)) + "@home" << QString(300, QChar(0x436)) + "@HOME" << true;
        // The same bytes, once one a letter and once two.
        QTest::newRow("wide beside narrow") << QString(1, QChar(0x6261)) << "ab" << false;
    }

    void caseOfLetters()
    {
        QFETCH(QString, filed);
        QFETCH(QString, asked);
        QFETCH(bool, found);
        ContactIndex index;
        QCOMPARE(index.value(asked), nullptr);
        index.insert(filed, rowNo(1));
        QCOMPARE(index.value(asked), found ? rowNo(1) : nullptr);
        QCOMPARE(index.keys(), QStringList { filed.toLower() });
        QCOMPARE(index.take(asked), found ? rowNo(1) : nullptr);
        QCOMPARE(index.size(), found ? 0 : 1);
    }

    // Taking an address out of a full run of slots leaves every other one
    // findable, the runs that wrap past the table's end included. The seeds
    // fix where the addresses land, so every run tries the same tables;
    // among so many full ones, runs across the end are sure to occur.
    void takeFromEveryPlace_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::newRow("full small table") << 51; // four fifths of 64 slots
        QTest::newRow("just grown") << 52;
        QTest::newRow("full grown table") << 102;
    }

    void takeFromEveryPlace()
    {
        QFETCH(int, addresses);
        QStringList names;
        for (int i = 0; i < addresses; ++i)
            names << QStringLiteral("c%1@home").arg(i);
        for (size_t seed = 1; seed <= 64; ++seed) {
            ContactIndex full(seed);
            for (int i = 0; i < addresses; ++i)
                full.insert(names.at(i), rowNo(i));
            for (int gone = 0; gone < addresses; ++gone) {
                ContactIndex index = full;
                QCOMPARE(index.take(names.at(gone)), rowNo(gone));
                for (int i = 0; i < addresses; ++i) {
                    QVERIFY2(index.value(names.at(i)) == (i == gone ? nullptr : rowNo(i)),
                        qPrintable(QStringLiteral("seed %1: %2 after %3 went")
                                       .arg(seed)
                                       .arg(names.at(i), names.at(gone))));
                }
                // The hole left behind takes a newcomer.
                index.insert(names.at(gone), rowNo(gone));
                QCOMPARE(index.size(), addresses);
                QCOMPARE(index.value(names.at(gone)), rowNo(gone));
            }
        }
    }

    // In a long session contacts come and go: what the pool keeps of the
    // addresses taken out is given back, so the index's memory follows the
    // contacts it holds, not all it ever held.
    void memoryFollowsTheContacts()
    {
        ContactIndex index(3);
        constexpr int Held = 1000;
        for (int i = 0; i < Held; ++i)
            index.insert(QStringLiteral("contact%1@home.example").arg(i), rowNo(i));
        const size_t filled = index.memoryUse();
        for (int i = Held; i < 100 * Held; ++i) {
            QCOMPARE(index.take(QStringLiteral("contact%1@home.example").arg(i - Held)), rowNo(i - Held));
            index.insert(QStringLiteral("contact%1@home.example").arg(i), rowNo(i));
        }
        QCOMPARE(index.size(), Held);
        QVERIFY2(index.memoryUse() <= 3 * filled,
            qPrintable(QStringLiteral("%1 bytes, %2 when filled").arg(index.memoryUse()).arg(filled)));
        for (int i = 99 * Held; i < 100 * Held; ++i)
            QCOMPARE(index.value(QStringLiteral("CONTACT%1@home.example").arg(i)), rowNo(i));
    }

    // The table fills to four fifths of its slots before it grows, no less
    // (a large list's index costs little more than its addresses) and no
    // more (the runs of full slots stay short, and a look-up that misses
    // always meets an empty slot).
    void fillsToFourFifthsBeforeGrowing_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("slotCount");
        QTest::newRow("51 of 64") << 51 << 64;
        QTest::newRow("52: grown") << 52 << 128;
        QTest::newRow("102 of 128") << 102 << 128;
        QTest::newRow("103: grown") << 103 << 256;
        QTest::newRow("52,428 of 65,536") << 52428 << 65536;
        QTest::newRow("52,429: grown") << 52429 << 131072;
    }

    void fillsToFourFifthsBeforeGrowing()
    {
        QFETCH(int, addresses);
        QFETCH(int, slotCount);
        // A slot holds the hash, the address's place in the pool and the row.
        constexpr size_t SlotBytes = 2 * sizeof(quint32) + sizeof(void *);
        // Six letters and the one byte before them.
        constexpr size_t AddressBytes = 7;
        ContactIndex index(5);
        for (int i = 0; i < addresses; ++i)
            index.insert(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), rowNo(i));
        const size_t table = size_t(slotCount) * SlotBytes;
        const size_t pool = size_t(addresses) * AddressBytes;
        // The pool's spare room is at most as large as what it holds.
        QVERIFY2(index.memoryUse() >= table + pool && index.memoryUse() <= table + 2 * pool + 16,
            qPrintable(QStringLiteral("%1 bytes").arg(index.memoryUse())));
        QCOMPARE(index.value(QStringLiteral("%1").arg(addresses - 1, 6, 10, QLatin1Char('0'))),
            rowNo(addresses - 1));
        QCOMPARE(index.value(QStringLiteral("absent")), nullptr);
    }

    // An address whose letters all fit in one byte once lowered, accented
    // ones too, costs the pool one byte a letter, as a plain one does.
    void latinLettersTakeOneByteEach_data()
    {
        QTest::addColumn<QChar>("letter");
        QTest::newRow("e acute") << QChar(0xe9);
        // Its capital lies beyond Latin-1.
        QTest::newRow("y diaeresis, the last of Latin-1") << QChar(0xff);
        QTest::newRow("A grave, lowered") << QChar(0xc0);
    }

    void latinLettersTakeOneByteEach()
    {
        QFETCH(QChar, letter);
        const auto address
            = [](QChar letter, int i) { return QString(40, letter) + QStringLiteral("%1@home").arg(i); };
        ContactIndex latin(1);
        ContactIndex plain(1);
        for (int i = 0; i < 2000; ++i) {
            latin.insert(address(letter, i), rowNo(i));
            plain.insert(address(QLatin1Char('y'), i), rowNo(i));
        }
        QCOMPARE(latin.memoryUse(), plain.memoryUse());
        QCOMPARE(latin.value(address(letter, 7).toUpper()), rowNo(7));
        QCOMPARE(latin.value(address(letter, 7).toLower()), rowNo(7));
        QVERIFY(latin.keys().contains(address(letter, 7).toLower()));
    }

    void replaceTakeClear()
    {
        ContactIndex index;
        QVERIFY(index.isEmpty());
        QCOMPARE(index.take(QStringLiteral("ann@home")), nullptr);
        QVERIFY(rowsOf(index).isEmpty());

        index.insert(QStringLiteral("ann@home"), rowNo(1));
        index.insert(QStringLiteral("ANN@home"), rowNo(2));
        QCOMPARE(index.size(), 1);
        QCOMPARE(index.value(QStringLiteral("ann@home")), rowNo(2));
        index.insert(QStringLiteral("bob@home"), rowNo(3));
        QCOMPARE(rowsOf(index), (QSet<ContactViewItem *> { rowNo(2), rowNo(3) }));

        QCOMPARE(index.take(QStringLiteral("Ann@Home")), rowNo(2));
        QCOMPARE(index.take(QStringLiteral("ann@home")), nullptr);
        QCOMPARE(index.value(QStringLiteral("bob@home")), rowNo(3));

        index.clear();
        QVERIFY(index.isEmpty());
        QCOMPARE(index.value(QStringLiteral("bob@home")), nullptr);
        index.insert(QStringLiteral("bob@home"), rowNo(4));
        QCOMPARE(index.value(QStringLiteral("BOB@home")), rowNo(4));
    }

    // Random filing and taking out against a QHash of lower-cased keys: long
    // runs of full slots, taking out from the middle of them, the table's
    // growth and the pool's compaction all happen on the way.
    void sameAsHashOfLoweredKeys_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("steps");
        QTest::newRow("few addresses, many changes") << 40 << 20000;
        QTest::newRow("many addresses") << 6000 << 60000;
    }

    void sameAsHashOfLoweredKeys()
    {
        QFETCH(int, addresses);
        QFETCH(int, steps);
        std::mt19937 random(7);
        QStringList names;
        for (int i = 0; i < addresses; ++i)
            names << QStringLiteral("Contact%1@Host%2").arg(i).arg(i % 7);
        ContactIndex index;
        QHash<QString, ContactViewItem *> model;
        for (int step = 0; step < steps; ++step) {
            const QString &name = names.at(int(random() % names.size()));
            const QString asked = random() % 2 ? name.toUpper() : name;
            switch (random() % 4) {
            case 0:
            case 1:
                index.insert(asked, rowNo(step));
                model.insert(name.toLower(), rowNo(step));
                break;
            case 2:
                QCOMPARE(index.take(asked), model.take(name.toLower()));
                break;
            default:
                QCOMPARE(index.value(asked), model.value(name.toLower()));
            }
            QCOMPARE(index.size(), model.size());
        }
        for (const QString &name : std::as_const(names))
            QCOMPARE(index.value(name), model.value(name.toLower()));
        QStringList keys = index.keys();
        QStringList expected = model.keys();
        keys.sort();
        expected.sort();
        QCOMPARE(keys, expected);
        const QList<ContactViewItem *> values = model.values();
        QCOMPARE(rowsOf(index), QSet<ContactViewItem *>(values.begin(), values.end()));
    }
};

QTEST_APPLESS_MAIN(TestContactIndex)
#include "tst_contactindex.moc"
