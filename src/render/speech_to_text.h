#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace zelvora::render {

// The text of "转文字" for an empty transcript.
inline const char* const kEmptyTranscript = "什么也没有听到～";

// Transcripts by message id, in memory for the life of the process. Every
// voice bubble watches it.
class VoiceTranscriptStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static VoiceTranscriptStore& instance();

    [[nodiscard]] const QHash<QString, QString>& transcripts() const { return transcripts_; }
    [[nodiscard]] std::optional<QString> transcriptOf(const QString& messageId) const;
    void set(const QString& messageId, const QString& text);

Q_SIGNALS:
    void changed();

private:
    QHash<QString, QString> transcripts_;
};

// The speech-to-text client: POST "/api/asr/transcribe" on the default app
// server (whatever node is selected), with the user's bearer token, over its
// own network client with a 15 s transfer time-out.
class AsrService {
public:
    // Nominal transfer time-out.
    static constexpr int kTimeoutMs = 15'000;
    using TokenSource = std::function<QString()>;

    explicit AsrService(TokenSource token = tokenSource(), QString baseUrl = {});
    ~AsrService();

    // The transcript (possibly empty), or nothing on any failure. Without a
    // stored token nothing is sent.
    QCoro::Task<std::optional<QString>> transcribeVoice(QString url);

    // Where a new service reads the signed-in user's token (set at start-up).
    static void setTokenSource(TokenSource source);
    static TokenSource tokenSource();

private:
    TokenSource token_;
    QString base_;
    QNetworkAccessManager* net_;
};

// The voice address without its query, for log lines.
[[nodiscard]] QString voiceUrlForLog(const QString& url);

// Fills the action menu's "转文字" with this service and the store.
void installSpeechToText(AsrService::TokenSource token);

}  // namespace zelvora::render
