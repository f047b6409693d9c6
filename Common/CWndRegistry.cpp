/*
 * Keeps a table of open windows, grouped by kind, that the rest of the program searches by key. A
 * CWndRegistrar adds its window when constructed and takes it out when destroyed, using the kind,
 * key and pointer it stored; look-ups walk the same lists from the newest entry back.
 */
#include "Common/CWndRegistry.h"

namespace
{

bool sameKey(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

CWndRegistry &CWndRegistry::instance()
{
    static CWndRegistry registry;
    return registry;
}

void CWndRegistry::add(const QString &kind, QObject *window, const QString &key)
{
    m_kinds[kind].append(Entry { key, window, QPointer<QObject>(window) });
}

void CWndRegistry::remove(const QString &kind, const QString &key, const QObject *window)
{
    const auto it = m_kinds.find(kind);
    if (it == m_kinds.end())
        return;
    QList<Entry> &entries = it.value();
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        // The plain pointer is compared because the QPointer reads null once the window is
        // destroyed, and the entry must still be found then.
        if (entries.at(i).identity == window && sameKey(entries.at(i).key, key)) {
            entries.removeAt(i);
            break;
        }
    }
    // hasKind only tests whether the kind is listed, so an emptied list must go.
    if (entries.isEmpty())
        m_kinds.erase(it);
}

QObject *CWndRegistry::find(const QString &kind, const QString &key) const
{
    const auto it = m_kinds.constFind(kind);
    if (it == m_kinds.constEnd())
        return nullptr;
    const QList<Entry> &entries = it.value();
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        // An entry whose window is already destroyed is passed over, so an older live window under
        // the same key can still be returned.
        if (entries.at(i).window && sameKey(entries.at(i).key, key))
            return entries.at(i).window;
    }
    return nullptr;
}

bool CWndRegistry::hasKind(const QString &kind) const
{
    return m_kinds.contains(kind);
}

QObject *findRegisteredWindow(const QString &kind, const QString &key)
{
    return CWndRegistry::instance().find(kind, key);
}

CWndRegistrar::CWndRegistrar(bool doRegister, const QString &kind, QObject *window, const QString &key)
    : registered(doRegister)
{
    if (!registered)
        return;
    this->key = key;
    this->kind = kind;
    m_window = window;
    CWndRegistry::instance().add(kind, window, key);
}

CWndRegistrar::~CWndRegistrar()
{
    if (registered)
        CWndRegistry::instance().remove(kind, key, m_window);
}
