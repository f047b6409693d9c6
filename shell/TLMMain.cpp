#include "shell/TLMMain.h"

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CUserListItem.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/base/DebugLog.h"
#include "Common/base/SettingsXml.h"
#include "core/ProfileController.h"
#include "shell/CLogonScreen.h"
#include "shell/CWndDebug.h"
#include "shell/ControllerFactory.h"
#include "shell/NoticeText.h"
#include "shell/ProfileLock.h"
#include "shell/QuietDialogs.h"
#include "skin/Dialogs.h"
#include "widgets/CMessengerApp.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace
{

const QString LastProfileKey = QStringLiteral("/tlm/lastProfile");
const QString AutoOpenKey = QStringLiteral("/tlm/autoOpen");
const QString EndingFailureKey = QStringLiteral("/tlm/endingFailure");
// What a note of the end may hold: enough for the few saves of the end, and
// a damaged file cannot make the next start lay out a book.
constexpr qsizetype EndingFailureLimit = 4096;

// A value as the settings store reads it back: quoted, so that a comma or a
// semicolon stays in it, with the store's escapes, and a leading "@" doubled
// (it would mark a typed value). A hexadecimal escape takes every hex digit
// after it, so a digit right behind one is escaped too.
QByteArray iniValue(const QString &value)
{
    QString quoted = QStringLiteral("\"");
    if (value.startsWith(QLatin1Char('@')))
        quoted += QLatin1Char('@');
    bool afterHex = false;
    for (const QChar c : value) {
        const char16_t u = c.toLower().unicode();
        const bool hexDigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
        if (c.unicode() < 0x20 || (afterHex && hexDigit)) {
            quoted += QStringLiteral("\\x%1").arg(c.unicode(), 0, 16);
            afterHex = true;
            continue;
        }
        afterHex = false;
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted.toUtf8() + '"';
}

// The settings store's file, written whole or not at all: the toolkit's own
// writer can take a flush that failed on a full disk for a success and put
// the cut file in place of the whole one.
QByteArray settingsBytes(const QString &lastProfile, bool autoOpen, const QString &endingFailure)
{
    QByteArray bytes = "[tlm]\nautoOpen=" + QByteArray(autoOpen ? "true" : "false");
    if (!endingFailure.isEmpty())
        bytes += "\nendingFailure=" + iniValue(endingFailure.left(EndingFailureLimit));
    return bytes + "\nlastProfile=" + iniValue(lastProfile) + '\n';
}

// What the end of the program could not save; the settings store keeps it
// for the next start.
QStringList &endingFailures()
{
    static QStringList failures;
    return failures;
}

// Nobody is left to click a box: standard error and the debug log.
void reportWithoutBox(const QString &text)
{
    const QString line = QStringLiteral("%1: %2\n")
                             .arg(QCoreApplication::applicationName(), QString(text).replace('\n', ' '));
    debugLog(DebugHighLevel, QStringLiteral("TLMMain: ") + line);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QPointer<CWndDebug> &debugWindowSlot()
{
    static QPointer<CWndDebug> window;
    return window;
}

// Set by the first TLMMain: from then on the debug window is made when
// first needed.
bool debugWindowWanted = false;

TLMMain *startupController = nullptr;
// Asked to end before a start-up controller existed.
bool endedEarly = false;

// Once the program is asked to end, boxes are reported instead; the
// provider that was installed before comes back with the start-up
// controller's end (tests install their own).
QuietDialogs quietDialogs;
Dialogs::Provider *replacedProvider = nullptr;

void quietenDialogs()
{
    if (Dialogs::hasProvider() && Dialogs::provider() == &quietDialogs)
        return;
    replacedProvider = Dialogs::hasProvider() ? Dialogs::provider() : nullptr;
    Dialogs::setProvider(&quietDialogs);
}

// A dialog's own event loop would hold the way out: each is cancelled, and
// what follows runs once their loops have returned.
void cancelDialogs()
{
    for (int i = 0; i < 32; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

// Until the debug window exists its log has no sink; nothing is lost, as
// the window logs no source until the user ticks one.
void makeDebugWindow()
{
    if (debugWindowSlot() || !debugWindowWanted)
        return;
    auto *window = new CWndDebug(nullptr, "debug_window");
    debugWindowSlot() = window;
    setDebugSink(window);
}

// Runs the function on the pass of the event loop after the widget's first
// paint, when the window has been put on the screen; work the window does
// not need waits until then.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *widget, QObject *context, std::function<void()> function)
        : QObject(widget)
        , m_context(context)
        , m_function(std::move(function))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, m_context, m_function);
        }
        return false;
    }

private:
    QObject *m_context;
    std::function<void()> m_function;
};

} // namespace

