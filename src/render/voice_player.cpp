/*
 * Plays one voice at a time and keeps downloaded voices on disk. toggleVoicePlayback() asks
 * cacheVoiceFile() for a file, which looks in memory, then in the cache folder, then downloads,
 * and hands the path or the plain web address to the audio backend. The backend's signals and the
 * toggle feed setState(), which emits only when something differs. current_ names the voice whose
 * source is loaded, while state_ may name one that is still loading. The backend is made at the
 * first toggle, so a prefetch alone needs no audio.
 */
#include "render/voice_player.h"

#include <QAudioOutput>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/private_files.h"

namespace zelvora::render {

namespace {

const QString kVoiceTag = QStringLiteral("[VoicePlayer]");

bool isLocalVoicePath(const QString& url) {
    return url.startsWith(QLatin1Char('/')) || url.startsWith(QLatin1String("file://"));
}

bool isWebVoiceUrl(const QString& url) {
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

QString stripFileScheme(const QString& path) {
    return path.startsWith(QLatin1String("file://")) ? path.mid(7) : path;
}

// The backend over QMediaPlayer. Loading goes on after setSource() returns, so its result covers
// only errors known at once; later ones arrive through failed().
class MediaVoiceAudio : public VoiceAudio {
public:
    MediaVoiceAudio() {
        output_.setVolume(1.0);
        player_.setAudioOutput(&output_);
        connect(&player_, &QMediaPlayer::positionChanged, this, &VoiceAudio::positionChanged);
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus s) {
                    if (s == QMediaPlayer::EndOfMedia) Q_EMIT completed();
                });
        connect(&player_, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error e, const QString& text) {
                    if (e != QMediaPlayer::NoError) Q_EMIT failed(text);
                });
    }
    bool setSource(const QUrl& source, QString* error) override {
        if (!source.isValid()) {
            if (error) *error = QStringLiteral("invalid source");
            return false;
        }
        player_.setSource(source);
        if (player_.error() != QMediaPlayer::NoError) {
            if (error) *error = player_.errorString();
            return false;
        }
        return true;
    }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    void seek(qint64 ms) override { player_.setPosition(ms); }
    qint64 durationMs() const override { return player_.duration(); }
    bool isPlaying() const override {
        return player_.playbackState() == QMediaPlayer::PlayingState;
    }

private:
    QMediaPlayer player_;
    QAudioOutput output_;
};

}  // namespace

std::unique_ptr<VoiceAudio> makeMediaVoiceAudio() {
    return std::make_unique<MediaVoiceAudio>();
}

VoicePlayer::VoicePlayer(AudioFactory audio, QString cacheFolder, QObject* parent)
    : QObject(parent), makeAudio_(std::move(audio)), cacheFolder_(std::move(cacheFolder)) {}

VoicePlayer::~VoicePlayer() = default;

namespace {
VoicePlayer* voicePlayerForTests = nullptr;
}  // namespace

void VoicePlayer::setInstanceForTesting(VoicePlayer* player) {
    voicePlayerForTests = player;
}

VoicePlayer& VoicePlayer::instance() {
    if (voicePlayerForTests) return *voicePlayerForTests;
    // Made at first use and not deleted, so no destructor runs during static teardown, when the
    // application object may be gone.
    static VoicePlayer* player =
        new VoicePlayer([] { return makeMediaVoiceAudio(); },
                        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                            QStringLiteral("/voice_cache"));
    return *player;
}

// The digest turns an address of whatever length and characters into a fixed, valid file name.
// ".m4a" counts anywhere in the address, so one ending in ".m4a?x=1" still gets that extension.
QString VoicePlayer::cachePathFor(const QString& folder, const QString& url) {
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    return folder + QLatin1Char('/') + digest +
           (url.contains(QLatin1String(".m4a")) ? QStringLiteral(".m4a") : QStringLiteral(".aac"));
}

void VoicePlayer::setState(VoicePlaybackState s) {
    if (s == state_) return;
    state_ = std::move(s);
    Q_EMIT stateChanged(state_);
}

// Also lets the file past mayPlayLocal(). That check strips the scheme, so the set holds plain
// paths.
void VoicePlayer::rememberVoiceFile(const QString& url, const QString& path) {
    memory_.insert(url, path);
    rememberedPaths_.insert(stripFileScheme(path));
}

