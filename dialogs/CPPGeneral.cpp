/*
 * Carries the switches of the running profile to and from their check boxes. The constructor loads
 * them and the dialog's apply signal writes them back; starting with the system is no part of the
 * profile and is asked for and set separately.
 */
#include "dialogs/CPPGeneral.h"

#include "Common/CProfile.h"
#include "Common/SystemServices.h"
#include "dialogs/CDlgSettings.h"
#include "skin/Dialogs.h"

#include <QStyle>

#include <utility>

CPPGeneral::CPPGeneral(CDlgSettings *parent)
    : CPPGeneralUI(parent)
    , m_dialog(parent)
{
    connect(parent, &CDlgSettings::aApply, this, &CPPGeneral::OnOk);
    // The warning reads as part of the box above it: its text starts where
    // the box's text does.
    m_lbPlainWarning->setIndent(style()->pixelMetric(QStyle::PM_IndicatorWidth)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    UpdateData(false);
}

void CPPGeneral::UpdateData(bool save)
{
    CProfile *profile = m_dialog->profile();
    if (!profile)
        return;
    Options &o = profile->options;
    CAccountInfo &account = profile->account;
    // Pairs each box with the address of its setting, so one loop serves both directions; a new
    // switch needs one line here.
    const std::pair<QCheckBox *, bool *> switches[] = {
        { m_cbPopupAlert, &o.popupwindow },
        { m_cbPopupMesage, &o.bPopupMsgs },
        { m_cbRunMiminized, &o.bRunMinimized },
        { m_cbAlwaysOnTop, &o.bAlwaysOnTop },
        { m_cbChatAlwaysOnTop, &o.bChatAlwaysOnTop },
        { m_cbAutoSize, &o.bAutoSizingMW },
        { m_cbAutoCloseFT, &o.bAutoCloseFT },
        { m_cbDirectTls, &account.ssl },
        { m_cbAllowPlain, &account.plain },
    };
    for (const auto &[box, value] : switches) {
        if (save)
            *value = box->isChecked();
        else
            box->setChecked(*value);
    }
    // On save this runs last: if it fails, the switches above are already in the profile.
    if (!save)
        m_cbAutoRun->setChecked(isAutoStart());
    else if (!setAutoStart(m_cbAutoRun->isChecked()))
        Dialogs::critical(this, tr("Error"), tr("Starting with the system could not be changed."));
}

void CPPGeneral::OnOk()
{
    UpdateData(true);
}
