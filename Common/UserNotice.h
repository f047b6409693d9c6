#pragma once

#include <QString>

#include <functional>

class QWidget;

// Notices that the foundation and the sessions must show themselves (a link
// that will not open, a profile that cannot log in). The shell routes them
// through its message-box layer; tests record them instead of blocking in a
// modal box.
using NoticeHandler = std::function<void(QWidget *parent, const QString &caption, const QString &text)>;
void setCriticalNoticeHandler(NoticeHandler handler);
void showCriticalNotice(QWidget *parent, const QString &caption, const QString &text);
void setInformationNoticeHandler(NoticeHandler handler);
void showInformationNotice(QWidget *parent, const QString &caption, const QString &text);

// What shows each kind of notice while no handler is set. Nothing here draws
// a window: the program installs its boxes at start-up; without them a
// notice only reaches the log.
void setDefaultNoticeHandlers(NoticeHandler critical, NoticeHandler information);
