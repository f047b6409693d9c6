#pragma once

#include <QByteArray>
#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

// A user's published details, as the "user" element of users.dat and of the
// details request carries them. A plain value.
class CUserInfo
{
public:
    // How long fetched details stay fresh.
    static constexpr quint32 FreshSeconds = 86400;

    quint32 lastUpdate = 0; // seconds since 1970; 0 = never fetched, or invalidated
    QByteArray avatar; // the picture file's bytes
    QString FirstName;
    QString LastName;
    QString NickName;
    QString Email;
    QDate birthday; // null when not known
    QString Homepage;
    QString Phone;
    QString Sex;
    QString Profession;
    QString Hobbies;
    QString Addr1;
    QString Addr2;
    QString City;
    QString State;
    QString Postal;
    QString Country;

    // A new "user" element of the document (not inserted); address goes to
    // its "jid" attribute. Empty fields are left out.
    QDomElement toXml(QDomDocument &doc, const QString &address) const;
    // Fills the fields the element holds; the others keep their values.
    void fromXml(const QDomElement &element, QString &address);

    bool isExpired() const;

    bool operator==(const CUserInfo &o) const;
    bool operator!=(const CUserInfo &o) const { return !(*this == o); }
};
