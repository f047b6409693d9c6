#pragma once

#include "skin/CSuperSkin.h"

#include <QString>

#include <memory>

// Finds and loads skins: each skin is a folder inside the skins folder.
class CSkinManager
{
public:
    CSkinManager() = default;
    virtual ~CSkinManager() = default;

    // A non-null folder replaces the skins folder ("skins" under the current
    // folder at first); the folder must exist, else the program ends with
    // "Fatal Error: Skin Directory does not exists.". The stored path becomes
    // absolute.
    [[nodiscard]] bool SetDir(const char *folder);
    // The named skin, or null when its folder is missing or it fails to load.
    std::unique_ptr<CSuperSkin> LoadSkin(const char *name);

    QString dir() const { return m_dir; }

private:
    QString m_dir = QStringLiteral("skins");
};
