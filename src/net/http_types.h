#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "net/cancel_token.h"

class QIODevice;
class QHttpMultiPart;

namespace zelvora {

// Why a request produced no usable answer.
enum class HttpErrorKind {
    None,            // an answer arrived (check status)
    ConnectTimeout,  // nothing could be sent within the connect time-out
    SendTimeout,     // the request body did not finish sending in time
    ReceiveTimeout,  // the request left but the answer stalled
    Connection,      // refused, reset, host not found, TLS failure...
    BadStatus,       // an answer with a non-2xx status
    Cancelled,       // cancelled by the caller's token
    TooLarge,        // the answer's body exceeded the allowed size
    Other,
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Per-request options ("extras" and transport limits).
struct RequestOptions {
    bool skipAuth = false;  // no bearer header; a 401 does not end the session
    // The bearer goes along, but a 401 answer neither forgets the token nor
    // ends the session (a last call with a token the server may have revoked).
    bool ignoreUnauthorized = false;
    int retryCount = 0;     // retries already made ("_retryCount")
    // Transport limits in nominal ms (scaled through the clock seam); <= 0: none.
    int connectTimeoutMs = 10'000;
    int sendTimeoutMs = 30'000;
    int receiveTimeoutMs = 10'000;
    int totalTimeoutMs = 0;    // whole request including the body
    qint64 maxBodyBytes = 0;   // 0: unlimited
    bool discardBody = false;  // read and drop the body (speed test)
    // A GET that neither reads nor fills the response cache: always from the network.
    bool bypassCache = false;
    HeaderList headers;
    std::optional<CancelToken> cancel;
    std::function<void(qint64 sent, qint64 total)> onSendProgress;
};

struct NetRequest {
    QByteArray method = "GET";
    QString url;  // absolute
    QByteArray body;
    // Streamed body (not owned; must outlive the request) instead of `body`.
    QIODevice* bodyDevice = nullptr;
    // Builds a fresh multipart form per attempt instead of `body`.
    std::function<QHttpMultiPart*()> makeForm;
    RequestOptions options;
};

struct NetResponse {
    HttpErrorKind error = HttpErrorKind::None;
    QString errorText;  // empty when the failure has no text of its own
    int status = 0;     // 0 when no answer arrived
    QByteArray body;
    HeaderList headers;
    bool requestSent = false;  // some of the request left before the failure
    // No connection could be made (refused, no such host): none of the request left.
    bool connectFailed = false;
    bool fromCache = false;

    bool hasAnswer() const { return status != 0; }
    bool ok() const { return error == HttpErrorKind::None && status >= 200 && status < 300; }
    QByteArray header(const QByteArray& name) const;  // case-insensitive, first match
    // The body decoded as JSON (undefined when it is not JSON).
    QJsonValue json() const;
};

}  // namespace zelvora
