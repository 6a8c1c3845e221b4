/*
 * Plays one bundled sound through an effect that the first play() creates and later calls reuse.
 */
#include "platform/notification_sound.h"

#include <QSoundEffect>

// Q_INIT_RESOURCE must not be used inside a namespace, hence this function at global scope.
static void initPlatformResources() {
    Q_INIT_RESOURCE(platform);
}

namespace zelvora {

BundledNotificationSound::BundledNotificationSound(QObject* parent) : QObject(parent) {}

QUrl BundledNotificationSound::source() {
    return QUrl(QStringLiteral("qrc:/zelvora/sounds/message_new.wav"));
}

void BundledNotificationSound::play() {
    if (!effect_) {
        initPlatformResources();
        effect_ = new QSoundEffect(this);
        effect_->setSource(source());
        effect_->setVolume(0.6f);
    }
    effect_->play();
}

}  // namespace zelvora
