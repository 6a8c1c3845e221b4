/*
 * Turns a wallet record, a loosely typed JSON map, into what the bill shows: label, sign, colours,
 * badge, time text and glyph. The record readers put a default in place of a missing value, and
 * the texts and badges are built on those readers rather than on the raw map. transactionKind is
 * the one table that says whether a code is income, and signedAmount takes its sign from there.
 * Nothing here keeps state, so the functions may be called in any order.
 */
#include "wallet/transaction_kinds.h"

#include <QDateTime>
#include <QJsonValue>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "wallet/decimal_text.h"

namespace zelvora::wallet {
namespace {

const QColor kBlue(0x02, 0x72, 0xFC);
const QColor kBlueTile(0xE8, 0xEF, 0xFF);
const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kGreenTile(0xE6, 0xF7, 0xEA);
const QColor kOrange(0xFF, 0xAE, 0x00);
const QColor kOrangeTile(0xFF, 0xF7, 0xE6);
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kRedTile(0xFF, 0xEF, 0xEE);

// Accepts JSON numbers only and cuts the fraction toward zero: 2.9 gives 2, while the text "2" or
// a missing key gives the fallback.
int recordInteger(const QJsonObject& record, const char* key, int fallback) {
    const QJsonValue v = record.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return fallback;
    return int(std::trunc(v.toDouble()));
}

// The head is two strokes running back from `to`, built from the unit direction u and its normal
// n. From (0,0) to (0,10) with head 2, u is (0,1) and n is (-1,0), so the strokes end at (-2,8)
// and (2,8).
void arrow(QPainter& p, QPointF from, QPointF to, double head) {
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double len = std::hypot(d.x(), d.y());
    // A zero length has no direction; leaving here avoids the division by len.
    if (len <= 0) return;
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    p.drawLine(to, to - u * head + n * head);
    p.drawLine(to, to - u * head - n * head);
}

}  // namespace

TransactionKind transactionKind(int code) {
    switch (code) {
        case 0:
            return {QStringLiteral("充值"), true, kBlue, kBlueTile, true};
        case 1:
            return {QStringLiteral("提现"), false, kBlue, kBlueTile, true};
        case 2:
            return {QStringLiteral("转账收入"), true, kGreen, kGreenTile, false};
        case 3:
            return {QStringLiteral("转账支出"), false, kOrange, kOrangeTile, false};
        case 4:
            return {QStringLiteral("红包发出"), false, kRed, kRedTile, false};
        case 5:
            return {QStringLiteral("红包领取"), true, kOrange, kOrangeTile, false};
        case 6:
            return {QStringLiteral("红包退款"), true, kBlue, kBlueTile, false};
        default:
            // The invalid colours are a signal, not a gap: the row painter tests isValid() and
            // takes palette colours instead, which follow the theme.
            return {QStringLiteral("其他"), false, QColor(), QColor(), false};
    }
}

int recordType(const QJsonObject& record) {
    return recordInteger(record, "type", 0);
}

QString recordAmount(const QJsonObject& record) {
    const QJsonValue v = record.value(QStringLiteral("amount"));
    if (v.isUndefined() || v.isNull()) return QStringLiteral("0");
    return amountText(v);
}

QString recordRemark(const QJsonObject& record) {
    return record.value(QStringLiteral("remark")).toString();
}

qint64 recordCreatedAt(const QJsonObject& record) {
    const QJsonValue v = record.value(QStringLiteral("createdAt"));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return 0;
    // toInteger returns a whole number exactly; the truncated double is its fallback for a value
    // with a fraction.
    return v.toInteger(qint64(std::trunc(v.toDouble())));
}

int recordStatus(const QJsonObject& record) {
    return recordInteger(record, "status", 1);
}

QString signedAmount(const QJsonObject& record) {
    // The sign comes from the type alone. A record without "type" reads as 0, a deposit, and so
    // gets "+".
    return (transactionKind(recordType(record)).income ? QStringLiteral("+")
                                                       : QStringLiteral("-")) +
           recordAmount(record);
}

StatusBadge withdrawalBadge(const QJsonObject& record) {
    if (recordType(record) != 1) return {};
    // A withdrawal without a status reads as 1 and shows as completed; a status outside 0 to 2
    // gives an empty text, which callers take as no badge.
    switch (recordStatus(record)) {
        case 0:
            return {QStringLiteral("审核中"), kOrange};
        case 1:
            return {QStringLiteral("已完成"), kGreen};
        case 2:
            return {QStringLiteral("失败"), kRed};
        default:
            return {};
    }
}

QString billTimeText(qint64 createdAtMs) {
    if (createdAtMs == 0) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(createdAtMs).toLocalTime();
    // Month and day are not padded but the time is, as in "3/7 09:05".
    return QString::number(t.date().month()) + QLatin1Char('/') + QString::number(t.date().day()) +
           QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm"));
}

QString billSecondLine(const QJsonObject& record) {
    // The date leads, so a long remark cut short never hides it.
    const QString remark = recordRemark(record);
    const QString time = billTimeText(recordCreatedAt(record));
    if (time.isEmpty()) return remark;
    return remark.isEmpty() ? time : time + QStringLiteral(" · ") + remark;
}

void paintTransactionGlyph(QPainter& p, const QRectF& box, int code, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = box.width();
    // The stroke grows with the box but stays at least 1.5 wide: a 22 wide box gives 2, and below
    // 16.5 the minimum holds.
    QPen pen(colour, std::max(1.5, w / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double head = w * 0.2;
    // Shapes are given as fractions of the width and height, so one set of numbers serves any box
    // size.
    auto at = [&](double x, double y) { return QPointF(box.left() + x * w, box.top() + y * w); };
    switch (code) {
        case 0:  // into the tray
            arrow(p, at(0.5, 0.15), at(0.5, 0.62), head);
            p.drawLine(at(0.2, 0.85), at(0.8, 0.85));
            break;
        case 1:  // out of the tray
            arrow(p, at(0.5, 0.65), at(0.5, 0.18), head);
            p.drawLine(at(0.2, 0.85), at(0.8, 0.85));
            break;
        case 2:
        case 3:  // crossing arrows
            arrow(p, at(0.15, 0.35), at(0.85, 0.35), head * 0.8);
            arrow(p, at(0.85, 0.65), at(0.15, 0.65), head * 0.8);
            break;
        case 4:
        case 5: {  // an envelope with its seal
            p.drawRoundedRect(QRectF(at(0.2, 0.12), at(0.8, 0.88)), w * 0.08, w * 0.08);
            p.drawLine(at(0.2, 0.38), at(0.5, 0.52));
            p.drawLine(at(0.5, 0.52), at(0.8, 0.38));
            p.setBrush(colour);
            p.drawEllipse(at(0.5, 0.52), w * 0.07, w * 0.07);
            break;
        }
        case 6: {  // a turning arrow
            QPainterPath path;
            // arcMoveTo puts the start on the arc; without it arcTo would first draw a line from
            // the origin. The sweep runs counterclockwise from 60 by 270 degrees and ends at 330,
            // the lower right, where the two head strokes are attached.
            path.arcMoveTo(QRectF(at(0.18, 0.18), at(0.82, 0.82)), 60);
            path.arcTo(QRectF(at(0.18, 0.18), at(0.82, 0.82)), 60, 270);
            p.drawPath(path);
            const QPointF end = path.currentPosition();
            p.drawLine(end, end + QPointF(w * 0.18, -w * 0.02));
            p.drawLine(end, end + QPointF(0.02 * w, -w * 0.18));
            break;
        }
        default:
            p.setBrush(colour);
            p.setPen(Qt::NoPen);
            for (double x : {0.25, 0.5, 0.75}) p.drawEllipse(at(x, 0.5), w * 0.07, w * 0.07);
            break;
    }
    p.restore();
}

}  // namespace zelvora::wallet
