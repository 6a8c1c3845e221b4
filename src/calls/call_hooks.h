#pragma once

// The call's contacts with the system: the ring, the system call interface,
// the media permission and the audio session. Only the ring does work on
// this platform; the others keep their call points.

#include <QCoroTask>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QAudioOutput;

namespace zelvora::calls {

// Rings for an incoming call and as the ringback of an outgoing one.
class RingtoneService : public QObject {
    Q_OBJECT
public:
    // Longest wait for the ring asset to load before playing anyway.
    static constexpr int kLoadWaitMs = 3000;

    static RingtoneService& instance();
    RingtoneService();
    ~RingtoneService() override;

    // Plays the ring in a loop, replacing a ring that plays. A stop that
    // comes while the ring is still loading wins: the loading player is
    // released and nothing plays.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();

    // true: starts play nothing. Without an output device nothing plays
    // either (the start logs its failure and settles at once).
    void setSilent(bool silent) { silent_ = silent; }
    // Tests point the service at another asset (a missing one, say).
    void setSource(const QUrl& source) { source_ = source; }
    [[nodiscard]] static QUrl defaultSource();
    [[nodiscard]] QMediaPlayer* player() const { return player_; }
    [[nodiscard]] bool isPlaying() const;

Q_SIGNALS:
    // A start has played, failed or was superseded (tests wait for it).
    void startSettled();

private:
    void releasePlayer();

    QUrl source_;
    QPointer<QMediaPlayer> player_;
    QAudioOutput* output_ = nullptr;
    quint64 generation_ = 0;
    bool silent_ = false;
};

// The system's incoming-call interface: nothing to do on this platform.
class IncomingCallNotifier {
public:
    static IncomingCallNotifier& instance();
    QCoro::Task<void> dismissIncomingCallUi();
    QCoro::Task<void> reportOutgoingCall(bool isVideo);
};

QCoro::Task<void> reportCallToSystem(QString peerName, bool isVideo);
// Camera and microphone need no grant here.
QCoro::Task<bool> checkCallPermissions();
QCoro::Task<void> prepareAudioSession();
QCoro::Task<void> releaseAudioSession();

}  // namespace zelvora::calls
