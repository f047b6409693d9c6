#pragma once

#include <QDomElement>
#include <QString>

#include "jabber/CJTask.h"
#include "jabber/types/CJabRoster.h"

class CJabForm;

// Submits a filled-in search form to a user directory (jabber:iq:search)
// and collects the users found.
class CJTaskSearch : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskSearch(CJTask *parent);

    void submit(const CJabForm &form);

    void go() override;
    bool take(const QDomElement &stanza) override;

    // The address the form went to; after success, who answered.
    const QString &service() const { return m_service; }
    // One entry per user found, in the order of the reply: jid, name (the
    // nickname), firstName, lastName and email.
    const CJabRoster &results() const { return m_results; }

private:
    QString m_service;
    CJabRoster m_results;
    QDomElement m_stanza;
};
