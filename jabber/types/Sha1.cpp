/*
 * Encodes the text, cuts it before an embedded zero byte and hashes what is left.
 */
#include "jabber/types/Sha1.h"

#include <QCryptographicHash>

QString sha1Hex(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}
