/*
 * Carries out the user's requests to services: directory searches, gateway queries, registration
 * forms, web searches and invitations. Search and gateway requests run as engine tasks whose ids
 * are kept in m_pending from before the start until the answer. slotJTDone() receives the finished
 * task, and actionTaskDone() passes the answer to the view only if its id is still pending, then
 * the task is deleted. Web searches and invitations go straight to the view, which reports whether
 * it has such a window.
 */
#include "core/CServiceRequests.h"

#include "Common/CMessage.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "Common/base/CUserInfo.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "core/ControllerView.h"
#include "core/ServiceRequestsView.h"
#include "jabber/tasks/CJTaskGateway.h"
#include "jabber/tasks/CJTaskRegForm.h"
#include "jabber/tasks/CJTaskSearch.h"
#include "jabber/types/CJabForm.h"

#include <QDate>

namespace
{

// Fixed English names, whatever the user's locale, because buildStamp() compares them with the
// compiler's date. Index 0 is January.
const char *const MonthNames[]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
// Starts with Monday, since QDate::dayOfWeek() counts from 1 for Monday and buildStamp() subtracts
// 1.
const char *const DayNames[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };

} // namespace

CServiceRequests::CServiceRequests(CControllerCore *core)
    : m_core(core)
{
}

// Entries whose request object was destroyed without an answer are cleared out here, so they do
// not pile up.
void CServiceRequests::add(const QString &id, QObject *request)
{
    m_pending.removeIf([](const auto &pending) { return !pending.value(); });
    m_pending.insert(id, request);
}

// The entry is removed whatever the result, so a second call for the same id returns false. An
// unknown id and a request already destroyed give false as well.
bool CServiceRequests::take(const QString &id)
{
    const QPointer<QObject> request = m_pending.take(id);
    return request != nullptr;
}

int CServiceRequests::pending() const
{
    int count = 0;
    for (const auto &request : m_pending)
        count += request ? 1 : 0;
    return count;
}

// A network with no noted connect time is not in a quiet period. The end is inclusive: the second
// that equals connect time plus NetworkQuietSeconds still counts.
bool CServiceRequests::inQuietPeriod(const QByteArray &network, quint32 now) const
{
    const auto connected = m_connectTimes.constFind(network);
    return connected != m_connectTimes.cend() && now <= *connected + NetworkQuietSeconds;
}

// Escapes only the characters that have a meaning in a query; others stay as typed. "a+b c?"
// becomes "a%2Bb+c%3F", and "100% c#" becomes "100%25+c%23".
QString CServiceRequests::encodeSearchText(const QString &text)
{
    QString query = text;
    // First, so no escape made below and no "%" typed reads as one.
    query.replace(QLatin1Char('%'), QLatin1String("%25"));
    query.replace(QLatin1Char('+'), QLatin1String("%2B"));
    query.replace(QLatin1Char('?'), QLatin1String("%3F"));
    query.replace(QLatin1Char('&'), QLatin1String("%26"));
    query.replace(QLatin1Char('='), QLatin1String("%3D"));
    // Must follow the escape of "+", or the pluses made from blanks would turn into "%2B".
    query.replace(QLatin1Char(' '), QLatin1Char('+'));
    // Last: a "#" would end the query.
    query.replace(QLatin1Char('#'), QLatin1String("%23"));
    return query;
}

// Puts the compiler's date and time into one line with the weekday: "Jan  5 2024" and "10:20:30"
// give "Fri Jan  5 10:20:30 2024". simplified() folds the double blank so that the split yields
// three parts, and the field width of 2 puts it back. A date that cannot be read is returned as it
// came, followed by the time.
QString CServiceRequests::buildStamp(const char *date, const char *time)
{
    // date is "Mmm dd yyyy" (the day padded with a blank), time "hh:mm:ss".
    const QString text = QString::fromLatin1(date).simplified();
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 3)
        return QString::fromLatin1(date) + QLatin1Char(' ') + QString::fromLatin1(time);
    int month = 0;
    // An unknown name leaves month at 12. The test below then returns before MonthNames is read
    // past its end.
    while (month < 12 && parts.at(0) != QLatin1String(MonthNames[month]))
        ++month;
    const QDate day(parts.at(2).toInt(), month + 1, parts.at(1).toInt());
    if (month == 12 || !day.isValid())
        return QString::fromLatin1(date) + QLatin1Char(' ') + QString::fromLatin1(time);
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QLatin1String(DayNames[day.dayOfWeek() - 1]), QLatin1String(MonthNames[month]))
        .arg(day.day(), 2)
        .arg(QString::fromLatin1(time))
        .arg(day.year());
}

