/*
 * Edits the common part of the user's details. Each text widget is tied to its CUserInfo member in
 * m_texts, which loads and saves them together, so UpdateData handles just the birthday by hand.
 * The dialog's apply signal saves, and the end of a user update loads again. The entry is shared
 * with other details pages, so saving starts from a fresh read and changes just this page's
 * members.
 */
#include "dialogs/CPPCommonDetails.h"

#include "dialogs/CDlgSettings.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>

namespace
{

// QT_TRANSLATE_NOOP only marks the texts; the constructor translates them with tr. The context
// must stay the class name, since that is where tr looks them up.
const char *const Professions[] = {
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Accounting/Finance"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Computer related (other)"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Computer related (Internet)"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Consulting"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Customer service/support"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Education/training"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Engineering"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Executive/senior management"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "General administrative/supervisory"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Government/military"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Homemaker"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Manufacturing/production/operations"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Professional (medical, legal, etc.)"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Research and development"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Retired"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Sales/marketing/advertising"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Self-employed/owner"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Student"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Tradesman/craftsman"),
    QT_TRANSLATE_NOOP("CPPCommonDetails", "Unemployed/between jobs"),
};

} // namespace

CPPCommonDetails::CPPCommonDetails(CDlgSettings *parent)
    : QWidget(parent)
    , m_dialog(parent)
{
    QGroupBox *frame = DetailsEntry::formFrame(this, tr("Common"));
    // Makes a row and binds it by member pointer, so a new text field needs just one more call. An
    // edit left out of m_texts would be neither loaded nor saved.
    const auto line = [&](const QString &label, QString CUserInfo::*value) {
        auto *edit = new QLineEdit(frame);
        DetailsEntry::addRow(frame, label, edit);
        m_texts.add(edit, value);
        return edit;
    };
    m_firstName = line(tr("First Name"), &CUserInfo::FirstName);
    m_lastName = line(tr("Last Name"), &CUserInfo::LastName);
    m_nickName = line(tr("NickName"), &CUserInfo::NickName);
    m_email = line(tr("Email"), &CUserInfo::Email);
    m_homepage = line(tr("Homepage"), &CUserInfo::Homepage);
    m_phone = line(tr("Phone"), &CUserInfo::Phone);

    const auto combo = [&](const QString &label, QString CUserInfo::*value, const QStringList &items) {
        auto *box = new QComboBox(frame);
        // Editable, so that a value outside the list can be shown, and so that lineEdit(), used
        // for the sex box below, is not null.
        box->setEditable(true);
        box->addItems(items);
        DetailsEntry::addRow(frame, label, box);
        m_texts.add(box, value);
        return box;
    };
    m_sex = combo(tr("Sex"), &CUserInfo::Sex, { tr("Male"), tr("Female") });
    // Chosen from the list only.
    m_sex->lineEdit()->setReadOnly(true);
    QStringList professions;
    for (const char *profession : Professions)
        professions << tr(profession);
    m_profession = combo(tr("Profession"), &CUserInfo::Profession, professions);
    m_hobbies = combo(tr("Hobbies"), &CUserInfo::Hobbies, {});

    // A date edit always holds a date: its earliest one stands for "not known".
    m_birthday = new QDateEdit(frame);
    m_birthday->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // A single space counts as a special text, so the earliest date shows as blank.
    m_birthday->setSpecialValueText(QStringLiteral(" "));
    DetailsEntry::addRow(frame, tr("Birthday"), m_birthday);

    if (parent->IsReadOnly()) {
        m_texts.setEnabled(false);
        m_birthday->setEnabled(false);
    }

    connect(parent, &CDlgSettings::aApply, this, &CPPCommonDetails::OnOk);
    connect(parent, &CDlgSettings::aUserUpdateFinished, this, &CPPCommonDetails::OnUpdateFinished);
    // Comes last, since loading fills the widgets bound above.
    UpdateData(false);
}

void CPPCommonDetails::UpdateData(bool save)
{
    CUserInfo info = DetailsEntry::read(m_dialog);
    if (!save) {
        m_texts.load(info);
        m_birthday->setDate(info.birthday.isValid() ? info.birthday : m_birthday->minimumDate());
        return;
    }
    bool changed = m_texts.save(info);
    // The reverse of loading: the earliest date is turned back into a null date. An unknown
    // birthday that was left alone thus compares equal to the entry and does not mark the details
    // as changed.
    const QDate shown = m_birthday->date() == m_birthday->minimumDate() ? QDate() : m_birthday->date();
    if (shown != info.birthday) {
        changed = true;
        info.birthday = shown;
    }
    if (changed)
        m_dialog->SetModified();
    DetailsEntry::store(m_dialog, info);
}

void CPPCommonDetails::OnOk()
{
    UpdateData(true);
}

void CPPCommonDetails::OnUpdateFinished()
{
    UpdateData(false);
}
