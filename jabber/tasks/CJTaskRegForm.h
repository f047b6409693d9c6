#pragma once

#include <QDomElement>
#include <QString>

#include "jabber/CJTask.h"

class CJabForm;

// Submits a filled-in registration form to a service (jabber:iq:register).
class CJTaskRegForm : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskRegForm(CJTask *parent);

    void submit(const CJabForm &form);

    void go() override;
    bool take(const QDomElement &stanza) override;

    // The address the form went to; after success, who answered.
    const QString &service() const { return m_service; }

private:
    QString m_service;
    QDomElement m_stanza;
};
