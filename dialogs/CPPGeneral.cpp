#include "dialogs/CPPGeneral.h"

#include "Common/CProfile.h"
#include "Common/SystemServices.h"
#include "dialogs/CDlgSettings.h"

#include <utility>

CPPGeneral::CPPGeneral(CDlgSettings *parent)
    : CPPGeneralUI(parent)
    , m_dialog(parent)
{
    connect(parent, &CDlgSettings::aApply, this, &CPPGeneral::OnOk);
    UpdateData(false);
}

void CPPGeneral::UpdateData(bool save)
{
    CProfile *profile = m_dialog->profile();
    if (!profile)
        return;
    Options &o = profile->options;
    const std::pair<QCheckBox *, bool *> switches[] = {
        { m_cbPopupAlert, &o.popupwindow },
        { m_cbPopupMesage, &o.bPopupMsgs },
        { m_cbRunMiminized, &o.bRunMinimized },
        { m_cbAlwaysOnTop, &o.bAlwaysOnTop },
        { m_cbChatAlwaysOnTop, &o.bChatAlwaysOnTop },
        { m_cbAutoSize, &o.bAutoSizingMW },
        { m_cbAutoCloseFT, &o.bAutoCloseFT },
    };
    for (const auto &[box, value] : switches) {
        if (save)
            *value = box->isChecked();
        else
            box->setChecked(*value);
    }
    if (save)
        setAutoStart(m_cbAutoRun->isChecked());
    else
        m_cbAutoRun->setChecked(isAutoStart());
}

void CPPGeneral::OnOk()
{
    UpdateData(true);
}
