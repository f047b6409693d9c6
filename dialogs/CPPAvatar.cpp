/*
 * Shows a 58 x 56 avatar and lets the user replace, drop or copy it. m_avatar is the pending
 * picture: OnBrowse and OnNoAvatar change it and mark the dialog modified, and the dialog's apply
 * signal stores it in the details entry. The end of a user update reloads the entry, which
 * replaces a pending picture not yet stored. avatarFrom does the conversion and touches no widget,
 * so it works without the page.
 */
#include "dialogs/CPPAvatar.h"

#include "Common/SafeRichText.h"
#include "Common/base/SettingsXml.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/DetailsEntry.h"
#include "skin/Dialogs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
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
    // Placed by hand, outside the row layout, near the frame's lower edge: 305 + 24 = 329 of 340.
    // The width grows past 150 for a longer translated caption.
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
    // Reads the entry afresh even to save: other details pages store into it on the same apply
    // signal, and only the avatar may be replaced here.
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
    // A file that cannot be opened leaves bytes empty; avatarFrom then finds no picture in it and
    // the user gets the second message.
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) {
        Dialogs::critical(this, tr("Error"), tr("The picture file is too large."));
        return;
    }
    const std::optional<QByteArray> avatar = avatarFrom(bytes);
    if (!avatar) {
        // No picture, or one smaller than the avatar.
        Dialogs::critical(this, tr("Error"), tr("The avatar must be 58x56 pixels"));
        return;
    }
    bytes = *avatar;
    m_avatar = bytes;
    DetailsEntry::showAvatar(m_picture, m_avatar);
    m_dialog->SetModified();
}

std::optional<QByteArray> CPPAvatar::avatarFrom(const QByteArray &file)
{
    QBuffer buffer;
    buffer.setData(file);
    QImageReader reader(&buffer);
    // Asks for the size alone, before the picture is decoded; the reader opens the buffer itself.
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    // Already an avatar: the bytes pass unchanged, so no quality is lost by encoding again.
    if (size == QSize(Width, Height) && file.size() <= MaxBytes)
        return file;
    // A smaller picture would only blur when blown up to the avatar size.
    if (size.width() < Width && size.height() < Height)
        return std::nullopt;
    // 200 x 100 becomes 58 x 29, drawn 13 pixels down; the rest stays transparent. The lower bound
    // of 1 matters for very flat pictures: 10000 x 20 would give a height of 0.
    const QSize fitted = size.scaled(Width, Height, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Read at the avatar's size: a large picture is never held whole.
    reader.setScaledSize(fitted);
    const QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    QImage avatar(Width, Height, QImage::Format_ARGB32);
    avatar.fill(Qt::transparent);
    QPainter painter(&avatar);
    painter.drawImage((Width - fitted.width()) / 2, (Height - fitted.height()) / 2, picture);
    painter.end();
    // PNG keeps a drawing sharp; a photograph fits the bound as JPEG.
    const auto encode = [&avatar](const char *format, int quality) {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        // JPEG has no alpha channel, so the drawing is converted to an opaque format first.
        const QImage image
            = qstrcmp(format, "JPEG") == 0 ? avatar.convertToFormat(QImage::Format_RGB32) : avatar;
        return image.save(&out, format, quality) ? bytes : QByteArray();
    };
    QByteArray encoded = encode("PNG", -1);
    // PNG is kept when it fits in MaxBytes; otherwise JPEG is tried at 90, 80 and so on down to
    // 30, and the first result that fits wins. If even 30 is too big, there is no avatar.
    for (int quality = 90; (encoded.isEmpty() || encoded.size() > MaxBytes) && quality >= 30; quality -= 10)
        encoded = encode("JPEG", quality);
    if (encoded.isEmpty() || encoded.size() > MaxBytes)
        return std::nullopt;
    return encoded;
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
