/*
 * Paints one chat row from a finished BubbleLayout, taking what changes between paints from
 * BubblePaintState. paintBubble is the entry: a layout whose look is not a row is drawn as a pill
 * of text and ends there; otherwise fill, checkbox, avatar, sender line, content and status follow
 * in that order. Layout rectangles are relative to the row and are shifted by `origin` before
 * drawing. Text is measured here just for the sender line, whose parts share a running x.
 */
#include "render/bubble_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "render/render_metrics.h"
#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {

// Blends one colour channel, not a whole colour. Clamping t keeps the result between a and b, so
// an overshooting animation still gives a valid channel: t = 1.2 yields b.
double lerpColor(double a, double b, double t) {
    return a + (b - a) * std::clamp(t, 0.0, 1.0);
}

QColor greyText(bool dark) {
    return dark ? QColor(0x8B, 0x94, 0x9E) : QColor(0x5F, 0x68, 0x6F);
}
QColor orange() {
    return QColor(0xFF, 0x98, 0x00);
}

void paintNotice(QPainter& p, const BubbleLayout& l, QPointF origin) {
    const QRectF pill = l.noticeRect().translated(origin);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(l.dark() ? QColor(0x1C, 0x21, 0x28) : QColor(Qt::white), 0.5));
    p.drawRoundedRect(pill, scaledRadius(12), scaledRadius(12));
    p.setFont(bodyFont(12));
    p.setPen(l.dark() ? QColor(0x6E, 0x76, 0x81) : QColor(0x99, 0x97, 0xA5));
    p.drawText(pill.adjusted(scaledWidth(12), scaledHeight(4), -scaledWidth(12), -scaledHeight(4)),
               Qt::AlignCenter | Qt::TextWordWrap, l.noticeText());
}

