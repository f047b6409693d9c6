#pragma once

#include <QDomElement>
#include <QString>
#include <memory>

#include "Common/base/CUserInfo.h"
#include "jabber/CJTask.h"

// Fetches a user's published details, or publishes the account's own, in
// the service's "userdata:public" details protocol.
class CJTaskVCard : public CJTask
{
    Q_OBJECT
public:
    enum Kind { Fetch = 0, Publish = 1 };

    explicit CJTaskVCard(CJTask *parent);
    ~CJTaskVCard() override;

    // Prepares a fetch of the details of `jid`.
    void get(const QString &jid);
    // Prepares a publish of a copy of `info` as the account's own details.
    void set(const CUserInfo &info);

    void go() override;
    bool take(const QDomElement &stanza) override;

    int kind() const { return m_kind; }
    const QString &jid() const { return m_jid; }
    // Owned by the task and valid until it is deleted: the published copy,
    // or what a fetch read.
    CUserInfo *details() const { return m_details.get(); }

signals:
    // A fetch brought details; the record belongs to the task.
    void aGetUI(const QString &jid, CUserInfo *details);

private:
    QDomElement vcardElement();

    int m_kind = Fetch;
    QString m_jid;
    std::unique_ptr<CUserInfo> m_details;
    QDomElement m_stanza;
};
