#pragma once

#include <QByteArray>
#include <QWidget>

#include <optional>

class CDlgSettings;
class QLabel;
class QPushButton;

// "Avatar": the user's 58 x 56 picture, set from a file, removed, or copied
// out to a file.
class CPPAvatar : public QWidget
{
    Q_OBJECT
public:
    explicit CPPAvatar(CDlgSettings *parent);

    // What the avatar itself may take, and the most of a picture file read
    // to make one.
    static constexpr int MaxBytes = 4096;
    static constexpr int MaxFileBytes = 16 * 1024 * 1024;
    static constexpr int Width = 58;
    static constexpr int Height = 56;

    void UpdateData(bool save);

    // The avatar made of a picture file: the file itself when it is one
    // already, else a picture larger than the avatar scaled into it (its
    // proportions kept, centred) and stored within MaxBytes. None for a file
    // that is no picture, or one smaller than the avatar.
    [[nodiscard]] static std::optional<QByteArray> avatarFrom(const QByteArray &file);

    // The avatar as OK will store it.
    QByteArray avatar() const { return m_avatar; }
    QLabel *pictureLabel() const { return m_picture; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *noAvatarButton() const { return m_none; }
    QPushButton *copyButton() const { return m_copy; }

public slots:
    void OnOk();
    void OnBrowse();
    void OnNoAvatar();
    // Writes the stored avatar (not unsaved changes) to a chosen file.
    void OnSaveAvatar();
    void OnUpdateFinished();

private:
    CDlgSettings *m_dialog;
    QLabel *m_picture;
    QByteArray m_avatar;
    QPushButton *m_set;
    QPushButton *m_none;
    QPushButton *m_copy;
};
