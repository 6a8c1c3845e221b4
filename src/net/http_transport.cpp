#include "net/http_transport.h"

#include <QCoroSignal>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "platform/clock.h"

namespace zelvora {
namespace {

enum class Phase { Connect, Send, Receive };

// Watches one reply: runs the phase timers, the overall deadline, the body
// size limit and the cancel token, and remembers why it aborted the reply.
// Phases: connect until the headers leave; send while a body is still going
// out (the limit counts from the last progress); receive once the whole
// request left (the limit counts from the last bytes of the answer).
class ReplyWatch : public QObject {
public:
    ReplyWatch(QNetworkReply* reply, const RequestOptions& opts, bool hasBody)
        : QObject(reply), reply_(reply), opts_(opts), hasBody_(hasBody) {
        phaseTimer_.setSingleShot(true);
        connect(&phaseTimer_, &QTimer::timeout, this, [this] { onPhaseTimeout(); });
        armPhase(Phase::Connect);
        if (opts.totalTimeoutMs > 0) {
            totalTimer_.setSingleShot(true);
            connect(&totalTimer_, &QTimer::timeout, this, [this] {
                fail(left_ ? HttpErrorKind::ReceiveTimeout : HttpErrorKind::ConnectTimeout);
            });
            totalTimer_.start(Clock::current().delayMs(opts.totalTimeoutMs));
        }
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 s, qint64 t) {
            if (opts_.onSendProgress && t > 0) opts_.onSendProgress(s, t);
            if (sent_ || s <= 0) return;
            left_ = true;
            if (t > 0 && s >= t)
                markSent();
            else
                armPhase(Phase::Send);  // re-armed by every progress
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            left_ = true;  // the headers at least
            if (!hasBody_)
                markSent();
            else if (!sent_ && phase_ == Phase::Connect)
                armPhase(Phase::Send);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            markAnswered();
            const QVariant len = reply_->header(QNetworkRequest::ContentLengthHeader);
            if (opts_.maxBodyBytes > 0 && len.isValid() && len.toLongLong() > opts_.maxBodyBytes)
                fail(HttpErrorKind::TooLarge);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
        connect(reply, &QNetworkReply::finished, this, [this] {
            phaseTimer_.stop();
            totalTimer_.stop();
        });
        if (opts.cancel) {
            connect(opts.cancel->notifier(), &CancelSignal::cancelled, this,
                    [this] { fail(HttpErrorKind::Cancelled); });
        }
    }

    HttpErrorKind abortedFor() const { return aborted_; }
    // Some of the request (its headers at least) left.
    bool requestLeft() const { return left_; }
    QByteArray takeBody() {
        if (!opts_.discardBody && reply_->isOpen()) body_ += reply_->readAll();
        return std::move(body_);
    }

private:
    void armPhase(Phase phase) {
        phase_ = phase;
        const int nominal = phase == Phase::Connect ? opts_.connectTimeoutMs
                            : phase == Phase::Send  ? opts_.sendTimeoutMs
                                                    : opts_.receiveTimeoutMs;
        if (nominal > 0)
            phaseTimer_.start(Clock::current().delayMs(nominal));
        else
            phaseTimer_.stop();
    }

    void markSent() {
        left_ = true;
        sent_ = true;
        armPhase(Phase::Receive);
    }

    void markAnswered() {
        if (!sent_ || phase_ != Phase::Receive)
            markSent();
        else if (phaseTimer_.isActive())
            phaseTimer_.start();  // the receive limit is per stall, not per body
    }

    void onReadyRead() {
        markAnswered();
        if (opts_.discardBody) {
            reply_->readAll();
            return;
        }
        body_ += reply_->readAll();
        if (opts_.maxBodyBytes > 0 && body_.size() > opts_.maxBodyBytes)
            fail(HttpErrorKind::TooLarge);
    }

    void onPhaseTimeout() {
        fail(phase_ == Phase::Connect ? HttpErrorKind::ConnectTimeout
             : phase_ == Phase::Send  ? HttpErrorKind::SendTimeout
                                      : HttpErrorKind::ReceiveTimeout);
    }

    void fail(HttpErrorKind kind) {
        if (aborted_ != HttpErrorKind::None || reply_->isFinished()) return;
        aborted_ = kind;
        phaseTimer_.stop();
        totalTimer_.stop();
        reply_->abort();
    }

