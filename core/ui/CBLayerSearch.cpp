// The search box with its hidden commands, the banner's search clicks and
// the clicks on web-search results, the user-directory search, the
// registration form and the gateway look-ups of the add-contact dialog.

#include "core/ui/CBLayer.h"

#include "Common/TextUtils.h"
#include "Common/base/CUserInfo.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgSearch.h"
#include "dialogs/CDlgUsersSearch.h"
#include "jabber/tasks/CJTaskGateway.h"
#include "jabber/tasks/CJTaskSearch.h"
#include "jabber/types/CJabForm.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"

#include <QDate>
#include <QWidget>

namespace
{

// Turns text typed in the search box and clicks on the banner into web searches, and runs the
// directory searches and gateway look-ups as tasks on the server. Each such task passes through
// startServiceRequest, which registers its id before it starts, and ends in actionTaskDone, which
// drops answers whose id is no longer registered. Cancelling takes the id out again, so a late
// answer finds no window to disturb. The directory form is built locally, and the web search and
// directory windows may be missing from the program, which is logged and otherwise ignored.
const char *const MonthNames[]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
const char *const DayNames[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };

} // namespace

// Each replacement runs over the result of the ones before it, so their order is part of the
// encoding. "C++ & C#" becomes "C%2B%2B & C#", then "C%2B%2B %26 C#", then "C%2B%2B+%26+C#" and at
// last "C%2B%2B+%26+C%23".
QString CBLayer::encodeSearchText(const QString &text)
{
    QString query = text;
    // First, so no escape made below and no "%" typed reads as one.
    query.replace(QLatin1Char('%'), QLatin1String("%25"));
    query.replace(QLatin1Char('+'), QLatin1String("%2B"));
    query.replace(QLatin1Char('?'), QLatin1String("%3F"));
    query.replace(QLatin1Char('&'), QLatin1String("%26"));
    query.replace(QLatin1Char('='), QLatin1String("%3D"));
    // Has to follow the escaping of "+" above; otherwise the plus signs made here from blanks
    // would themselves turn into "%2B".
    query.replace(QLatin1Char(' '), QLatin1Char('+'));
    // Last: a "#" would end the query.
    query.replace(QLatin1Char('#'), QLatin1String("%23"));
    return query;
}

// Puts the weekday in front and moves the year to the end. Input that does not have three parts, a
// known month and a valid day is returned as it came, date and time joined by a blank.
QString CBLayer::buildStamp(const char *date, const char *time)
{
    // date is "Mmm dd yyyy" (the day padded with a blank), time "hh:mm:ss".
    const QString text = QString::fromLatin1(date).simplified();
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 3)
        return QString::fromLatin1(date) + QLatin1Char(' ') + QString::fromLatin1(time);
    int month = 0;
    // An unknown name ends the loop at 12. The test for 12 below then returns before MonthNames
    // could be read past its end.
    while (month < 12 && parts.at(0) != QLatin1String(MonthNames[month]))
        ++month;
    const QDate day(parts.at(2).toInt(), month + 1, parts.at(1).toInt());
    if (month == 12 || !day.isValid())
        return QString::fromLatin1(date) + QLatin1Char(' ') + QString::fromLatin1(time);
    // The weekday counts from 1 for Monday, so 1 is taken off for the table. The day is padded to
    // two places: 5 gives a blank and a 5.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QLatin1String(DayNames[day.dayOfWeek() - 1]), QLatin1String(MonthNames[month]))
        .arg(day.day(), 2)
        .arg(QString::fromLatin1(time))
        .arg(day.year());
}

// The fields keep the order of this table. Empty details give the blank form that
// slotGetSearchForm shows.
CJabForm CBLayer::directoryForm(const CUserInfo &details)
{
    CJabForm form;
    const std::pair<int, QString> fields[] = {
        { CJabFormField::Nick, details.NickName },
        { CJabFormField::First, details.FirstName },
        { CJabFormField::Last, details.LastName },
        { CJabFormField::Email, details.Email },
    };
    for (const auto &[kind, value] : fields) {
        auto field = std::make_unique<CJabFormField>();
        field->setKind(kind);
        field->setValue(value);
        form.append(std::move(field));
    }
    form.setJid(Jid(Endpoints::directoryHost()));
    return form;
}

