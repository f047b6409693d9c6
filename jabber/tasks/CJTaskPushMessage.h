#pragma once

#include "jabber/CJTask.h"
#include "jabber/types/CJabMessage.h"

// Receives every message of the stream and reports it as a message, a file
// offer or a room invitation.
class CJTaskPushMessage : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskPushMessage(CJTask *parent);

    bool take(const QDomElement &stanza) override;
    bool isPersistent() const override { return true; }

    // The sender shown for messages from the service itself.
    static QString systemSender() { return QStringLiteral("System Message"); }

signals:
    void message(const CJabMessage &message);
    // The receiver takes the query and deletes it.
    void file(SendFileQuery *query);
    void invite(QString &from, QString &text);
};
