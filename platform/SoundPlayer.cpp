#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QLibrary>

namespace
{
Platform::SoundPlayer &player()
{
    static Platform::SoundPlayer fn;
    return fn;
}

using EffectPlayer = void (*)(const QString &path);

// The module beside the executable, loaded at the first sound and kept; null
// when it is missing (then no sound plays).
EffectPlayer effectPlayer()
{
    static const EffectPlayer play = [] {
        QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/tlm_sound"));
        return reinterpret_cast<EffectPlayer>(module.resolve("tlmPlaySoundEffect"));
    }();
    return play;
}

void playWithEffect(const QString &path)
{
    if (path.isEmpty() || !QCoreApplication::instance())
        return;
    if (const EffectPlayer play = effectPlayer())
        play(path);
}
} // namespace

namespace Platform
{

void playSound(const QString &path)
{
    if (player()) {
        player()(path);
        return;
    }
    playWithEffect(path);
}

void setSoundPlayer(SoundPlayer fn)
{
    player() = std::move(fn);
}

} // namespace Platform
