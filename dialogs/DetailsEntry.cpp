/*
 * Carries the details of a dialog's user between the profile's cache and the widgets of a form
 * page. read hands out a copy of the cached record, TextFields::load puts its texts into the tied
 * widgets, save collects them again, and only store writes a record back to the cache. The cache
 * is reached through the dialog's profile and name; without a profile, reading gives an empty
 * record and storing does nothing.
 */
#include "dialogs/DetailsEntry.h"

#include "Common/CProfile.h"
#include "dialogs/CDlgSettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

namespace DetailsEntry
{

CUserInfo read(const CDlgSettings *dialog)
{
    CProfile *profile = dialog->profile();
    // Asked before get, so a name without an entry yields an empty record and get runs only for an
    // entry that exists.
    if (!profile || !profile->userDetails.contains(CUserDetailsCache::keyOf(dialog->name())))
        return CUserInfo();
    return profile->userDetails.get(dialog->name());
}

void store(const CDlgSettings *dialog, const CUserInfo &info)
{
    if (CProfile *profile = dialog->profile())
        profile->userDetails.set(dialog->name(), info);
}

void showAvatar(QLabel *picture, const QByteArray &avatar)
{
    const QImage image = QImage::fromData(avatar);
    if (image.isNull())
        picture->clear();
    else
        picture->setPixmap(QPixmap::fromImage(image));
}

QGroupBox *formFrame(QWidget *page, const QString &title)
{
    auto *frame = new QGroupBox(title, page);
    frame->setGeometry(0, 0, 420, 340);
    auto *grid = new QGridLayout(frame);
    grid->setAlignment(Qt::AlignTop);
    return frame;
}

void addRow(QGroupBox *frame, const QString &label, QWidget *field)
{
    // The cast is unchecked: the frame must come from formFrame, which gives it a grid layout.
    auto *grid = static_cast<QGridLayout *>(frame->layout());
    // An empty grid layout already reports one row. The first call therefore gives 1 - 1 = 0 and
    // the second 1 - 0 = 1; without the correction row 0 would stay blank.
    const int row = grid->rowCount() - (grid->count() == 0 ? 1 : 0);
    auto *caption = new QLabel(label, frame);
    caption->setFixedWidth(100);
    caption->setBuddy(field);
    grid->addWidget(caption, row, 0);
    grid->addWidget(field, row, 1);
}

void TextFields::add(QLineEdit *edit, QString CUserInfo::*value)
{
    // Each Field has exactly one of its two widget pointers set, and the other methods choose by
    // testing edit. The widgets are not owned and must outlive their use here.
    m_fields << Field { edit, nullptr, value };
}

void TextFields::add(QComboBox *combo, QString CUserInfo::*value)
{
    m_fields << Field { nullptr, combo, value };
}

void TextFields::load(const CUserInfo &info) const
{
    for (const Field &f : m_fields) {
        if (f.edit)
            f.edit->setText(info.*f.value);
        else
            f.combo->setEditText(info.*f.value);
    }
}

bool TextFields::save(CUserInfo &info) const
{
    bool changed = false;
    for (const Field &f : m_fields) {
        const QString text = f.edit ? f.edit->text() : f.combo->currentText();
        if (text != info.*f.value) {
            changed = true;
            info.*f.value = text;
        }
    }
    return changed;
}

void TextFields::setEnabled(bool on) const
{
    for (const Field &f : m_fields) {
        if (f.edit)
            f.edit->setEnabled(on);
        else
            f.combo->setEnabled(on);
    }
}

} // namespace DetailsEntry