    QNetworkReply* reply_;
    RequestOptions opts_;
    bool hasBody_;
    QTimer phaseTimer_;
    QTimer totalTimer_;
    Phase phase_ = Phase::Connect;
    bool left_ = false;  // some of the request left
    bool sent_ = false;  // all of it left (or an answer came)
    HttpErrorKind aborted_ = HttpErrorKind::None;
    QByteArray body_;
};

// How a failure of the network reached the reply: no connection could be made
// (refused, no such host), so nothing of the request can have reached the server;
// the connection failed in some other way; or it is no network failure at all.
enum class NetworkFailure { None, NeverConnected, Connection };

NetworkFailure networkFailureOf(QNetworkReply::NetworkError e) {
    switch (e) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            return NetworkFailure::NeverConnected;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::UnknownProxyError:
            return NetworkFailure::Connection;
        default:
            return NetworkFailure::None;
    }
}

// Wakes the request that waits for its reply: when the reply finishes, or
// when it is deleted unfinished with its manager (the transport going with
// requests open). It lives in the waiting coroutine's frame, so the queued
// resumption always finds its receiver; it wakes once.
class ReplyWaiter : public QObject {
    Q_OBJECT
public:
    explicit ReplyWaiter(QNetworkReply* reply) {
        connect(reply, &QNetworkReply::finished, this, &ReplyWaiter::wake);
        connect(reply, &QObject::destroyed, this, &ReplyWaiter::wake);
    }
Q_SIGNALS:
    void done();

private:
    void wake() {
        if (woken_) return;
        woken_ = true;
        Q_EMIT done();
    }
    bool woken_ = false;
};

}  // namespace

HttpTransport::HttpTransport(QObject* parent)
    : QObject(parent), nam_(new QNetworkAccessManager(this)) {
    nam_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpTransport::~HttpTransport() = default;

QString HttpTransport::timeoutText(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::ConnectTimeout:
            return QStringLiteral("connection timeout");
        case HttpErrorKind::SendTimeout:
            return QStringLiteral("send timeout");
        case HttpErrorKind::ReceiveTimeout:
            return QStringLiteral("receive timeout");
        default:
            return {};
    }
}

QCoro::Task<NetResponse> HttpTransport::send(NetRequest request) {
    NetResponse out;
    const RequestOptions& opts = request.options;
    if (opts.cancel && opts.cancel->isCancelled()) {
        out.error = HttpErrorKind::Cancelled;
        out.errorText = QStringLiteral("cancelled");
        co_return out;
    }
    const QUrl url(request.url);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        out.error = HttpErrorKind::Other;
        out.errorText = QStringLiteral("invalid URL: ") + request.url;
        co_return out;
    }

    QNetworkRequest nr(url);
    for (const auto& h : opts.headers) nr.setRawHeader(h.first, h.second);

    QNetworkReply* reply = nullptr;
    if (request.makeForm) {
        QHttpMultiPart* form = request.makeForm();
        reply = nam_->sendCustomRequest(nr, request.method, form);
        form->setParent(reply);
    } else if (request.bodyDevice) {
        reply = nam_->sendCustomRequest(nr, request.method, request.bodyDevice);
    } else if (request.body.isEmpty()) {
        // No upload device: Qt then reports requestSent for this request too.
        reply =
            request.method == "GET" ? nam_->get(nr) : nam_->sendCustomRequest(nr, request.method);
    } else {
        reply = nam_->sendCustomRequest(nr, request.method, request.body);
    }

    const bool hasBody = request.makeForm || request.bodyDevice || !request.body.isEmpty();
    auto* watch = new ReplyWatch(reply, opts, hasBody);
    const QPointer<QNetworkReply> alive(reply);
    if (!reply->isFinished()) {
        ReplyWaiter waiter(reply);
        co_await qCoro(&waiter, &ReplyWaiter::done);
    }
    if (!alive) {
        out.error = HttpErrorKind::Cancelled;
        out.errorText = QStringLiteral("cancelled");
        co_return out;
    }

    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.requestSent = watch->requestLeft() || out.status != 0;
    for (const auto& pair : reply->rawHeaderPairs()) out.headers.append(pair);
    const HttpErrorKind aborted = watch->abortedFor();
    const QNetworkReply::NetworkError netError = reply->error();
    const QString netText = reply->errorString();
    out.body = watch->takeBody();
    reply->deleteLater();

    if (aborted != HttpErrorKind::None) {
        out.error = aborted;
        out.status = aborted == HttpErrorKind::TooLarge ? out.status : 0;
        out.errorText = aborted == HttpErrorKind::Cancelled  ? QStringLiteral("cancelled")
                        : aborted == HttpErrorKind::TooLarge ? QStringLiteral("response too large")
                                                             : timeoutText(aborted);
        if (aborted != HttpErrorKind::TooLarge) out.body.clear();
        co_return out;
    }
    if (out.status != 0) {
        if (out.status < 200 || out.status >= 300) {
            out.error = HttpErrorKind::BadStatus;
            out.errorText = QStringLiteral("HTTP ") + QString::number(out.status);
        }
        co_return out;
    }
    if (netError == QNetworkReply::NoError) {
        out.error = HttpErrorKind::Other;
        out.errorText = QStringLiteral("no answer");
    } else if (netError == QNetworkReply::OperationCanceledError) {
        out.error = HttpErrorKind::Cancelled;
        out.errorText = QStringLiteral("cancelled");
    } else if (const NetworkFailure failure = networkFailureOf(netError);
               failure != NetworkFailure::None) {
        out.error = HttpErrorKind::Connection;
        out.connectFailed = failure == NetworkFailure::NeverConnected && !out.requestSent;
        // Lower case on purpose: user texts are chosen by matching "network".
        out.errorText = QStringLiteral("network error: ") + netText;
    } else {
        out.error = HttpErrorKind::Other;
        out.errorText = netText;
    }
    co_return out;
}

}  // namespace zelvora

#include "http_transport.moc"
