// The sound player proper, in a module of its own (tlm_sound): the
// multimedia libraries it needs are loaded with the first sound, not at the
// program's start.

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

extern "C" Q_DECL_EXPORT void tlmPlaySoundEffect(const QString &path)
{
    if (path.isEmpty() || !QCoreApplication::instance())
        return;
    // Each sound plays on its own effect, which removes itself once it has
    // played or failed, so notices may overlap. Without an audio device an
    // effect never finishes playing: it goes as soon as its file is read.
    auto *effect = new QSoundEffect(QCoreApplication::instance());
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            effect->deleteLater();
        else if (effect->status() == QSoundEffect::Ready && QMediaDevices::audioOutputs().isEmpty())
            effect->deleteLater();
        else if (effect->status() == QSoundEffect::Ready)
            effect->play();
    });
    effect->setSource(QUrl::fromLocalFile(path));
}
