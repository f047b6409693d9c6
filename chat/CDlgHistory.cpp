/*
 * Shows a contact's stored messages day by day and searches them. The constructor reads the
 * history into m_days once, and the day list, the buttons and the search all work on that copy.
 * m_currentDay indexes m_days and, as the day list is filled in the same order, the combo box too;
 * showDay keeps the two in step. Index 0 is the most recent day, so a growing index, like a
 * growing row, goes back in time.
 */
#include "chat/CDlgHistory.h"

#include "Common/CMsgHistory.h"
#include "Common/CUserListItem.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "chat/CDlgFind.h"
#include "chat/CHistoryItem.h"
#include "chat/CHistoryView.h"
#include "jabber/types/Jid.h"
#include "platform/ui/WindowSystem.h"
#include "skin/Dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

namespace
{
const char *const Kind = "CDlgHistory";
}

// The contact must not be null and is not kept; ownName may be null and then counts as empty.
CDlgHistory::CDlgHistory(CUserListItem *contact, QWidget *parent, const char *ownName)
    : QWidget(parent, Qt::Window)
    , CKeyWnd(true, QString::fromLatin1(Kind), this, stripResource(contact->jid))
    , m_contactJid(contact->jid)
{
    setWindowIcon(QIcon(statusPixmap(contact->jid, int(contact->status))));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(displayName(contact->jid, contact->nick));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_view = new CHistoryView(this);
    layout->addWidget(m_view);
    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);

    loadDays();
    // Without history the constructor stops here, and the day list and buttons stay null. Because
    // of WA_DeleteOnClose, close() schedules the deletion for the event loop, so the object still
    // exists when the constructor returns, but not for long.
    if (m_days.empty()) {
        close();
        return;
    }

    // Entry i stands for m_days[i]. Reading the first message of a day is valid because loadDays
    // creates a day only by adding a message to it.
    m_dayList = new QComboBox(this);
    for (const QList<CMessage> &day : m_days)
        m_dayList->addItem(QLocale::c().toString(day.first().time.date(), QStringLiteral("dd MMM yyyy")));
    connect(m_dayList, &QComboBox::activated, this, &CDlgHistory::comboChanged);
    buttons->addWidget(m_dayList);
    m_prevButton = new QPushButton(QStringLiteral("&Prev Day"), this);
    connect(m_prevButton, &QPushButton::clicked, this, &CDlgHistory::OnPrevDay);
    buttons->addWidget(m_prevButton);
    m_nextButton = new QPushButton(QStringLiteral("&Next Day"), this);
    connect(m_nextButton, &QPushButton::clicked, this, &CDlgHistory::OnNextDay);
    buttons->addWidget(m_nextButton);
    buttons->addSpacing(20);
    m_findButton = new QPushButton(QStringLiteral("&Find"), this);
    connect(m_findButton, &QPushButton::clicked, this, &CDlgHistory::OnFind);
    buttons->addWidget(m_findButton);
    buttons->addStretch(1);
    auto *closeButton = new QPushButton(tr("&Close"), this);
    closeButton->setMinimumWidth(80);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(closeButton);

    m_view->setNames(displayName(contact->jid, contact->nick), QString::fromUtf8(ownName ? ownName : ""));
    connect(m_view, &CHistoryView::aOpenMessage, this, &CDlgHistory::actionOpenMessage);

    m_currentDay = 0;
    comboChanged(0);
    resize(520, 280);
}

CDlgHistory::~CDlgHistory() = default;

CDlgHistory *CDlgHistory::find(const QString &jid)
{
    return qobject_cast<CDlgHistory *>(findRegisteredWindow(QString::fromLatin1(Kind), stripResource(jid)));
}

void CDlgHistory::loadDays()
{
    // The file is in the order the lines were written, and a line may carry
    // an earlier stamp than the one before it (delivered late): the days
    // are gathered whole, each once, and every day's lines put in order of
    // time, most recent first, lines of one time in the file's order.
    CMsgHistory history(m_contactJid, CMsgHistory::ModeRead);
    // The reversed comparison puts the latest date first, and the loop below copies that order
    // into m_days.
    std::map<QDate, QList<CMessage>, std::greater<QDate>> days;
    while (std::unique_ptr<CMessage> message = history.readPrevious()) {
        // Outgoing lines get the contact's address too; CDlgEvent relies on it to find this
        // browser again from an opened message.
        message->from = m_contactJid;
        days[message->time.date()].append(*message);
    }
    for (auto &[date, group] : days) {
        std::stable_sort(
            group.begin(), group.end(), [](const CMessage &a, const CMessage &b) { return a.time > b.time; });
        m_days.push_back(std::move(group));
    }
}

