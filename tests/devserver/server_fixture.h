#pragma once

// Loopback helpers: a devserver per test, blocking HTTP calls and a raw
// WebSocket client that collects frames.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>
#include <memory>
#include <optional>

#include "dev_server.h"
#include "support/async.h"

namespace zelvora::test {

struct HttpAnswer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QJsonObject json;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
};

class Http {
public:
    HttpAnswer call(const QByteArray& verb, const QUrl& url, const QByteArray& body = {},
                    const QString& token = {},
                    const QList<QPair<QByteArray, QByteArray>>& headers = {},
                    int transferTimeoutMs = 0);
    HttpAnswer get(const QUrl& url, const QString& token = {}) {
        return call("GET", url, {}, token);
    }
    HttpAnswer postJson(const QUrl& url, const QJsonObject& body, const QString& token = {});

private:
    QNetworkAccessManager nam_;
};

// Generous caps for waits that end as soon as their condition holds.
constexpr int kWaitMs = 10000;

class WsClient {
public:
    // Waits up to `openTimeoutMs` for the handshake.
    explicit WsClient(const QString& url, int openTimeoutMs = kWaitMs);
    ~WsClient();
    bool isOpen() const;
    bool waitClosed(int timeoutMs = kWaitMs);
    void send(const QJsonObject& frame);
    void sendText(const QString& text);
    // One binary message, e.g. an envelope.
    void sendBinary(const QByteArray& bytes);
    // The first received frame of `type` not taken yet; removes it from the inbox.
    std::optional<QJsonObject> take(const QString& type, int timeoutMs = kWaitMs);
    // Every frame of `type` received so far (not removed).
    QList<QJsonObject> all(const QString& type) const;
    // Sends "auth" and waits for "auth_success".
    bool auth(const QString& token, const QString& deviceId, bool supportsBatch = false);
    int batchesReceived() const { return batches_; }
    // Binary messages received (decoded as envelopes into the inbox).
    int binaryReceived() const { return binaries_; }
    // The status line of a refused handshake, e.g. 401; 0 when none was read.
    int handshakeStatus() const;
    QString errorString() const { return socket_->errorString(); }
    // The code of the close frame the server sent (1006 when it sent none).
    QWebSocketProtocol::CloseCode closeCode() const { return socket_->closeCode(); }

private:
    void receive(const QJsonObject& frame);

    std::unique_ptr<QWebSocket> socket_;
    QList<QJsonObject> inbox_;
    int batches_ = 0;
    int binaries_ = 0;
    bool closed_ = false;
};

class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    QUrl api(const QString& path) const { return QUrl(server.baseUrl() + path); }
    // Creates a user and returns {id, token} (token issued for deviceId).
    struct Account {
        QString id;
        QString token;
    };
    Account makeUser(const QString& name, const QString& deviceId = QStringLiteral("dev-1"));
    std::unique_ptr<WsClient> connect(const Account& account, const QString& deviceId,
                                      bool supportsBatch = false);

    DevServer server;
    Http http;
};

// A "chat_message" frame as a client sends it.
QJsonObject chatFrame(const QString& conversationId, const QString& clientId,
                      const QString& content = QStringLiteral("你好"));

}  // namespace zelvora::test
