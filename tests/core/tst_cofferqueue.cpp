// The file offers waiting for a receive dialog: a few dialogs per sender and
// in all, the rest in order as dialogs close, the newest kept under a flood.

#include <QtTest>

#include "core/COfferQueue.h"

#include <memory>
#include <vector>

namespace
{

SendFileQuery offer(const QString &from, int number)
{
    SendFileQuery query;
    query.from = from;
    query.url = QStringLiteral("http://127.0.0.1:1/k%1").arg(number);
    return query;
}

// Stands in for the receive dialogs; deleting one is closing it.
struct Dialogs {
    std::vector<std::unique_ptr<QObject>> open;
    QStringList urls;
    COfferQueue::OpenDialog opener()
    {
        return [this](const SendFileQuery &query) {
            open.push_back(std::make_unique<QObject>());
            urls << query.url;
            return open.back().get();
        };
    }
};

} // namespace

class TestCOfferQueue : public QObject
{
    Q_OBJECT
private slots:
    void opensWithinLimits_data()
    {
        QTest::addColumn<int>("senders");
        QTest::addColumn<int>("opened");
        QTest::newRow("one sender") << 1 << COfferQueue::MaxDialogsPerSender;
        QTest::newRow("many senders") << 30 << COfferQueue::MaxDialogs;
        // The resource and case of an address name the same sender.
        QTest::newRow("two senders") << 2 << 2 * COfferQueue::MaxDialogsPerSender;
    }
    void opensWithinLimits()
    {
        QFETCH(int, senders);
        QFETCH(int, opened);
        COfferQueue queue;
        Dialogs dialogs;
        const int offers = 30;
        for (int i = 0; i < offers; ++i) {
            const QString from
                = (i % 2 ? QStringLiteral("U%1@Home.test/pc") : QStringLiteral("u%1@home.test/laptop"))
                      .arg(i % senders);
            QVERIFY(queue.add(offer(from, i)));
        }
        queue.openReady(dialogs.opener());
        QCOMPARE(queue.openDialogs(), opened);
        QCOMPARE(queue.waiting(), offers - opened);

        // Nothing more opens while every dialog stays.
        queue.openReady(dialogs.opener());
        QCOMPARE(int(dialogs.urls.size()), opened);

        // Closed dialogs make room for the oldest waiting offers, until all
        // have been shown once.
        while (queue.waiting() > 0) {
            const int before = queue.waiting();
            dialogs.open.clear();
            QCOMPARE(queue.openDialogs(), 0);
            queue.openReady(dialogs.opener());
            QVERIFY(queue.waiting() < before);
        }
        QCOMPARE(int(dialogs.urls.size()), offers);
        QCOMPARE(int(QSet<QString>(dialogs.urls.begin(), dialogs.urls.end()).size()), offers);
    }

    // The oldest offer leaves a full queue, and is named.
    void floodKeepsTheNewest()
    {
        COfferQueue queue;
        for (int i = 0; i < COfferQueue::MaxWaiting; ++i)
            QVERIFY(queue.add(offer(QStringLiteral("u@home.test/pc"), i)));
        SendFileQuery dropped;
        QVERIFY(!queue.add(offer(QStringLiteral("u@home.test/pc"), COfferQueue::MaxWaiting), &dropped));
        QCOMPARE(dropped.url, QStringLiteral("http://127.0.0.1:1/k0"));
        QCOMPARE(queue.waiting(), COfferQueue::MaxWaiting);

        Dialogs dialogs;
        queue.openReady(dialogs.opener());
        QVERIFY(!dialogs.urls.isEmpty());
        QCOMPARE(dialogs.urls.first(), QStringLiteral("http://127.0.0.1:1/k1"));
    }
};

QTEST_MAIN(TestCOfferQueue)
#include "tst_cofferqueue.moc"
