#pragma once

#include "core/ServiceRequestsView.h"

class CBLayer;
class CServiceRequests;

// The windows of the service requests: made through the controller's
// window factory, wired to the service requests and to the controller, and
// found through their own registries when an answer comes.
class ServiceRequestsWindows : public ServiceRequestsView
{
public:
    ServiceRequestsWindows(CBLayer &controller, CServiceRequests &services)
        : m_controller(controller)
        , m_services(services)
    {
    }

    void showDebugWindow() override;
    bool openWebSearch(const QString &query, const QString &address, bool single) override;
    bool openDirectorySearch(const QString &service, const CJabForm &form, MSTATUS ownStatus) override;
    void showSearchResults(const QString &service, CJabRoster *results) override;
    void showGatewayAnswer(const QString &id, bool translate, bool success, const QString &prompt) override;
    bool openInviteDialog(const QString &login) override;

private:
    CBLayer &m_controller;
    CServiceRequests &m_services;
};
