#pragma once

#include <QDomElement>

#include "jabber/CJTask.h"

// Logs a fresh stream in with jabber:iq:auth: user name, the password or
// its digest over the stream id, and the resource.
class CJTaskAuth : public CJTask
{
    Q_OBJECT
public:
    // The password and stream id go into the stanza and are not kept.
    CJTaskAuth(CJTask *parent, const QString &user, const QString &password, const QString &streamId,
        const QString &resource, bool plain);

    void go() override;
    bool take(const QDomElement &stanza) override;

private:
    QDomElement m_iq;
};

// Creates an account in-band with jabber:iq:register.
class CJTaskRegister : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskRegister(CJTask *parent);

    void reg(const QString &user, const QString &password);

    void go() override;
    bool take(const QDomElement &stanza) override;

private:
    QDomElement m_iq;
};
