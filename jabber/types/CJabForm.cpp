/*
 * Translates form fields between a kind number, the element names used on the wire and the label
 * shown to the user. One table drives all of it: setKindFromTag searches it by the incoming name,
 * while tagName and displayName look up the row of the stored kind.
 */
#include "jabber/types/CJabForm.h"

#include <QCoreApplication>

namespace
{

// The row's position is the kind number, so rows must stay in the order of the Kind enum.
struct KindInfo {
    const char *written;
    const char *recognised;
    const char *label;
};

// Services send the zip code as "zip" but expect "zipcode" back.
const KindInfo kKinds[CJabFormField::KindCount] = {
    { "username", "username", QT_TRANSLATE_NOOP("CJabFormField", "Username") },
    { "nick", "nick", QT_TRANSLATE_NOOP("CJabFormField", "Nickname") },
    { "password", "password", QT_TRANSLATE_NOOP("CJabFormField", "Password") },
    { "name", "name", QT_TRANSLATE_NOOP("CJabFormField", "Name") },
    { "first", "first", QT_TRANSLATE_NOOP("CJabFormField", "First Name") },
    { "last", "last", QT_TRANSLATE_NOOP("CJabFormField", "Last Name") },
    { "email", "email", QT_TRANSLATE_NOOP("CJabFormField", "E-mail") },
    { "address", "address", QT_TRANSLATE_NOOP("CJabFormField", "Address") },
    { "city", "city", QT_TRANSLATE_NOOP("CJabFormField", "City") },
    { "state", "state", QT_TRANSLATE_NOOP("CJabFormField", "State") },
    { "zipcode", "zip", QT_TRANSLATE_NOOP("CJabFormField", "Zipcode") },
    { "phone", "phone", QT_TRANSLATE_NOOP("CJabFormField", "Phone") },
    { "url", "url", QT_TRANSLATE_NOOP("CJabFormField", "URL") },
    { "date", "date", QT_TRANSLATE_NOOP("CJabFormField", "Date") },
    { "misc", "misc", QT_TRANSLATE_NOOP("CJabFormField", "Misc") },
};

const KindInfo *kindInfo(int kind)
{
    // setKind takes any int, so -1 or 15 must end here as null instead of reading outside the
    // table.
    return kind >= 0 && kind < CJabFormField::KindCount ? &kKinds[kind] : nullptr;
}

} // namespace

bool CJabFormField::setKindFromTag(const QString &tag)
{
    const int kind = kindFromTag(tag);
    if (kind < 0)
        return false;
    m_kind = kind;
    return true;
}

QString CJabFormField::tagName() const
{
    const KindInfo *info = kindInfo(m_kind);
    return info ? QString::fromLatin1(info->written) : QString();
}

QString CJabFormField::displayName() const
{
    const KindInfo *info = kindInfo(m_kind);
    // The context has to equal the one in the table's QT_TRANSLATE_NOOP marks, or no translation
    // is found.
    return info ? QCoreApplication::translate("CJabFormField", info->label) : QString();
}

int CJabFormField::kindFromTag(const QString &tag)
{
    for (int kind = 0; kind < KindCount; ++kind) {
        // An incoming "zip" gives 10, whose tagName is "zipcode"; an incoming "zipcode" gives -1.
        if (tag == QLatin1String(kKinds[kind].recognised))
            return kind;
    }
    return -1;
}
