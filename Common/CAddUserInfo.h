#pragma once

#include <QMetaType>
#include <QString>

// A request to add one contact, from the add-contact dialog or a chat window.
struct CAddUserInfo {
    QString jid;
    QString nick; // may be empty
    QString group; // empty for none
};

Q_DECLARE_METATYPE(CAddUserInfo)