// show() ends up here as well, so an empty browser stays hidden even if its creator shows it.
// Hiding is not held back.
void CDlgHistory::setVisible(bool visible)
{
    if (visible && m_days.empty())
        return;
    QWidget::setVisible(visible);
}

void CDlgHistory::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first day's rows were filled in the constructor, before the window was shown, so they
    // are measured again now.
    m_view->remeasure();
}

// An index outside m_days empties the view. Otherwise row 0, the day's most recent message,
// becomes the current one.
void CDlgHistory::refresh()
{
    if (m_currentDay < 0 || m_currentDay >= int(m_days.size())) {
        m_view->clearRows();
        return;
    }
    m_view->setMessages(m_days.at(size_t(m_currentDay)));
    selectRow(0);
}

void CDlgHistory::selectRow(int row)
{
    if (CHistoryItem *item = m_view->row(row)) {
        // The current item is also the point from which OnFindEvent starts, so selecting alone
        // would not be enough.
        m_view->setCurrentItem(item);
        item->setSelected(true);
        m_view->scrollToItem(item);
    }
}

void CDlgHistory::comboChanged(int index)
{
    m_currentDay = index;
    refresh();
}

// setCurrentIndex does not emit activated, the signal the constructor connects, so the view has to
// be refreshed by hand.
void CDlgHistory::showDay(int day)
{
    m_dayList->setCurrentIndex(day);
    comboChanged(day);
}

// Moves one entry up the day list, which is towards a more recent day, and stops at index 0.
void CDlgHistory::OnPrevDay()
{
    if (m_currentDay > 0)
        showDay(m_currentDay - 1);
}

// Moves towards an older day. With three days the last index is 2, and 2 < 2 fails, so nothing
// happens there.
void CDlgHistory::OnNextDay()
{
    if (m_currentDay < int(m_days.size()) - 1)
        showDay(m_currentDay + 1);
}

void CDlgHistory::OnFind()
{
    if (m_findDialog) {
        raiseWindow(m_findDialog);
        return;
    }
    m_findDialog = new CDlgFind(this);
    connect(m_findDialog, &CDlgFind::aClose, this, &CDlgHistory::OnCloseFind);
    connect(m_findDialog, &CDlgFind::aFind, this, &CDlgHistory::OnFindEvent);
    raiseWindow(m_findDialog);
}

void CDlgHistory::OnCloseFind()
{
    // The closed dialog is deleted only later, so the pointer is cleared now; otherwise OnFind
    // would raise the old dialog instead of making a new one.
    m_findDialog = nullptr;
}

bool CDlgHistory::matches(const CMessage &message, const QString &text, bool matchCase)
{
    if (matchCase)
        return message.text.contains(text);
    // Both sides are put in lower case, so "Hello" finds "HELLO".
    return stripTags(message.text.toLower()).contains(text.toLower());
}

// Walks the rows from the current one and goes on into the neighbouring days, without wrapping
// round. With row 1 of 3 current on day 0, down tests row 2 and then day 1 from row 0; up tests
// row 0 and gives up.
void CDlgHistory::OnFindEvent(const QString text, bool up, bool matchCase)
{
    const int days = int(m_days.size());
    int day = m_currentDay;
    // The search starts beside the current row, which is not tested itself.
    int row = m_view->indexOfTopLevelItem(m_view->currentItem());
    // Without a current row the start lies just outside the day, so that the first step lands on
    // its edge: with 3 rows, up goes from 3 to 2 and down from -1 to 0.
    if (row < 0)
        row = up ? m_view->topLevelItemCount() : -1;
    const int step = up ? -1 : 1;
    row += step;
    while (day >= 0 && day < days) {
        const QList<CMessage> &messages = m_days.at(size_t(day));
        for (; row >= 0 && row < messages.size(); row += step) {
            if (!matches(messages.at(row), text, matchCase))
                continue;
            // showDay selects row 0 of the new day, so it has to run before the matching row is
            // selected.
            if (day != m_currentDay)
                showDay(day);
            selectRow(row);
            return;
        }
        day += step;
        // The next day is entered at its near end: its last row going up, its first going down.
        if (day >= 0 && day < days)
            row = up ? int(m_days.at(size_t(day)).size()) - 1 : 0;
    }
    // Reached only when the days run out; the shown day and the current row are still as they
    // were.
    Dialogs::warning(this, tr("Find"), tr("Specifed string is not found"));
}

void CDlgHistory::actionOpenMessage(const CMessage &message)
{
    emit openMessage(message);
}

void CDlgHistory::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    event->ignore();
}
