/*
 * Runs a test's traffic against a DevServer with calls that wait for their result. HTTP calls
 * return once the reply has finished; WebSocket messages, text or binary, pass through receive()
 * into one inbox, with batches unpacked, so tests look for single frames by type. take() waits for
 * a frame and removes it, while all() only looks at what is there, so a frame stays until a test
 * takes it. SetUp() must have started the server before connect() can open and authenticate a
 * client.
 */
#include "server_fixture.h"

#include <QRegularExpression>

#include "proto/envelope_codec.h"

namespace zelvora::test {

HttpAnswer Http::call(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                      const QString& token, const QList<QPair<QByteArray, QByteArray>>& headers,
                      int transferTimeoutMs) {
    QNetworkRequest request(url);
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // JSON is only the default for a body. The caller's headers are set afterwards and replace it,
    // as the image upload does with its own Content-Type.
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // 0 sets no transfer timeout, which leaves the 30-second wait below as the only limit.
    if (transferTimeoutMs > 0) request.setTransferTimeout(transferTimeoutMs);
    // A HEAD sent as a custom verb would wait for the body its length announces.
    QNetworkReply* reply =
        verb == "HEAD" ? nam_.head(request) : nam_.sendCustomRequest(request, verb, body);
    const bool finished = waitUntil([reply] { return reply->isFinished(); }, 30000);
    EXPECT_TRUE(finished) << verb.constData() << ' ' << url.toString().toStdString();
    HttpAnswer answer;
    // Without an HTTP answer the attribute is missing and this gives 0, so a caller tells a broken
    // connection from a refusal by status and error together.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    // A body that is not a JSON object gives an empty object here; the raw bytes stay in body.
    answer.json = QJsonDocument::fromJson(answer.body).object();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return answer;
}

HttpAnswer Http::postJson(const QUrl& url, const QJsonObject& body, const QString& token) {
    return call("POST", url, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

WsClient::WsClient(const QString& url, int openTimeoutMs)
    : socket_(std::make_unique<QWebSocket>()) {
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
        receive(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QObject::connect(socket_.get(), &QWebSocket::binaryMessageReceived,
                     [this](const QByteArray& bytes) {
                         ++binaries_;
                         // An envelope that cannot be decoded still counts as a binary message and
                         // enters the inbox as an empty frame.
                         receive(decodeEnvelope(bytes).frame.value_or(QJsonObject()));
                     });
    QObject::connect(socket_.get(), &QWebSocket::disconnected, [this] { closed_ = true; });
    socket_->open(QUrl(url));
    // A refused handshake ends the wait early through closed_. The outcome is not returned, so
    // callers ask isOpen() or handshakeStatus().
    waitUntil([this] { return socket_->state() == QAbstractSocket::ConnectedState || closed_; },
              openTimeoutMs);
}

void WsClient::receive(const QJsonObject& frame) {
    if (frame.value("type").toString() == QLatin1String("batch")) {
        ++batches_;
        // The batch frame itself is not kept, only its messages, in their order.
        for (const QJsonValue& v : frame.value("messages").toArray()) inbox_.append(v.toObject());
    } else {
        inbox_.append(frame);
    }
}

void WsClient::sendBinary(const QByteArray& bytes) {
    socket_->sendBinaryMessage(bytes);
}

int WsClient::handshakeStatus() const {
    // QWebSocket reports a refused upgrade only in its error text.
    static const QRegularExpression status(QStringLiteral("\\b([1-5][0-9][0-9])\\b"));
    // Takes the first number from 100 to 599 that stands alone: a text with "401" gives 401, while
    // the digits inside "14012" do not match.
    const QRegularExpressionMatch m = status.match(socket_->errorString());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

WsClient::~WsClient() {
    // The signals are cut first because the handlers use this object's members: abort() can emit
    // disconnected, and the socket, declared first, is destroyed after the inbox and closed_.
    socket_->disconnect();
    socket_->abort();
}

bool WsClient::isOpen() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

bool WsClient::waitClosed(int timeoutMs) {
    return waitUntil([this] { return closed_; }, timeoutMs);
}

void WsClient::send(const QJsonObject& frame) {
    sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void WsClient::sendText(const QString& text) {
    socket_->sendTextMessage(text);
}

std::optional<QJsonObject> WsClient::take(const QString& type, int timeoutMs) {
    std::optional<QJsonObject> found;
    waitUntil(
        [&] {
            // Searches from the oldest frame and steps over other types, which stay for later
            // calls. On a timeout the caller gets nullopt.
            for (qsizetype i = 0; i < inbox_.size(); ++i) {
                if (inbox_[i].value("type").toString() == type) {
                    found = inbox_.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

QList<QJsonObject> WsClient::all(const QString& type) const {
    QList<QJsonObject> out;
    for (const QJsonObject& f : inbox_)
        if (f.value("type").toString() == type) out.append(f);
    return out;
}

bool WsClient::auth(const QString& token, const QString& deviceId, bool supportsBatch) {
    send(QJsonObject{{"type", "auth"},
                     {"token", token},
                     {"deviceName", "Test Mac"},
                     {"platform", "macos"},
                     {"deviceId", deviceId},
                     {"clientVersion", "1.0.0+1"},
                     {"supportsBatch", supportsBatch},
                     {"protocol", "protobuf"}});
    // Only auth_success ends the wait, so a refused login returns false after the full kWaitMs.
    return take(QStringLiteral("auth_success")).has_value();
}

void DevServerTest::SetUp() {
    // A fatal failure in SetUp keeps the test body from running without a server. Overrides have
    // to call this one.
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
}

DevServerTest::Account DevServerTest::makeUser(const QString& name, const QString& deviceId) {
    const QString id = server.addUser(name, name + QStringLiteral("-pw"), name.toUpper());
    // The token is issued for this deviceId, "dev-1" by default, while connect() may announce
    // another one such as "mac".
    return {id, server.issueToken(id, deviceId)};
}

std::unique_ptr<WsClient> DevServerTest::connect(const Account& account, const QString& deviceId,
                                                 bool supportsBatch) {
    auto client = std::make_unique<WsClient>(server.wsUrl());
    // These checks do not stop the test: the client is returned even when the login failed.
    EXPECT_TRUE(client->isOpen());
    EXPECT_TRUE(client->auth(account.token, deviceId, supportsBatch));
    return client;
}

QJsonObject chatFrame(const QString& conversationId, const QString& clientId, const QString& content) {
    return {{"type", "chat_message"},
            {"clientMessageId", clientId},
            {"conversationId", conversationId},
            {"content", content},
            {"contentType", 0}};
}

}  // namespace zelvora::test
