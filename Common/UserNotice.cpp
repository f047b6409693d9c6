/*
 * Passes a notice to the first receiver available: the handler, then the fallback, then the log.
 * Critical and information notices travel on separate routes, each one object shared by its
 * setters and its show function. Setting an empty function clears that slot, so the next receiver
 * in line answers again.
 */
#include "Common/UserNotice.h"

#include <QtGlobal>

namespace
{

struct NoticeRoute {
    NoticeHandler handler;
    NoticeHandler fallback;

    void show(QWidget *parent, const QString &caption, const QString &text) const
    {
        if (handler)
            handler(parent, caption, text);
        else if (fallback)
            fallback(parent, caption, text);
        else
            qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
    }
};

NoticeRoute &criticalRoute()
{
    // Built on first use, so a handler can be installed at any point, even during static
    // initialisation.
    static NoticeRoute route;
    return route;
}

NoticeRoute &informationRoute()
{
    static NoticeRoute route;
    return route;
}

} // namespace

void setCriticalNoticeHandler(NoticeHandler fn)
{
    criticalRoute().handler = std::move(fn);
}

void showCriticalNotice(QWidget *parent, const QString &caption, const QString &text)
{
    criticalRoute().show(parent, caption, text);
}

void setInformationNoticeHandler(NoticeHandler fn)
{
    informationRoute().handler = std::move(fn);
}

void showInformationNotice(QWidget *parent, const QString &caption, const QString &text)
{
    informationRoute().show(parent, caption, text);
}

void setDefaultNoticeHandlers(NoticeHandler critical, NoticeHandler information)
{
    criticalRoute().fallback = std::move(critical);
    informationRoute().fallback = std::move(information);
}
