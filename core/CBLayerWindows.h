#pragma once

#include "jabber/types/MStatus.h"

#include <QString>
#include <QStringList>

#include <memory>

class CJabForm;
class CJabRoster;
class CUserList;
class CUserListItem;
class ContactView;
class NamedTextTable;
class QObject;
class QWidget;

// Makes the windows the controller opens and reaches the parts of the main
// window it fills. The controller talks to the windows it gets only through
// their signals and slots, by name; a window kind the program does not have
// yet comes back null, and the controller then logs that and does without.
// Tests install a factory of their own whose objects carry the same signals
// and slots.
class CBLayerWindows
{
public:
    virtual ~CBLayerWindows() = default;

    // The main window, hidden, named "tlmmain".
    virtual QWidget *createMainWindow(bool staysOnTop) = 0;
    // Its contact list and its banner window.
    virtual ContactView *contactView(QWidget *mainWindow) = 0;
    virtual QObject *bannerWindow(QWidget *mainWindow) = 0;
    // The records its menus and tooltips read; neither is owned.
    virtual void setContactData(QWidget *mainWindow, CUserList *users, const NamedTextTable *statusComments) = 0;
    // The last web search lies less than a day back.
    virtual void setWithinDay(QWidget *mainWindow, bool withinDay) = 0;
    // The identifier string of the request it has running; null when none.
    virtual QString *requestId(QWidget *mainWindow) = 0;

    virtual QWidget *createInviteDialog(QWidget *parent, const QString &login) = 0;
    // The one open add-contact dialog, or null.
    virtual QObject *addUserDialog() = 0;
    // A new add-contact dialog with the transports (addresses and display
    // texts) and the groups to choose from.
    virtual QWidget *createAddUserDialog(const QStringList &agents, const QStringList &agentTexts,
        const QStringList &groups, MSTATUS ownStatus) = 0;
    virtual QWidget *createWebSearch(const QString &query, const QString &ip, bool single) = 0;
    virtual QWidget *createUsersSearch(const QString &service, const CJabForm &form, MSTATUS ownStatus) = 0;

    // The toast popup station.
    virtual QObject *popupStation() = 0;

    // The program's own factory unless replaced; null puts it back.
    static CBLayerWindows &instance();
    // The program's own factory, also while another is installed.
    static CBLayerWindows &program();
    static void setInstance(std::unique_ptr<CBLayerWindows> windows);
};
