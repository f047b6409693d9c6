/*
 * Runs scripted conversations with an OSCAR client and collects what went wrong as text, for the
 * test to read at the end. A listener keeps its steps in a list with m_next as the cursor: run()
 * plays the server's own steps until it meets one that needs the client, and the client's frames
 * or its close move the cursor on. FakeOscarServer fills two such listeners, login and BOS, with
 * frames from its static builders, which also make the frames expected from the client. Both
 * servers must listen before the login is scripted, since the redirect carries the BOS port.
 */
#include "tests/fakes/FakeOscarServer.h"

#include <QTcpSocket>

namespace
{

// The login service's own copy of the password table.
const quint8 Table[16]
    = { 0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92, 0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C };

// XOR undoes itself, so the same function roasts the password in loginFrame() and recovers it in
// scriptLogin(). The table repeats after 16 bytes.
QByteArray xorWithTable(const QByteArray &bytes)
{
    QByteArray out = bytes;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(quint8(out[i]) ^ Table[i % 16]);
    return out;
}

// High byte first: 01 90 gives 400. The caller must make sure that at + 1 is still inside the
// bytes.
quint16 wordAt(const QByteArray &bytes, qsizetype at)
{
    return quint16(quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1)));
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

FrameScriptListener::FrameScriptListener(FrameLength frameLength, QObject *parent)
    : QObject(parent)
    , m_frameLength(std::move(frameLength))
{
    connect(&m_server, &QTcpServer::newConnection, this, &FrameScriptListener::accept);
}

FrameScriptListener::~FrameScriptListener()
{
    // The socket is a child of m_server, which is destroyed after the members declared below it.
    // Without this, a disconnected signal from the dying socket could reach clientClosed() when
    // those members are gone.
    if (m_client)
        m_client->disconnect(this);
}

bool FrameScriptListener::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

FrameScriptListener &FrameScriptListener::send(const QByteArray &bytes)
{
    // The bytes go out at once if the script has already come this far and a client is connected;
    // otherwise the step waits its turn.
    m_steps.append({ Step::Send, bytes, {}, {}, {} });
    run();
    return *this;
}

FrameScriptListener &FrameScriptListener::expect(const QString &what, Check check)
{
    // No run() is needed, as this step only waits for a frame. It must be queued before that frame
    // arrives: a frame that finds the script finished is a failure and is not kept for a later
    // step.
    m_steps.append({ Step::Expect, {}, what, std::move(check), {} });
    return *this;
}

FrameScriptListener &FrameScriptListener::close()
{
    m_steps.append({ Step::Close, {}, {}, {}, {} });
    run();
    return *this;
}

FrameScriptListener &FrameScriptListener::expectClose()
{
    // A close is not remembered either, so this step must be current when the client disconnects.
    m_steps.append({ Step::ExpectClose, {}, {}, {}, {} });
    return *this;
}

FrameScriptListener &FrameScriptListener::call(std::function<void()> action)
{
    m_steps.append({ Step::Call, {}, {}, {}, std::move(action) });
    run();
    return *this;
}

void FrameScriptListener::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_connections;
        // The newer connection wins. The old socket is cut off from this object first, so that its
        // late disconnected signal cannot clear the new m_client.
        if (m_client) {
            fail(QStringLiteral("a second connection while one is open"));
            m_client->disconnect(this);
            m_client->deleteLater();
        }
        m_client = client;
        // Half a frame left from the last connection must not be joined to the first bytes of this
        // one.
        m_pending.clear();
        connect(client, &QIODevice::readyRead, this, &FrameScriptListener::readClient);
        connect(client, &QAbstractSocket::disconnected, this, &FrameScriptListener::clientClosed);
        // A Send or Close that was waiting for a connection, such as the hello, is played now.
        run();
    }
}

