#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

// One user found in the directory: the five column texts (nickname, first
// name, last name, e-mail, user part) and the full address of the hit, which
// adding and the details use.
class CSearchResultItem : public QTreeWidgetItem
{
public:
    enum Column { Nickname = 0, FirstName, LastName, Email, UserId, ColumnCount };

    CSearchResultItem(QTreeWidget *list, const QStringList &texts, const QString &jid);

    QString jid() const { return m_jid; }

private:
    QString m_jid;
};
