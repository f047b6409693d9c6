#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class CControllerCore;
class CJTask;
class CJabForm;
class CJabRoster;
class CUserInfo;
class ServiceRequestsView;

// What the user asks of services other than contacts: the search box and
// its hidden commands, web searches, the user directory, the registration
// form, the gateway look-ups of the add-contact dialog and the invitation
// of a friend; the requests a window is waiting for, and since when each
// native network is signed on, which sets the quiet period in which its
// contacts' presences announce nothing. It also takes every finished task
// of the profile's requests.
class CServiceRequests : public QObject
{
    Q_OBJECT
public:
    // The quiet period after a native network connects: its contacts'
    // presences are then the list it sends, not contacts coming online.
    static constexpr quint32 NetworkQuietSeconds = 15;

    explicit CServiceRequests(CControllerCore *core = nullptr);

    // The windows; set once before anything runs.
    void setView(ServiceRequestsView *view) { m_view = view; }

    // A request went out under an id a window waits on; `request` is its
    // task, and a task that dies unanswered (the connection dropped it) is
    // no longer pending.
    void add(const QString &id, QObject *request);
    // An answer came: true when its request was pending, which it is no
    // longer. An answer to a request the user stopped is dropped.
    bool take(const QString &id);
    // The user stopped the request, or closed the window waiting on it.
    void cancel(const QString &id) { m_pending.remove(id); }
    bool isPending(const QString &id) const { return m_pending.value(id) != nullptr; }
    int pending() const;

    // A native network (its name, as in its contacts' addresses) signed on
    // at `at` (seconds since 1970).
    void networkConnected(const QByteArray &network, quint32 at) { m_connectTimes.insert(network, at); }
    // Whether a presence of the network's contacts at `now` falls in the
    // quiet period; never for a network that has not signed on.
    bool inQuietPeriod(const QByteArray &network, quint32 now) const;
    const QMap<QByteArray, quint32> &connectTimes() const { return m_connectTimes; }

    // A search text as the value of a URL query.
    static QString encodeSearchText(const QString &text);
    // The compiler's __DATE__ and __TIME__ as "Fri Jan 24 15:39:57 2003".
    static QString buildStamp(const char *date, const char *time);
    // The user-directory form of the nickname, names and e-mail.
    static CJabForm directoryForm(const CUserInfo &details);

public slots:
    void hand_OnSearch(const QString &text);
    void hand_OnSpecBanner(const QString &text);
    void hand_OnSearchLinkCicked(const QString &link);
    void slotGetSearchForm(const QString &service, QString *id);
    void slotGetSearchFormResponse(const QString &service, CJabForm *form);
    void slotPutSearchForm(const CJabForm &form, QString *id);
    void slotPutSearchFormResponse(const QString &service, CJabRoster *results);
    void slotGetIQGateway(const QString &gateway, QString *id);
    void slotSetIQGateway(const QString &gateway, const QString &legacyId, QString *id);
    void slotCancelTransaction(const QString &id);
    void slotPutRegForm(const CJabForm &form, QString *id);
    // Every finished request of the profile ends here and is deleted.
    void slotJTDone(CJTask *task);
    void hand_OnInviteFriend();

private:
    void openWebSearch(const QString &text, bool single);
    // Sends a search or gateway request that a window waits on under its id.
    void startServiceRequest(CJTask *task, QString *id);
    // The results of search, gateway and room requests; false for others.
    bool actionTaskDone(CJTask *task);

    CControllerCore *m_core = nullptr;
    ServiceRequestsView *m_view = nullptr;
    QHash<QString, QPointer<QObject>> m_pending;
    QMap<QByteArray, quint32> m_connectTimes;
};
