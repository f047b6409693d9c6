#pragma once

#include <QDomElement>
#include <QTimer>

#include <functional>

#include "jabber/CJTask.h"

// Sees every presence before the listeners do and counts it; takes none.
class PresenceCounter : public CJTask
{
public:
    PresenceCounter(CJTask *root, int expected, std::function<void()> done)
        : CJTask(root)
        , m_expected(expected)
        , m_done(std::move(done))
    {
    }
    bool take(const QDomElement &stanza) override
    {
        if (stanza.tagName() == QLatin1String("presence") && ++m_count == m_expected)
            QTimer::singleShot(0, this, m_done); // once the listener has had it too
        return false;
    }
    bool isDisposable() const override { return false; }
    bool isPersistent() const override { return true; }

private:
    int m_expected;
    int m_count = 0;
    std::function<void()> m_done;
};
