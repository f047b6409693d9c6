#include "widgets/CMessengerApp.h"

#include "Common/CImageRegistry.h"
#include "Common/base/DebugLog.h"
#include "shell/web/CCoBrandInfo.h"
#include "shell/web/UpdateSignature.h"
#include "skin/CurrentSkin.h"
#include "skin/Dialogs.h"
#include "skin/SkinImages.h"
#include "widgets/CPopupWindowDockStation.h"
#include "widgets/CUpdateDialog.h"

#include <QTimer>

namespace
{

// True while the dialog runs: a second offer meanwhile would restart the
// running download under it.
bool updateAsked = false;

void offerUpdate()
{
    if (updateAsked)
        return;
    CMessengerApp *app = GetMessengerApp();
    QWidget *parent = app ? app->mainWidget() : nullptr;
    updateAsked = true;
    QPointer<CUpdateDialog> dialog = new CUpdateDialog(parent, "update_dialog");
    const int downloaded = dialog->askForUpdate();
    updateAsked = false;
    // After "&No" the window was never shown; after a download exec() has
    // deleted it already.
    delete dialog;
    if (downloaded != 1)
        return;
    CCoBrandInfo &brand = CCoBrandInfo::instance();
    if (brand.InstallUpdate()) {
        CMessengerApp::endProgram();
        return;
    }
    Dialogs::warning(parent, QStringLiteral("Software Update"),
        brand.updateFailure() == CCoBrandInfo::UpdateFailure::NotVerified
            ? QStringLiteral("The downloaded update could not be verified and was not installed.")
            : QStringLiteral("The update could not be installed."));
}

} // namespace

CMessengerApp::CMessengerApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_popupStation(std::make_unique<CPopupWindowDockStation>())
{
}

CMessengerApp::~CMessengerApp()
{
    m_popupStation.reset();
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
    // The logon screen shows no emoticon: they are decoded when rich text
    // first asks for a picture.
    CImageRegistry::registerLater([] {
        const CMessengerApp *app = GetMessengerApp();
        if (app && app->m_pSkin)
            ::registerSkinImages(*app->m_pSkin);
    });
}

void CMessengerApp::CheckUpdate()
{
    if (!UpdateSignature().hasKey()) {
        debugLog(
            DebugHighLevel, QStringLiteral("CMessengerApp: no update key is configured; no version check\n"));
        return;
    }
    CCoBrandInfo::instance().CheckVersion(&CMessengerApp::OnUpdateAvailable, nullptr);
}

void CMessengerApp::OnUpdateAvailable(bool available, void *)
{
    // The reply arrives inside the downloader's socket handler; the dialog
    // and its modal loop run from the event loop instead.
    if (available)
        QTimer::singleShot(0, qApp, &offerUpdate);
}

CMessengerApp *GetMessengerApp()
{
    return qobject_cast<CMessengerApp *>(QCoreApplication::instance());
}

void CMessengerApp::endProgram()
{
    // quit() would first send every window a close event, and one that
    // refuses it cancels the quitting.
    QCoreApplication::exit(0);
}
