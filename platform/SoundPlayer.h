#pragma once

#include <QString>

#include <functional>

// Sound notices of the client: short .wav files played without waiting.
namespace Platform {

// Starts playing the file and returns at once; a file that is missing or
// cannot be played is ignored.
void playSound(const QString &path);

// Tests record the paths instead; an empty function restores the player.
using SoundPlayer = std::function<void(const QString &path)>;
void setSoundPlayer(SoundPlayer player);

} // namespace Platform
