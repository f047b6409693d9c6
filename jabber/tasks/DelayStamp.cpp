/*
 * Reads the delayed-delivery time in a stanza's children and returns it in local time.
 * stanzaDelayStamp offers each child to the legacy reader and, failing that, to the current one
 * until a stamp of that form is found. Both readers give a null date-time for whatever they can't
 * read, so callers can try them on any element.
 */
#include "jabber/tasks/DelayStamp.h"

#include <QRegularExpression>

#include "Common/base/Clock.h"
#include "jabber/StanzaHelpers.h"

QDateTime delayStampOf(const QDomElement &x)
{
    if (x.tagName() != QLatin1String("x")
        || x.attribute(QStringLiteral("xmlns")) != QLatin1String("jabber:x:delay")
        || !x.hasAttribute(QStringLiteral("stamp")))
        return QDateTime();
    QDateTime utc;
    if (!stampToDateTime(x.attribute(QStringLiteral("stamp")), utc))
        return QDateTime();
    return Clock::localFromUtc(utc);
}

QDateTime standardDelayStampOf(const QDomElement &delay)
{
    if (delay.tagName() != QLatin1String("delay")
        || delay.attribute(QStringLiteral("xmlns")) != QLatin1String("urn:xmpp:delay"))
        return QDateTime();
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{"
                                                        "2})(?:\\.\\d+)?(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    // For 2003-01-24T12:00:00+02:00, groups 8 to 10 hold +, 02 and 00, so the offset is 7200
    // seconds and UTC is 10:00. With Z they are empty, toInt gives 0 and the time stands as it is.
    // Fractions are matched but not captured.
    const QRegularExpressionMatch m = form.match(delay.attribute(QStringLiteral("stamp")));
    if (!m.hasMatch())
        return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only digits, so month 13 or second 60 gets this far.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const int hours = m.captured(9).toInt();
    const int minutes = m.captured(10).toInt();
    if (hours > 23 || minutes > 59)
        return QDateTime();
    int offset = hours * 3600 + minutes * 60;
    if (m.captured(8) == QLatin1String("-"))
        offset = -offset;
    // The wall time of the sender's zone, moved to UTC.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offset);
    return Clock::localFromUtc(utc);
}

QDateTime stanzaDelayStamp(const QDomElement &stanza)
{
    QDateTime legacy;
    QDateTime standard;
    for (QDomElement child = stanza.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QDateTime old = delayStampOf(child);
        if (old.isValid())
            legacy = old;
        else if (standard.isNull())
            standard = standardDelayStampOf(child);
    }
    return legacy.isValid() ? legacy : standard;
}
