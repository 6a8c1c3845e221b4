/*
 * Talks to a Janus server in JSON over one WebSocket and pairs each answer with its request.
 * send() gives a request a transaction id and a timer and files it in pending_; onText() looks
 * incoming ids up there and passes whatever matches nothing on as event(). Answers, timeouts and
 * lost connections all go through finish(), which removes the entry before calling back, so a
 * callback runs at most once. Local failures take the form of a server error, so callers check
 * them with the same errorCode(). The coroutine versions of open() and request() wrap the callback
 * ones.
 */
#include "platform/rtc/janus_client.h"

#include <QCoroFuture>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include "platform/log.h"

namespace zelvora::rtc {
namespace {

// Keys whose values are masked in the log, at whatever depth they occur. The match is exact and
// case-sensitive, so a new secret field has to be added here.
bool janusSecretKey(const QString& key) {
    static const QStringList keys = {
        QStringLiteral("token"),     QStringLiteral("userSig"), QStringLiteral("admin_secret"),
        QStringLiteral("apisecret"), QStringLiteral("secret"),  QStringLiteral("new_secret"),
        QStringLiteral("admin_key"), QStringLiteral("pin"),     QStringLiteral("new_pin"),
        QStringLiteral("allowed"),   QStringLiteral("tokens"),  QStringLiteral("password")};
    return keys.contains(key);
}

QJsonValue janusMaskValue(const QJsonValue& value, int depth);

// Works together with janusMaskValue() to walk the message. A secret string goes through
// maskToken(); a secret of another type, such as an array of tokens, is replaced whole.
QJsonObject janusMaskObject(const QJsonObject& object, int depth) {
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (janusSecretKey(it.key()))
            out.insert(it.key(), it.value().isString()
                                     ? QJsonValue(maskToken(it.value().toString()))
                                     : QJsonValue(QStringLiteral("...")));
        else
            out.insert(it.key(), janusMaskValue(it.value(), depth + 1));
    }
    return out;
}

QJsonValue janusMaskValue(const QJsonValue& value, int depth) {
    // Bounds the recursion on deeply nested messages: containers below level 32 become "...",
    // while plain values are still copied.
    if (depth > 32 && (value.isObject() || value.isArray())) return QStringLiteral("...");
    if (value.isObject()) return janusMaskObject(value.toObject(), depth);
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray()) out.append(janusMaskValue(v, depth + 1));
        return out;
    }
    return value;
}

// Shaped like Janus's own error message so that errorCode() and errorText() read it unchanged.
QJsonObject janusMadeUpError(int code, const QString& reason) {
    return {{"janus", "error"}, {"error", QJsonObject{{"code", code}, {"reason", reason}}}};
}

}  // namespace

JanusClient::JanusClient(const QString& subprotocol, QObject* parent)
    : QObject(parent), subprotocol_(subprotocol) {}

// Unlike close(), this drops pending requests without calling their answers. The socket is
// disconnected first so that abort() can't signal into a half-destroyed client.
JanusClient::~JanusClient() {
    for (auto& p : pending_) delete p.timer;
    pending_.clear();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

bool JanusClient::isOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void JanusClient::open(const QUrl& url, int timeoutMs, const std::function<void(bool)>& done) {
    close();
    socket_ = std::make_unique<QWebSocket>();
    QWebSocket* ws = socket_.get();
    // The lambda below is copied into several connections; the shared flag lets only the first
    // outcome count.
    auto settled = std::make_shared<bool>(false);
    auto timer = new QTimer(ws);
    timer->setSingleShot(true);
    auto settle = [this, ws, settled, done, timer](bool ok) {
        if (*settled) return;
        *settled = true;
        timer->stop();
        // abort() can emit disconnected, which calls settle again; the flag set above makes that
        // second call do nothing.
        if (!ok) ws->abort();
        // Called from the event loop, not from inside a socket signal, so done may close or reopen
        // the client. It is dropped if the client is destroyed first.
        if (done) QTimer::singleShot(0, this, [done, ok] { done(ok); });
    };
    connect(timer, &QTimer::timeout, ws, [settle] { settle(false); });
    connect(ws, &QWebSocket::connected, this, [this, settle] {
        wasOpen_ = true;
        settle(true);
    });
    // Also runs when the handshake fails. After a successful one settle(false) has no effect, and
    // closed() is emitted only for a connection that had been up; a failed attempt is reported
    // through done alone.
    connect(ws, &QWebSocket::disconnected, this, [this, settle] {
        settle(false);
        failAll(kClosed, QStringLiteral("connection closed"));
        if (wasOpen_) {
            wasOpen_ = false;
            Q_EMIT closed();
        }
    });
    connect(ws, &QWebSocket::textMessageReceived, this, &JanusClient::onText);
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({subprotocol_});
    timer->start(timeoutMs);
    ws->open(QNetworkRequest(url), options);
}

QCoro::Task<bool> JanusClient::open(const QUrl& url, int timeoutMs) {
    // Shared because std::function needs a copyable lambda and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    open(url, timeoutMs, [promise](bool ok) {
        promise->addResult(ok);
        promise->finish();
    });
    co_return co_await future;
}

void JanusClient::close() {
    if (!socket_) return;
    // Taken out of the member first, so that answers called by failAll() already see the client as
    // closed and may open it again.
    std::unique_ptr<QWebSocket> ws = std::move(socket_);
    // Cuts the disconnected handler off: a deliberate close doesn't emit closed(), and failAll()
    // has to be called by hand below.
    ws->disconnect(this);
    ws->abort();
    failAll(kClosed, QStringLiteral("connection closed"));
    wasOpen_ = false;
    // Deleted later because close() may be running inside one of this socket's own signals.
    ws.release()->deleteLater();
}

