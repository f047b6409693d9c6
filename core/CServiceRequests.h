#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

// What the controller asks of services other than contacts and waits on: the
// directory searches and gateway look-ups that a window is waiting for, and
// since when each native network is signed on, which sets the quiet period
// in which its contacts' presences announce nothing.
class CServiceRequests
{
public:
    // The quiet period after a native network connects: its contacts'
    // presences are then the list it sends, not contacts coming online.
    static constexpr quint32 NetworkQuietSeconds = 15;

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

private:
    QHash<QString, QPointer<QObject>> m_pending;
    QMap<QByteArray, quint32> m_connectTimes;
};
