#include "dialogs/CPPAvatar.h"

#include "Common/base/SettingsXml.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/DetailsEntry.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>

CPPAvatar::CPPAvatar(CDlgSettings *parent)
    : QWidget(parent)
    , m_dialog(parent)
{
    auto *frame = new QGroupBox(tr("Avatar"), this);
    frame->setGeometry(0, 0, 420, 340);
    auto *row = new QHBoxLayout(frame);
    row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_picture = new QLabel(frame);
    m_picture->setFixedSize(Width, Height);
    m_picture->setFrameShape(QFrame::StyledPanel);
    row->addWidget(m_picture);
    m_set = new QPushButton(tr("Set Avatar"), frame);
    connect(m_set, &QPushButton::clicked, this, &CPPAvatar::OnBrowse);
    row->addWidget(m_set);
    m_none = new QPushButton(tr("No Avatar"), frame);
    connect(m_none, &QPushButton::clicked, this, &CPPAvatar::OnNoAvatar);
    row->addWidget(m_none);

    m_copy = new QPushButton(tr("Copy Avatar to File"), frame);
    m_copy->setGeometry(10, 305, qMax(150, m_copy->sizeHint().width()), 24);
    connect(m_copy, &QPushButton::clicked, this, &CPPAvatar::OnSaveAvatar);

    // A contact's avatar can be copied out, never changed.
    if (parent->IsReadOnly()) {
        m_set->setEnabled(false);
        m_none->setEnabled(false);
    }

    connect(parent, &CDlgSettings::aApply, this, &CPPAvatar::OnOk);
    connect(parent, &CDlgSettings::aUserUpdateFinished, this, &CPPAvatar::OnUpdateFinished);
    UpdateData(false);
}

void CPPAvatar::UpdateData(bool save)
{
    CUserInfo info = DetailsEntry::read(m_dialog);
    if (save) {
        info.avatar = m_avatar;
        DetailsEntry::store(m_dialog, info);
        return;
    }
    m_avatar = info.avatar;
    DetailsEntry::showAvatar(m_picture, m_avatar);
}

void CPPAvatar::OnOk()
{
    UpdateData(true);
}

void CPPAvatar::OnBrowse()
{
    const QString path = Dialogs::getOpenFileName(
        this, tr("Choose file"), QDir::homePath(), tr("Image files (*.png *.jpg *.gif)"));
    if (path.isEmpty())
        return;
    // One byte more than allowed tells an oversized file without reading it all.
    QByteArray bytes;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes) {
        Dialogs::critical(this, tr("Error"), tr("The size of avatar must be 4k or less"));
        return;
    }
    const QImage image = QImage::fromData(bytes);
    if (image.width() != Width || image.height() != Height) {
        Dialogs::critical(this, tr("Error"), tr("The avatar must be 58x56 pixels"));
        return;
    }
    m_avatar = bytes;
    DetailsEntry::showAvatar(m_picture, m_avatar);
    m_dialog->SetModified();
}

void CPPAvatar::OnNoAvatar()
{
    m_avatar.clear();
    m_picture->clear();
    m_dialog->SetModified();
}

void CPPAvatar::OnSaveAvatar()
{
    const QString path = Dialogs::getSaveFileName(this, tr("Save Avatar"), QDir::homePath(), tr("All (*)"));
    if (path.isEmpty())
        return;
    QString reason;
    if (!writeFileSafely(path, DetailsEntry::read(m_dialog).avatar, &reason))
        Dialogs::critical(this, tr("Error"),
            tr("The avatar could not be written to the file:\n%1").arg(SafeRichText::escape(reason)));
}

void CPPAvatar::OnUpdateFinished()
{
    UpdateData(false);
}
