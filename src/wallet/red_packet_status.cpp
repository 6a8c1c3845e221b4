/*
 * Turns red packet messages and server records into the finished flag and caption a bubble shows,
 * with one board per session standing between the bubbles and the socket. A RedPacketStatus takes
 * the id out of its message, finds the board and attaches; the board asks the server when the id
 * is new to it and keeps the answer. Answers arrive as wallet frames through walletEvents, update
 * the board's entry and go out by statusChanged, from which each status picks its own id.
 */
#include "wallet/red_packet_status.h"

#include <QJsonDocument>

#include "net/websocket_service.h"
#include "sync/sync_service.h"

namespace zelvora::wallet {
namespace {

// A JSON number or string does not count, so 1 or "true" reads as false here.
bool exactlyTrue(const QJsonValue& v) {
    return v.isBool() && v.toBool();
}

const QString kBoardName = QStringLiteral("walletRedPacketBoard");

}  // namespace

RedPacketState applyRedPacketStatus(const QJsonObject& info) {
    if (exactlyTrue(info.value(QStringLiteral("hasClaimed"))))
        return {true, QStringLiteral("已领取")};
    if (exactlyTrue(info.value(QStringLiteral("expired")))) return {true, QStringLiteral("已过期")};
    const QJsonValue remaining = info.value(QStringLiteral("remainingCount"));
    if (remaining.isDouble() && remaining.toDouble() == 0) return {true, QStringLiteral("已领完")};
    return {};
}

QString redPacketIdOf(const QJsonObject& message) {
    const QJsonValue text = message.value(QStringLiteral("text"));
    const QString raw =
        text.isString() ? text.toString() : message.value(QStringLiteral("content")).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(raw.toUtf8());
    if (!doc.isObject()) return {};
    return doc.object().value(QStringLiteral("redPacketId")).toString();
}

void requestRedPacketInfo(sync::SyncService& sync, const QString& id) {
    sync.socket().send(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("wallet_get_red_packet_info")},
                    {QStringLiteral("redPacketId"), id}});
}

void sendRedPacketClaim(sync::SyncService& sync, const QString& id) {
    sync.socket().send(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("wallet_claim_red_packet")},
                    {QStringLiteral("redPacketId"), id}});
}

// --- the board ---------------------------------------------------------------------------------

RedPacketBoard::RedPacketBoard(sync::SyncService& sync) : QObject(&sync), sync_(sync) {
    setObjectName(kBoardName);
    connect(&sync, &sync::SyncService::walletEvents, this, &RedPacketBoard::onWalletFrame);
}

// The lookup relies on the object name set in the constructor and on the board being a direct
// child of the session, which also owns and deletes it.
RedPacketBoard& RedPacketBoard::of(sync::SyncService& sync) {
    if (auto* board = sync.findChild<RedPacketBoard*>(kBoardName, Qt::FindDirectChildrenOnly))
        return *board;
    return *new RedPacketBoard(sync);
}

std::optional<RedPacketState> RedPacketBoard::attach(const QString& id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) {
        it = entries_.insert(id, Entry{});
        requestRedPacketInfo(sync_, id);
    }
    ++it->bubbles;
    return it->state;
}

void RedPacketBoard::detach(const QString& id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    // With two bubbles of one id the count goes 2, 1, 0; only the last detach drops the entry and
    // its status, so a later bubble of that id asks the server again.
    if (--it->bubbles <= 0) entries_.erase(it);
}

void RedPacketBoard::onWalletFrame(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("wallet_red_packet_info")) {
        const QJsonValue data = frame.value(QStringLiteral("data"));
        if (!data.isObject()) return;
        const QString id = data.toObject().value(QStringLiteral("redPacketId")).toString();
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        // The signal carries this local copy, so a slot that detaches and erases the entry cannot
        // pull the state away from the slots after it.
        const RedPacketState state = applyRedPacketStatus(data.toObject());
        it->state = state;
        Q_EMIT statusChanged(id, state);
    } else if (type == QLatin1String("wallet_red_packet_claimed")) {
        if (!exactlyTrue(frame.value(QStringLiteral("success")))) return;
        // Whichever packet was claimed, every shown one asks again.
        for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
            requestRedPacketInfo(sync_, it.key());
    }
}

// --- one bubble's status
// ---------------------------------------------------------------------------

RedPacketStatus::RedPacketStatus(const QJsonObject& message, sync::SyncService* sync)
    : id_(redPacketIdOf(message)) {
    if (id_.isEmpty() || !sync) return;
    board_ = &RedPacketBoard::of(*sync);
    // Connected before attach() sends the request, so no answer can slip past this bubble.
    connect(board_, &RedPacketBoard::statusChanged, this,
            [this](const QString& id, const RedPacketState& state) {
                if (id == id_) apply(state);
            });
    if (const std::optional<RedPacketState> known = board_->attach(id_)) state_ = *known;
}

RedPacketStatus::~RedPacketStatus() {
    // Null when nothing was attached, or when the session went first and took its board along.
    if (board_) board_->detach(id_);
}

void RedPacketStatus::apply(const RedPacketState& state) {
    if (state == state_) return;
    state_ = state;
    Q_EMIT changed();
}

}  // namespace zelvora::wallet
