#pragma once

#include "core/ControllerView.h"

class CBLayer;

// The boxes of the collaborators, over the controller's main window.
class CBLayerView : public ControllerView
{
public:
    explicit CBLayerView(CBLayer &controller)
        : m_controller(controller)
    {
    }

    void tell(Box box, const QString &caption, const QString &text, bool overMainWindow) override;
    bool ask(const QString &caption, const QString &text, bool overMainWindow) override;

    void saveProfile() override;
    void showAvatar() override;
    void setOwnPresence(MSTATUS status, const QString &text) override;
    void enableOnEventOnline() override;
    void emitLocalUpdate(const CJabRosterEntry &own) override;
    bool isBlocked(const QString &address) const override;
    void notifyEvent(const CMessage &message, bool writeHistory) override;
    void updateReadNextIndicator() override;

private:
    CBLayer &m_controller;
};
