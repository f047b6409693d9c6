#pragma once

#include "Common/base/CUserInfo.h"

#include <QList>
#include <QString>

class CDlgSettings;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

// What the details pages share: the details-cache entry of their dialog's
// user, and the way an avatar is shown.
namespace DetailsEntry
{

// A copy of the entry; an empty record when the cache has none, without
// adding one, so that looking at details changes nothing.
CUserInfo read(const CDlgSettings *dialog);
// Stores the entry, stamped with the current time.
void store(const CDlgSettings *dialog, const CUserInfo &info);
// The picture of the avatar bytes; cleared when they are empty or not an image.
void showAvatar(QLabel *picture, const QByteArray &avatar);

// The frame of a form page: a group box over the page with a grid of
// labelled fields.
QGroupBox *formFrame(QWidget *page, const QString &title);
// A row of the frame's grid: the label, 100 pixels wide, and its field.
void addRow(QGroupBox *frame, const QString &label, QWidget *field);

// Text fields of a form page, each tied to a text of the record.
class TextFields
{
public:
    void add(QLineEdit *edit, QString CUserInfo::*value);
    void add(QComboBox *combo, QString CUserInfo::*value);

    void load(const CUserInfo &info) const;
    // The widgets' texts into the record; true when any of them differed.
    bool save(CUserInfo &info) const;
    void setEnabled(bool on) const;

private:
    struct Field {
        QLineEdit *edit;
        QComboBox *combo;
        QString CUserInfo::*value;
    };
    QList<Field> m_fields;
};

} // namespace DetailsEntry
