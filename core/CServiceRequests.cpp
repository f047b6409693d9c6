#include "core/CServiceRequests.h"

void CServiceRequests::add(const QString &id, QObject *request)
{
    m_pending.removeIf([](const auto &pending) { return !pending.value(); });
    m_pending.insert(id, request);
}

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

bool CServiceRequests::inQuietPeriod(const QByteArray &network, quint32 now) const
{
    const auto connected = m_connectTimes.constFind(network);
    return connected != m_connectTimes.cend() && now <= *connected + NetworkQuietSeconds;
}
