#include "core/CSessionState.h"

#include <QCoreApplication>

CSessionState::CSessionState()
{
    m_passEnd.setSingleShot(true);
    m_passEnd.setInterval(0);
    QObject::connect(&m_passEnd, &QTimer::timeout, &m_passEnd, [this] { m_refusalShown = false; });
}

JabStatus CSessionState::statusFor(MSTATUS status, const QString &typed) const
{
    JabStatus chosen;
    chosen.status = status;
    if (status == MSTATUS::Online)
        return chosen;
    if (!typed.isEmpty())
        chosen.text = typed;
    else if (!m_lastStatusText.isEmpty())
        chosen.text = m_lastStatusText;
    else
        chosen.text = QCoreApplication::translate(
            "CSessionState", "I am away from my computer. Please leave a message.");
    return chosen;
}

bool CSessionState::mayShowRefusal()
{
    if (m_refusalShown)
        return false;
    m_refusalShown = true;
    m_passEnd.start();
    return true;
}
