/*
 * Turns a user's details into a "user" element and back. Two tables pair tag names with member
 * pointers, so the same loops write and read the plain text fields, while the birthday and the
 * Base64 picture are handled apart. Writing skips empty fields and reading touches those present,
 * so reading into a filled object merges the two. The time stamp travels as an attribute and later
 * decides whether the details have expired.
 */
#include "Common/base/CUserInfo.h"

#include "Common/base/Base64.h"
#include "Common/base/Clock.h"
#include "Common/base/SettingsXml.h"

#include <vector>

namespace
{

// The text fields in the order the element lists them, after "binavatar"
// and with "birthday" between e-mail and homepage.
struct TextField {
    const char *tag;
    QString CUserInfo::*field;
};

// The order here fixes the order of the written elements; reading looks each tag up by name and
// accepts them in another order.
const TextField leadingFields[] = {
    { "firstname", &CUserInfo::FirstName },
    { "lastname", &CUserInfo::LastName },
    { "nickname", &CUserInfo::NickName },
    { "email", &CUserInfo::Email },
};

const TextField trailingFields[] = {
    { "homepage", &CUserInfo::Homepage },
    { "phone", &CUserInfo::Phone },
    { "sex", &CUserInfo::Sex },
    { "profession", &CUserInfo::Profession },
    { "hobbies", &CUserInfo::Hobbies },
    { "addr1", &CUserInfo::Addr1 },
    { "addr2", &CUserInfo::Addr2 },
    { "city", &CUserInfo::City },
    { "state", &CUserInfo::State },
    { "postal", &CUserInfo::Postal },
    { "country", &CUserInfo::Country },
};

template <size_t N>
void writeFields(const CUserInfo &info, const TextField (&fields)[N], QDomDocument &doc, QDomElement &element)
{
    for (const TextField &f : fields) {
        const QString &value = info.*(f.field);
        if (!value.isEmpty())
            element.appendChild(makeTextElement(doc, QLatin1String(f.tag), value));
    }
}

template <size_t N> void readFields(CUserInfo &info, const TextField (&fields)[N], const QDomElement &element)
{
    for (const TextField &f : fields) {
        bool found = false;
        const QDomElement child = findChildElement(element, QLatin1String(f.tag), &found);
        // An element that is present but empty clears the field, unlike a missing one.
        if (found)
            info.*(f.field) = child.text();
    }
}

} // namespace

QDomElement CUserInfo::toXml(QDomDocument &doc, const QString &address) const
{
    QDomElement element = doc.createElement(QStringLiteral("user"));
    element.setAttribute(QStringLiteral("jid"), address);
    element.setAttribute(QStringLiteral("lastupdate"), QString::number(lastUpdate));
    if (!avatar.isEmpty()) {
        CBase64 coder;
        element.appendChild(makeTextElement(
            doc, QStringLiteral("binavatar"), coder.Encode(avatar.constData(), int(avatar.size()))));
    }
    writeFields(*this, leadingFields, doc, element);
    if (birthday.isValid())
        element.appendChild(makeTextElement(doc, QStringLiteral("birthday"), birthday.toString(Qt::ISODate)));
    writeFields(*this, trailingFields, doc, element);
    return element;
}

void CUserInfo::fromXml(const QDomElement &element, QString &address)
{
    address = element.attribute(QStringLiteral("jid"));
    const QString stamp = element.attribute(QStringLiteral("lastupdate"));
    // An absent or empty stamp keeps the old one; text without leading digits gives 0, which
    // counts as expired.
    if (!stamp.isEmpty())
        lastUpdate = leadingDecimal(stamp);
    readFields(*this, leadingFields, element);
    readFields(*this, trailingFields, element);

    bool found = false;
    const QDomElement birthdayElement = findChildElement(element, QStringLiteral("birthday"), &found);
    // Text that is no ISO date leaves a null date, replacing a birthday known before.
    if (found)
        birthday = QDate::fromString(birthdayElement.text(), Qt::ISODate);

    const QDomElement avatarElement = findChildElement(element, QStringLiteral("binavatar"), &found);
    const QString text = found ? avatarElement.text() : QString();
    if (!text.isEmpty()) {
        const QByteArray encoded = text.toLatin1();
        // Decode clears one byte more than the text is long before it writes, so the buffer is
        // sized by the encoded text and not by the smaller picture.
        std::vector<char> buffer(size_t(encoded.size()) + 4, 0);
        CBase64 coder;
        const unsigned n = coder.Decode(encoded.constData(), buffer.data());
        // A failed decode returns 0, so a damaged picture leaves the avatar empty instead of
        // keeping the old one.
        avatar = QByteArray(buffer.data(), int(n));
    }
}

bool CUserInfo::isExpired() const
{
    if (lastUpdate == 0)
        return true;
    // Details stamped 1000000 are still fresh at 1086400 and expire at 1086401. The sum is cut to
    // 32 bits like the clock it is compared with.
    return quint32(lastUpdate + FreshSeconds) < Clock::currentTime();
}

bool CUserInfo::operator==(const CUserInfo &o) const
{
    return lastUpdate == o.lastUpdate && avatar == o.avatar && FirstName == o.FirstName
        && LastName == o.LastName && NickName == o.NickName && Email == o.Email && birthday == o.birthday
        && Homepage == o.Homepage && Phone == o.Phone && Sex == o.Sex && Profession == o.Profession
        && Hobbies == o.Hobbies && Addr1 == o.Addr1 && Addr2 == o.Addr2 && City == o.City && State == o.State
        && Postal == o.Postal && Country == o.Country;
}
