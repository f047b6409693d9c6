#pragma once

#include "Common/CKeyWnd.h"
#include "Common/CMessage.h"
#include "chat/CDlgFind.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <vector>

class CHistoryView;
class CUserListItem;
class QComboBox;
class QPushButton;

// The stored history of one contact, one calendar day at a time, read once
// from the contact's history file. A message opened from it goes out with
// openMessage; nothing is written. A contact without history gets no window:
// the browser closes itself at once and never shows.
class CDlgHistory : public QWidget, public CKeyWnd
{
    Q_OBJECT
public:
    CDlgHistory(CUserListItem *contact, QWidget *parent, const char *ownName);
    ~CDlgHistory() override;

    static CDlgHistory *find(const QString &jid);

    // Most recent day first, each day most recent message first.
    const std::vector<QList<CMessage>> &days() const { return m_days; }
    int currentDay() const { return m_currentDay; }
    CHistoryView *view() const { return m_view; }
    QComboBox *dayList() const { return m_dayList; }
    CDlgFind *findDialog() const { return m_findDialog; }
    QPushButton *prevButton() const { return m_prevButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *findButton() const { return m_findButton; }

    // Stays hidden while there is no history to show.
    void setVisible(bool visible) override;

    // Whether a message's text matches a search text.
    static bool matches(const CMessage &message, const QString &text, bool matchCase);

public slots:
    void refresh();
    void comboChanged(int index);
    void OnPrevDay();
    void OnNextDay();
    void OnFind();
    void OnFindEvent(const QString text, bool up, bool matchCase);
    void OnCloseFind();
    void actionOpenMessage(const CMessage &message);

signals:
    void openMessage(const CMessage &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadDays();
    void showDay(int day);
    void selectRow(int row);

    std::vector<QList<CMessage>> m_days;
    QString m_contactJid;
    CHistoryView *m_view = nullptr;
    QComboBox *m_dayList = nullptr;
    QPushButton *m_prevButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_findButton = nullptr;
    int m_currentDay = 0;
    QPointer<CDlgFind> m_findDialog;
};
