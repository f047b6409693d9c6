#pragma once

#include "Common/CWndRegistry.h"

// Base of the windows that others look up by address (chat, event, history
// and directory-search windows). List it after the QObject-derived base, so
// the window's QObject exists while it is entered and still exists while its
// entry is taken out:
//     class ChatDlg : public CSizableWindow, public CKeyWnd
//     ChatDlg(...) : CSizableWindow(...), CKeyWnd(true, "ChatDlg", this, bareJid)
class CKeyWnd
{
public:
    CKeyWnd(bool doRegister, const QString &kind, QObject *window, const QString &key);
    virtual ~CKeyWnd();

private:
    CWndRegistrar m_registrar;
};
