/*
 * Ties a window's registry entry to the lifetime of m_registrar.
 */
#include "Common/CKeyWnd.h"

CKeyWnd::CKeyWnd(bool doRegister, const QString &kind, QObject *window, const QString &key)
    : m_registrar(doRegister, kind, window, key)
{
}

CKeyWnd::~CKeyWnd() = default;