void JanusClient::send(QJsonObject request, const Answer& onAnswer, int timeoutMs,
                       bool ackIsFinal) {
    // The counter keeps ids apart within this client, the object's address in base 36 between
    // clients alive in the same process. Counter 7 gives "t7-" and the address.
    const QString transaction = QStringLiteral("t%1-%2")
                                    .arg(nextTransaction_++)
                                    .arg(reinterpret_cast<quintptr>(this), 0, 36);
    request.insert(QStringLiteral("transaction"), transaction);
    if (!token_.isEmpty()) request.insert(QStringLiteral("token"), token_);
    if (!adminSecret_.isEmpty()) request.insert(QStringLiteral("admin_secret"), adminSecret_);
    Pending pending;
    pending.answer = onAnswer;
    pending.ackIsFinal = ackIsFinal;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    connect(pending.timer, &QTimer::timeout, this, [this, transaction] {
        finish(transaction, janusMadeUpError(kTimedOut, QStringLiteral("no answer in time")));
    });
    pending.timer->start(timeoutMs);
    pending_.insert(transaction, pending);
    // The entry is filed before this check so that the failure takes the usual path through
    // finish(), from the event loop: onAnswer never runs before send() has returned.
    if (!isOpen()) {
        QTimer::singleShot(0, this, [this, transaction] {
            finish(transaction, janusMadeUpError(kClosed, QStringLiteral("not connected")));
        });
        return;
    }
    debugLine(logTag_, QStringLiteral("→ ") + forLog(request));
    socket_->sendTextMessage(
        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
}

// Also resumes with a made-up error on a timeout or a lost connection, so check the result with
// errorCode().
QCoro::Task<QJsonObject> JanusClient::request(QJsonObject request, int timeoutMs, bool ackIsFinal) {
    auto promise = std::make_shared<QPromise<QJsonObject>>();
    QFuture<QJsonObject> future = promise->future();
    promise->start();
    send(
        std::move(request),
        [promise](const QJsonObject& answer) {
            promise->addResult(answer);
            promise->finish();
        },
        timeoutMs, ackIsFinal);
    co_return co_await future;
}

void JanusClient::onText(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Text that isn't a JSON object parses to an empty one and is dropped.
    if (message.isEmpty()) return;
    debugLine(logTag_, QStringLiteral("← ") + forLog(message));
    const QString transaction = message.value(QStringLiteral("transaction")).toString();
    const QString kind = message.value(QStringLiteral("janus")).toString();
    auto it = pending_.find(transaction);
    if (!transaction.isEmpty() && it != pending_.end()) {
        // Janus acknowledges asynchronous plugin requests first and sends the result later under
        // the same transaction. The entry stays filed with its timer running, unless the caller
        // asked for the ack itself.
        if (kind == QLatin1String("ack") && !it->ackIsFinal) return;
        finish(transaction, message);
        return;
    }
    // Besides the server's own notices, this includes answers that come after their request timed
    // out.
    Q_EMIT event(message);
}

void JanusClient::finish(const QString& transaction, const QJsonObject& answer) {
    auto it = pending_.find(transaction);
    if (it == pending_.end()) return;
    // Copied and erased before the callback, which may call send() or close() and so change
    // pending_.
    Pending pending = *it;
    pending_.erase(it);
    delete pending.timer;
    if (pending.answer) pending.answer(answer);
}

void JanusClient::failAll(int code, const QString& reason) {
    // Works on a copy of the keys, since answers may add requests meanwhile; those are not failed
    // here.
    const QStringList transactions = pending_.keys();
    for (const QString& t : transactions) finish(t, janusMadeUpError(code, reason));
}

// Returns 0 for no error. Errors come at two levels: from Janus itself, or inside a plugin's data,
// where {"videoroom":"event","error_code":426} gives 426. An error without a usable code gives -1,
// so it can't pass for success.
int JanusClient::errorCode(const QJsonObject& answer) {
    if (answer.value(QStringLiteral("janus")).toString() == QLatin1String("error")) {
        const int code = answer.value(QStringLiteral("error")).toObject().value("code").toInt();
        return code != 0 ? code : -1;
    }
    const QJsonObject data = pluginData(answer);
    if (data.contains(QStringLiteral("error_code")))
        return data.value(QStringLiteral("error_code")).toInt(-1);
    if (data.value(QStringLiteral("videoroom")).toString() == QLatin1String("error")) return -1;
    return 0;
}

QString JanusClient::errorText(const QJsonObject& answer) {
    if (answer.value(QStringLiteral("janus")).toString() == QLatin1String("error"))
        return answer.value(QStringLiteral("error")).toObject().value("reason").toString();
    return pluginData(answer).value(QStringLiteral("error")).toString();
}

// Missing levels turn into empty objects, so a message without plugin data gives an empty result.
QJsonObject JanusClient::pluginData(const QJsonObject& message) {
    return message.value(QStringLiteral("plugindata")).toObject().value("data").toObject();
}

// Masks before clipping, because masking needs the parsed message and clipping cuts the text
// anywhere.
QString JanusClient::forLog(const QJsonObject& message) {
    return clipForLog(QString::fromUtf8(
        QJsonDocument(janusMaskObject(message, 0)).toJson(QJsonDocument::Compact)));
}

}  // namespace zelvora::rtc
