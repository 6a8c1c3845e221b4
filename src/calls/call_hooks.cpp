/*
 * Plays the ring for calls and supplies the system hooks that finish at once on this platform.
 * Starting first stops the old ring, then loads a new player while polling for the result. A
 * generation counter ties the two together: a stop or a newer start changes it, and a start that
 * wakes up with an old number lets its player go. A start that plays, fails or is overtaken
 * reports through startSettled.
 */
#include "calls/call_hooks.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoroTimer>
#include <QMediaPlayer>
#include <QTimer>
#include <memory>

#include "platform/audio_output.h"
#include "platform/log.h"

// The ring asset lives in this library's resources.
static void initCallResources() {
    Q_INIT_RESOURCE(calls);
}

namespace zelvora::calls {
namespace {
const QString kRingTag = QStringLiteral("[RingtoneService]");

// Invalid media counts as settled too, so a broken asset ends the wait at once instead of using up
// the time limit.
bool ringLoadSettled(QMediaPlayer::MediaStatus status) {
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
           status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::InvalidMedia ||
           status == QMediaPlayer::EndOfMedia;
}
}  // namespace

RingtoneService& RingtoneService::instance() {
    // Allocated and not deleted here, so its destructor does not run during static teardown, when
    // the application object is already gone.
    static RingtoneService* service = new RingtoneService;
    return *service;
}

RingtoneService::RingtoneService() : source_(defaultSource()) {
    initCallResources();
}

RingtoneService::~RingtoneService() {
    releasePlayer();
}

QUrl RingtoneService::defaultSource() {
    return QUrl(QStringLiteral("qrc:/assets/audio/响铃.mp3"));
}

bool RingtoneService::isPlaying() const {
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

void RingtoneService::releasePlayer() {
    if (player_) {
        player_->stop();
        // Deleted later rather than at once, because a release may be asked for from within one of
        // the player's own signals.
        player_->deleteLater();
    }
    player_ = nullptr;
    if (output_) output_->deleteLater();
    output_ = nullptr;
}

QCoro::Task<void> RingtoneService::start() {
    co_await stop();
    if (silent_) {
        Q_EMIT startSettled();
        co_return;
    }
    // Without an output device the call goes on without a ring.
    const std::optional<QAudioDevice> device = playbackOutputDevice();
    if (!device) {
        logLine(kRingTag, QStringLiteral("failed to play ringtone: no audio output device"));
        Q_EMIT startSettled();
        co_return;
    }
    const quint64 generation = ++generation_;
    QPointer<RingtoneService> self(this);
    QPointer<QMediaPlayer> player = new QMediaPlayer(this);
    output_ = new QAudioOutput(*device, this);
    player->setAudioOutput(output_);
    player_ = player;
    // Shared with the error handler, so the text stays valid for as long as either side holds it.
    auto loadError = std::make_shared<QString>();
    const QMetaObject::Connection onError = QObject::connect(
        player, &QMediaPlayer::errorOccurred, this,
        [loadError](QMediaPlayer::Error, const QString& text) { *loadError = text; });
    // Set only after the error handler is connected, so that an error raised at once is not
    // missed.
    player->setSource(source_);
    player->setLoops(QMediaPlayer::Infinite);
    // Loading is where a stop can overtake the start.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(kLoadWaitMs);
    // Polled: a stop may delete the player meanwhile, and a wait on one of
    // its signals would then never end.
    while (player && !ringLoadSettled(player->mediaStatus()) && loadError->isEmpty() &&
           limit.isActive() && generation == generation_) {
        // Hands control back to the event loop between checks. The loop tests the player first: it
        // is a child of the service, so it is null once the service is destroyed, and generation_
        // is then not read.
        co_await QCoro::sleepFor(std::chrono::milliseconds(15));
    }
    if (!self) co_return;
    QObject::disconnect(onError);
    QString failure = *loadError;
    if (generation != generation_ || player_ != player) {
        // Stopped (or restarted) meanwhile: this player is nobody's.
        if (player) {
            player->stop();
            player->deleteLater();
        }
        Q_EMIT startSettled();
        co_return;
    }
    if (!player) co_return;
    // Reaching the time limit is no failure: the player is still told to play. Only an error or
    // invalid media stops that.
    if (player->mediaStatus() == QMediaPlayer::InvalidMedia && failure.isEmpty())
        failure = QStringLiteral("invalid media ") + source_.toString();
    if (failure.isEmpty()) {
        player->play();
        // play() returns nothing, so an error it raises straight away is read back here.
        if (player->error() != QMediaPlayer::NoError) failure = player->errorString();
    }
    if (failure.isEmpty())
        logLine(kRingTag, QStringLiteral("ringing started"));
    else
        logLine(kRingTag, QStringLiteral("failed to play ringtone: ") + failure);
    Q_EMIT startSettled();
}

QCoro::Task<void> RingtoneService::stop() {
    // A start still loading sees the new generation and lets its player go.
    ++generation_;
    if (player_) {
        try {
            releasePlayer();
        } catch (const std::exception& e) {
            logLine(kRingTag,
                    QStringLiteral("error stopping ringtone: ") + QString::fromUtf8(e.what()));
        }
    }
    player_ = nullptr;
    logLine(kRingTag, QStringLiteral("ringing stopped"));
    // There is no wait in this coroutine, so the ring is already released when the call returns,
    // even if the caller does not await it.
    co_return;
}

IncomingCallNotifier& IncomingCallNotifier::instance() {
    static IncomingCallNotifier notifier;
    return notifier;
}

QCoro::Task<void> IncomingCallNotifier::dismissIncomingCallUi() {
    co_return;
}

QCoro::Task<void> IncomingCallNotifier::reportOutgoingCall(bool) {
    co_return;
}

QCoro::Task<void> reportCallToSystem(QString, bool) {
    co_return;
}

QCoro::Task<bool> checkCallPermissions() {
    co_return true;
}

QCoro::Task<void> prepareAudioSession() {
    co_return;
}

QCoro::Task<void> releaseAudioSession() {
    co_return;
}

}  // namespace zelvora::calls
