/*
 * Drives the multiple-send dialog through its widgets and checks what it shows and what it emits.
 * Both tests build the dialog from the same four-entry roster. One reads the list back as text;
 * the other ticks rows, types a message, clicks the send button and inspects the captured signal.
 * Row numbers in the test data refer to the dialog's sorted list, not to the order in which the
 * roster is filled.
 */
#include <QtTest>

#include "chat/CContactCheckItem.h"
#include "chat/CDlgMultipleSendMsg.h"
#include "jabber/types/CJabRoster.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "tests/fakes/FakeDesktop.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

// One message to several roster contacts.

namespace
{

CJabRoster roster()
{
    CJabRoster list;
    const auto add = [&list](const QString &jid, const QString &name, bool online) {
        auto entry = std::make_unique<CJabRosterEntry>();
        entry->jid = jid;
        entry->name = name;
        if (online) {
            auto resource = std::make_unique<CJabResource>();
            resource->status = MSTATUS::Online;
            entry->resources.append(std::move(resource));
        }
        list.append(std::move(entry));
    };
    add(QStringLiteral("zed@tessaline.net"), QString(), false);
    add(QStringLiteral("bob@tessaline.net"), QStringLiteral("Bob"), true);
    add(QStringLiteral("icq.tessaline.net"), QString(), true);
    add(QStringLiteral("ann@tessaline.net"), QStringLiteral("Ann"), false);
    return list;
}

QStringList column(QTreeWidget *list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

CContactCheckItem *row(QTreeWidget *list, int index)
{
    // The cast is unchecked, so it relies on every top-level row being a CContactCheckItem.
    return static_cast<CContactCheckItem *>(list->topLevelItem(index));
}

} // namespace

class TestCDlgMultipleSend : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;

private slots:
    void init() { failOnQtWarnings(); }
    // QSignalSpy keeps signal arguments as QVariants, so CMessage must be a known metatype before
    // the spy records aSend.
    void initTestCase() { qRegisterMetaType<CMessage>(); }

    void listsTheRosterByDisplayName()
    {
        QPointer<CDlgMultipleSendMsg> dialog = new CDlgMultipleSendMsg(nullptr, roster());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Multiple Send"));
        QTreeWidget *list = dialog->list();
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Display Name"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("User ID"));
        QCOMPARE(column(list, 0), (QStringList { "Ann", "Bob", "icq.tessaline.net", "zed" }));
        QCOMPARE(column(list, 1), (QStringList { "ann", "bob", "", "zed" }));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            QVERIFY(!row(list, i)->isOn());
        delete dialog.data();
    }

    void sendsTheCheckedAddressesInListOrder_data()
    {
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("jids");

        // Even with nothing ticked, one signal is expected, carrying an empty address list.
        QTest::newRow("none checked") << QList<int> {} << "hi" << QStringList {};
        // Rows 3, 2, 0 are zed, icq and Ann; ticking them backwards shows that the addresses
        // follow list order, not click order.
        QTest::newRow("two and a service")
            << QList<int> { 3, 2, 0 } << "hello\nall"
            << QStringList { "ann@tessaline.net", "icq.tessaline.net", "zed@tessaline.net" };
        QTest::newRow("empty text") << QList<int> { 1 } << "" << QStringList { "bob@tessaline.net" };
    }

    void sendsTheCheckedAddressesInListOrder()
    {
        QFETCH(QList<int>, checked);
        QFETCH(QString, text);
        QFETCH(QStringList, jids);

        FakeDesktop desktop;
        const QDateTime now(QDate(2024, 5, 14), QTime(9, 30), Qt::UTC);
        // A fixed clock lets the message time be compared exactly.
        desktop.setNow(now);
        QPointer<CDlgMultipleSendMsg> dialog = new CDlgMultipleSendMsg(nullptr, roster());
        QSignalSpy sent(dialog.data(), &CDlgMultipleSendMsg::aSend);
        for (int index : checked)
            row(dialog->list(), index)->setOn(true);
        dialog->edit()->setPlainText(text);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);

        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toStringList(), jids);
        const CMessage message = sent.at(0).at(1).value<CMessage>();
        QCOMPARE(message.type, CMessage::Chat);
        QCOMPARE(message.text, text);
        QVERIFY(message.outgoing);
        QVERIFY(!message.delayed);
        // Recipients travel only in the signal's first argument; the message itself stays
        // unaddressed.
        QVERIFY(message.to.isEmpty() && message.from.isEmpty() && message.subject.isEmpty());
        QCOMPARE(message.nickColor, 0);
        QCOMPARE(message.time.toUTC(), now);
        // The dialog deletes itself after sending, possibly only once the event loop runs, hence
        // the retrying check on the QPointer.
        QTRY_VERIFY(dialog.isNull());
    }
};

QTEST_MAIN(TestCDlgMultipleSend)
#include "tst_cdlgmultiplesend.moc"
