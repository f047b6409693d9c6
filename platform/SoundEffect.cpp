// The sound player proper, in a module of its own (tlm_sound): the
// multimedia libraries it needs are loaded with the first sound, not at the
// program's start.

#include <QAudioDevice>
#include <QCoreApplication>
#include <QHash>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

extern "C" Q_DECL_EXPORT void tlmPlaySoundEffect(const QString &path)
{
    if (path.isEmpty() || !QCoreApplication::instance())
        return;
    // Each sound plays on its own effect, which removes itself once it has
    // played or failed, so different notices may overlap. Without an audio
    // device an effect never finishes playing: it goes as soon as its file
    // is read. A sound still loading or playing is not started again over
    // itself: a flood of presences or messages costs one effect per sound
    // file, not one per event.
    static QHash<QString, QPointer<QSoundEffect>> current;
    QPointer<QSoundEffect> &slot = current[path];
    if (slot)
        return;
    auto *effect = new QSoundEffect(QCoreApplication::instance());
    slot = effect;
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
