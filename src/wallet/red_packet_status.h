#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::wallet {

// The status a red packet bubble shows: finished packets are grey, with
// "已领取", "已过期" or "已领完" after their caption.
struct RedPacketState {
    bool finished = false;
    QString statusText;
    bool operator==(const RedPacketState&) const = default;
};

// The status of an info record ("data" of "wallet_red_packet_info"): claimed
// by the user, else expired, else none left ("remainingCount" 0; a missing
// count counts as one left), else open.
[[nodiscard]] RedPacketState applyRedPacketStatus(const QJsonObject& info);
// The "redPacketId" of a red packet message: its "text", else "content",
// decoded as a JSON object; empty when there is none.
[[nodiscard]] QString redPacketIdOf(const QJsonObject& message);

// Sends {"type": "wallet_get_red_packet_info", "redPacketId": id}.
void requestRedPacketInfo(sync::SyncService& sync, const QString& id);
// Sends {"type": "wallet_claim_red_packet", "redPacketId": id}.
void sendRedPacketClaim(sync::SyncService& sync, const QString& id);

// One session's record of the red packets the message list shows, so that a
// bubble laid out again (a resize, a new width) takes the last status at once
// instead of asking the server anew: the first bubble of an id asks, the
// answers reach every bubble of it, and a successful claim of any packet
// makes each shown packet ask again.
class RedPacketBoard : public QObject {
    Q_OBJECT
public:
    explicit RedPacketBoard(sync::SyncService& sync);
    // The board of a session, made on first use; it goes with the session.
    static RedPacketBoard& of(sync::SyncService& sync);

    // A bubble of `id` appears: the status known so far (none when the
    // record has not come yet). The first bubble of an id sends the request.
    std::optional<RedPacketState> attach(const QString& id);
    void detach(const QString& id);
    [[nodiscard]] int shownCount() const { return int(entries_.size()); }

Q_SIGNALS:
    void statusChanged(const QString& id, const zelvora::wallet::RedPacketState& state);

private:
    void onWalletFrame(const QJsonObject& frame);
    struct Entry {
        int bubbles = 0;
        std::optional<RedPacketState> state;
    };
    sync::SyncService& sync_;
    QHash<QString, Entry> entries_;
};

// The status of one red packet bubble, for as long as the bubble lives. With
// an empty id, or without a session, it asks nothing and stays open.
class RedPacketStatus : public QObject {
    Q_OBJECT
public:
    RedPacketStatus(const QJsonObject& message, sync::SyncService* sync);
    ~RedPacketStatus() override;

    [[nodiscard]] QString redPacketId() const { return id_; }
    [[nodiscard]] bool finished() const { return state_.finished; }
    [[nodiscard]] QString statusText() const { return state_.statusText; }

Q_SIGNALS:
    // The pair changed (never for the same pair again).
    void changed();

private:
    void apply(const RedPacketState& state);
    QString id_;
    RedPacketState state_;
    QPointer<RedPacketBoard> board_;
};

}  // namespace zelvora::wallet
