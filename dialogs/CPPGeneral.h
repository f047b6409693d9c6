#pragma once

#include "dialogs/forms/CPPGeneralUI.h"

class CDlgSettings;

// "General Settings": window, popup, start-up and file-transfer switches of
// the running profile, starting the program with the user's session, and how
// the account's connection is protected.
class CPPGeneral : public CPPGeneralUI
{
    Q_OBJECT
public:
    explicit CPPGeneral(CDlgSettings *parent);

    // false: the profile into the widgets; true: the widgets into the profile,
    // and the autostart entry rewritten or removed.
    void UpdateData(bool save);

public slots:
    void OnOk();

private:
    CDlgSettings *m_dialog;
};