// Takes the text as typed and encodes it here, so callers must not encode it first. The click
// signal is connected before the dialog is shown, and in single mode too.
void CBLayer::openWebSearch(const QString &text, bool single)
{
    CDlgSearch *dialog
        = CBLayerWindows::instance().createWebSearch(encodeSearchText(text), m_core.address().address(), single);
    if (!dialog) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no web search]\n"));
        return;
    }
    connect(dialog, &CDlgSearch::aSearchLinkCicked, this, &CBLayer::hand_OnSearchLinkCicked);
    // In single mode the dialog opens its one result itself, unseen.
    if (!single)
        dialog->show();
}

// The two commands must match exactly, in case and blanks; anything else is searched for.
void CBLayer::hand_OnSearch(const QString &text)
{
    if (text == QLatin1String("show me debug window")) {
        // The debug sink need not be a window. If it is not one, or there is none, the command
        // does nothing, but the text is still not searched for.
        if (auto *window = dynamic_cast<QWidget *>(debugSink())) {
            window->show();
            window->raise();
        }
        return;
    }
    if (text == QLatin1String("show build timestamp")) {
        Dialogs::information(
            nullptr, QStringLiteral("Info"), QStringLiteral("Build: ") + buildStamp(__DATE__, __TIME__));
        return;
    }
    openWebSearch(text, false);
}

void CBLayer::hand_OnSpecBanner(const QString &text)
{
    openWebSearch(text, true);
}

void CBLayer::hand_OnSearchLinkCicked(const QString &)
{
    if (!m_core.session())
        return;
    // The addresses are gathered first and the notices sent afterwards, so the roster is not being
    // walked while messages go out.
    QStringList contacts;
    for (const auto &entry : m_core.session()->protocol.roster()) {
        // Other clients would show the notice as a message of its own.
        if (m_core.router().mayNotify(entry->jid))
            contacts << entry->jid;
    }
    for (const QString &jid : contacts) {
        CMessage event;
        event.to = jid;
        event.type = CMessage::Event;
        // The same subject is what handleEventMessage looks for when such a notice comes in.
        event.subject = QStringLiteral("search");
        m_core.router().sendMessage(event);
    }
    // Only the stamp: the live copy holds the chat colour and font, which
    // the profile's copy does not have yet.
    const int now = int(Clock::currentTime());
    m_core.profile().options.nLastSearch = now;
    Options::global().nLastSearch = now;
    m_core.sessionState().updateBannerFlag();
}

// No request goes to the server: the form is made here and passed on as if it had been answered.
// It lives on the stack, so the receiver may use it only during the call.
void CBLayer::slotGetSearchForm(const QString &, QString *)
{
    if (!m_core.session() || m_core.session()->ownStatus == MSTATUS::Offline) {
        Dialogs::information(m_mainWindow, makeCaption(tr("Error")),
            tr("You must be connected to the server in order to do this."));
        return;
    }
    CJabForm form = directoryForm(CUserInfo());
    form.setInstructions(QStringLiteral("Fill in a field to search for any matching users"));
    slotGetSearchFormResponse(Endpoints::directoryHost(), &form);
}

void CBLayer::slotGetSearchFormResponse(const QString &service, CJabForm *form)
{
    if (!form || !m_core.session())
        return;
    CDlgUsersSearch *window
        = CBLayerWindows::instance().createUsersSearch(service, *form, m_core.session()->ownStatus);
    if (!window) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no directory search]\n"));
        return;
    }
    // Connected before the window is shown. The window reports a submitted form with a place for
    // the request id, which it needs to cancel the search later.
    connect(&m_core.sessionState(), &CSessionState::emitLocalUpdate, window, &CDlgUsersSearch::localUpdate);
    connect(window, &CDlgUsersSearch::signalSubmitForm, this, &CBLayer::slotPutSearchForm);
    connect(window, &CDlgUsersSearch::signalCancelTransaction, this, &CBLayer::slotCancelTransaction);
    connect(window, &CDlgUsersSearch::aInfo, &m_core.contacts(), &CContactBook::actionInfo);
    connect(window, &CDlgUsersSearch::aAdd, &m_core.contacts(),
        qOverload<const QString &, const QString &, const QString &>(&CContactBook::actionAdd));
    window->show();
}

