#pragma once

#include "skin/CSkinManager.h"

#include <QApplication>
#include <QPointer>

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
    [[nodiscard]] int initSkin();
    // The emoticons image_e01 to image_e36 and image_star, from the current skin.
    void registerSkinImages();

    // Null until initSkin succeeds.
    CSkinBase *skin() const { return m_pSkin.get(); }
    CSkinManager &skinManager() { return m_skinManager; }
    CPopupWindowDockStation &popupStation() { return *m_popupStation; }

    // The window that dialogs of the whole program stand over (the main
    // window while a profile runs); null when there is none.
    QWidget *mainWidget() const { return m_mainWidget; }
    void setMainWidget(QWidget *widget) { m_mainWidget = widget; }

    // The version callback: offers the update and, when the updater was
    // started, quits the program so that it can replace the program's files.
    static void OnUpdateAvailable(bool available, void *user);

    // Ends the event loop at once, without asking the windows still open to
    // close: the profile has been torn down by then, and a chat window that
    // got a line a moment ago would hold the program up with its question.
    static void endProgram();

public slots:
    // Asks the version service whether a newer version exists. Without a
    // configured update key nothing could be installed, so nothing is asked.
    void CheckUpdate();

private:
    std::unique_ptr<CSkinBase> m_pSkin;
    QPointer<QWidget> m_mainWidget;
    CSkinManager m_skinManager;
    std::unique_ptr<CPopupWindowDockStation> m_popupStation;
};

// The one application object; null when the running application is another
// class (some tests).
CMessengerApp *GetMessengerApp();
