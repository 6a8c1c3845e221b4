/*
 * Turns the JSON of a call message into a bubble that shows the call's kind and outcome and starts
 * a new call when activated. buildCallRecordBubble decodes the text and, on failure, returns an
 * empty body rather than null. The view fixes its status text at construction; layout then
 * computes size_, which paint, elements and hitTest rely on, so it has to run before them. A tap
 * goes from hitTest, which yields a call hit, to activate, which hands it to the host.
 */
#include "render/call_record_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "render/bubble_host.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "render/text_bubble_view.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

// A whole number from a JSON number; nothing for any other kind.
std::optional<qint64> wholeNumber(const QJsonValue& v) {
    // A missing or null value counts as 0 and does not fail the decode, while a string such as
    // "65" does. Fractions are cut towards zero: 65.9 becomes 65.
    if (v.isUndefined() || v.isNull()) return qint64(0);
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<qint64>(d);
}

QFont titleFont() {
    return bodyFont(15, 600);
}
QFont statusFont() {
    return bodyFont(12);
}
double tileSize() {
    return scaledWidth(36);
}
}  // namespace

std::optional<CallRecord> decodeCallRecord(const QString& contentText) {
    const std::optional<QJsonObject> map = parseObject(contentText);
    if (!map) return std::nullopt;
    const std::optional<qint64> callType = wholeNumber(map->value(L("callType")));
    const std::optional<qint64> duration = wholeNumber(map->value(L("duration")));
    const QJsonValue reason = map->value(L("reason"));
    if (!callType || !duration) return std::nullopt;
    // An absent or null reason is accepted and leaves an empty string, which callStatusText maps
    // to its general ending text. Any other non-string kind rejects the whole record.
    if (!reason.isUndefined() && !reason.isNull() && !reason.isString()) return std::nullopt;
    return CallRecord{static_cast<int>(*callType), *duration, reason.toString()};
}

