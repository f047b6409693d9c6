#pragma once

#include "jabber/types/MStatus.h"

#include <QString>

class CJabForm;
class CJabRoster;

// What the service requests need of the windows: the web search and the
// directory search windows they open, the answers those windows and the
// add-contact dialog wait for, the invitation dialog and the debug window.
// The windows a call opens are wired to the service requests by whoever
// makes them.
class ServiceRequestsView
{
public:
    virtual ~ServiceRequestsView() = default;

    // The program's debug window, shown and raised; nothing without one.
    virtual void showDebugWindow() = 0;
    // A web search for the query (already in URL form) carrying the
    // client's address; a single search opens its one result unseen. False
    // when the program has no web search.
    virtual bool openWebSearch(const QString &query, const QString &address, bool single) = 0;
    // The directory search window of a service over its form; false when
    // the program has none.
    virtual bool openDirectorySearch(const QString &service, const CJabForm &form, MSTATUS ownStatus) = 0;
    // A directory's results (null: the search failed) for its search
    // window, if one is open.
    virtual void showSearchResults(const QString &service, CJabRoster *results) = 0;
    // A gateway's answer to the request `id` of the add-contact dialog, if
    // one is open: the prompt it asks for, or (translate) the address an ID
    // translates into.
    virtual void showGatewayAnswer(const QString &id, bool translate, bool success, const QString &prompt)
        = 0;
    // The dialog that invites a friend to the service under the user's
    // login; false when the program has none.
    virtual bool openInviteDialog(const QString &login) = 0;
};
