// The controller signed on to the real server next to another real Jabber
// client (the scripted slixmpp peer): what that client receives from this
// one is plain text, as typed, with no typing notices; what it sends is
// shown and filed as it was written.

#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "Common/CMsgHistory.h"
#include "Common/CredentialStore.h"
#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "SlixmppPeer.h"
#include "chat/CMessageEdit.h"
#include "chat/CSendEdit.h"
#include "chat/ChatDlg.h"
#include "shell/PreStartCheck.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/DefaultSkin.h"

#include <QJsonArray>

namespace
{

constexpr int ServerTimeout = 15000;

// The lines a log shows, line breaks inside a message as newlines.
QString shownLog(const CMessageEdit *log)
{
    QString text = log->document()->toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar(0xA0), QLatin1Char(' '));
    return text;
}

} // namespace

class TestCBLayerSlixmpp : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    ProsodyPeer m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;

private slots:
    void initTestCase()
    {
        m_server = ProsodyPeer::fromState(QStringLiteral(TLM_PROSODY_SASL_STATE));
        QVERIFY2(m_server.isValid(), "the prosody_sasl fixture is not running");
        QVERIFY2(SlixmppPeer::available(), "python3-slixmpp is not installed for /usr/bin/python3");
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        QVERIFY(m_dir.isValid());
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
        qputenv("TLM_DATA_DIR", QFile::encodeName(m_dir.path()));
        QVERIFY(preStartCheck());
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_server.domain);
        Endpoints::setOverride(
            Endpoints::Key::WebBase, QStringLiteral("http://127.0.0.1:%1").arg(reservedClosedPort()));
        m_desktop = std::make_unique<FakeDesktop>();
        CBLayerWindows::setInstance(std::make_unique<TestWindows>());
    }

    void cleanupTestCase()
    {
        closeTestWindows();
        CBLayerWindows::setInstance(nullptr);
        m_desktop.reset();
    }

    void talkWithAnotherClient()
    {
        const QString me = ProsodyPeer::uniqueUser(QStringLiteral("tl")).toLower();
        const QString other = ProsodyPeer::uniqueUser(QStringLiteral("sx")).toLower();
        const QString myJid = me + QLatin1Char('@') + m_server.domain;
        const QString otherJid = other + QLatin1Char('@') + m_server.domain;
        QVERIFY(m_server.registerUser(me, QStringLiteral("pw-me")));
        QVERIFY(m_server.registerUser(other, QStringLiteral("pw-other")));
        QVERIFY(m_server.writeRoster(
            me, { { otherJid, QStringLiteral("Sam"), QStringLiteral("Friends") } }, "both"));
        QVERIFY(m_server.writeRoster(
            other, { { myJid, QStringLiteral("Tess"), QStringLiteral("Friends") } }, "both"));

        SlixmppPeer peer;
        QVERIFY2(peer.start(otherJid, QStringLiteral("pw-other"), m_server.port), qPrintable(peer.errors()));

        const bool made = ControllerRun::makeProfile(me, [&](CProfile &p) {
            p.account.host = m_server.domain;
            p.account.port = m_server.port;
            p.account.password = QStringLiteral("pw-me");
            p.account.priority = 1;
            p.account.log = true;
            p.options.bPopupMsgs = false;
            p.options.bEnableSendChatStatus = true;
        });
        QVERIFY(made);
        ControllerRun run(me, QString(), true);
        QVERIFY(run.layer->init());
        QTRY_VERIFY_WITH_TIMEOUT(
            run.record(otherJid) && run.record(otherJid)->status == MSTATUS::Online, ServerTimeout);

        ChatDlg *window = run.layer->openChatWindow(otherJid, nullptr);
        QVERIFY(window);
        window->show();

        // A line with a colour, a font, an emoticon and what looks like markup.
        const QString typed = QStringLiteral("2 < 3 & <b>x</b> &amp; \"q\"\n  indented ");
        QTextCharFormat format;
        format.setForeground(QColor(0x20, 0x40, 0x80));
        format.setFontFamilies({ QStringLiteral("Courier") });
        format.setFontWeight(QFont::Bold);
        QTextCursor cursor = window->input()->textCursor();
        cursor.insertText(typed, format);
        cursor.insertImage(QStringLiteral("image_e01"));
        window->doSend();

        // The typing notice of a contact on another client stays here.
        emit window->aSendChatStatusEvent(QStringLiteral("Typing"), 1);
        window->input()->setPlainText(QStringLiteral("last line"));
        window->doSend();

        const auto first = peer.waitMessage(QStringLiteral("indented"), ServerTimeout);
        QVERIFY2(first.has_value(), qPrintable(peer.errors()));
        QCOMPARE(first->value(QLatin1String("body")).toString(), typed + QStringLiteral("(emoticon)"));
        QCOMPARE(first->value(QLatin1String("type")).toString(), QStringLiteral("chat"));
        QVERIFY(peer.waitMessage(QStringLiteral("last line"), ServerTimeout).has_value());
        for (const QJsonObject &m : peer.messages()) {
            const QString body = m.value(QLatin1String("body")).toString();
            QVERIFY2(!body.contains(QLatin1String("<font")) && !body.contains(QLatin1String("&lt;")),
                qPrintable(body));
            QVERIFY2(m.value(QLatin1String("type")).toString() == QLatin1String("chat"), qPrintable(body));
            QVERIFY2(m.value(QLatin1String("subject")).toString() != QLatin1String("chatstatus"),
                qPrintable(body));
        }
        QCOMPARE(peer.messages().size(), 2);

        // What the other client sends is shown and filed as written.
        const QStringList bodies = { QStringLiteral("if x<y and y>z then ok"), QStringLiteral("2 < 3, AT&T"),
            QStringLiteral("<b>not bold</b>"), QStringLiteral("&amp;"), QStringLiteral("one\n  two") };
        for (const QString &body : bodies)
            QVERIFY(peer.sendMessage(myJid, body));
        QTRY_VERIFY_WITH_TIMEOUT(
            shownLog(window->log()).contains(QStringLiteral("one\n  two")), ServerTimeout);
        const QString log = shownLog(window->log());
        for (const QString &body : bodies)
            QVERIFY2(log.contains(QStringLiteral("Sam: ") + body), qPrintable(log));
        // Not bold: it is text.
        for (QTextBlock b = window->log()->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().contains(QLatin1String("not bold")))
                    QVERIFY(it.fragment().charFormat().fontWeight() < QFont::Bold);
            }
        }
        CMsgHistory history(otherJid, CMsgHistory::ModeRead);
        QStringList filed;
        while (const std::unique_ptr<CMessage> line = history.readPrevious()) {
            if (!line->outgoing)
                filed.prepend(line->text);
        }
        QCOMPARE(filed, bodies);
        peer.stop();
    }
};

QTEST_MAIN(TestCBLayerSlixmpp)
#include "tst_cblayer_slixmpp.moc"
