#pragma once

#include <QString>

#include <functional>

class QWidget;

// Error notices that the foundation itself must show (a link that will not
// open). The shell routes them through its message-box layer; tests record
// them instead of blocking in a modal box.
using NoticeHandler = std::function<void(QWidget *parent, const QString &caption, const QString &text)>;
void setCriticalNoticeHandler(NoticeHandler handler);
void showCriticalNotice(QWidget *parent, const QString &caption, const QString &text);