// The form is made here without asking the directory; its address is set so that the filled form
// knows where to go. Empty details give four blank fields.
CJabForm CServiceRequests::directoryForm(const CUserInfo &details)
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

void CServiceRequests::openWebSearch(const QString &text, bool single)
{
    if (!m_view->openWebSearch(encodeSearchText(text), m_core->address().address(), single))
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no web search]\n"));
}

// Two exact phrases, case included, are commands to the program and are not sent to the web
// search.
void CServiceRequests::hand_OnSearch(const QString &text)
{
    if (text == QLatin1String("show me debug window")) {
        m_view->showDebugWindow();
        return;
    }
    if (text == QLatin1String("show build timestamp")) {
        m_core->view().tell(ControllerView::Box::Information, QStringLiteral("Info"),
            QStringLiteral("Build: ") + buildStamp(__DATE__, __TIME__), false);
        return;
    }
    openWebSearch(text, false);
}

void CServiceRequests::hand_OnSpecBanner(const QString &text)
{
    openWebSearch(text, true);
}

void CServiceRequests::hand_OnSearchLinkCicked(const QString &)
{
    if (!m_core->session())
        return;
    // The addresses are collected before anything is sent, so that sending cannot disturb the loop
    // over the roster.
    QStringList contacts;
    for (const auto &entry : m_core->session()->protocol.roster()) {
        // Other clients would show the notice as a message of its own.
        if (m_core->router().mayNotify(entry->jid))
            contacts << entry->jid;
    }
    for (const QString &jid : contacts) {
        CMessage event;
        event.to = jid;
        event.type = CMessage::Event;
        event.subject = QStringLiteral("search");
        m_core->router().sendMessage(event);
    }
    // Only the stamp: the live copy holds the chat colour and font, which
    // the profile's copy does not have yet.
    const int now = int(Clock::currentTime());
    m_core->profile().options.nLastSearch = now;
    Options::global().nLastSearch = now;
    m_core->sessionState().updateBannerFlag();
}

// Answers at once from a form built here: no task is started and no id is handed back. An offline
// user gets a message instead.
void CServiceRequests::slotGetSearchForm(const QString &, QString *)
{
    if (!m_core->session() || m_core->session()->ownStatus == MSTATUS::Offline) {
        m_core->view().tell(ControllerView::Box::Information, makeCaption(tr("Error")),
            tr("You must be connected to the server in order to do this."));
        return;
    }
    CJabForm form = directoryForm(CUserInfo());
    form.setInstructions(QStringLiteral("Fill in a field to search for any matching users"));
    slotGetSearchFormResponse(Endpoints::directoryHost(), &form);
}

// The form may live only as long as this call, as it does when slotGetSearchForm() passes its
// local one, so the view must copy what it keeps.
void CServiceRequests::slotGetSearchFormResponse(const QString &service, CJabForm *form)
{
    if (!form || !m_core->session())
        return;
    if (!m_view->openDirectorySearch(service, *form, m_core->session()->ownStatus))
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no directory search]\n"));
}

// Without a login nothing is started and *id stays as the caller left it.
void CServiceRequests::slotPutSearchForm(const CJabForm &form, QString *id)
{
    if (!m_core->loggedIn())
        return;
    debugLog(DebugBLayer, QStringLiteral("submitting search form\n"));
    auto *task = new CJTaskSearch(m_core->session()->protocol.containerTask());
    connect(task, &CJTask::finished, this, &CServiceRequests::slotJTDone);
    task->submit(form);
    startServiceRequest(task, id);
}

