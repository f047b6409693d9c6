#include "core/CControllerCore.h"

#include "core/CSession.h"
#include "core/FileServer.h"

CControllerCore::CControllerCore(QObject *parent)
    : QObject(parent)
{
}

CControllerCore::~CControllerCore() = default;

bool CControllerCore::loggedIn() const
{
    return m_session && m_session->protocol.isLoggedIn();
}

void CControllerCore::startFileServer()
{
    m_fileServer = std::make_unique<FileServer>();
}

void CControllerCore::stopFileServer()
{
    m_fileServer.reset();
}