void VoicePlayer::prefetchVoice(const QString& url) {
    [](VoicePlayer* self, QString u) -> QCoro::Task<void> {
        co_await self->cacheVoiceFile(std::move(u));
    }(this, url);
}

// A remembered file that has vanished is forgotten and looked for again. Local paths come back
// unchanged, without a test that they exist, and other addresses that are not web ones give
// nullopt.
QCoro::Task<std::optional<QString>> VoicePlayer::cacheVoiceFile(QString url) {
    if (const auto it = memory_.constFind(url); it != memory_.cend()) {
        if (QFileInfo::exists(stripFileScheme(*it))) co_return *it;
        memory_.remove(url);
    }
    if (isLocalVoicePath(url)) co_return url;
    if (!isWebVoiceUrl(url)) co_return std::nullopt;
    const QString path = cachePathFor(cacheFolder_, url);
    const QFileInfo info(path);
    if (info.isFile() && info.size() > 0) {
        memory_.insert(url, path);
        co_return path;
    }
    // Callers asking for the same url share one download. The entry is inserted after download()
    // returns, so download() must not finish before that: its removal would come too early and
    // leave a finished entry behind. The copy of the future outlives the entry.
    if (!inflight_.contains(url)) inflight_.insert(url, download(url, path));
    QFuture<std::optional<QString>> pending = inflight_.value(url);
    const std::optional<QString> result = co_await pending;
    co_return result;
}

QFuture<std::optional<QString>> VoicePlayer::download(const QString& url, const QString& path) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    // The maps are updated before the promise finishes, so a resumed waiter finds them current. A
    // failure adds nullopt as its result, because the waiter reads one. The promise is shared
    // since QPromise can't be copied and this lambda is.
    auto finish = [this, url, promise](std::optional<QString> result) {
        inflight_.remove(url);
        if (result) memory_.insert(url, *result);
        promise->addResult(result);
        promise->finish();
    };
    // Voice messages are the user's: owner-only, like the store.
    auto* part = new QFile(path + QStringLiteral(".part"), this);
    if (!makePrivateDir(cacheFolder_) || !openPrivateFile(*part)) {
        logLine(kVoiceTag, QStringLiteral("cache download error: ") + part->errorString());
        delete part;
        // Completed later, so a waiter registered by the caller sees it.
        QTimer::singleShot(0, this, [finish] { finish(std::nullopt); });
        return future;
    }
    if (!net_) net_ = new QNetworkAccessManager(this);
    QNetworkReply* reply = net_->get(QNetworkRequest(QUrl(url)));
    // Limits silence, not total time: each arrival of data restarts it, so a slow but steady
    // download goes on. As a child of the reply it goes away with it.
    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    stall->setInterval(Clock::current().delayMs(kStallMs));
    // abort() ends the reply with an ordinary cancel error, so this flag, set before it, lets the
    // finished handler log the real cause.
    auto stalled = std::make_shared<bool>(false);
    connect(stall, &QTimer::timeout, reply, [reply, stalled] {
        *stalled = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, part, stall] {
        stall->start();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300) part->write(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [reply, part, path, stalled, finish] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (ok) part->write(reply->readAll());
        // An empty body counts as a failure, even with a 2xx status.
        const bool written = ok && part->flush() && part->size() > 0;
        part->close();
        if (!written) {
            const QString why = *stalled ? QStringLiteral("no data for too long")
                                : reply->error() != QNetworkReply::NoError
                                    ? reply->errorString()
                                    : QStringLiteral("HTTP %1").arg(status);
            logLine(kVoiceTag, QStringLiteral("cache download error: ") + why);
            part->remove();
            part->deleteLater();
            finish(std::nullopt);
            return;
        }
        // QFile::rename() doesn't overwrite, so an old file, such as an empty one that the cache
        // lookup passed over, has to go first.
        QFile::remove(path);
        const bool renamed = part->rename(path);
        if (!renamed) part->remove();
        part->deleteLater();
        finish(renamed ? std::optional<QString>(path) : std::nullopt);
    });
    stall->start();
    return future;
}

