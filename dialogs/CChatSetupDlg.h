#pragma once

#include "dialogs/forms/CChatSetupUI.h"

#include <memory>

class CDlgSettings;
class QButtonGroup;

// "Chat Settings": time stamps, chat-state notices, and when a closed chat
// window's contents go.
class CChatSetupDlg : public CChatSetupUI
{
    Q_OBJECT
public:
    explicit CChatSetupDlg(CDlgSettings *parent);
    ~CChatSetupDlg() override;

    void UpdateData(bool save);
    // Ids 0 on close, 1 an hour later, 2 a day later, 3 never.
    QButtonGroup *deleteGroup() const { return m_delete.get(); }

public slots:
    void OnOk();

private:
    CDlgSettings *m_dialog;
    std::unique_ptr<QButtonGroup> m_delete;
};
