#pragma once

#include "skin/CSkinManager.h"

#include <QApplication>

#include <memory>

class CPopupWindowDockStation;
class CSkinBase;

// The program's application object: owns the skin manager and the current
// skin, loads the skin "default" once at start and registers its images for
// rich text; it also holds the toast popups' station, which outlives every
// profile.
class CMessengerApp : public QApplication
{
    Q_OBJECT
public:
    CMessengerApp(int &argc, char **argv);
    ~CMessengerApp() override;

    // 0 on success, -1 when the skins folder check fails or the skin does not
    // load. Called once, right after the application object is created.
    int initSkin();
    // The emoticons image_e01 to image_e36 and image_star, from the current skin.
    void registerSkinImages();

    // Null until initSkin succeeds.
    CSkinBase *skin() const { return m_pSkin.get(); }
    CSkinManager &skinManager() { return m_skinManager; }
    CPopupWindowDockStation &popupStation() { return *m_pPopupStation; }

private:
    std::unique_ptr<CSkinBase> m_pSkin;
    CSkinManager m_skinManager;
    std::unique_ptr<CPopupWindowDockStation> m_pPopupStation;
};

// The one application object; null when the running application is another
// class (some tests).
CMessengerApp *GetMessengerApp();
