#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One contact of a native network as it travels between a network session
// and the rest of the client. A network may keep records of a derived type
// in its own roster; outside the network only these fields count.
class CTransportContact
{
public:
    CTransportContact() = default;
    explicit CTransportContact(const QString &contactId)
        : id(contactId)
    {
    }
    CTransportContact(const CTransportContact &) = default;
    CTransportContact &operator=(const CTransportContact &) = default;
    virtual ~CTransportContact() = default;

    // Screen name, number or address, as the network writes it.
    QString id;
    // Empty when the network sent none.
    QString nick;
    // "both" or "none" where the network tells; empty otherwise.
    QString subscription;
};

Q_DECLARE_METATYPE(CTransportContact)
