#pragma once

#include <QObject>
#include <QUrl>

class QSoundEffect;

namespace zelvora {

// The short sound of a new message, for notification daemons that play none.
class NotificationSound {
public:
    virtual ~NotificationSound() = default;
    virtual void play() = 0;
};

// Plays the bundled message sound through Qt Multimedia. The effect is made
// on first use, so a process that never needs it never loads the backend.
class BundledNotificationSound : public QObject, public NotificationSound {
    Q_OBJECT
public:
    explicit BundledNotificationSound(QObject* parent = nullptr);
    void play() override;
    static QUrl source();  // "qrc:/zelvora/sounds/message_new.wav"

private:
    QSoundEffect* effect_ = nullptr;
};

}  // namespace zelvora