QString TLMMain::settingsFilePath()
{
    return CAppConfig::instance().strDataDir + QStringLiteral("/tlm.ini");
}

CWndDebug *TLMMain::debugWindow()
{
    makeDebugWindow();
    return debugWindowSlot();
}

void TLMMain::deleteDebugWindow()
{
    delete debugWindowSlot();
}

void TLMMain::requestEnd()
{
    if (startupController) {
        startupController->terminate();
        return;
    }
    debugLog(DebugHighLevel, QStringLiteral("TLMMain: asked to end the program before the start\n"));
    endedEarly = true;
    quietenDialogs();
    cancelDialogs();
}

void TLMMain::endingFailure(const QString &text)
{
    reportWithoutBox(text);
    endingFailures() << text;
}

bool TLMMain::endRequested()
{
    return endedEarly || (startupController && startupController->terminating);
}

TLMMain::TLMMain(QObject *parent)
    : QObject(parent)
{
    startupController = this;
    // A request to end while the start below shows a box (a profile that
    // opens by itself) ends the program once the start has returned.
    const auto started = qScopeGuard([this] {
        starting = false;
        if (terminating)
            QTimer::singleShot(0, this, &TLMMain::endRunning);
    });
    CAppConfig &config = CAppConfig::instance();
    QString lastEnd;
    {
        const QSettings settings(settingsFilePath(), QSettings::IniFormat);
        lastProfile = settings.value(LastProfileKey).toString();
        config.autoOpen = settings.value(AutoOpenKey, false).toBool();
        lastEnd = settings.value(EndingFailureKey).toString().left(EndingFailureLimit);
    }
    if (!lastEnd.isEmpty()) {
        // Told once: the store forgets it at once, not at this run's end.
        if (QString reason; !writeFileSafely(
                settingsFilePath(), settingsBytes(lastProfile, config.autoOpen, QString()), &reason))
            debugLog(DebugHighLevel,
                QStringLiteral("TLMMain: unable to write %1: %2\n").arg(settingsFilePath(), reason));
        // Before the logon screen, which waits for it; over a profile that
        // opens by itself.
        QTimer::singleShot(0, this, [lastEnd] {
            Dialogs::warning(nullptr, QStringLiteral("Warning"),
                noticeText(QStringLiteral("When TLM last ended: %1").arg(lastEnd)));
        });
    }

    debugWindowWanted = true;
    if (config.autoOpen && canAutoOpen(lastProfile)) {
        makeDebugWindow();
        // A failed start goes back to the logon screen or ends by itself.
        (void)startSession(lastProfile, QString());
        return;
    }
    config.autoOpen = false;
    QTimer::singleShot(0, this, &TLMMain::chooseProfile);
}

TLMMain::~TLMMain()
{
    deleteController();
    // The last file of the end: it keeps what the saves before it could not.
    QString reason;
    if (!writeFileSafely(settingsFilePath(),
            settingsBytes(lastProfile, CAppConfig::instance().autoOpen, endingFailures().join('\n')),
            &reason)) {
        // Nothing is left on the screen, and nothing keeps the note.
        reportWithoutBox(QStringLiteral("Unable to save the settings to %1.\nReason: %2.")
                             .arg(settingsFilePath(), reason));
    }
    endingFailures().clear();
    if (startupController == this)
        startupController = nullptr;
    endedEarly = false;
    if (Dialogs::hasProvider() && Dialogs::provider() == &quietDialogs)
        Dialogs::setProvider(replacedProvider);
}

