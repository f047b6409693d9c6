#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

// A listener on 127.0.0.1 (free port) that runs a script of steps against
// the connections it accepts, one after the other: replies, expectations of
// the client's next frame, closes. What the client sends is cut into frames
// by the given length rule. A step that writes waits for a connection; the
// script goes on across connections, so one script can serve a sign-on, the
// client's close and a second sign-on.
class FrameScriptListener : public QObject
{
    Q_OBJECT
public:
    // Empty when the frame is right, else why not.
    using Check = std::function<QString(const QByteArray &frame)>;
    // The size of the whole frame at the front of the bytes, or -1.
    using FrameLength = std::function<int(const QByteArray &bytes)>;

    explicit FrameScriptListener(FrameLength frameLength, QObject *parent = nullptr);
    ~FrameScriptListener() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    FrameScriptListener &send(const QByteArray &bytes);
    FrameScriptListener &expect(const QString &what, Check check);
    // Drops the connection.
    FrameScriptListener &close();
    // The client must close the connection before it sends another frame.
    FrameScriptListener &expectClose();
    // Runs an action of the test at this point of the script.
    FrameScriptListener &call(std::function<void()> action);

    bool scriptDone() const { return m_next >= m_steps.size(); }
    const QStringList &failures() const { return m_failures; }
    int connections() const { return m_connections; }
    // Every frame the client sent, in order, over all connections.
    const QList<QByteArray> &frames() const { return m_frames; }
    // Told of every client frame before the script looks at it.
    std::function<void(const QByteArray &frame)> onFrame;

private:
    struct Step {
        enum Kind { Send, Expect, Close, ExpectClose, Call } kind;
        QByteArray bytes;
        QString what;
        Check check;
        std::function<void()> action;
    };

    void accept();
    void readClient();
    void clientClosed();
    void run();
    void fail(const QString &why);

    FrameLength m_frameLength;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_pending;
    QList<Step> m_steps;
    qsizetype m_next = 0;
    QStringList m_failures;
    QList<QByteArray> m_frames;
    int m_connections = 0;
};

// The two servers of an OSCAR service: the login server checks the login
// frame byte for byte (it undoes the roasted password with its own copy of
// the table), redirects to the BOS server with a cookie and wants the
// client's sign-off before the close; the BOS server checks the cookie and
// every frame of the sign-on, then plays what the test adds. Every client
// frame's sequence number must be one above the one before, across both
// servers.
//
//     FakeOscarServer server("12345", "secret");
//     QVERIFY(server.listen());
//     server.scriptLogin();
//     server.scriptBosSignOn(FakeOscarServer::contactList({ ... }, 1));
//     server.bos.send(FakeOscarServer::buddyArrived(...));
//     ... the session's account: 127.0.0.1, server.login.port() ...
//     QTRY_VERIFY(server.done());
//     QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
class FakeOscarServer : public QObject
{
    Q_OBJECT
public:
    FakeOscarServer(const QString &login, const QString &password, QObject *parent = nullptr);

    bool listen();
    QByteArray cookie() const { return m_cookie; }

    // Hello; the login frame; the redirect to address (by default
    // "127.0.0.1:<BOS port>"); the sign-off; the close.
    void scriptLogin(const QByteArray &address = QByteArray());
    // Hello; the cookie; the service exchange up to the list request; the
    // list; the list's answers (21, and for a complete list 14, 12 with the
    // buddies, 6) and 14.
    void scriptBosSignOn(const QByteArray &listData, const QList<QByteArray> &buddies = {});
    // Both of them, with a complete list of one group that holds these
    // buddies.
    void scriptSignOn(const QList<QByteArray> &buddies);

    bool done() const { return login.scriptDone() && bos.scriptDone(); }
    QStringList failures() const;

    FrameScriptListener login;
    FrameScriptListener bos;

    // Frames as the server writes them (sequence 0).
    static QByteArray flap(quint8 channel, const QByteArray &body);
    static QByteArray snac(
        quint16 family, quint16 subtype, const QByteArray &data, quint16 flags = 0, quint32 requestId = 0);
    static QByteArray word(quint16 value);
    static QByteArray dword(quint32 value);
    static QByteArray wordLE(quint16 value);
    static QByteArray tlv(quint16 type, const QByteArray &value);
    static QByteArray bstring(const QByteArray &text);
    static QByteArray wstring(const QByteArray &text);
    static QByteArray hello();

    // One item of the server contact list: type 0 a buddy, 1 a group.
    static QByteArray listItem(const QByteArray &name, quint16 groupId, quint16 itemId, quint16 type,
        const QByteArray &tlvs = QByteArray());
    // SNAC 0x13/6 data.
    static QByteArray contactList(const QList<QByteArray> &items, quint32 lastChange);
    // SNAC 3/0x0B with the user-info TLVs, and 3/0x0C.
    static QByteArray buddyArrived(const QByteArray &name, const QList<QByteArray> &userInfo);
    static QByteArray buddyLeft(const QByteArray &name);
    // SNAC 4/7 on message channel 1, and with any message TLV.
    static QByteArray channel1Message(
        const QByteArray &sender, const QByteArray &text, const QList<QByteArray> &userInfo = {});
    static QByteArray incomingMessage(quint16 messageChannel, const QByteArray &sender,
        const QList<QByteArray> &userInfo, const QByteArray &messageTlv);
    // SNAC 0x15/3: an offline message (kind 1 a plain one), and the end of them.
    static QByteArray offlineMessage(quint32 owner, quint32 sender, quint16 year, quint8 month, quint8 day,
        quint8 hour, quint8 minute, quint16 kind, const QByteArray &text);
    static QByteArray offlineDone(quint32 owner);

    // Client frames as the service expects them (sequence compared apart).
    static QByteArray clientSnac(
        quint16 family, quint16 subtype, const QByteArray &data = QByteArray(), quint32 requestId = 0);
    static QByteArray loginFrame(const QString &login, const QString &password);
    static QByteArray offlineRequest(quint32 owner, quint16 type, quint16 subtype);
    static QByteArray clientReady();
    // The frame with its sequence number set to 0.
    static QByteArray withoutSequence(const QByteArray &frame);
    static int frameLength(const QByteArray &bytes);

    // Expects exactly this frame, apart from its sequence number.
    static FrameScriptListener::Check exactly(const QByteArray &frame);

private:
    void checkSequence(const QByteArray &frame);

    QString m_login;
    QString m_password;
    QByteArray m_cookie;
    bool m_haveSequence = false;
    quint16 m_lastSequence = 0;
    QStringList m_sequenceFailures;
};
