/*
 * Sends a voice message's address to a transcription endpoint and keeps the returned texts by
 * message id. installSpeechToText joins the two: it registers the token source and fills three
 * menu ports, one that makes a request and two that write to and query the store. The request port
 * does not store its result itself; that is a separate call. Failures come back as nothing and are
 * told apart only in the log.
 */
#include "render/speech_to_text.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "net/net_settings.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "render/menu_ports.h"

namespace zelvora::render {

namespace {
const QString kAsrTag = QStringLiteral("[ASR]");

// One shared slot behind both the setter and the getter. As a local static it is built on first
// use, whatever the order in which other globals are set up.
AsrService::TokenSource& asrTokenSource() {
    static AsrService::TokenSource source;
    return source;
}
}  // namespace

VoiceTranscriptStore& VoiceTranscriptStore::instance() {
    // Not deleted on purpose, so bubbles or slots that run during shutdown still find a live
    // object.
    static auto* store = new VoiceTranscriptStore;
    return *store;
}

std::optional<QString> VoiceTranscriptStore::transcriptOf(const QString& messageId) const {
    const auto it = transcripts_.constFind(messageId);
    if (it == transcripts_.cend()) return std::nullopt;
    return *it;
}

void VoiceTranscriptStore::set(const QString& messageId, const QString& text) {
    // Replaces an earlier text for the same id. The signal carries no id, so listeners look up
    // their own message again.
    transcripts_.insert(messageId, text);
    Q_EMIT changed();
}

QString voiceUrlForLog(const QString& url) {
    const int q = url.indexOf(QLatin1Char('?'));
    return q < 0 ? url : url.left(q);
}

AsrService::AsrService(TokenSource token, QString baseUrl)
    : token_(std::move(token)),
      base_(baseUrl.isEmpty() ? NetSettings::defaultServerBaseUrl() : std::move(baseUrl)),
      net_(new QNetworkAccessManager) {}

AsrService::~AsrService() {
    // Deletion waits for the event loop, since a service can go out of scope while a signal from
    // its own reply is still being handled.
    net_->deleteLater();
}

void AsrService::setTokenSource(TokenSource source) {
    asrTokenSource() = std::move(source);
}

AsrService::TokenSource AsrService::tokenSource() {
    return asrTokenSource();
}

QCoro::Task<std::optional<QString>> AsrService::transcribeVoice(QString url) {
    // An unset std::function would throw when called, so it is treated like an empty token.
    const QString token = token_ ? token_() : QString();
    if (token.isEmpty()) {
        logLine(kAsrTag, QStringLiteral("no auth token, transcribe skipped"));
        co_return std::nullopt;
    }
    logLine(kAsrTag, QStringLiteral("requesting transcribe, url=") + voiceUrlForLog(url));
    QNetworkRequest request(QUrl(base_ + QStringLiteral("/api/asr/transcribe")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // A time-out aborts the reply, which then ends in the error branch below like any network
    // failure.
    request.setTransferTimeout(Clock::current().delayMs(kTimeoutMs));
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("url"), url}}).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = net_->post(request, body);
    co_await qCoro(reply).waitForFinished();
    // The reply can still be read below: it is deleted only once control returns to the event
    // loop, and no further wait follows here.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    // Only the status and length are logged, which keeps the spoken text out of the log.
    const QString shape = QStringLiteral("status %1, %2 bytes").arg(status).arg(answer.size());
    if (reply->error() != QNetworkReply::NoError) {
        logLine(kAsrTag, QStringLiteral("%1 %2").arg(int(reply->error())).arg(shape));
        co_return std::nullopt;
    }
    logLine(kAsrTag, QStringLiteral("response: ") + shape);
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    const QJsonObject root = doc.object();
    // The comparison is strict: "true" as text or the number 1 counts as failure. An answer that
    // is not JSON gives an empty root and ends here too.
    if (!doc.isObject() || root.value(QStringLiteral("success")) != QJsonValue(true)) {
        logLine(kAsrTag, QStringLiteral("request failed: ") + shape);
        co_return std::nullopt;
    }
    const QJsonValue data = root.value(QStringLiteral("data"));
    if (!data.isObject()) {
        logLine(kAsrTag, QStringLiteral("unexpected data shape: ") + shape);
        co_return std::nullopt;
    }
    const QJsonValue text = data.toObject().value(QStringLiteral("text"));
    // An empty string passes and means that nothing was heard; nullopt is kept for failure.
    if (!text.isString()) co_return std::nullopt;
    co_return text.toString();
}

void installSpeechToText(AsrService::TokenSource token) {
    AsrService::setTokenSource(std::move(token));
    // Starts from a copy of the current ports, so entries set elsewhere survive when the whole set
    // is written back.
    MenuPorts ports = menuPorts();
    ports.transcribeText = [](QString url) -> QCoro::Task<std::optional<QString>> {
        // The service lives in the coroutine frame and so outlasts the request. Being made per
        // call, it picks up the token source registered at that moment.
        AsrService service;
        const std::optional<QString> text = co_await service.transcribeVoice(std::move(url));
        co_return text;
    };
    ports.storeTranscript = [](const QString& messageId, const QString& text) {
        VoiceTranscriptStore::instance().set(messageId, text);
    };
    ports.hasTranscript = [](const QString& messageId) {
        return VoiceTranscriptStore::instance().transcriptOf(messageId).has_value();
    };
    setMenuPorts(std::move(ports));
}

}  // namespace zelvora::render