void TLMMain::deleteController()
{
    // The popups outlive the controller and its records.
    if (CMessengerApp *app = GetMessengerApp(); app && controller) {
        app->popupStation().setContactLookup({});
        app->popupStation().disconnect(controller);
    }
    delete controller;
    controller = nullptr;
}

void TLMMain::chooseProfile()
{
    // The teardown never runs inside a box's event loop: the box may be
    // over one of the windows it deletes.
    if (Dialogs::runningBoxes() > 0) {
        Dialogs::whenNoBoxRuns(this, [this] { chooseProfile(); });
        return;
    }
    deleteController();

    QString profile;
    QString typed;
    if (!pendingProfile.isEmpty()) {
        if (profileExists(pendingProfile)) {
            profile = pendingProfile;
            // A profile that cannot be read goes through the logon screen.
            CProfile stored;
            if (stored.load(profileFilePath(profile)))
                typed = stored.account.password;
        }
        pendingProfile.clear();
    }

    if (typed.isEmpty()) {
        CLogonScreen logon("logon_screen", nullptr, "logon_screen", true, 0);
        // The screen asks whether the keyring answers; the connection to it
        // is made once the screen is up: beside the start it slows the
        // screen's first drawing more than it takes.
        new AfterFirstPaint(&logon, this, [] {
            makeDebugWindow();
            CCredentialStore::instance().prepare();
        });
        logon.centerOnScreen();
        logon.fillProfiles(lastProfile);
        if (logon.exec() != QDialog::Accepted) {
            quitQuietly();
            return;
        }
        CAppConfig::instance().autoOpen = logon.isRememberPassword();
        profile = logon.profileName();
        typed = logon.password();
    }

    if (profile.isEmpty()) {
        quitQuietly();
        return;
    }
    lastProfile = profile;
    password = typed;
    // A failed start goes back to the logon screen or ends by itself.
    (void)startSession(lastProfile, password);
}

bool TLMMain::startSession(const QString &profile, const QString &logonPassword)
{
    // Taken before the controller reads the profile's files; it is the
    // controller's from then on and goes after the controller's last save.
    auto lock = std::make_unique<ProfileLock>(profileDir(profile));
    if (!takeProfile(*lock, profile)) {
        if (!terminating)
            QTimer::singleShot(0, this, &TLMMain::chooseProfile);
        return false;
    }

    CAppConfig &config = CAppConfig::instance();
    config.currentProfile = profile;
    config.logonPassword = logonPassword;

    ControllerFactory *factory = ControllerFactory::instance();
    controller = factory ? factory->create(this) : nullptr;
    if (controller) {
        ProfileLock *held = lock.release();
        held->setParent(controller);
        connect(controller, &ProfileController::leaving, held, &ProfileLock::markEnding);
        connect(controller, &ProfileController::unsaved, this,
            [](const QString &text) { endingFailures() << text; });
    }
    if (!controller) {
        const QString text
            = QStringLiteral("TLMMain: profile \"%1\" chosen, but the profile controller is not built yet; "
                             "back to the logon screen.\n")
                  .arg(profile);
        debugLog(DebugHighLevel, text);
        qInfo("%s", qPrintable(text.trimmed()));
        QTimer::singleShot(0, this, &TLMMain::chooseProfile);
        return false;
    }
    // The controller has taken the password; no program-wide copy stays.
    config.logonPassword.clear();
    if (!controller->init()) {
        // Nothing would be left on the screen: end the program.
        deleteController();
        debugLog(
            DebugHighLevel, QStringLiteral("TLMMain: the profile \"%1\" failed to start.\n").arg(profile));
        Dialogs::critical(nullptr, QStringLiteral("Error"),
            noticeText(QStringLiteral("The profile \"%1\" could not be opened.").arg(profile)));
        QTimer::singleShot(0, this, &TLMMain::bail);
        return false;
    }
    connect(controller, &ProfileController::quit, this, &TLMMain::sessionQuit);
    if (CMessengerApp *app = GetMessengerApp()) {
        // A click on a message popup reads the message, with the record the
        // controller holds for the address at that moment.
        CPopupWindowDockStation &station = app->popupStation();
        connect(
            &station, &CPopupWindowDockStation::DoReadMessage, controller, &ProfileController::readMessage);
        const QPointer<ProfileController> running = controller;
        station.setContactLookup([running](const QString &jid) -> CUserListItem * {
            return running ? running->contactRecord(jid) : nullptr;
        });
    }
    return true;
}

