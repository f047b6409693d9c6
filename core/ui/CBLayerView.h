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

    void sendMessage(const CMessage &message) override;
    void updateBannerFlag() override;
    void joinRoom(const GROUP_PROP &room) override;
    void roomJoined(const GROUP_PROP &room) override;
    void showTaskError(CJTask *task) override;

private:
    CBLayer &m_controller;
};
