/*
 * Resolves the skins folder and loads a named skin from a subfolder of it, handing ownership to
 * the caller.
 */
#include "skin/CSkinManager.h"

#include "skin/SkinMessages.h"

#include <QDir>
#include <QFile>

namespace
{

QDir existingSkinsFolder(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        skinFatalError(QStringLiteral("Fatal Error: Skin Directory does not exists."));
    return dir;
}

} // namespace

bool CSkinManager::SetDir(const char *folder)
{
    if (folder)
        m_dir = QFile::decodeName(folder);
    // A null folder still gets here, so the current path is checked and made absolute; later
    // changes of the working folder then no longer affect it.
    m_dir = existingSkinsFolder(m_dir).absolutePath();
    return true;
}

std::unique_ptr<CSuperSkin> CSkinManager::LoadSkin(const char *name)
{
    QDir dir = existingSkinsFolder(m_dir);
    if (!name || !dir.cd(QFile::decodeName(name)))
        return nullptr;
    auto skin = std::make_unique<CSuperSkin>();
    if (!skin->Load(QFile::encodeName(dir.absolutePath()).constData()))
        return nullptr;
    return skin;
}