void TLMMain::sessionQuit(int code, const QString &profile)
{
    if (code == 0 || terminating) {
        QTimer::singleShot(0, this, &TLMMain::bail);
    } else if (code == 1) {
        pendingProfile = profile;
        QTimer::singleShot(0, this, &TLMMain::chooseProfile);
    }
}

void TLMMain::terminate()
{
    debugLog(DebugHighLevel, QStringLiteral("TLMMain: asked to end the program\n"));
    // A switch of profiles under way ends the program instead.
    terminating = true;
    quietenDialogs();
    cancelDialogs();
    if (profileWait)
        profileWait->quit();
    if (!starting)
        QTimer::singleShot(0, this, &TLMMain::endRunning);
}

void TLMMain::endRunning()
{
    if (controller)
        controller->endProgram();
    else
        quitQuietly();
}

bool TLMMain::takeProfile(ProfileLock &lock, const QString &profile)
{
    ProfileLock::State state = lock.tryTake();
    if (state == ProfileLock::State::Ending) {
        debugLog(DebugHighLevel,
            QStringLiteral("TLMMain: waiting for the copy in process %1 to end the profile \"%2\"\n")
                .arg(QString::number(lock.holder()), profile));
        QEventLoop loop;
        profileWait = &loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            state = lock.tryTake();
            if (state != ProfileLock::State::Ending)
                loop.quit();
        });
        poll.start(100);
        QTimer::singleShot(ProfileWaitMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // Shown only when the wait is long; it takes no keyboard.
        QProgressDialog shown(
            QStringLiteral("Waiting for another copy of TLM to close the profile \"%1\"...").arg(profile),
            QString(), 0, 0);
        shown.setWindowTitle(QStringLiteral("Please wait"));
        shown.setAttribute(Qt::WA_ShowWithoutActivating);
        shown.setAutoClose(false);
        shown.setAutoReset(false);
        QTimer::singleShot(ProfileWaitShownMs, &shown, &QWidget::show);
        // Closed by the user: the profile counts as open in the other copy.
        connect(&shown, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (terminating)
        return false;
    if (state == ProfileLock::State::Taken || state == ProfileLock::State::Unavailable)
        return true;
    const QString text = QStringLiteral("TLMMain: the profile \"%1\" is open in another running copy of the "
                                        "program (process %2); it is not opened twice.\n")
                             .arg(profile, QString::number(lock.holder()));
    debugLog(DebugHighLevel, text);
    qInfo("%s", qPrintable(text.trimmed()));
    Dialogs::warning(nullptr, QStringLiteral("Warning"),
        noticeText(QStringLiteral("The profile \"%1\" is open in another copy of TLM.\nClose it there first, "
                                  "or choose another profile.")
                       .arg(profile)));
    return false;
}

void TLMMain::bail()
{
    if (Dialogs::runningBoxes() > 0) {
        Dialogs::whenNoBoxRuns(this, [this] { bail(); });
        return;
    }
    // Asked to end: what the profile's last save meets is no box.
    quietenDialogs();
    deleteController();
    emit quit();
}

void TLMMain::quitQuietly()
{
    quietenDialogs();
    emit quit();
}