void CBLayer::slotPutSearchForm(const CJabForm &form, QString *id)
{
    if (!m_core.loggedIn())
        return;
    debugLog(DebugBLayer, QStringLiteral("submitting search form\n"));
    auto *task = new CJTaskSearch(m_core.session()->protocol.containerTask());
    // Connected before the task starts, so that even an immediate end reaches slotJTDone.
    connect(task, &CJTask::finished, this, &CBLayer::slotJTDone);
    task->submit(form);
    startServiceRequest(task, id);
}

// A null result means that the search failed. The window may have been closed while the search
// ran, and the answer is then only logged.
void CBLayer::slotPutSearchFormResponse(const QString &service, CJabRoster *results)
{
    debugLog(DebugBLayer,
        QStringLiteral("Search result from %1: %2\n")
            .arg(service, results ? QStringLiteral("Success") : QStringLiteral("Failed")));
    if (CDlgUsersSearch *window = CDlgUsersSearch::find(service))
        window->putSearchFormResponse(results);
}

void CBLayer::slotGetIQGateway(const QString &gateway, QString *id)
{
    if (!m_core.loggedIn())
        return;
    auto *task = new CJTaskGateway(m_core.session()->protocol.containerTask());
    connect(task, &CJTask::finished, this, &CBLayer::slotJTDone);
    task->get(gateway);
    startServiceRequest(task, id);
}

// Differs from slotGetIQGateway in sending the user's id on the other network to the gateway; the
// mode kept in the task later tells the two answers apart.
void CBLayer::slotSetIQGateway(const QString &gateway, const QString &legacyId, QString *id)
{
    if (!m_core.loggedIn())
        return;
    auto *task = new CJTaskGateway(m_core.session()->protocol.containerTask());
    connect(task, &CJTask::finished, this, &CBLayer::slotJTDone);
    task->set(gateway, legacyId);
    startServiceRequest(task, id);
}

// Registering and handing out the id come before go(). An answer to an unregistered id would be
// dropped by actionTaskDone, and the caller must know the id by the time an answer arrives. A null
// id pointer is allowed.
void CBLayer::startServiceRequest(CJTask *task, QString *id)
{
    m_core.services().add(task->id(), task);
    if (id)
        *id = task->id();
    task->go();
}

void CBLayer::slotCancelTransaction(const QString &id)
{
    debugLog(DebugBLayer, QStringLiteral("Cancelling transaction: [%1]\n").arg(id));
    // Forgotten here even when the session has already gone; the protocol is told only while there
    // is one.
    m_core.services().cancel(id);
    if (m_core.session())
        m_core.session()->protocol.cancelTask(id);
}

// Returns true when the task was dealt with here, dropped answers included, and false when it is
// of another kind and left to the caller.
bool CBLayer::actionTaskDone(CJTask *task)
{
    // Only these two kinds are registered by startServiceRequest. Other tasks skip the take, which
    // would otherwise count them as stopped.
    const bool serviceRequest = qobject_cast<CJTaskSearch *>(task) || qobject_cast<CJTaskGateway *>(task);
    if (serviceRequest && !m_core.services().take(task->id())) {
        debugLog(DebugBLayer,
            QStringLiteral("[CBLayer: dropped the answer to stopped request %1]\n").arg(task->id()));
        return true;
    }
    if (auto *search = qobject_cast<CJTaskSearch *>(task)) {
        // A local copy, passed by address, so the window must take what it needs during the call.
        CJabRoster results = search->results();
        slotPutSearchFormResponse(search->service(), search->success() ? &results : nullptr);
        return true;
    }
    if (auto *gateway = qobject_cast<CJTaskGateway *>(task)) {
        // The add-contact dialog may be gone by the time the gateway answers; the task still
        // counts as handled.
        AddUserDlg *dialog = CBLayerWindows::instance().addUserDialog();
        if (!dialog)
            return true;
        if (gateway->mode() == CJTaskGateway::Set)
            dialog->slotSetGatewayResponse(gateway->id(), gateway->success(), gateway->prompt());
        else
            dialog->slotGetGatewayResponse(gateway->id(), gateway->success(), gateway->prompt());
        return true;
    }
    return false;
}