// A local file plays if the caller allows it, if it was remembered, or if it sits directly in the
// cache folder; subfolders don't count.
bool VoicePlayer::mayPlayLocal(const QString& path, bool allowLocal) const {
    const QString plain = stripFileScheme(path);
    if (allowLocal || rememberedPaths_.contains(plain)) return true;
    // Files the cache wrote itself.
    return QFileInfo(plain).absolutePath() == QFileInfo(cacheFolder_).absoluteFilePath();
}

void VoicePlayer::ensureAudio() {
    if (audio_) return;
    audio_ = makeAudio_();
    connect(audio_.get(), &VoiceAudio::positionChanged, this, [this](qint64 position) {
        const qint64 duration = audio_->durationMs();
        // The length is 0 until known, and dividing by it must wait. Afterwards 500 of 2000 ms
        // gives 0.25.
        if (duration < 1) return;
        const double progress = std::clamp(double(position) / double(duration), 0.0, 1.0);
        setState({current_.value_or(QString()), audio_->isPlaying(), progress, false});
    });
    connect(audio_.get(), &VoiceAudio::completed, this, [this] {
        // current_ stays set, so the next toggle replays the voice without loading it again.
        setState({current_.value_or(QString()), false, 0, false});
    });
    connect(audio_.get(), &VoiceAudio::failed, this, [this](const QString& error) {
        logLine(kVoiceTag, QStringLiteral("setUrl error: ") + error);
        const QString url = current_.value_or(QString());
        // Cleared so that the next toggle loads the source anew. The url was copied first, so the
        // state still names the voice that failed.
        current_.reset();
        setState({url, false, 0, false});
    });
}

QCoro::Task<void> VoicePlayer::toggleVoicePlayback(QString url, bool allowLocal) {
    ensureAudio();
    if (current_ && *current_ == url) {
        // A playing voice is paused. A paused or finished one starts over from 0 below, it does
        // not resume.
        if (state_.isPlaying || audio_->isPlaying()) {
            audio_->pause();
            setState({url, false, state_.progress, false});
            co_return;
        }
        audio_->seek(0);
        state_.progress = 0;
    } else {
        audio_->stop();
        current_.reset();
        setState({url, false, 0, true});
        // Other toggles can run during this wait. A second tap on the same voice joins the same
        // download; whichever resumes first clears isLoading, and the other then returns at the
        // check below.
        const std::optional<QString> cached = co_await cacheVoiceFile(url);
        // A failed download falls back to the web address, which the backend then streams.
        const QString path = cached.value_or(url);
        QUrl source;
        if (isLocalVoicePath(path)) {
            // A refused local path leaves source empty, which ends below as not playable.
            if (mayPlayLocal(path, allowLocal)) source = QUrl::fromLocalFile(stripFileScheme(path));
        } else if (isWebVoiceUrl(path)) {
            source = QUrl(path);
        }
        // A toggle of another voice meanwhile took over.
        if (state_.url != url || !state_.isLoading) co_return;
        QString error;
        if (!source.isValid() || source.isEmpty()) {
            logLine(kVoiceTag, QStringLiteral("setUrl error: not a playable address"));
            setState({url, false, 0, false});
            co_return;
        }
        if (!audio_->setSource(source, &error)) {
            logLine(kVoiceTag, QStringLiteral("setUrl error: ") + error);
            setState({url, false, 0, false});
            co_return;
        }
        // Set only once the source is accepted, so seekVoice() can rely on it.
        current_ = url;
        setState({url, false, 0, false});
    }
    audio_->play();
    setState({url, true, state_.progress, false});
}

bool VoicePlayer::seekVoice(const QString& url, double fraction) {
    if (!audio_ || !current_ || *current_ != url || state_.url != url) return false;
    const qint64 duration = audio_->durationMs();
    if (duration < 1) return false;
    // Rounds down to whole milliseconds: 0.5 of 4501 gives 2250. The shown progress follows with
    // the backend's next position report.
    audio_->seek(qint64(std::floor(std::clamp(fraction, 0.0, 1.0) * double(duration))));
    return true;
}

qint64 VoicePlayer::durationMs() const {
    return audio_ ? audio_->durationMs() : 0;
}

}  // namespace zelvora::render
