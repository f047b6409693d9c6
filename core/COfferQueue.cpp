#include "core/COfferQueue.h"

#include "jabber/types/Jid.h"

#include <QHash>

bool COfferQueue::add(const SendFileQuery &query, SendFileQuery *dropped)
{
    m_waiting.append(query);
    if (m_waiting.size() <= MaxWaiting)
        return true;
    const SendFileQuery oldest = m_waiting.takeFirst();
    if (dropped)
        *dropped = oldest;
    return false;
}

void COfferQueue::openReady(const OpenDialog &open)
{
    m_dialogs.removeIf([](const QPair<QPointer<QObject>, QString> &dialog) { return !dialog.first; });
    QHash<QString, int> perSender;
    for (const auto &dialog : std::as_const(m_dialogs))
        ++perSender[dialog.second];
    for (int i = 0; i < m_waiting.size() && m_dialogs.size() < MaxDialogs;) {
        const QString sender = Jid(m_waiting.at(i).from).bareLower();
        if (perSender.value(sender) >= MaxDialogsPerSender) {
            ++i;
            continue;
        }
        ++perSender[sender];
        const SendFileQuery query = m_waiting.takeAt(i);
        if (QObject *dialog = open(query))
            m_dialogs.append({ dialog, sender });
    }
}

int COfferQueue::openDialogs() const
{
    int count = 0;
    for (const auto &dialog : m_dialogs)
        count += dialog.first ? 1 : 0;
    return count;
}
