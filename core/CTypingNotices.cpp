/*
 * Keeps one running single-shot timer for each contact the user is typing to, filed under the
 * lower-cased address. The entry itself means "composing has been told": further typing only
 * restarts its timer, a sent line removes it silently, and a timer that runs out removes it and
 * emits paused.
 */
#include "core/CTypingNotices.h"

#include <QTimer>

CTypingNotices::CTypingNotices(QObject *parent)
    : QObject(parent)
{
}

// Defined here because destroying the map's unique_ptrs needs the complete QTimer, which the
// header only declares.
CTypingNotices::~CTypingNotices() = default;

bool CTypingNotices::typing(const QString &contact)
{
    const QString key = contact.toLower();
    auto it = m_composing.find(key);
    if (it != m_composing.end()) {
        it->second->start();
        return false;
    }
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(PauseMs);
    connect(timer.get(), &QTimer::timeout, this, [this, key, contact] {
        // The timer goes with the entry; it is deleted once its signal is done.
        auto found = m_composing.find(key);
        if (found == m_composing.end())
            return;
        found->second.release()->deleteLater();
        m_composing.erase(found);
        // Emitted after the erase, so a slot that calls typing() again starts a new entry.
        emit paused(contact);
    });
    timer->start();
    m_composing.emplace(key, std::move(timer));
    return true;
}

void CTypingNotices::lineSent(const QString &contact)
{
    m_composing.erase(contact.toLower());
}

void CTypingNotices::clear()
{
    m_composing.clear();
}
