/*
 * Ties the skin's lifetime to the application object and keeps the global current-skin pointer in
 * step with it, at start and at the end.
 */
#include "shell/CMessengerApp.h"

#include "shell/CPopupWindowDockStation.h"
#include "skin/CImageRegistry.h"
#include "skin/CurrentSkin.h"

CMessengerApp::CMessengerApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_pPopupStation(std::make_unique<CPopupWindowDockStation>())
{
}

CMessengerApp::~CMessengerApp()
{
    m_pPopupStation.reset();
    // Members are destroyed after this body, so the global pointer is cleared first; otherwise it
    // would outlive the skin.
    if (currentSkin() == m_pSkin.get())
        setCurrentSkin(nullptr);
}

int CMessengerApp::initSkin()
{
    if (!m_skinManager.SetDir(nullptr))
        return -1;
    std::unique_ptr<CSuperSkin> skin = m_skinManager.LoadSkin("default");
    if (!skin)
        return -1;
    m_pSkin = std::move(skin);
    setCurrentSkin(m_pSkin.get());
    registerSkinImages();
    return 0;
}

void CMessengerApp::registerSkinImages()
{
    // The leading :: selects the free function; the bare name would find this member.
    if (m_pSkin)
        ::registerSkinImages(*m_pSkin);
}

CMessengerApp *GetMessengerApp()
{
    return qobject_cast<CMessengerApp *>(QCoreApplication::instance());
}
