// The foundation, the protocol engine, the native networks and the running
// profile's collaborators in a program without a display: a core application only, and a binary that needs no
// widget library (tst_widgetfree_links reads its dynamic section).

#include <QtTest>

#include "Common/CProfile.h"
#include "Common/CUserListItem.h"
#include "Common/MessageMarkup.h"
#include "Common/UserNotice.h"
#include "Common/config/Endpoints.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "jabber/CProtocol.h"
#include "transports/CTransportsMan.h"

#include <QCoreApplication>

#include <memory>

class TestWidgetFree : public QObject
{
    Q_OBJECT
private slots:
    void noWindowSystemNeeded() { QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance())); }

    void runningProfileWithoutWindows()
    {
        CControllerCore core;
        auto *session = new CSession(&core.sessionManager());
        core.sessionManager().addSession(session);
        core.setSession(session);
        QVERIFY(!core.loggedIn());
        QVERIFY(!core.findContact(QStringLiteral("friend@home.test")));
        QVERIFY(!core.networkOnline(QStringLiteral("123@icq.home.test")));
    }

    void recordsAndSessionsWithoutWindows()
    {
        CProfile profile;
        profile.account.username = QStringLiteral("me");
        QCOMPARE(profile.account.jid(), QStringLiteral("me@") + Endpoints::homeDomain());

        CUserList contacts;
        auto item = std::make_unique<CUserListItem>();
        item->jid = QStringLiteral("friend@home.test");
        contacts.append(std::move(item));
        QVERIFY(contacts.find(QStringLiteral("Friend@Home.test/Laptop")));

        CProtocol protocol;
        QVERIFY(!protocol.isActive());
        CTransportsMan transports;
        QVERIFY(!transports.FindAgent(QStringLiteral("msn")));
    }

    // What the message router reads of a line: whether it is this client's
    // own markup and what it says as plain text.
    void ownMarkupRead_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("plain");
        QTest::newRow("font") << "<font color=\"#112233\">hi</font> there" << true << "hi there";
        QTest::newRow("emoticon") << "a<br><img source=\"image_e01\">" << true << "a\n(emoticon)";
        QTest::newRow("bold only") << "<b>hi</b>" << false << "hi";
        QTest::newRow("foreign tag") << "<font color=\"red\">hi</font>" << false << "hi";
    }
    void ownMarkupRead()
    {
        QFETCH(QString, markup);
        QFETCH(bool, own);
        QFETCH(QString, plain);
        QCOMPARE(MessageMarkup::isOwnMarkup(markup), own);
        QCOMPARE(MessageMarkup::toPlainText(markup), plain);
        QVERIFY(MessageMarkup::saysPlainText(markup, plain));
    }

    // With no window library a notice is written to the log; it never
    // tries to open a box, which needs a widget application.
    void noticesWithoutBoxesReachTheLog()
    {
        QTest::ignoreMessage(QtWarningMsg, "TL: URL error: Unable to open the URL.");
        showCriticalNotice(
            nullptr, QStringLiteral("TL: URL error"), QStringLiteral("Unable to open the URL."));
        QTest::ignoreMessage(QtWarningMsg, "TL: Error: Unable to login.");
        showInformationNotice(nullptr, QStringLiteral("TL: Error"), QStringLiteral("Unable to login."));
    }
};

QTEST_GUILESS_MAIN(TestWidgetFree)
#include "tst_widgetfree.moc"