void FrameScriptListener::readClient()
{
    if (!m_client)
        return;
    m_pending += m_client->readAll();
    // TCP keeps no frame borders: one read may bring half a frame or several. Whole frames are
    // taken off the front, and the rest stays in m_pending for the next read.
    for (;;) {
        const int length = m_frameLength(m_pending);
        if (length <= 0)
            return;
        const QByteArray frame = m_pending.left(length);
        m_pending.remove(0, length);
        m_frames.append(frame);
        if (onFrame)
            onFrame(frame);
        if (scriptDone()) {
            fail(QStringLiteral("unexpected frame after the script: %1").arg(hex(frame)));
            continue;
        }
        Step &step = m_steps[m_next];
        // While a client is connected, run() stops only at Expect or ExpectClose, so a frame came
        // where the close was due. The step stays current and the close can still meet it.
        if (step.kind != Step::Expect) {
            fail(QStringLiteral("unexpected frame: %1").arg(hex(frame)));
            continue;
        }
        const QString why = step.check(frame);
        if (!why.isEmpty())
            fail(QStringLiteral("%1: %2").arg(step.what, why));
        // The script moves on even after a wrong frame, so one mismatch is reported once and the
        // later steps still run.
        ++m_next;
        run();
    }
}

void FrameScriptListener::clientClosed()
{
    QTcpSocket *client = m_client;
    // Cleared before run() below, so that a Send after the ExpectClose waits for the next
    // connection instead of writing to the closed socket.
    m_client = nullptr;
    if (client) {
        client->disconnect(this);
        client->deleteLater();
    }
    // A close at any other step leaves the cursor where it is; the script then goes on from there
    // with the next connection.
    if (!scriptDone() && m_steps[m_next].kind == Step::ExpectClose) {
        ++m_next;
        run();
    }
}

void FrameScriptListener::run()
{
    while (!scriptDone()) {
        Step &step = m_steps[m_next];
        switch (step.kind) {
        case Step::Send:
            // The cursor is not moved, so accept() takes up this same step when a client connects.
            if (!m_client)
                return;
            m_client->write(step.bytes);
            m_client->flush();
            break;
        case Step::Close:
            if (!m_client)
                return;
            // Cut the signals first: close() may emit disconnected at once, and clientClosed()
            // would then clear m_client before the lines below use it.
            m_client->disconnect(this);
            m_client->close();
            m_client->deleteLater();
            m_client = nullptr;
            break;
        case Step::Call:
            step.action();
            break;
        // The client has to act now: readClient() moves past an Expect, clientClosed() past an
        // ExpectClose.
        case Step::Expect:
        case Step::ExpectClose:
            return;
        }
        ++m_next;
    }
}

void FrameScriptListener::fail(const QString &why)
{
    // The port tells the login server's failures from the BOS server's once the two lists are
    // joined.
    m_failures.append(QStringLiteral("port %1: %2").arg(port()).arg(why));
}

FakeOscarServer::FakeOscarServer(const QString &loginName, const QString &password, QObject *parent)
    : QObject(parent)
    , login(&FakeOscarServer::frameLength)
    , bos(&FakeOscarServer::frameLength)
    , m_login(loginName)
    , m_password(password)
{
    // The cookie holds all 256 byte values once, zero included, starting A0, A1, A2. A client that
    // treats it as text or keeps its length in one byte will not send it back whole.
    for (int i = 0; i < 256; ++i)
        m_cookie.append(char(0xA0 ^ i));
    // Both listeners feed the same counter, because the client's numbering must go on from the
    // login server to the BOS server.
    login.onFrame = [this](const QByteArray &frame) { checkSequence(frame); };
    bos.onFrame = [this](const QByteArray &frame) { checkSequence(frame); };
}

bool FakeOscarServer::listen()
{
    return login.listen() && bos.listen();
}

void FakeOscarServer::checkSequence(const QByteArray &frame)
{
    const quint16 sequence = wordAt(frame, 2);
    // The first frame may have any number. The cast makes the count wrap, so 0 is right after
    // 65535.
    if (m_haveSequence && sequence != quint16(m_lastSequence + 1))
        m_sequenceFailures.append(QStringLiteral("sequence %1 after %2").arg(sequence).arg(m_lastSequence));
    m_haveSequence = true;
    // Taking over the number received, even a wrong one, keeps a single gap from failing every
    // frame after it.
    m_lastSequence = sequence;
}

QStringList FakeOscarServer::failures() const
{
    return m_sequenceFailures + login.failures() + bos.failures();
}

