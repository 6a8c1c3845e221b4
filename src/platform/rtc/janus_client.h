#pragma once

// One WebSocket to a janus server (the room server), speaking its JSON API:
// every request gets a transaction and the token, and its answer is matched
// by that transaction; messages that answer nothing (plugin events, trickle,
// hangups) come out as `event`. Used by the room engine and by the
// devserver's room server (which also speaks the admin API with it).

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QWebSocket;
class QTimer;

namespace zelvora::rtc {

class JanusClient : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const QJsonObject&)>;

    // Codes of the answers the client makes up itself (janus's are positive).
    static constexpr int kTimedOut = -3;
    static constexpr int kClosed = -4;
    static constexpr int kDefaultTimeoutMs = 10000;

    // subprotocol: "janus-protocol", or "janus-admin-protocol" for the admin API.
    explicit JanusClient(const QString& subprotocol = QStringLiteral("janus-protocol"),
                         QObject* parent = nullptr);
    ~JanusClient() override;

    // Put into every request ("token" / "admin_secret"); never logged.
    void setToken(const QString& token) { token_ = token; }
    void setAdminSecret(const QString& secret) { adminSecret_ = secret; }
    // Tag of this client's debug lines ("[Janus]").
    void setLogTag(const QString& tag) { logTag_ = tag; }

    // Opens the socket; false when it could not be opened within timeoutMs.
    QCoro::Task<bool> open(const QUrl& url, int timeoutMs = kDefaultTimeoutMs);
    // Starts opening; `done` gets the outcome (queued).
    void open(const QUrl& url, int timeoutMs, const std::function<void(bool)>& done);
    void close();
    [[nodiscard]] bool isOpen() const;

    // Sends a request. `onAnswer` gets its final answer: the first answer
    // that is not an "ack" (or the "ack" itself when ackIsFinal), or an error
    // made up here when none comes within timeoutMs or the socket closes.
    void send(QJsonObject request, const Answer& onAnswer = {}, int timeoutMs = kDefaultTimeoutMs,
              bool ackIsFinal = false);
    QCoro::Task<QJsonObject> request(QJsonObject request, int timeoutMs = kDefaultTimeoutMs,
                                     bool ackIsFinal = false);
    [[nodiscard]] int pendingCount() const { return int(pending_.size()); }

    // 0 for a good answer, else janus's error code (core or plugin), or one of ours.
    [[nodiscard]] static int errorCode(const QJsonObject& answer);
    [[nodiscard]] static QString errorText(const QJsonObject& answer);
    // The plugin's data of an answer or event ("plugindata"."data").
    [[nodiscard]] static QJsonObject pluginData(const QJsonObject& message);
    // The message with every credential (token, secrets, signature, pin) masked
    // at any depth, as text for a log line.
    [[nodiscard]] static QString forLog(const QJsonObject& message);

Q_SIGNALS:
    void event(const QJsonObject& message);
    // The socket closed (by either side) after it had been open.
    void closed();

private:
    struct Pending {
        Answer answer;
        bool ackIsFinal = false;
        QTimer* timer = nullptr;
    };
    void onText(const QString& text);
    void finish(const QString& transaction, const QJsonObject& answer);
    void failAll(int code, const QString& reason);

    QString subprotocol_;
    QString token_;
    QString adminSecret_;
    QString logTag_ = QStringLiteral("[Janus]");
    std::unique_ptr<QWebSocket> socket_;
    QHash<QString, Pending> pending_;
    bool wasOpen_ = false;
    quint64 nextTransaction_ = 1;
};

}  // namespace zelvora::rtc
