#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <optional>

#include "render/content_view.h"

namespace zelvora::render {

class MessageContentBuilder;

// What the business card body shows of a personal (13) or group (14) card.
struct CardFields {
    QString name;      // "未知" when absent
    QString subtitle;  // the non-empty of "title" and "company", " · " between
    QString avatar;    // "avatarUrl", else "userAvatarUrl"
    bool isGroup = false;
};
[[nodiscard]] CardFields readCardFields(const QJsonObject& message);

// The points transfer (10): "<amount> 积分" and who sent it to whom.
struct TransferFields {
    QString amountLine;
    QString partyLine;
};
[[nodiscard]] TransferFields readTransferFields(const QJsonObject& message, bool isMe);

// The wallet notice (12).
struct WalletNoticeFields {
    QString notifType;
    QString title;                  // "支付通知" when absent
    std::optional<QString> amount;  // present in the content (even empty)
    QString detail;
    QString footer;      // "查看详情 >" for deposits and withdrawals, else the record's time
    QString amountLine;  // the sign and the amount; empty when no amount line shows
    bool opensDetail = false;
};
[[nodiscard]] WalletNoticeFields readWalletNoticeFields(const QJsonObject& message);

// Opens the profile card of a business card message (13, 14) over `context`.
void openBusinessCard(QWidget* context, const QJsonObject& message);

// A 220-unit card body of the structured kinds: the business card, the
// transfer and the wallet notice. The business card and the notice of a
// deposit or withdrawal react to taps (and to the keyboard).
class CardBody : public QObject, public ContentView {
    Q_OBJECT
public:
    enum class Kind { card, transfer, notice };
    CardBody(Kind kind, QJsonObject message, const ContentInputs& in);
    ~CardBody() override;

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override;
    QObject* changeNotifier() override { return this; }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const CardFields& card() const { return card_; }
    [[nodiscard]] const TransferFields& transfer() const { return transfer_; }
    [[nodiscard]] const WalletNoticeFields& notice() const { return notice_; }
    // The gap above the notice's detail line (0 without an "amount" key).
    [[nodiscard]] double detailTopGap() const;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool reactsToTaps() const;
    void paintCard(QPainter& p, const QRectF& r);
    void paintTransfer(QPainter& p, const QRectF& r);
    void paintNotice(QPainter& p, const QRectF& r);

    Kind kind_;
    QJsonObject message_;
    ContentInputs in_;
    CardFields card_;
    TransferFields transfer_;
    WalletNoticeFields notice_;
    QSizeF size_;
};

// Registers the card (13, 14), transfer (10) and wallet notice (12) bodies.
void registerCardBodies(MessageContentBuilder& builder);

}  // namespace zelvora::render
