/*
 * Edits the postal address in the user's details. m_texts ties each line edit to its CUserInfo
 * member; the dialog's apply signal saves them and the end of a user update loads them again.
 */
#include "dialogs/CPPLocation.h"

#include "dialogs/CDlgSettings.h"

#include <QGroupBox>
#include <QLineEdit>

CPPLocation::CPPLocation(CDlgSettings *parent)
    : QWidget(parent)
    , m_dialog(parent)
{
    QGroupBox *frame = DetailsEntry::formFrame(this, tr("Location"));
    const std::pair<QString, QString CUserInfo::*> rows[] = {
        { tr("Address 1"), &CUserInfo::Addr1 },
        { tr("Address 2"), &CUserInfo::Addr2 },
        { tr("City"), &CUserInfo::City },
        { tr("State"), &CUserInfo::State },
        { tr("Postal Code"), &CUserInfo::Postal },
        { tr("Country"), &CUserInfo::Country },
    };
    // m_edits gets the edits in table order, which edits() promises; reordering the rows changes
    // what its callers find at an index.
    for (const auto &[label, value] : rows) {
        auto *edit = new QLineEdit(frame);
        DetailsEntry::addRow(frame, label, edit);
        m_texts.add(edit, value);
        m_edits << edit;
    }
    if (parent->IsReadOnly())
        m_texts.setEnabled(false);

    connect(parent, &CDlgSettings::aApply, this, &CPPLocation::OnOk);
    connect(parent, &CDlgSettings::aUserUpdateFinished, this, &CPPLocation::OnUpdateFinished);
    UpdateData(false);
}

void CPPLocation::UpdateData(bool save)
{
    // Read afresh, so that what other pages stored in the entry is kept.
    CUserInfo info = DetailsEntry::read(m_dialog);
    if (!save) {
        m_texts.load(info);
        return;
    }
    if (m_texts.save(info))
        m_dialog->SetModified();
    DetailsEntry::store(m_dialog, info);
}

void CPPLocation::OnOk()
{
    UpdateData(true);
}

void CPPLocation::OnUpdateFinished()
{
    UpdateData(false);
}
