#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace zelvora::sync {
class SyncService;
}
namespace zelvora::ui {
class LinkButton;
}

namespace zelvora::wallet {

class RoundCharButton;

// The first grapheme of a name, for a round avatar (a whole emoji or
// surrogate pair, never half of one); empty for an empty name.
[[nodiscard]] QString firstGrapheme(const QString& name);

// The red packet's open view, shown in a modal dialog: sender, greeting, what
// the user can do with it (claim it with "开", or why not), how much of it is
// claimed and, on request, who claimed what. It asks the server for the
// packet's record when it opens and again after a successful claim.
class RedPacketDetail : public QWidget {
    Q_OBJECT
public:
    // The rows of the action area, in the order they are tried.
    enum class Action {
        claimedNow,       // the amount just claimed, then "已领取"
        loading,          // no record yet
        alreadyClaimed,   // "myClaimedAmount" (when given), then "已领取"
        expired,          // "红包已过期"
        allClaimed,       // "红包已领完"
        waitingForOther,  // "等待对方领取"
        targetedByMe,     // "指定给 X 的红包"
        notForMe,         // "该红包仅指定用户可领取"
        open,             // the "开" button
    };
    static constexpr double kCardWidth = 320;
    static constexpr double kMaxHeight = 680;
    static constexpr double kMaxExpandedHeight = 1000;
    static constexpr double kMaxListHeight = 320;

    RedPacketDetail(QString redPacketId, bool isMe, sync::SyncService& sync,
                    QWidget* parent = nullptr);

    [[nodiscard]] Action action() const;
    [[nodiscard]] bool claiming() const { return claiming_; }
    [[nodiscard]] bool expanded() const { return expanded_; }
    [[nodiscard]] const std::optional<QJsonObject>& info() const { return info_; }
    // Claims the packet unless a claim is already running.
    void claimRedPacket();
    void setExpanded(bool expanded);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void onWalletFrame(const QJsonObject& frame);
    void rebuild();
    void rebuildAction();
    void rebuildClaims();

    QString id_;
    bool isMe_;
    QPointer<sync::SyncService> sync_;
    std::optional<QJsonObject> info_;
    bool claiming_ = false;
    std::optional<QString> claimedAmount_;  // set by a successful claim answer
    bool expanded_ = false;

    QLabel* sender_;
    QLabel* greeting_;
    QWidget* actionArea_;
    QVBoxLayout* actionLayout_;
    QLabel* progress_;
    ui::LinkButton* detailsLink_ = nullptr;
    QVBoxLayout* linkSlot_;
    QScrollArea* claims_;
    RoundCharButton* openButton_ = nullptr;
    QVariantAnimation* coinScale_;
    QWidget* coin_;
};

// The tap of a red packet bubble: the open view of `redPacketId` in a modal
// dialog over `context`, dismissed by a tap outside or its close button.
// Nothing opens for an empty id or without a session.
void openRedPacketDetail(QWidget* context, const QString& redPacketId, bool isMe);

}  // namespace zelvora::wallet