void FakeOscarServer::scriptLogin(const QByteArray &address)
{
    // Only a null address gets the default; an empty one that is not null is sent as it is.
    const QByteArray bosAddress = address.isNull() ? "127.0.0.1:" + QByteArray::number(bos.port()) : address;
    const QString password = m_password;
    login.send(hello());
    login.expect(QStringLiteral("login"), [this, password](const QByteArray &frame) -> QString {
        // TLV 2 follows the DWord 1 and TLV 1.
        const qsizetype at = 6 + 4 + 4 + m_login.toLatin1().size();
        // For the login "12345", at is 6 + 4 + 4 + 5 = 19: the FLAP header, the DWord, the TLV
        // header and the name. Four more bytes must be there before the type and length are read.
        if (frame.size() < at + 4 || wordAt(frame, at) != 2)
            return QStringLiteral("no TLV 2 where it belongs: %1").arg(hex(frame));
        const QByteArray roasted = frame.mid(at + 4, wordAt(frame, at + 2));
        // Checked apart from the whole frame, so a roasting mistake gets its own message and not
        // just two long hex dumps.
        if (xorWithTable(roasted) != password.toLatin1())
            return QStringLiteral("the password does not undo to the account's");
        return exactly(loginFrame(m_login, password))(frame);
    });
    login.send(flap(4, tlv(1, m_login.toLatin1()) + tlv(5, bosAddress) + tlv(6, m_cookie)));
    login.expect(QStringLiteral("sign-off before the close"), exactly(flap(4, QByteArray())));
    login.expectClose();
}

void FakeOscarServer::scriptBosSignOn(const QByteArray &listData, const QList<QByteArray> &buddies)
{
    bos.send(hello());
    bos.expect(QStringLiteral("cookie"), exactly(flap(1, dword(1) + tlv(6, m_cookie))));
    bos.send(snac(1, 3, word(1) + word(2) + word(3) + word(4) + word(0x13) + word(0x15)));
    QByteArray versions;
    // The pairs are family and version. Their order counts, as the client's frame is compared byte
    // for byte.
    for (const auto &pair : { std::pair { 1, 3 }, { 0x13, 2 }, { 2, 1 }, { 3, 1 }, { 0x15, 1 }, { 4, 1 },
             { 6, 1 }, { 9, 1 }, { 0x0A, 1 }, { 0x0B, 1 } })
        versions += word(quint16(pair.first)) + word(quint16(pair.second));
    bos.expect(QStringLiteral("versions 1/0x17"), exactly(clientSnac(1, 0x17, versions, 0x17)));
    bos.send(snac(1, 0x18, word(1) + word(3) + word(0x13) + word(2)));
    bos.expect(QStringLiteral("rate request 1/6"), exactly(clientSnac(1, 6)));
    bos.send(snac(1, 7, word(0)));
    bos.expect(QStringLiteral("rate acknowledgement 1/8"),
        exactly(clientSnac(1, 8, word(1) + word(2) + word(3) + word(4) + word(5))));
    bos.expect(QStringLiteral("list request 0x13/4"), exactly(clientSnac(0x13, 4)));
    bos.send(snac(0x13, 6, listData));
    bos.expect(QStringLiteral("list activation 0x13/7"), exactly(clientSnac(0x13, 7)));
    // The list data ends with the last-change DWord, and zero there marks a list that is not
    // complete. The client is then expected to send just the one offline request at the end.
    const bool complete = !listData.endsWith(QByteArray(4, '\0'));
    // The login must be a decimal number; toUInt() gives 0 for anything else, and the expected
    // requests would carry that.
    const quint32 owner = m_login.toUInt();
    if (complete) {
        bos.expect(QStringLiteral("offline request"), exactly(offlineRequest(owner, 0x3C, 2)));
        QByteArray names;
        for (const QByteArray &buddy : buddies)
            names += bstring(buddy);
        // The names must come in the order of buddies.
        bos.expect(QStringLiteral("buddy list 3/4"), exactly(clientSnac(3, 4, names)));
        bos.expect(QStringLiteral("client ready 1/2"), exactly(clientReady()));
    }
    // After a complete list this is the second such request, following client ready; the first
    // came before the buddy list.
    bos.expect(QStringLiteral("offline request"), exactly(offlineRequest(owner, 0x3C, 2)));
}

void FakeOscarServer::scriptSignOn(const QList<QByteArray> &buddies)
{
    QByteArray itemIds;
    QList<QByteArray> buddyItems;
    for (int i = 0; i < buddies.size(); ++i) {
        itemIds += word(quint16(i + 1));
        buddyItems << listItem(buddies.at(i), 5, quint16(i + 1), 0);
    }
    // The group is the item with id 0 in group 5, and its TLV 0xC8 lists the ids of its buddies:
    // 00 01 00 02 for two of them.
    const QByteArray group = listItem("Friends", 5, 0, 1, tlv(0xC8, itemIds));
    scriptLogin();
    // The last change is not zero, so scriptBosSignOn() takes the list as complete.
    scriptBosSignOn(contactList(QList<QByteArray> { group } + buddyItems, 0x5F000000), buddies);
}

