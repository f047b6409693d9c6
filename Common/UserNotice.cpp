#include "Common/UserNotice.h"

#include <QMessageBox>

namespace
{
NoticeHandler &handler()
{
    static NoticeHandler fn;
    return fn;
}
} // namespace

void setCriticalNoticeHandler(NoticeHandler fn)
{
    handler() = std::move(fn);
}

void showCriticalNotice(QWidget *parent, const QString &caption, const QString &text)
{
    if (handler()) {
        handler()(parent, caption, text);
        return;
    }
    QMessageBox::critical(parent, caption, text);
}
