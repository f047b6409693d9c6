#pragma once

#include "Common/CImageRegistry.h"
#include "skin/CSkinManager.h"
#include "skin/CurrentSkin.h"
#include "skin/SkinImages.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

// The shipped default skin for tests of skinned widgets: the test's own
// folder (build/bin, whatever folder it was started from) holds
// skins/default, as the program's folder does. While the object
// lives the skin is the current one and its rich-text images are registered;
// a test target that uses it depends on tlm_default_skin.
class DefaultSkin
{
public:
    DefaultSkin()
    {
        CSkinManager manager;
        const QByteArray skins
            = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/skins"));
        if (manager.SetDir(skins.constData()))
            m_skin = manager.LoadSkin("default");
        if (m_skin) {
            setCurrentSkin(m_skin.get());
            registerSkinImages(*m_skin);
        }
    }
    ~DefaultSkin()
    {
        if (m_skin && currentSkin() == m_skin.get())
            setCurrentSkin(nullptr);
    }
    DefaultSkin(const DefaultSkin &) = delete;
    DefaultSkin &operator=(const DefaultSkin &) = delete;

    // Null when the skin is missing or does not load.
    CSuperSkin *skin() const { return m_skin.get(); }

private:
    std::unique_ptr<CSuperSkin> m_skin;
};
