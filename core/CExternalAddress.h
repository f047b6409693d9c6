#pragma once

#include <QByteArray>
#include <QString>

// The client's address as the address service reports it: the reply is
// gathered in parts and taken when it ends; only a whole IP address counts.
// Offers and web searches carry it once known.
class CExternalAddress
{
public:
    // The service answers with a few bytes; more is no address.
    static constexpr qsizetype MaxReply = 256;

    // A part of the reply.
    void append(const QByteArray &data);
    // Takes the gathered reply; false, with the known address kept, when it
    // names no address.
    [[nodiscard]] bool finish();

    // Empty until known.
    const QString &address() const { return m_address; }
    void setAddress(const QString &address) { m_address = address; }

private:
    QByteArray m_reply;
    QString m_address;
};