QByteArray FakeOscarServer::word(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xff));
    return bytes;
}

QByteArray FakeOscarServer::dword(quint32 value)
{
    return word(quint16(value >> 16)) + word(quint16(value & 0xffff));
}

// Low byte first, for the blocks inside TLV 1 of the offline messages; the frames around them are
// high byte first.
QByteArray FakeOscarServer::wordLE(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xff));
    bytes.append(char(value >> 8));
    return bytes;
}

QByteArray FakeOscarServer::tlv(quint16 type, const QByteArray &value)
{
    // The length field has 16 bits, so the value must stay below 65536 bytes.
    return word(type) + word(quint16(value.size())) + value;
}

QByteArray FakeOscarServer::bstring(const QByteArray &text)
{
    // One length byte, so the text can have 255 bytes at most.
    return char(text.size()) + text;
}

QByteArray FakeOscarServer::wstring(const QByteArray &text)
{
    return word(quint16(text.size())) + text;
}

QByteArray FakeOscarServer::flap(quint8 channel, const QByteArray &body)
{
    QByteArray frame;
    frame.append(char(0x2A));
    frame.append(char(channel));
    // The length leaves out the six header bytes, so hello() is 2A 01 00 00 00 04 00 00 00 01. The
    // zero word is the sequence number.
    return frame + word(0) + word(quint16(body.size())) + body;
}

QByteArray FakeOscarServer::snac(
    quint16 family, quint16 subtype, const QByteArray &data, quint16 flags, quint32 requestId)
{
    return flap(2, word(family) + word(subtype) + word(flags) + dword(requestId) + data);
}

QByteArray FakeOscarServer::hello()
{
    return flap(1, dword(1));
}

QByteArray FakeOscarServer::listItem(
    const QByteArray &name, quint16 groupId, quint16 itemId, quint16 type, const QByteArray &tlvs)
{
    return wstring(name) + word(groupId) + word(itemId) + word(type) + word(quint16(tlvs.size())) + tlvs;
}

QByteArray FakeOscarServer::contactList(const QList<QByteArray> &items, quint32 lastChange)
{
    QByteArray data;
    data.append('\0');
    data += word(quint16(items.size()));
    for (const QByteArray &item : items)
        data += item;
    // This closing DWord is what scriptBosSignOn() looks at to tell a complete list from a partial
    // one.
    return data + dword(lastChange);
}

QByteArray FakeOscarServer::buddyArrived(const QByteArray &name, const QList<QByteArray> &userInfo)
{
    // The count is the number of entries in userInfo, so each entry must be exactly one TLV.
    QByteArray data = bstring(name) + word(0) + word(quint16(userInfo.size()));
    for (const QByteArray &info : userInfo)
        data += info;
    return snac(3, 0x0B, data);
}

QByteArray FakeOscarServer::buddyLeft(const QByteArray &name)
{
    return snac(3, 0x0C, bstring(name) + word(0) + word(0));
}

QByteArray FakeOscarServer::incomingMessage(quint16 messageChannel, const QByteArray &sender,
    const QList<QByteArray> &userInfo, const QByteArray &messageTlv)
{
    // The message cookie is always eight bytes, here a fixed text.
    QByteArray data = QByteArray("cookie!!") + word(messageChannel) + bstring(sender) + word(0)
        + word(quint16(userInfo.size()));
    for (const QByteArray &info : userInfo)
        data += info;
    return snac(4, 7, data + messageTlv);
}

QByteArray FakeOscarServer::channel1Message(
    const QByteArray &sender, const QByteArray &text, const QList<QByteArray> &userInfo)
{
    // The fragment's length also covers the two zero words before the text: "hi" gives 6.
    const QByteArray fragments = word(0x0501) + word(1) + QByteArray(1, '\1') + word(0x0101)
        + word(quint16(text.size() + 4)) + word(0) + word(0) + text;
    return incomingMessage(1, sender, userInfo, tlv(2, fragments));
}

