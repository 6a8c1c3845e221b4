#pragma once

#include <QCoroTask>
#include <QObject>

#include "net/http_types.h"

class QNetworkAccessManager;

namespace zelvora {

// One HTTP client without interceptors: sends a request with the time-outs,
// size limit, cancellation and progress of its options and classifies every
// failure into an HttpErrorKind. Used by ApiClient underneath its steps, and
// directly for object-storage PUTs, the node file and speed tests.
class HttpTransport : public QObject {
    Q_OBJECT
public:
    explicit HttpTransport(QObject* parent = nullptr);
    // Requests still open end as cancelled.
    ~HttpTransport() override;

    QCoro::Task<NetResponse> send(NetRequest request);

    // Failure texts (uploadErrorText() and callers match on them).
    static QString timeoutText(HttpErrorKind kind);

private:
    QNetworkAccessManager* nam_;
};

}  // namespace zelvora
