#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace zelvora::render {

// What every voice bubble watches: which voice the player is about and how
// far it got.
struct VoicePlaybackState {
    QString url;
    bool isPlaying = false;
    double progress = 0;  // 0..1
    bool isLoading = false;
    bool operator==(const VoicePlaybackState&) const = default;
};

// The audio the player drives: a local file or a network address, with a
// periodic position report and a report when the end is reached.
class VoiceAudio : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False (with the reason) when the source cannot be taken.
    virtual bool setSource(const QUrl& source, QString* error) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 ms) = 0;
    [[nodiscard]] virtual qint64 durationMs() const = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;

Q_SIGNALS:
    void positionChanged(qint64 positionMs);
    void completed();
    // The source turned out unplayable after it was taken.
    void failed(const QString& error);
};

// The real audio: QMediaPlayer with a QAudioOutput.
[[nodiscard]] std::unique_ptr<VoiceAudio> makeMediaVoiceAudio();

// The one voice player of the process. At most one voice plays; voices play
// from the "voice_cache" folder, downloaded once per address.
class VoicePlayer : public QObject {
    Q_OBJECT
public:
    using AudioFactory = std::function<std::unique_ptr<VoiceAudio>()>;
    // Nominal time a voice download may go without data before it is dropped.
    static constexpr int kStallMs = 30'000;

    VoicePlayer(AudioFactory audio, QString cacheFolder, QObject* parent = nullptr);
    ~VoicePlayer() override;
    static VoicePlayer& instance();
    // Tests put their own player behind instance(); nullptr restores it.
    static void setInstanceForTesting(VoicePlayer* player);

    [[nodiscard]] const VoicePlaybackState& state() const { return state_; }

    // Plays, pauses or restarts the voice at `url`. A local path plays only
    // when `allowLocal` (the user's own unconfirmed message) or when it was
    // remembered; any other address that is not http(s) plays nothing.
    QCoro::Task<void> toggleVoicePlayback(QString url, bool allowLocal = false);
    // The local file of `url`, downloading it when needed; nothing when it
    // cannot be had. One download per address at a time.
    QCoro::Task<std::optional<QString>> cacheVoiceFile(QString url);
    void prefetchVoice(const QString& url);
    // The pipeline's own recording behind an uploaded address.
    void rememberVoiceFile(const QString& url, const QString& path);
    // Seeks the current voice to `fraction` of its length; only for the
    // voice the state is about and when its length is known.
    bool seekVoice(const QString& url, double fraction);
    [[nodiscard]] qint64 durationMs() const;

    [[nodiscard]] QString cacheFolder() const { return cacheFolder_; }
    // "<folder>/<md5 of url>.m4a" when the address holds ".m4a", else ".aac".
    [[nodiscard]] static QString cachePathFor(const QString& folder, const QString& url);

Q_SIGNALS:
    void stateChanged(const zelvora::render::VoicePlaybackState& state);

private:
    void setState(VoicePlaybackState s);
    void ensureAudio();
    QFuture<std::optional<QString>> download(const QString& url, const QString& path);
    bool mayPlayLocal(const QString& path, bool allowLocal) const;

    AudioFactory makeAudio_;
    QString cacheFolder_;
    std::unique_ptr<VoiceAudio> audio_;
    std::optional<QString> current_;
    VoicePlaybackState state_;
    QHash<QString, QString> memory_;
    QSet<QString> rememberedPaths_;
    QHash<QString, QFuture<std::optional<QString>>> inflight_;
    QNetworkAccessManager* net_ = nullptr;
};

}  // namespace zelvora::render
