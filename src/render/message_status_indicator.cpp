/*
 * Works out and draws the delivery mark and time of a message. The inputs are reduced once, in the
 * constructor, to a mark, and its width and the total size are measured then; painting reuses
 * those measurements, so changed inputs need a new indicator. Drawing runs left to right: the
 * mark, a gap, then the time. Progress of the switch animation and the spinner angle are passed in
 * on each paint, so no animation state is held here.
 */
#include "render/message_status_indicator.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "render/content_type.h"
#include "render/render_metrics.h"
#include "ui/curves.h"
#include "ui/tokens.h"

namespace zelvora::render {
namespace {

constexpr double kTimeSize = 11;
constexpr double kGlyph = 15;
constexpr double kSpinner = 12;

QColor timeColor(bool dark) {
    return dark ? QColor(0x8B, 0x94, 0x9E) : QColor(0x5F, 0x68, 0x6F);
}
QColor hintGrey(bool dark) {
    return dark ? QColor(0x6E, 0x76, 0x81) : QColor(0x99, 0x97, 0xA5);
}
QFont timeFont() {
    return bodyFont(kTimeSize);
}

// Strokes one tick whose points are fractions of the box height, so it scales with the glyph. dx
// shifts it sideways for the second tick of a pair. The pen is a tenth of the height but at least
// 1.2: a height of 15 gives 1.5, and one of 10 gives 1.2 instead of 1.
void drawCheck(QPainter& p, const QRectF& box, double dx, const QColor& color) {
    const double s = box.height();
    QPainterPath path;
    path.moveTo(box.left() + dx + s * 0.12, box.top() + s * 0.52);
    path.lineTo(box.left() + dx + s * 0.38, box.top() + s * 0.76);
    path.lineTo(box.left() + dx + s * 0.84, box.top() + s * 0.28);
    p.setPen(QPen(color, std::max(1.2, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

}  // namespace

// The order of the tests is the priority. A failed message that still has the placeholder seqId
// shows as failed, not as sending, and in a group isRead is ignored in favour of the reader count.
// The key carries that count, so going from 2 to 3 readers changes it from group_read_2 to
// group_read_3 although the kind stays the same.
StatusMark statusMarkFor(const StatusInputs& in) {
    if (!in.isMe) return {};
    if (in.sendFailed) return {StatusMarkKind::failed, QStringLiteral("failed"), {}};
    if (in.seqId == kPlaceholderSeqId)
        return {StatusMarkKind::sending, QStringLiteral("sending"), {}};
    if (in.isGroup) {
        const QString text = in.groupReadCount < 1
                                 ? QStringLiteral("未读")
                                 : QStringLiteral("已读 %1 人").arg(in.groupReadCount);
        return {StatusMarkKind::groupRead, QStringLiteral("group_read_%1").arg(in.groupReadCount),
                text};
    }
    if (in.isRead) return {StatusMarkKind::read, QStringLiteral("read"), {}};
    return {StatusMarkKind::sent, QStringLiteral("sent"), {}};
}

// mark_ is computed from in_, not from the moved-from parameter, so in_ has to be declared before
// mark_ in the class.
MessageStatusIndicator::MessageStatusIndicator(StatusInputs inputs, bool dark)
    : in_(std::move(inputs)), mark_(statusMarkFor(in_)), dark_(dark) {
    const QFontMetricsF fm(timeFont());
    const double timeWidth = fm.horizontalAdvance(timeText());
    double height = fm.height();
    switch (mark_.kind) {
        case StatusMarkKind::none:
            break;
        case StatusMarkKind::groupRead:
            markWidth_ = fm.horizontalAdvance(mark_.text);
            break;
        case StatusMarkKind::sending:
            markWidth_ = scaledWidth(kSpinner);
            break;
        case StatusMarkKind::read:
            // The second tick is drawn 0.35 of a glyph to the right, so the pair needs 1 + 0.35
            // glyphs: 20.25 for a glyph of 15. This factor and the offset in paintMark have to
            // change together.
            markWidth_ = scaledWidth(kGlyph) * 1.35;  // two overlapping ticks
            break;
        default:
            markWidth_ = scaledWidth(kGlyph);
            break;
    }
    if (mark_.kind != StatusMarkKind::none) {
        // The glyph height is the minimum for every mark, the smaller spinner and the group text
        // included, so going from sending to sent does not change the height.
        height = std::max(height, scaledWidth(kGlyph));
        markRect_ = QRectF(0, 0, markWidth_, height);
        // Rounded up so that a fractional width is not cut off. Before scaling, a sent mark beside
        // a time 30.2 wide gives 15 + 4 + 30.2 = 49.2, hence 50.
        size_ = QSizeF(std::ceil(markWidth_ + scaledWidth(4) + timeWidth), std::ceil(height));
    } else {
        size_ = QSizeF(std::ceil(timeWidth), std::ceil(height));
    }
}

// Puts the mark's meaning in words before the time, as in "已读 10:30". With no mark only the time
// is left, and with no time the mark stands without a trailing space.
QString MessageStatusIndicator::accessibleText() const {
    QString mark;
    switch (mark_.kind) {
        case StatusMarkKind::failed:
            mark = QStringLiteral("发送失败");
            break;
        case StatusMarkKind::sending:
            mark = QStringLiteral("发送中");
            break;
        case StatusMarkKind::groupRead:
            mark = mark_.text;
            break;
        case StatusMarkKind::read:
            mark = QStringLiteral("已读");
            break;
        case StatusMarkKind::sent:
            mark = QStringLiteral("已发送");
            break;
        case StatusMarkKind::none:
            break;
    }
    if (mark.isEmpty()) return timeText();
    return timeText().isEmpty() ? mark : mark + QLatin1Char(' ') + timeText();
}

// Draws from its arguments alone and leaves its pen, brush and font set on the painter; paint
// wraps the call in save and restore for that reason.
void MessageStatusIndicator::paintMark(QPainter& p, const QRectF& box, const StatusMark& mark,
                                       bool dark, double spinnerAngle) {
    const double glyph = scaledWidth(kGlyph);
    // Aligned to the left edge and centred vertically, because the box can be taller than the
    // glyph when the font is.
    const QRectF square(box.left(), box.center().y() - glyph / 2, glyph, glyph);
    switch (mark.kind) {
        case StatusMarkKind::none:
            return;
        case StatusMarkKind::failed: {
            const QColor red(0xEF, 0x44, 0x44);
            p.setPen(Qt::NoPen);
            p.setBrush(red);
            p.drawEllipse(square.adjusted(1, 1, -1, -1));
            p.setPen(QPen(Qt::white, std::max(1.5, glyph / 9), Qt::SolidLine, Qt::RoundCap));
            const double cx = square.center().x();
            p.drawLine(QPointF(cx, square.top() + glyph * 0.28),
                       QPointF(cx, square.top() + glyph * 0.58));
            // With the round cap a single point becomes a dot as wide as the pen, which completes
            // the exclamation mark under the line.
            p.drawPoint(QPointF(cx, square.top() + glyph * 0.74));
            return;
        }
        case StatusMarkKind::sending: {
            const double s = scaledWidth(kSpinner);
            // Inset by half the 1.5 pen on each side, so the stroke stays within the spinner's
            // size.
            const QRectF ring(box.left() + 0.75, box.center().y() - s / 2 + 0.75, s - 1.5, s - 1.5);
            p.setPen(QPen(hintGrey(dark), 1.5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Negating
            // the angle makes a growing value turn clockwise: 90 becomes -1440, which starts the
            // three-quarter arc at six o'clock.
            p.drawArc(ring, static_cast<int>(-spinnerAngle * 16), 270 * 16);
            return;
        }
        case StatusMarkKind::groupRead:
            p.setFont(timeFont());
            // Unread is recognised by its text, so this literal must stay equal to the one in
            // statusMarkFor; otherwise a count of 0 would be drawn in blue.
            p.setPen(mark.text == QStringLiteral("未读") ? hintGrey(dark) : accentBlue());
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, mark.text);
            return;
        case StatusMarkKind::read:
            drawCheck(p, square, 0, accentBlue());
            drawCheck(p, square, glyph * 0.35, accentBlue());
            return;
        case StatusMarkKind::sent:
            drawCheck(p, square, 0, hintGrey(dark));
            return;
    }
}

void MessageStatusIndicator::paint(QPainter& p, QPointF topLeft, double switchProgress,
                                   double spinnerAngle) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    double x = topLeft.x();
    if (mark_.kind != StatusMarkKind::none) {
        const QRectF box = markRect_.translated(topLeft);
        // Keeps the opacity and scaling of the switch away from the time, which is drawn at full
        // strength throughout.
        p.save();
        if (switchProgress < 1.0) {
            const double t = std::clamp(switchProgress, 0.0, 1.0);
            // Grows from half size. lerp does not clamp, so a curve value of 1.1 gives a scale of
            // 1.05 and the mark briefly exceeds its final size.
            const double scale = std::lerp(0.5, 1.0, ui::easeOutBack().valueForProgress(t));
            p.setOpacity(t);
            // Moves the origin to the centre of the mark and back, so it grows in place instead of
            // sliding away from the painter's origin.
            p.translate(box.center());
            p.scale(scale, scale);
            p.translate(-box.center());
        }
        paintMark(p, box, mark_, dark_, spinnerAngle);
        p.restore();
        x += markWidth_ + scaledWidth(4);
    }
    p.setFont(timeFont());
    p.setPen(timeColor(dark_));
    // x already includes the mark and gap, so subtracting that distance leaves the measured time
    // width; the extra 1 gives slack against clipping.
    p.drawText(QRectF(x, topLeft.y(), size_.width() - (x - topLeft.x()) + 1, size_.height()),
               Qt::AlignVCenter | Qt::AlignLeft, timeText());
    p.restore();
}

}  // namespace zelvora::render
