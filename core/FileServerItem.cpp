/*
 * Copies what the offer was made with; whether it is a folder is settled once, at construction.
 */
#include "core/FileServerItem.h"

FileServerItem::FileServerItem(const QFileInfo &file, const QString &key, QObject *owner, const QString &url,
    const QString &recipient, const QString &description)
    : m_folder(file.isDir())
    , m_file(file)
    , m_key(key)
    , m_owner(owner)
    , m_url(url)
    , m_recipient(recipient)
    , m_description(description)
{
}
