#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// One YMSG packet: a 20-byte header ("YMSG", the version bytes 09 00 00 00,
// the body length, service, status and session id, all big-endian) and a
// body of numbered 8-bit text fields, each written as its decimal key,
// C0 80, the value and C0 80 again.
class CYahooPacket
{
public:
    static constexpr int HeaderSize = 20;
    // The body length is a 16-bit header word.
    static constexpr int MaxBodyLength = 0xffff;

    CYahooPacket(int service = 0, int status = 0, int sessionId = 0);

    void AddField(int key, const QByteArray &value);
    // The value of the first field with the key; none when no field has it.
    std::optional<QByteArray> GetField(int key) const;
    // The bytes of the body as Serialize writes it.
    int BodyLength() const;
    // The wire bytes; a value goes out up to its first NUL. Empty when the
    // body would not fit its 16-bit length.
    QByteArray Serialize() const;
    // Reads the header and, unless headerOnly, the fields. False for fewer
    // than 20 bytes, for a size other than 20 + the body length, and for a
    // body that does not end with a whole field (key, separator, value,
    // separator): a field cut short is never taken as a value.
    [[nodiscard]] bool Parse(const QByteArray &bytes, bool headerOnly);
    // The debug-log text of the packet; the login answers of AUTHRESP show
    // as "********".
    QString Dump() const;

    int m_nService;
    int m_nStatus;
    int m_nSessionId;
    QList<QPair<int, QByteArray>> m_lstFields;
};

// Service numbers this client handles or sends.
enum YahooService {
    YahooServiceLogon = 1,
    YahooServiceLogoff = 2,
    YahooServiceIsAway = 3,
    YahooServiceIsBack = 4,
    YahooServiceMessage = 6,
    YahooServiceNewContact = 15,
    YahooServiceAuthResp = 84,
    YahooServiceList = 85,
    YahooServiceAuth = 87,
    YahooServiceAddBuddy = 131,
    YahooServiceRemBuddy = 132,
};

// The log name of a service ("YAHOO_SERVICE_LOGON", ...); empty for a
// number without one.
QString yahooServiceName(int service);
// The status text of an away code ("Be Right Back", ...); "Online" for
// every code without one.
QString yahooAwayName(int code);
// A key or a number field: its leading decimal digits (no sign); 0 when
// there are none or they are more than an int holds.
int yahooNumber(const QByteArray &text);