// Null results mean that the search failed; an empty roster is a search that succeeded and found
// nobody.
void CServiceRequests::slotPutSearchFormResponse(const QString &service, CJabRoster *results)
{
    debugLog(DebugBLayer,
        QStringLiteral("Search result from %1: %2\n")
            .arg(service, results ? QStringLiteral("Success") : QStringLiteral("Failed")));
    m_view->showSearchResults(service, results);
}

void CServiceRequests::slotGetIQGateway(const QString &gateway, QString *id)
{
    if (!m_core->loggedIn())
        return;
    auto *task = new CJTaskGateway(m_core->session()->protocol.containerTask());
    connect(task, &CJTask::finished, this, &CServiceRequests::slotJTDone);
    task->get(gateway);
    startServiceRequest(task, id);
}

// Shares its answer path with slotGetIQGateway(); the mode of the task tells the view which of the
// two was answered.
void CServiceRequests::slotSetIQGateway(const QString &gateway, const QString &legacyId, QString *id)
{
    if (!m_core->loggedIn())
        return;
    auto *task = new CJTaskGateway(m_core->session()->protocol.containerTask());
    connect(task, &CJTask::finished, this, &CServiceRequests::slotJTDone);
    task->set(gateway, legacyId);
    startServiceRequest(task, id);
}

// The order matters: the id must be pending and known to the caller before go(), because
// actionTaskDone() drops an answer whose id it does not find.
void CServiceRequests::startServiceRequest(CJTask *task, QString *id)
{
    add(task->id(), task);
    if (id)
        *id = task->id();
    task->go();
}

void CServiceRequests::slotCancelTransaction(const QString &id)
{
    debugLog(DebugBLayer, QStringLiteral("Cancelling transaction: [%1]\n").arg(id));
    cancel(id);
    if (m_core->session())
        m_core->session()->protocol.cancelTask(id);
}

// This task is not entered among the pending requests. actionTaskDone() looks up only search and
// gateway tasks there, so this one is simply deleted by slotJTDone() when it finishes.
void CServiceRequests::slotPutRegForm(const CJabForm &form, QString *id)
{
    if (!m_core->session() || !m_core->session()->protocol.isLoggedIn())
        return;
    debugLog(DebugBLayer, QStringLiteral("submitting form\n"));
    auto *task = new CJTaskRegForm(m_core->session()->protocol.containerTask());
    connect(task, &CJTask::finished, this, &CServiceRequests::slotJTDone);
    task->submit(form);
    if (id)
        *id = task->id();
    task->go();
}

// Returns true when the task was a search or a gateway request, even if its answer was dropped,
// and false for other kinds. take() uses up the id, so one request is answered at most once.
bool CServiceRequests::actionTaskDone(CJTask *task)
{
    const bool serviceRequest = qobject_cast<CJTaskSearch *>(task) || qobject_cast<CJTaskGateway *>(task);
    if (serviceRequest && !take(task->id())) {
        debugLog(DebugBLayer,
            QStringLiteral("[CBLayer: dropped the answer to stopped request %1]\n").arg(task->id()));
        return true;
    }
    if (auto *search = qobject_cast<CJTaskSearch *>(task)) {
        // A local copy: the view gets a pointer that is valid only during the call.
        CJabRoster results = search->results();
        slotPutSearchFormResponse(search->service(), search->success() ? &results : nullptr);
        return true;
    }
    if (auto *gateway = qobject_cast<CJTaskGateway *>(task)) {
        m_view->showGatewayAnswer(
            gateway->id(), gateway->mode() == CJTaskGateway::Set, gateway->success(), gateway->prompt());
        return true;
    }
    return false;
}

// The task is still emitting its finished signal here, so it is deleted later from the event loop
// and not at once.
void CServiceRequests::slotJTDone(CJTask *task)
{
    if (!task)
        return;
    actionTaskDone(task);
    task->deleteLater();
}

// The user name comes from the profile's account, so no session is needed.
void CServiceRequests::hand_OnInviteFriend()
{
    if (!m_view->openInviteDialog(Jid(m_core->profile().account.jid()).user()))
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no invitation dialog]\n"));
}
