/*
 * Checks the ids of the status menu in both directions: from a status and a table of saved
 * comments to the submenu items, and from a chosen id back to a status and a comment. An id is the
 * status times 1000 plus the row in the table, with 999 in place of the row for the item that lets
 * the user type a comment. statusMenuChoice only marks such an id as typed; askStatusMenuChoice
 * goes on to ask, here through a FakeDesktop that gets its answer in advance and records the
 * calls.
 */
#include <QtTest>

#include "Common/base/NamedTextTable.h"
#include "skin/StatusMenu.h"
#include "tests/fakes/FakeDesktop.h"

#include <QWidget>

using Item = QPair<QString, int>;

class TestStatusMenu : public QObject
{
    Q_OBJECT

    static NamedTextTable twoComments()
    {
        NamedTextTable comments;
        comments.set(QStringLiteral("Lunch"), QStringLiteral("Out for lunch"));
        // A single ampersand marks a shortcut letter in menu text, so this name is expected as
        // R&&D among the items.
        comments.set(QStringLiteral("R&D"), QStringLiteral("In the lab"));
        return comments;
    }

private slots:
    void submenuItems_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withTable");
        QTest::addColumn<QList<Item>>("items");
        QTest::newRow("away") << 2 << true
                              << QList<Item> { { "Lunch", 2000 }, { "R&&D", 2001 }, { "Custom...", 2999 } };
        QTest::newRow("not available")
            << 3 << true << QList<Item> { { "Lunch", 3000 }, { "R&&D", 3001 }, { "Custom...", 3999 } };
        QTest::newRow("do not disturb")
            << 4 << true << QList<Item> { { "Lunch", 4000 }, { "R&&D", 4001 }, { "Custom...", 4999 } };
        // Without a table only the item for typing is left, with the same id as before: 2 * 1000 +
        // 999.
        QTest::newRow("no table") << 2 << false << QList<Item> { { "Custom...", 2999 } };
    }

    void submenuItems()
    {
        QFETCH(int, status);
        QFETCH(bool, withTable);
        // The alias Item keeps the comma of QPair<QString, int> out of the macro, which would take
        // it for a further argument.
        QFETCH(QList<Item>, items);
        const NamedTextTable comments = twoComments();
        QCOMPARE(statusSubmenuItems(status, withTable ? &comments : nullptr), items);
    }

    void choices_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("withTable");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("comment");
        QTest::newRow("offline") << 0 << true << 0 << false << QString();
        QTest::newRow("online") << 1000 << true << 1 << false << QString();
        QTest::newRow("away, first comment") << 2000 << true << 2 << false << "Out for lunch";
        QTest::newRow("away, second comment") << 2001 << true << 2 << false << "In the lab";
        QTest::newRow("not available") << 3001 << true << 3 << false << "In the lab";
        QTest::newRow("do not disturb") << 4000 << true << 4 << false << "Out for lunch";
        // The table has rows 0 and 1, so row 2 gives no comment but still the status.
        QTest::newRow("away, row past the table") << 2002 << true << 2 << false << QString();
        QTest::newRow("away, no table") << 2000 << false << 2 << false << QString();
        // Marked as typed while the comment is still empty: asking for it is not done at this
        // level.
        QTest::newRow("away, custom") << 2999 << true << 2 << true << QString();
        QTest::newRow("do not disturb, custom without a table") << 4999 << false << 4 << true << QString();
    }

    void choices()
    {
        QFETCH(int, id);
        QFETCH(bool, withTable);
        QFETCH(int, status);
        QFETCH(bool, typed);
        QFETCH(QString, comment);
        const NamedTextTable comments = twoComments();
        const StatusMenuChoice choice = statusMenuChoice(id, withTable ? &comments : nullptr);
        QCOMPARE(choice.status, MSTATUS(status));
        QCOMPARE(choice.typedComment, typed);
        // A null string and an empty one compare equal, so the rows with QString() accept either.
        QCOMPARE(choice.comment, comment);
    }

    void askingForTheComment_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariant>("answer"); // invalid: nothing asked; null string: cancelled
        QTest::addColumn<int>("status"); // -1: nothing to send
        QTest::addColumn<QString>("comment");
        QTest::newRow("canned") << 3000 << QVariant() << 3 << "Out for lunch";
        QTest::newRow("online") << 1000 << QVariant() << 1 << QString();
        QTest::newRow("typed") << 4999 << QVariant(QStringLiteral("In a call")) << 4 << "In a call";
        // This string is empty but not null, which is how the test tells it from a cancel when it
        // sets the answer; both end with nothing to send.
        QTest::newRow("typed nothing") << 2999 << QVariant(QStringLiteral("")) << -1 << QString();
        QTest::newRow("cancelled") << 2999 << QVariant(QString()) << -1 << QString();
    }

    void askingForTheComment()
    {
        QFETCH(int, id);
        QFETCH(QVariant, answer);
        QFETCH(int, status);
        QFETCH(QString, comment);
        FakeDesktop desktop;
        QWidget parent;
        // The answer has to be waiting before the call, since the question is asked and answered
        // inside askStatusMenuChoice.
        if (answer.isValid()) {
            if (answer.toString().isNull())
                desktop.answerCancel();
            else
                desktop.answerText(answer.toString());
        }
        const NamedTextTable comments = twoComments();
        const std::optional<StatusMenuChoice> choice = askStatusMenuChoice(&parent, id, &comments);
        if (answer.isValid()) {
            QCOMPARE(desktop.calls.size(), 1);
            QCOMPARE(desktop.lastCall().kind, FakeDesktop::Kind::Text);
            QCOMPARE(desktop.lastCall().parent, &parent);
            QCOMPARE(desktop.lastCall().caption, QStringLiteral("Custom Commment"));
            QCOMPARE(desktop.lastCall().text, QStringLiteral("Enter comment"));
        } else {
            // Neither a saved comment nor a status without comments may lead to a question.
            QVERIFY(desktop.calls.isEmpty());
        }
        QCOMPARE(choice.has_value(), status >= 0);
        // The check above has made sure that an empty result goes with a status of -1, so the
        // values are read only where there are some.
        if (!choice)
            return;
        QCOMPARE(choice->status, MSTATUS(status));
        QCOMPARE(choice->comment, comment);
    }
};

QTEST_MAIN(TestStatusMenu)
#include "tst_statusmenu.moc"
