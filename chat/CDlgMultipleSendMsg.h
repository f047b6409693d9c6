#pragma once

#include "Common/CMessage.h"

#include <QDialog>
#include <QStringList>

class CJabRoster;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// One chat message to several contacts of the roster at once: the checked
// addresses and the message go to the controller, which sends a copy to
// each. The roster is read once, at construction.
class CDlgMultipleSendMsg : public QDialog
{
    Q_OBJECT
public:
    CDlgMultipleSendMsg(QWidget *parent, const CJabRoster &roster);

    QTreeWidget *list() const { return m_list; }
    QPlainTextEdit *edit() const { return m_edit; }
    QPushButton *sendButton() const { return m_send; }

public slots:
    void OnSend();

signals:
    void aSend(const QStringList &jids, const CMessage &message);

private:
    QTreeWidget *m_list;
    QPlainTextEdit *m_edit;
    QPushButton *m_send;
};
