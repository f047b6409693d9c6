#pragma once

#include <QDomElement>
#include <QString>

#include "jabber/CJTask.h"

// Asks a gateway to another network for its prompt (get), or to translate
// one of that network's user identifiers into a Jabber address (set),
// with jabber:iq:gateway.
class CJTaskGateway : public CJTask
{
    Q_OBJECT
public:
    enum Mode { NotPrepared = -1, Get = 0, Set = 1 };

    explicit CJTaskGateway(CJTask *parent);

    void get(const QString &gateway);
    void set(const QString &gateway, const QString &identifier);

    void go() override;
    bool take(const QDomElement &stanza) override;

    const QString &gateway() const { return m_gateway; }
    // After a get: the gateway's prompt; after a set: the translated address.
    const QString &prompt() const { return m_prompt; }
    // After a get: the gateway's description.
    const QString &desc() const { return m_desc; }
    int mode() const { return m_mode; }

private:
    void prepare(const QString &type, const QString &gateway);

    QString m_gateway;
    QString m_prompt;
    QString m_desc;
    int m_mode = NotPrepared;
    QDomElement m_stanza;
};
