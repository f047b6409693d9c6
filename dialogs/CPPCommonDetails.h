#pragma once

#include "dialogs/DetailsEntry.h"

#include <QWidget>

class CDlgSettings;
class QComboBox;
class QDateEdit;
class QLineEdit;

// "Common": names, contact data, sex, profession, hobbies and birthday.
class CPPCommonDetails : public QWidget
{
    Q_OBJECT
public:
    explicit CPPCommonDetails(CDlgSettings *parent);

    // Saving marks the dialog's details as changed when any field differs
    // from the cache, and stores the entry either way.
    void UpdateData(bool save);

    QLineEdit *firstNameEdit() const { return m_firstName; }
    QLineEdit *lastNameEdit() const { return m_lastName; }
    QLineEdit *nickNameEdit() const { return m_nickName; }
    QLineEdit *emailEdit() const { return m_email; }
    QLineEdit *homepageEdit() const { return m_homepage; }
    QLineEdit *phoneEdit() const { return m_phone; }
    QComboBox *sexBox() const { return m_sex; }
    QComboBox *professionBox() const { return m_profession; }
    QComboBox *hobbiesBox() const { return m_hobbies; }
    QDateEdit *birthdayEdit() const { return m_birthday; }

public slots:
    void OnOk();
    void OnUpdateFinished();

private:
    CDlgSettings *m_dialog;
    QLineEdit *m_firstName;
    QLineEdit *m_lastName;
    QLineEdit *m_nickName;
    QLineEdit *m_email;
    QLineEdit *m_homepage;
    QLineEdit *m_phone;
    QComboBox *m_sex;
    QComboBox *m_profession;
    QComboBox *m_hobbies;
    QDateEdit *m_birthday;
    DetailsEntry::TextFields m_texts;
};
