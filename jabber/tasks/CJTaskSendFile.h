#pragma once

#include <QDomElement>

#include "jabber/CJTask.h"
#include "jabber/types/CJabMessage.h"

// Tells a contact that a file waits for download on the built-in file
// server: a message of type "file" with the address, the file name and a
// description, and for other clients a plain body and a jabber:x:oob link.
// There is no reply.
class CJTaskSendFile : public CJTask
{
    Q_OBJECT
public:
    CJTaskSendFile(CJTask *parent, const SendFileQuery &query);

    void go() override;

private:
    QDomElement m_message;
};
