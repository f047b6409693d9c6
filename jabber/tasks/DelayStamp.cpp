#include "jabber/tasks/DelayStamp.h"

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
