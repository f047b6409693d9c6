#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTimer>

#include "transports/CTransportSession.h"
#include "transports/YahooLogin.h"

class CYahooPacket;

// The Yahoo account's session with the login server in YMSG packets: the
// challenge login, the buddy list with its groups, buddies' presence and
// messages both ways, adding and removing buddies. It does not set the
// user's own status. Contact ids are Yahoo ids as they stand.
class CTAYahoo : public CTransportSession
{
    Q_OBJECT
public:
    // A sign-on that has not brought the buddy list after this long is
    // given up: the server may accept the connection and never answer.
    static constexpr int DefaultSignOnTimeoutMs = 60000;

    CTAYahoo();

    void setSignOnTimeout(int ms) { m_signOnTimer.setInterval(ms); }

    void Connect() override;
    void Disconnect() override;
    void SendMessage(const CMessage &message) override;
    void SetStatus(const QString &status, const QString &text) override;
    void RemoveAuth(const QString &id) override;
    void GrantAuth(const QString &id) override;
    void RequestAuth(const QString &id) override;
    void UpdateContact(const CTransportContact &contact) override;
    void AddContact(const CTransportContact &contact) override;
    void RemoveContact(const QString &id) override;

protected:
    // Where Connect opens the connection.
    virtual void openConnection(const QString &host, quint16 port);
    int GetPacketSize() override;
    void ProcessPacket(QByteArray &packet) override;
    // LOGOFF, without fields.
    void sendSignOff() override;

protected slots:
    void slotConnected() override;
    void slotHostFound() override;
    void slotError(int code) override;
    void slotConnectionClosed() override;
    void slotBytesWritten(qint64 bytes) override;

private:
    // No real buddy list comes near this; a server cannot make the session
    // remember more ids than this.
    static constexpr int MaxGroupEntries = 10000;

    // Nothing goes out after the sign-off.
    void SendPacket(const CYahooPacket &packet);
    void handleAuth(const CYahooPacket &packet);
    void handleList(const CYahooPacket &packet);
    void handleStatus(const CYahooPacket &packet);
    void handleMessage(const CYahooPacket &packet);
    void handleNewContact(const CYahooPacket &packet);
    void rememberGroup(const QString &id, const QString &group);
    void signOnTimedOut();
    QByteArray login() const;

    // A buddy's id to the name of its group, from the buddy list and from
    // RequestAuth; RemoveAuth needs it for the group it names.
    QMap<QString, QString> m_mapGroups;
    // What this sign-on has done: the challenge answered, the list announced
    // and the ids it named.
    bool m_challengeAnswered = false;
    bool m_listAnnounced = false;
    QSet<QString> m_listed;
    QTimer m_signOnTimer;
    // Kept between sign-ons; a new password or salt replaces them.
    YahooPasswordHashes m_passwordHashes;
};
