#include "Common/CAppConfig.h"
#include "Common/CredentialStore.h"
#include "Common/SystemServices.h"
#include "Common/base/DebugLog.h"
#include "core/ui/CBLayer.h"
#include "platform/TerminationRequest.h"
#include "shell/CLogonScreen.h"
#include "shell/CWndDebug.h"
#include "shell/ControllerFactory.h"
#include "shell/PreStartCheck.h"
#include "shell/TLMMain.h"
#include "shell/web/CCoBrandInfo.h"
#include "skin/Dialogs.h"
#include "widgets/CMessengerApp.h"

#include <QLockFile>

#ifdef TLM_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <thread>

namespace
{

// Reads the font configuration and finds the logon screen's fonts on a
// thread of its own while the skin loads: the screen's first text would
// otherwise wait for them. Fontconfig makes its configuration once, and the
// toolkit its font list and font substitutes, whichever thread asks first.
// It starts once the application is made: beside the toolkit's own start,
// both go slower.
class FontConfigWarmUp
{
public:
    FontConfigWarmUp()
    {
        m_thread = std::thread([] {
#ifdef TLM_HAVE_FONTCONFIG
            FcInit();
#endif
            CLogonScreen::prepareFonts();
        });
    }
    ~FontConfigWarmUp()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// Tells other programs that the client runs; a second copy starts all the
// same. Taking the lock writes the marker and waits for the disk, so it is
// taken on a thread of its own while the logon screen comes up.
class RunningMarker
{
public:
    explicit RunningMarker(const QString &path)
        : m_lock(path)
    {
        m_lock.setStaleLockTime(0);
        m_thread = std::thread([this] { m_lock.tryLock(0); });
    }
    ~RunningMarker()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    QLockFile m_lock;
    std::thread m_thread;
};

// The start-up makes each profile's controller through this.
class ProgramControllerFactory : public ControllerFactory
{
public:
    ProfileController *create(QObject *owner) override { return new CBLayer(owner); }
};

} // namespace

int main(int argc, char *argv[])
{
    CMessengerApp app(argc, argv);
    const FontConfigWarmUp fonts;
    app.setApplicationName(QStringLiteral("tlm"));
    // Windows come and go (logon screen, main window); the program ends only
    // when the start-up controller says so.
    app.setQuitOnLastWindowClosed(false);
    // Shutdown, logout and the terminal's keys end the program as File >
    // Exit does: the profile saved, the sessions signed off. Heard from the
    // first box on, the start-up's included; from then on nothing the
    // program shows holds its end.
    Platform::onTerminationRequest(&app, [] { TLMMain::requestEnd(); });
    setCurrentDirToExe();
    QCoreApplication::addLibraryPath(appPath());
    Dialogs::installNoticeBoxes();
    CCredentialStore::setFailureReporter(
        [](const QString &text) { Dialogs::warning(nullptr, QStringLiteral("Warning"), text); });

    if (app.initSkin() != 0) {
        Dialogs::critical(nullptr, QStringLiteral("Critical error."),
            QStringLiteral("Skin initialization failed. Reinstall TLM."));
        return 1;
    }

    const RunningMarker running(dataDir() + QStringLiteral("/tlm.lock"));

    if (!preStartCheck() || TLMMain::endRequested())
        return 0;
    // Both files are optional: without them the built-in settings hold.
    (void)CAppConfig::loadConfig();
    (void)CCoBrandInfo::instance().Load();

    ControllerFactory::setInstance(std::make_unique<ProgramControllerFactory>());
    auto *startup = new TLMMain(nullptr);
    QObject::connect(startup, &TLMMain::quit, &app, &CMessengerApp::endProgram);
    app.exec();

    // Every window has gone: the start-up controller's end keeps the failure
    // for the next start.
    if (QString reason; !CAppConfig::saveConfig(&reason))
        TLMMain::endingFailure(QStringLiteral("Unable to save the proxy settings to %1.\nReason: %2.")
                                   .arg(CAppConfig::configFilePath(), reason));
    delete startup;
    setDebugSink(nullptr);
    TLMMain::deleteDebugWindow();
    return 0;
}
