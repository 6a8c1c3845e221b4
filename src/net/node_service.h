#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

#include "net/server_node.h"

namespace zelvora {

class ApiClient;
class Preferences;

// Chooses the server node: the node file (remote, else its cached copy), a
// speed-test race per group, then applies the winner to the REST base URL and
// the WebSocket URL.
class NodeService : public QObject {
    Q_OBJECT
public:
    NodeService(ApiClient& api, Preferences& prefs, QObject* parent = nullptr);
    static NodeService& instance();

    // Once per process; start-up awaits it.
    QCoro::Task<void> initNodeService();
    QCoro::Task<void> loadNodeConfig();
    void parseNodes(const QJsonObject& config);
    QCoro::Task<void> selectBestNode();
    QCoro::Task<std::optional<ServerNode>> raceNodeGroup(QList<ServerNode> nodes);
    // Latency in ms of a completed test; nullopt when it failed.
    QCoro::Task<std::optional<qint64>> speedTestNode(ServerNode node);
    void applyNode(const ServerNode& node);

    // Settings page: a node picked by hand / back to the automatic choice.
    void selectNodeManually(const ServerNode& node);
    QCoro::Task<void> resetToAutomatic();

    // The china nodes, then the international ones.
    QList<ServerNode> allNodes() const { return china_ + international_; }
    // The speed test of every node at once: node id -> ms, or -1 when the test
    // failed (nodes sharing an id share an entry; the last to finish wins).
    QCoro::Task<QMap<QString, int>> measureNodeLatencies();

    QList<ServerNode> chinaNodes() const { return china_; }
    QList<ServerNode> internationalNodes() const { return international_; }
    std::optional<ServerNode> currentNode() const { return current_; }
    bool isManualSelection() const { return manual_; }
    bool isInitialized() const { return initialized_; }

    // What is applied now (the defaults until a node is applied).
    QString currentApiBase() const { return apiBase_; }
    QString webSocketUrl() const { return webSocketUrl_; }

    // "https://x" -> "wss://x", "http://x" -> "ws://x", anything else unchanged.
    static QString toWebSocketUrl(const QString& url);

    static constexpr int kConfigOpenTimeoutMs = 5'000;
    static constexpr int kConfigAnswerTimeoutMs = 5'000;
    static constexpr int kConfigTotalTimeoutMs = 10'000;
    static constexpr qint64 kConfigMaxBytes = 1024 * 1024;
    static constexpr int kRaceTimeoutMs = 5'000;
    // A latency test: 5 s to open, 5 s to the answer, then at most 10 s and
    // 1 MiB of body.
    static constexpr int kLatencyOpenTimeoutMs = 5'000;
    static constexpr int kLatencyAnswerTimeoutMs = 5'000;
    static constexpr int kLatencyBodyTimeoutMs = 10'000;
    static constexpr qint64 kLatencyMaxBodyBytes = 1024 * 1024;

Q_SIGNALS:
    void currentNodeChanged();
    void nodesChanged();
    void apiBaseApplied(const QString& url);
    void webSocketUrlChanged(const QString& url);

private:
    ApiClient& api_;
    Preferences& prefs_;
    QList<ServerNode> china_;
    QList<ServerNode> international_;
    std::optional<ServerNode> current_;
    bool manual_ = false;
    bool initialized_ = false;
    QString apiBase_;
    QString webSocketUrl_;
};

}  // namespace zelvora
