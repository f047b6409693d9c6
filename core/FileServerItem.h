#pragma once

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QString>

// One offer of the file server: a file or a folder, reachable under its key.
// The owner (the dialog that made the offer) receives the progress and
// finish of the offer's downloads through its slots
// slotProgress(qint64,qint64) and slotFinish(); it is not owned and may die
// before the offer does.
class FileServerItem
{
public:
    FileServerItem(const QFileInfo &file, const QString &key, QObject *owner, const QString &url,
        const QString &recipient, const QString &description);

    bool isFolder() const { return m_folder; }
    // Absolute, as it was when the offer was made.
    const QFileInfo &fileInfo() const { return m_file; }
    const QString &key() const { return m_key; }
    QObject *owner() const { return m_owner; }
    const QString &url() const { return m_url; }
    // Kept for the caller; the server does not use them.
    const QString &recipient() const { return m_recipient; }
    const QString &description() const { return m_description; }

private:
    bool m_folder;
    QFileInfo m_file;
    QString m_key;
    QPointer<QObject> m_owner;
    QString m_url;
    QString m_recipient;
    QString m_description;
};