// `selected` may lie between 0 and 1 during an animation: at 0.5 the border is halfway from grey
// to blue, and fill and check mark are half opaque.
void paintCheckbox(QPainter& p, const QRectF& r, double selected, bool dark, bool focused) {
    const double radius = scaledRadius(6);
    // The 2-wide pen is centred on the outline, so insetting by 1 keeps the stroke inside `r`.
    const QRectF box = r.adjusted(1, 1, -1, -1);
    const QColor grey = dark ? QColor(0x8B, 0x94, 0x9E) : QColor(0x5F, 0x68, 0x6F);
    QColor border = accentBlue();
    border.setRedF(static_cast<float>(lerpColor(grey.redF(), accentBlue().redF(), selected)));
    border.setGreenF(static_cast<float>(lerpColor(grey.greenF(), accentBlue().greenF(), selected)));
    border.setBlueF(static_cast<float>(lerpColor(grey.blueF(), accentBlue().blueF(), selected)));
    p.setPen(QPen(border, 2));
    p.setBrush(withOpacity(accentBlue(), selected));
    p.drawRoundedRect(box, radius, radius);
    if (selected > 0) {
        const double s = scaledWidth(14);
        const QRectF g(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
        QPainterPath check;
        check.moveTo(g.left() + s * 0.15, g.top() + s * 0.52);
        check.lineTo(g.left() + s * 0.4, g.top() + s * 0.76);
        check.lineTo(g.left() + s * 0.86, g.top() + s * 0.26);
        p.setPen(
            QPen(withOpacity(Qt::white, selected), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    }
    if (focused) {
        p.setPen(QPen(accentBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
}

// Each optional part moves x past itself, and the name takes what is left up to the right edge.
// Text is centred on cy through its baseline: the top of the line, cy - height / 2, plus the
// ascent.
void paintSenderLine(QPainter& p, const BubbleLayout& l, QPointF origin) {
    const QRectF r = l.senderRect().translated(origin);
    double x = r.left();
    const double cy = r.center().y();
    if (l.mentionsMe()) {
        const QFont f = bodyFont(12, 600);
        p.setFont(f);
        p.setPen(orange());
        const QFontMetricsF fm(f);
        p.drawText(QPointF(x, cy - fm.height() / 2 + fm.ascent()), QStringLiteral("@"));
        x += fm.horizontalAdvance(QStringLiteral("@")) + scaledWidth(2);
    }
    if (!l.roleBadge().isEmpty()) {
        const QFont f = bodyFont(9, 500);
        const QFontMetricsF fm(f);
        const QRectF badge(x, cy - (fm.height() + 2) / 2, fm.horizontalAdvance(l.roleBadge()) + 8,
                           fm.height() + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(l.roleBadge() == QStringLiteral("群主") ? orange() : accentBlue());
        p.drawRoundedRect(badge, 4, 4);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, l.roleBadge());
        x = badge.right() + scaledWidth(4);
    }
    const QFont f = bodyFont(12);
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(greyText(l.dark()));
    p.drawText(QPointF(x, cy - fm.height() / 2 + fm.ascent()),
               fm.elidedText(l.senderName(), Qt::ElideRight, std::max(0.0, r.right() - x + 1)));
}

}  // namespace

// Selection wins over highlight when both are set. The last case has alpha 0, which paintBubble
// takes as nothing to fill.
QColor restingRowFill(const BubbleLayout& layout) {
    if (layout.isSelected()) return withOpacity(accentBlue(), 0.12);
    if (layout.isHighlighted()) return withOpacity(QColor(0xFF, 0xE0, 0x82), 0.45);
    return QColor(0, 0, 0, 0);
}

void paintBubble(QPainter& p, BubbleLayout& l, QPointF origin, const BubblePaintState& s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (l.look() != BubbleLook::row) {
        paintNotice(p, l, origin);
        p.restore();
        return;
    }
    // Filled before the press scale is applied, so the background keeps its full size while the
    // row's parts shrink.
    if (!s.rowOnly) {
        const QColor fill = s.rowFill.isValid() ? s.rowFill : restingRowFill(l);
        if (fill.alpha() > 0) p.fillRect(QRectF(origin, QSizeF(l.width(), l.height())), fill);
    }
    // The press scale shrinks the row around its own side.
    if (s.pressScale != 1.0) {
        // Own rows keep their right edge still, others their left. In an own row 400 wide at x 0,
        // a scale of 0.9 moves x = 300 to 400 - 100 * 0.9 = 310.
        const QPointF pivot(origin.x() + (l.isMe() ? l.width() : 0), origin.y() + l.height() / 2);
        p.translate(pivot);
        p.scale(s.pressScale, s.pressScale);
        p.translate(-pivot);
    }
    if (l.selectionMode() && !s.rowOnly)
        paintCheckbox(p, l.checkboxRect().translated(origin),
                      s.checkboxProgress >= 0 ? s.checkboxProgress : (l.isSelected() ? 1.0 : 0.0),
                      l.dark(), s.checkboxFocused);

    const QRectF avatar = l.avatarRect().translated(origin);
    ui::paintPersonAvatar(p, avatar, -1, l.isMe() ? s.ownName : l.avatarName(),
                          l.isMe() ? s.ownAvatarUrl : l.avatarUrl());
    if (s.avatarFocused) {
        p.setPen(QPen(accentBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(avatar.adjusted(-2, -2, 2, 2));
    }
    if (l.showsSender()) paintSenderLine(p, l, origin);
    if (ContentView* content = l.content())
        content->paint(p, l.contentRect().topLeft() + origin, s.content);
    l.status().paint(p, l.statusRect().topLeft() + origin, s.statusSwitch, s.spinnerAngle);
    if (s.resendFocused) {
        p.setPen(QPen(accentBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        // markRect is relative to the status's own corner, so both the status position and the row
        // origin are added.
        p.drawEllipse(l.status()
                          .markRect()
                          .translated(l.statusRect().topLeft() + origin)
                          .adjusted(-2, -2, 2, 2));
    }
    p.restore();
}

}  // namespace zelvora::render
