#pragma once

#include <QDomElement>
#include <QStringList>

#include "jabber/CJTask.h"
#include "jabber/types/CJabRoster.h"

// Reads or changes the server-side contact list (jabber:iq:roster): fetch
// the whole list, add or update one item, or remove one. Updates and
// removals can save themselves as text, so unsent ones survive in the
// offline queue.
class CJTaskRoster : public CJTask
{
    Q_OBJECT
public:
    enum Kind { Unprepared = -1, Fetch = 0, Update = 1, Remove = 2 };

    explicit CJTaskRoster(CJTask *parent);

    void get();
    void set(const QString &jid, const QString &name, const QStringList &groups);
    void remove(const QString &jid);

    int kind() const { return m_kind; }
    const QString &jid() const { return m_jid; }
    const QString &name() const { return m_name; }
    const QStringList &groups() const { return m_groups; }
    // The list a fetch read; empty for the other kinds or a refused fetch.
    CJabRoster &roster() { return m_roster; }

    void go() override;
    bool take(const QDomElement &stanza) override;
    // Only updates and removals have a saved form.
    QString toString() const override;
    [[nodiscard]] bool fromString(const QString &text) override;

    static QString savedFormTag() { return QStringLiteral("CJTaskRoster"); }

private:
    QDomElement newRosterIq(const QString &type, QDomElement &query);

    CJabRoster m_roster;
    QString m_jid;
    QString m_name;
    QStringList m_groups;
    int m_kind = Unprepared;
    QDomElement m_stanza;
};
