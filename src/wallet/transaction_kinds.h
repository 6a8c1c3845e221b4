#pragma once

#include <QColor>
#include <QJsonObject>
#include <QRectF>
#include <QString>

class QPainter;

namespace zelvora::ui {
class AppPalette;
}

namespace zelvora::wallet {

// The transaction codes of the wallet ("type" of a record).
enum class TransactionCode {
    deposit = 0,
    withdrawal = 1,
    transferIn = 2,
    transferOut = 3,
    redPacketSent = 4,
    redPacketReceived = 5,
    redPacketRefund = 6,
};

// How the bill shows a code; any other code is "其他", an expense in grey.
struct TransactionKind {
    QString label;
    bool income = false;
    QColor accent;  // invalid: the palette's secondary grey
    QColor tile;    // invalid: the palette's neutral fill
    bool opensDetail = false;
};
[[nodiscard]] TransactionKind transactionKind(int code);

// A record's values with their defaults: "type" 0, "amount" "0", "remark"
// "", "createdAt" 0, "status" 1.
[[nodiscard]] int recordType(const QJsonObject& record);
[[nodiscard]] QString recordAmount(const QJsonObject& record);
[[nodiscard]] QString recordRemark(const QJsonObject& record);
[[nodiscard]] qint64 recordCreatedAt(const QJsonObject& record);
[[nodiscard]] int recordStatus(const QJsonObject& record);

// "+" and the amount for income, "-" and the amount otherwise.
[[nodiscard]] QString signedAmount(const QJsonObject& record);
// The withdrawal badge: "审核中", "已完成", "失败" (empty for other statuses
// and other codes) and its colour.
struct StatusBadge {
    QString text;
    QColor colour;
};
[[nodiscard]] StatusBadge withdrawalBadge(const QJsonObject& record);
// "M/D HH:mm" in local time; empty for 0.
[[nodiscard]] QString billTimeText(qint64 createdAtMs);
// The second line of a bill row: the time text, then " · " and the remark
// when there is one.
[[nodiscard]] QString billSecondLine(const QJsonObject& record);

// The icon of a code, drawn into `box` in `colour`: arrows down and up for
// deposits and withdrawals, crossing arrows for transfers, an envelope for
// red packets, a turning arrow for a refund, a dot row for others.
void paintTransactionGlyph(QPainter& p, const QRectF& box, int code, const QColor& colour);

}  // namespace zelvora::wallet
