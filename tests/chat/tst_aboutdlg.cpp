/*
 * Checks the About box in three ways: the HTML text built from a version, the box as a chat
 * window's help menu opens it, and a box built by hand. A closed box deletes itself, so both tests
 * that show one watch it through a QPointer and wait for that pointer to clear.
 */
#include <QtTest>

#include "chat/ChatDlg.h"
#include "shell/web/CCoBrandInfo.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "widgets/AboutDlg.h"

#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>

class TestAboutDlg : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;

private slots:
    void init() { failOnQtWarnings(); }
    void text()
    {
        QCOMPARE(AboutDlg::aboutText(QStringLiteral("105")),
            QStringLiteral("<h2><br></h2><h3>v 105</h3>\n<br>\n"));
        // The version is escaped before it goes into the HTML: "<1>" comes out as "&lt;1&gt;" and
        // cannot act as a tag.
        QCOMPARE(AboutDlg::aboutText(QStringLiteral("<1>")),
            QStringLiteral("<h2><br></h2><h3>v &lt;1&gt;</h3>\n<br>\n"));
    }

    void chatWindowOpensIt()
    {
        CCoBrandInfo::instance().version = QStringLiteral("107");
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        QString caption;
        QString shown;
        bool picture = false;
        bool modal = false;
        QPointer<AboutDlg> seen;
        // The menu action runs the modal box in its own event loop, so this timer is queued before
        // the trigger and fires inside that loop. It copies what it sees into the locals and
        // presses the button; the comparisons after the trigger use the copies because the box may
        // be gone by then.
        QTimer::singleShot(0, this, [&] {
            seen = qobject_cast<AboutDlg *>(QApplication::activeModalWidget());
            QVERIFY(seen);
            caption = seen->windowTitle();
            shown = seen->textLabel()->text();
            picture = !seen->pictureLabel()->pixmap().isNull();
            modal = seen->isModal();
            seen->findChild<QPushButton *>()->click(); // "&OK"
        });
        QMenu *help = window->findChild<QMenu *>(QStringLiteral("helpMenu"));
        for (QAction *action : help->actions()) {
            if (action->data().toInt() == ChatDlg::MenuAbout)
                action->trigger();
        }
        QCOMPARE(caption, QStringLiteral("About"));
        QCOMPARE(shown, AboutDlg::aboutText(QStringLiteral("107")));
        QVERIFY(picture); // the skin's 48-pixel icon
        QVERIFY(modal);
        QTRY_VERIFY(!seen); // deleted once closed
    }

    void layout()
    {
        auto *dialog = new AboutDlg(QPixmap(48, 48), QStringLiteral("<b>x</b>"));
        QPointer<AboutDlg> guard(dialog);
        QCOMPARE(dialog->findChild<QPushButton *>()->text(), QStringLiteral("&OK"));
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(dialog->windowFlags() & Qt::Tool);
        QCOMPARE(dialog->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
        dialog->show();
        dialog->findChild<QPushButton *>()->click();
        QTRY_VERIFY(!guard);
    }
};

QTEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
