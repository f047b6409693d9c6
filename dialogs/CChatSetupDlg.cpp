/*
 * Moves the chat options between the profile and the widgets: UpdateData(false) loads them once at
 * construction, and the dialog's aApply signal leads through OnOk to UpdateData(true), which
 * writes them back.
 */
#include "dialogs/CChatSetupDlg.h"

#include "Common/CProfile.h"
#include "dialogs/CDlgSettings.h"

#include <QAbstractButton>
#include <QButtonGroup>

CChatSetupDlg::CChatSetupDlg(CDlgSettings *parent)
    : CChatSetupUI(parent)
    , m_dialog(parent)
    , m_delete(std::make_unique<QButtonGroup>())
{
    m_delete->setExclusive(true);
    int id = 0;
    // Ids follow the order of this list and are what nDelChats stores, so rbOneDay is 2;
    // reordering the list would change what saved profiles mean.
    for (QAbstractButton *radio : { rbOnClose, rbOneHour, rbOneDay, rbNever })
        m_delete->addButton(radio, id++);
    connect(parent, &CDlgSettings::aApply, this, &CChatSetupDlg::OnOk);
    UpdateData(false);
}

CChatSetupDlg::~CChatSetupDlg() = default;

void CChatSetupDlg::UpdateData(bool save)
{
    CProfile *profile = m_dialog->profile();
    if (!profile)
        return;
    Options &o = profile->options;
    if (save) {
        o.nDelChats = m_delete->checkedId();
        o.bEnableTimestamping = m_cbTimestamp->isChecked();
        o.bEnableSendChatStatus = m_cbSendChatStatus->isChecked();
        return;
    }
    // A stored number without a button yields null and leaves the radios alone.
    if (QAbstractButton *radio = m_delete->button(o.nDelChats))
        radio->setChecked(true);
    m_cbTimestamp->setChecked(o.bEnableTimestamping);
    m_cbSendChatStatus->setChecked(o.bEnableSendChatStatus);
}

void CChatSetupDlg::OnOk()
{
    UpdateData(true);
}
