/*
 * Loads the list of server nodes, picks one by racing speed tests and points the API client and
 * the socket address at it. The node file comes from the network, with the stored copy as
 * fallback, and is split into two regional groups. The region's group races first and the other
 * only if it yields no winner. A manual choice skips the race but goes through the same address
 * check and the same apply step. The latency measurement runs separately and changes no selection.
 * Shared state objects let the tests report back after their starter has suspended.
 */
#include "net/node_service.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "net/api_client.h"
#include "net/http_transport.h"
#include "net/net_settings.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"

namespace zelvora {
namespace {

const QString kTag = QStringLiteral("[NodeService]");
const QString kCacheKey = QStringLiteral("cdn_config_json");

void nodeLog(const QString& text) {
    debugLine(kTag, text);
}

// Settles the race of one group: the first success, or none once every test
// failed or the time ran out.
class RaceState : public QObject {
    Q_OBJECT
public:
    std::optional<ServerNode> winner;
    // Tests that have not failed yet; a success settles the race without lowering it.
    int pending = 0;
    bool done = false;
    // Only the first call counts, so late tests and the timer may call it freely. The result is
    // stored before the signal because the waiting coroutine reads it on resuming.
    void settle(std::optional<ServerNode> node) {
        if (done) return;
        done = true;
        winner = std::move(node);
        Q_EMIT settled();
    }
Q_SIGNALS:
    void settled();
};

// On failure returns nothing and fills error, which must not be null; on success error stays
// untouched. A valid JSON array is refused as well, since the groups are looked up by key.
std::optional<QJsonObject> decodeObject(const QByteArray& text, QString* error) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError) {
        *error = err.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

// Both addresses must pass. The check covers nodes read from the file or the cache as well as a
// node chosen by hand.
bool acceptNode(const ServerNode& node) {
    // The node file is unsigned and the chosen node receives the credentials.
    return NetSettings::isAcceptableHttpUrl(node.appServerUrl) &&
           NetSettings::isAcceptableSocketUrl(node.websocketUrl);
}

// A missing or non-array group gives an empty list, and a bad entry is dropped without losing the
// rest. File order is kept, which matters because the first entry serves as the fallback node.
QList<ServerNode> readGroup(const QJsonObject& config, const QString& key) {
    QList<ServerNode> out;
    const QJsonValue group = config.value(key);
    if (!group.isArray()) return out;
    for (const QJsonValue& v : group.toArray()) {
        if (!v.isObject()) continue;
        ServerNode node = ServerNode::fromJson(v.toObject());
        if (!acceptNode(node)) {
            logLine(kTag, QStringLiteral("节点被拒绝 (地址不安全): ") + node.name);
            continue;
        }
        out.append(std::move(node));
    }
    return out;
}

// Runs one speed test; touches no service state so it may outlive the race.
QCoro::Task<std::optional<qint64>> runSpeedTest(ServerNode node) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Must live until the answer is in, as destroying the transport cancels its open requests.
    // Each test has its own, so tests do not depend on the service.
    HttpTransport client;
    NetRequest req;
    req.url = node.speedTestUrl;
    req.options.connectTimeoutMs = 5'000;
    req.options.receiveTimeoutMs = 5'000;
    req.options.sendTimeoutMs = 5'000;
    req.options.discardBody = true;
    const NetResponse r = co_await client.send(std::move(req));
    const qint64 elapsed = stopwatch.elapsed();
    nodeLog(node.name + QStringLiteral(" 延迟: ") + QString::number(elapsed) +
            QStringLiteral("ms"));
    if (!r.hasAnswer()) co_return std::nullopt;  // any status counts as an answer
    co_return elapsed;
}

// Collects the latency pass: one entry per finished test, done when all are in.
class LatencyPass : public QObject {
    Q_OBJECT
public:
    QMap<QString, int> latencies;
    // Must hold the full number of tests before the first one starts.
    int pending = 0;
    void finishOne(const QString& id, int ms) {
        // Nodes sharing an id share one entry, where the later finish wins, yet each still lowers
        // pending, so the pass completes.
        latencies.insert(id, ms);
        if (--pending == 0) Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

// One node's latency: the time to the whole answer (any status), or -1.
QCoro::Task<int> measureOneNode(ServerNode node) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    HttpTransport client;
    NetRequest req;
    req.url = node.speedTestUrl;
    req.options.connectTimeoutMs = NodeService::kLatencyOpenTimeoutMs;
    req.options.sendTimeoutMs = NodeService::kLatencyOpenTimeoutMs;
    req.options.receiveTimeoutMs = NodeService::kLatencyAnswerTimeoutMs;
    // The body may not run on for ever: the whole test ends after its three phases.
    req.options.totalTimeoutMs = NodeService::kLatencyOpenTimeoutMs +
                                 NodeService::kLatencyAnswerTimeoutMs +
                                 NodeService::kLatencyBodyTimeoutMs;
    req.options.maxBodyBytes = NodeService::kLatencyMaxBodyBytes;
    req.options.bypassCache = true;
    const QUrl url(node.speedTestUrl);
    // An address without scheme or host is reported as -1 without any request. This return happens
    // before the first suspension, so the caller's callback can run while it is still starting
    // other tests.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) co_return -1;
    const NetResponse r = co_await client.send(std::move(req));
    // A status alone is not enough: a body that grew too large or stalled after the headers counts
    // as a failure. A 404 that arrives in full still gives a time.
    const bool answered =
        r.hasAnswer() && (r.error == HttpErrorKind::None || r.error == HttpErrorKind::BadStatus);
    co_return answered ? int(stopwatch.elapsed()) : -1;
}

}  // namespace

// Measures all nodes at once and returns a map from node id to milliseconds, or -1 for a failed
// test. Without nodes the map is empty.
QCoro::Task<QMap<QString, int>> NodeService::measureNodeLatencies() {
    const QList<ServerNode> nodes = allNodes();
    if (nodes.isEmpty()) co_return QMap<QString, int>();
    auto pass = std::make_shared<LatencyPass>();
    pass->pending = int(nodes.size());
    for (const ServerNode& node : nodes) {
        // The callback holds a share of the pass, keeping it alive until the last test reports.
        measureOneNode(node).then([pass, id = node.id](int ms) { pass->finishOne(id, ms); });
    }
    // If every test ended during the loop, the signal has already fired and waiting for it would
    // never return.
    if (pass->pending > 0) co_await qCoro(pass.get(), &LatencyPass::finished);
    QMap<QString, int> out = pass->latencies;
    co_return out;
}

// Starts with the client's current base URL and the default socket address, so both are usable
// before a node is applied.
NodeService::NodeService(ApiClient& api, Preferences& prefs, QObject* parent)
    : QObject(parent),
      api_(api),
      prefs_(prefs),
      apiBase_(api.baseUrl()),
      webSocketUrl_(NetSettings::defaultWebSocketUrl()) {}

NodeService& NodeService::instance() {
    // The session's socket follows webSocketUrlChanged; the session owner wires it.
    static NodeService* service = new NodeService(ApiClient::instance(), Preferences::instance());
    return *service;
}

QString NodeService::toWebSocketUrl(const QString& url) {
    if (url.startsWith(QLatin1String("https://"))) return QStringLiteral("wss://") + url.mid(8);
    if (url.startsWith(QLatin1String("http://"))) return QStringLiteral("ws://") + url.mid(7);
    return url;
}

QCoro::Task<void> NodeService::initNodeService() {
    if (initialized_) co_return;
    // Set before the first suspension, so a second call made during loading returns at once; it
    // does not wait for the first to finish.
    initialized_ = true;
    co_await loadNodeConfig();
    if (!china_.isEmpty() || !international_.isEmpty()) co_await selectBestNode();
}

// Prefers a fresh node file and falls back to the stored one on a refused address, a failed
// request, a status other than 200 or undecodable text. With neither available the node lists stay
// as they were.
QCoro::Task<void> NodeService::loadNodeConfig() {
    std::optional<QJsonObject> cached;
    if (const auto text = prefs_.getString(kCacheKey)) {
        QString error;
        cached = decodeObject(text->toUtf8(), &error);
        if (!cached) nodeLog(QStringLiteral("缓存解析失败: ") + error);
    }

    std::optional<QJsonObject> config;
    const QString url = NetSettings::configUrl();
    if (!NetSettings::isAcceptableHttpUrl(url)) {
        logLine(kTag, QStringLiteral("node file URL refused (not https): ") + url);
        config = cached;
    } else {
        HttpTransport client;
        NetRequest req;
        req.url = url;
        req.options.connectTimeoutMs = kConfigOpenTimeoutMs;
        req.options.sendTimeoutMs = kConfigOpenTimeoutMs;
        req.options.receiveTimeoutMs = kConfigAnswerTimeoutMs;
        // Start-up waits on this: bound the body as well as the headers.
        req.options.totalTimeoutMs = kConfigTotalTimeoutMs;
        req.options.maxBodyBytes = kConfigMaxBytes;
        const NetResponse r = co_await client.send(std::move(req));
        if (r.status == 200 && r.error == HttpErrorKind::None) {
            QString error;
            auto decoded = decodeObject(r.body, &error);
            if (decoded) {
                // Stored only after decoding succeeded, so a broken download cannot replace a
                // usable copy.
                prefs_.setValue(kCacheKey, QString::fromUtf8(r.body));
                config = std::move(decoded);
            } else {
                nodeLog(QStringLiteral("获取 cdn.json 失败，使用缓存: ") + error);
                config = cached;
            }
        } else if (r.hasAnswer() && r.error != HttpErrorKind::TooLarge) {
            nodeLog(QStringLiteral("S3 返回 ") + QString::number(r.status));
            config = cached;
        } else {
            nodeLog(QStringLiteral("获取 cdn.json 失败，使用缓存: ") + r.errorText);
            config = cached;
        }
    }
    // Cached text passes the same address checks as fresh text, under the settings in force now.
    if (config) parseNodes(*config);
}

void NodeService::parseNodes(const QJsonObject& config) {
    china_ = readGroup(config, QStringLiteral("china"));
    international_ = readGroup(config, QStringLiteral("international"));
    nodeLog(QStringLiteral("解析完成: 中国=") + QString::number(china_.size()) +
            QStringLiteral(", 国际=") + QString::number(international_.size()));
    Q_EMIT nodesChanged();
}

QCoro::Task<void> NodeService::selectBestNode() {
    const bool chinaFirst = RegionConfig::instance().isChinaRegion();
    // Copies, because the member lists may be reloaded while the races are suspended.
    const QList<ServerNode> first = chinaFirst ? china_ : international_;
    const QList<ServerNode> second = chinaFirst ? international_ : china_;
    nodeLog(
        QStringLiteral("地区: ") + (chinaFirst ? QStringLiteral("中国") : QStringLiteral("国际")) +
        QStringLiteral("，优先组 ") + QString::number(first.size()) + QStringLiteral(" 个节点"));

    std::optional<ServerNode> best = co_await raceNodeGroup(first);
    // The groups run one after the other, so with both unresponsive the wait can reach twice
    // kRaceTimeoutMs.
    if (!best && !second.isEmpty()) best = co_await raceNodeGroup(second);
    if (best) {
        current_ = best;
        applyNode(*best);
        nodeLog(QStringLiteral("测速选择节点: ") + best->name);
        co_return;
    }
    // With no winner, the first node of the preferred group is used untested, or that of the other
    // group if the preferred one is empty. With both empty, the current addresses stay.
    const std::optional<ServerNode> fallback =
        !first.isEmpty() ? std::optional(first.first())
                         : (!second.isEmpty() ? std::optional(second.first()) : std::nullopt);
    if (fallback) {
        current_ = fallback;
        nodeLog(QStringLiteral("全部超时，使用默认节点: ") + fallback->name);
        applyNode(*fallback);
    }
}

// Returns the node whose test answers first, or nothing when all fail or time runs out. Completion
// order decides; the measured latency only shows that an answer came. With three nodes, two
// failures leave pending at 1 and the third result settles the race either way.
QCoro::Task<std::optional<ServerNode>> NodeService::raceNodeGroup(QList<ServerNode> nodes) {
    if (nodes.isEmpty()) co_return std::nullopt;
    auto state = std::make_shared<RaceState>();
    state->pending = static_cast<int>(nodes.size());
    for (const ServerNode& node : nodes) {
        // Each callback shares ownership of the state, so a slow test can report safely after the
        // race has returned.
        runSpeedTest(node).then([state, node](std::optional<qint64> latency) {
            if (latency) {
                state->settle(node);
            } else if (--state->pending == 0) {
                state->settle(std::nullopt);
            }
        });
    }
    // The state is the timer's context object, so the timer is dropped with it and the raw pointer
    // is never used after deletion.
    QTimer::singleShot(Clock::current().delayMs(kRaceTimeoutMs), state.get(),
                       [state = state.get()] { state->settle(std::nullopt); });
    // Tests may have settled the race during the loop; waiting then would miss the signal.
    if (!state->done) co_await qCoro(state.get(), &RaceState::settled);
    const std::optional<ServerNode> winner = state->winner;
    co_return winner;
}

QCoro::Task<std::optional<qint64>> NodeService::speedTestNode(ServerNode node) {
    return runSpeedTest(std::move(node));
}

// Expects an accepted node and current_ already set by the caller. The addresses are all updated
// before the first signal, so a directly connected slot sees a matching set.
void NodeService::applyNode(const ServerNode& node) {
    apiBase_ = node.appServerUrl;
    api_.setBaseUrl(node.appServerUrl);
    webSocketUrl_ = toWebSocketUrl(node.websocketUrl);
    Q_EMIT apiBaseApplied(apiBase_);
    Q_EMIT webSocketUrlChanged(webSocketUrl_);
    Q_EMIT currentNodeChanged();
}

// A refused node leaves the selection, the manual flag and the addresses untouched.
void NodeService::selectNodeManually(const ServerNode& node) {
    if (!acceptNode(node)) {
        logLine(kTag, QStringLiteral("节点被拒绝 (地址不安全): ") + node.name);
        return;
    }
    current_ = node;
    manual_ = true;
    applyNode(node);
    logLine(kTag, QStringLiteral("手动选择节点: ") + node.name);
}

QCoro::Task<void> NodeService::resetToAutomatic() {
    // Cleared before loading, so the manual mark is gone even if no node can be selected
    // afterwards.
    manual_ = false;
    co_await loadNodeConfig();
    if (!china_.isEmpty() || !international_.isEmpty()) co_await selectBestNode();
}

}  // namespace zelvora

#include "node_service.moc"