QString callDurationText(qint64 seconds) {
    // Negative durations show as "00:00". Both numbers are padded to two digits: 65 splits into 1
    // and 5 and reads "01:05".
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString callStatusText(const CallRecord& r, bool isMe) {
    // A completed call without a positive duration falls through to the last line instead of
    // showing a length of 00:00.
    if (r.reason == QLatin1String("completed") && r.duration > 0)
        return QStringLiteral("通话时长 ") + callDurationText(r.duration);
    if (r.reason == QLatin1String("rejected"))
        return isMe ? QStringLiteral("对方已拒绝") : QStringLiteral("已拒绝");
    if (r.reason == QLatin1String("cancelled"))
        return isMe ? QStringLiteral("已取消") : QStringLiteral("对方已取消");
    if (r.reason == QLatin1String("busy")) return QStringLiteral("对方忙线中");
    if (r.reason == QLatin1String("timeout")) return QStringLiteral("未接听");
    return QStringLiteral("通话结束");
}

// status_ is built from record_, not from the parameter, which has been moved from by then. This
// depends on record_ being declared before status_, as members are initialised in declaration
// order.
CallRecordView::CallRecordView(CallRecord record, const ContentInputs& in)
    : record_(std::move(record)),
      isMe_(in.isMe),
      fill_(in.fill),
      textColor_(in.textColor),
      status_(callStatusText(record_, in.isMe)) {}

QString CallRecordView::title() const {
    return record_.isVideo() ? QStringLiteral("视频通话") : QStringLiteral("语音通话");
}

QSizeF CallRecordView::layout(double maxWidth) {
    const QMarginsF pad = bubblePadding();
    const QFontMetricsF t(titleFont());
    const QFontMetricsF s(statusFont());
    const double text = std::max(t.horizontalAdvance(title()), s.horizontalAdvance(status_));
    // At scale 1, a text 59.3 wide gives 14 + 36 + 10 + 60 + 14 = 134. Neither line wraps, so
    // maxWidth can reduce the width without changing the height.
    const double width = pad.left() + tileSize() + scaledWidth(10) + std::ceil(text) + pad.right();
    const double height =
        pad.top() + std::max(tileSize(), t.height() + scaledHeight(2) + s.height()) + pad.bottom();
    size_ = QSizeF(std::min(width, maxWidth), std::ceil(height));
    return size_;
}

void CallRecordView::paint(QPainter& p, QPointF topLeft, const ContentPaintState& state) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(topLeft, size_);
    p.fillPath(roundedPath(box, bubbleBorderRadius(isMe_)), fill_);
    const QMarginsF pad = bubblePadding();
    const double tile = tileSize();
    const QRectF tileRect(box.left() + pad.left(), box.center().y() - tile / 2, tile, tile);
    const QColor glyph = isMe_ ? textColor_ : linkBlue();
    p.setPen(Qt::NoPen);
    p.setBrush(isMe_ ? withOpacity(textColor_, 0.2) : withOpacity(linkBlue(), 0.1));
    p.drawEllipse(tileRect);
    // The glyph (20): a camera for video, a handset for voice.
    const double g = scaledWidth(20);
    const QRectF gr(tileRect.center().x() - g / 2, tileRect.center().y() - g / 2, g, g);
    // The stroke follows the glyph size with a floor of 1.4: a glyph of 20 gives about 1.67, while
    // one of 12 would give 1 and gets 1.4.
    p.setPen(QPen(glyph, std::max(1.4, g / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (record_.isVideo()) {
        p.drawRoundedRect(QRectF(gr.left(), gr.top() + g * 0.25, g * 0.62, g * 0.5), 2, 2);
        QPainterPath lens;
        lens.moveTo(gr.left() + g * 0.66, gr.center().y());
        lens.lineTo(gr.right(), gr.top() + g * 0.28);
        lens.lineTo(gr.right(), gr.bottom() - g * 0.28);
        lens.closeSubpath();
        p.drawPath(lens);
    } else {
        QPainterPath handset;
        handset.moveTo(gr.left() + g * 0.2, gr.top() + g * 0.1);
        handset.cubicTo(gr.left() + g * 0.05, gr.top() + g * 0.5, gr.left() + g * 0.5,
                        gr.bottom() - g * 0.05, gr.right() - g * 0.1, gr.bottom() - g * 0.2);
        p.drawPath(handset);
        p.drawLine(QPointF(gr.left() + g * 0.2, gr.top() + g * 0.1),
                   QPointF(gr.left() + g * 0.38, gr.top() + g * 0.3));
        p.drawLine(QPointF(gr.right() - g * 0.1, gr.bottom() - g * 0.2),
                   QPointF(gr.right() - g * 0.3, gr.bottom() - g * 0.38));
    }
    const QFontMetricsF t(titleFont());
    const QFontMetricsF s(statusFont());
    const double x = tileRect.right() + scaledWidth(10);
    // This has to stay the same sum as in layout, or the two lines no longer fit the height
    // reserved for them.
    const double textHeight = t.height() + scaledHeight(2) + s.height();
    double y = box.center().y() - textHeight / 2;
    p.setFont(titleFont());
    p.setPen(textColor_);
    p.drawText(QPointF(x, y + t.ascent()), title());
    y += t.height() + scaledHeight(2);
    p.setFont(statusFont());
    p.setPen(withOpacity(textColor_, 0.8));
    p.drawText(QPointF(x, y + s.ascent()), status_);
    // Index 0 is the single entry that elements returns. The inset of 1 keeps the 1.5-wide ring
    // within the bubble's edge.
    if (state.focusedElement == 0) {
        p.setPen(QPen(isMe_ ? QColor(Qt::white) : accentBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(box.adjusted(1, 1, -1, -1), bubbleBorderRadius(isMe_)));
    }
    p.restore();
}

QList<ContentElement> CallRecordView::elements() const {
    ContentHit hit;
    hit.kind = ContentHit::Kind::call;
    return {{hit, QRectF(QPointF(0, 0), size_), accessibleText()}};
}

// `local` is measured from the body's top left corner. Points outside the body give a default hit,
// which activate ignores unless its kind is call.
ContentHit CallRecordView::hitTest(QPointF local) const {
    if (!QRectF(QPointF(0, 0), size_).contains(local)) return {};
    ContentHit hit;
    hit.kind = ContentHit::Kind::call;
    return hit;
}

// Without a host nothing happens. The callType is passed on as decoded, so a value other than 1
// reaches the host unchanged although the title shows it as voice.
void CallRecordView::activate(const ContentHit& hit, const ContentContext& context) {
    if (hit.kind == ContentHit::Kind::call && context.host)
        context.host->onStartCall(record_.callType);
}

std::unique_ptr<ContentView> buildCallRecordBubble(const QString& contentText,
                                                   const ContentInputs& in) {
    const std::optional<CallRecord> record = decodeCallRecord(contentText);
    if (!record) return std::make_unique<EmptyContentView>();
    return std::make_unique<CallRecordView>(*record, in);
}

}  // namespace zelvora::render