QByteArray FakeOscarServer::offlineMessage(quint32 owner, quint32 sender, quint16 year, quint8 month,
    quint8 day, quint8 hour, quint8 minute, quint16 kind, const QByteArray &text)
{
    // The first word only holds the place of the length, which is known once the text is in. The
    // numbers of owner and sender go low word first, so 12345 becomes 39 30 00 00.
    QByteArray inner = wordLE(0) + wordLE(quint16(owner & 0xffff)) + wordLE(quint16(owner >> 16))
        + wordLE(0x41) + wordLE(2) + wordLE(quint16(sender & 0xffff)) + wordLE(quint16(sender >> 16))
        + wordLE(year);
    inner.append(char(month));
    inner.append(char(day));
    inner.append(char(hour));
    inner.append(char(minute));
    inner += wordLE(kind) + wordLE(quint16(text.size())) + text;
    // The length does not count its own two bytes: with the text "hi" the block has 26 bytes and
    // the field says 24.
    inner.replace(0, 2, wordLE(quint16(inner.size() - 2)));
    return snac(0x15, 3, tlv(1, inner));
}

QByteArray FakeOscarServer::offlineDone(quint32 owner)
{
    QByteArray inner = wordLE(8) + wordLE(quint16(owner & 0xffff)) + wordLE(quint16(owner >> 16))
        + wordLE(0x42) + wordLE(2);
    return snac(0x15, 3, tlv(1, inner + QByteArray(1, '\0')));
}

QByteArray FakeOscarServer::clientSnac(
    quint16 family, quint16 subtype, const QByteArray &data, quint32 requestId)
{
    return snac(family, subtype, data, 0, requestId);
}

QByteArray FakeOscarServer::loginFrame(const QString &loginName, const QString &password)
{
    // scriptLogin() compares the whole frame with this one, so the client must send the same TLVs
    // in the same order.
    const QByteArray body = dword(1) + tlv(1, loginName.toLatin1())
        + tlv(2, xorWithTable(password.toLatin1()))
        + tlv(3, "ICQ Inc. - Product of ICQ (TM).2001b.5.5.1.3619.85") + tlv(0x16, word(0x010A))
        + tlv(0x17, word(5)) + tlv(0x18, word(5)) + tlv(0x19, word(1)) + tlv(0x1A, word(3619))
        + tlv(0x14, dword(85)) + tlv(0x0F, "en") + tlv(0x0E, "us");
    return flap(1, body);
}

QByteArray FakeOscarServer::offlineRequest(quint32 owner, quint16 type, quint16 subtype)
{
    // The 8 is the size of what follows it: four bytes of owner, two of type and two of subtype.
    return clientSnac(0x15, 2,
        tlv(1,
            wordLE(8) + wordLE(quint16(owner & 0xffff)) + wordLE(quint16(owner >> 16)) + wordLE(type)
                + wordLE(subtype)));
}

QByteArray FakeOscarServer::clientReady()
{
    QByteArray data;
    // Families 0x13 and 0x0B, which the client named in its versions, are not expected here.
    for (const quint16 family : { 1, 2, 3, 0x15, 4, 6, 9, 0x0A })
        data += word(family) + word(family == 1 ? 3 : 1) + word(0x0110) + word(0x028A);
    return clientSnac(1, 2, data, 2);
}

QByteArray FakeOscarServer::withoutSequence(const QByteArray &frame)
{
    QByteArray copy = frame;
    // Bytes 2 and 3 hold the sequence number; a shorter frame is returned unchanged.
    if (copy.size() >= 4) {
        copy[2] = '\0';
        copy[3] = '\0';
    }
    return copy;
}

int FakeOscarServer::frameLength(const QByteArray &bytes)
{
    if (bytes.size() < 6)
        return -1;
    // A length field of 4 makes a frame of 10 bytes; with 9 of them received the answer is -1 and
    // the listener waits.
    const int length = 6 + wordAt(bytes, 4);
    return bytes.size() >= length ? length : -1;
}

FrameScriptListener::Check FakeOscarServer::exactly(const QByteArray &frame)
{
    // The lambda keeps its own copy of the expected frame, since the check runs long after the
    // script was written. Sequence numbers are zeroed on both sides and left to checkSequence().
    return [expected = withoutSequence(frame)](const QByteArray &got) -> QString {
        if (withoutSequence(got) == expected)
            return QString();
        return QStringLiteral("got %1, wanted %2").arg(hex(withoutSequence(got)), hex(expected));
    };
}
