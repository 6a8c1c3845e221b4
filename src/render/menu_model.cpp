/*
 * Works out the rows of the message menu and the place of its card from plain values, without
 * touching a widget. messageMenuItems reads the message's JSON and the caller's facts and appends
 * rows in display order. It enables the delete row by deleteKindOf, which the menu asks again when
 * that row is chosen, so both agree. placeMessageMenu first picks a side and a height limit by the
 * pointer or the bubble, then corrects them when the card's full height is known.
 */
#include "render/menu_model.h"

#include <algorithm>

#include "render/content_type.h"
#include "render/record_fields.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

MenuItem item(const QString& label, bool enabled = true, QColor color = {},
              bool dividerBefore = false) {
    MenuItem i;
    i.label = label;
    i.enabled = enabled;
    i.color = color;
    i.dividerBefore = dividerBefore;
    return i;
}

// QJsonObject::value gives undefined for a missing key, so an absent field and an explicit null
// both count as not held.
bool holds(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}
}  // namespace

DeleteKind deleteKindOf(const QJsonObject& message) {
    // Tested before seqId: a failed message may have no server id either, and would otherwise end
    // up unavailable instead of removable.
    if (isTrue(message.value(L("sendFailed")))) return DeleteKind::removeLocal;
    const QJsonValue seq = message.value(L("seqId"));
    if (!holds(seq) || intValue(seq, kPlaceholderSeqId) == kPlaceholderSeqId)
        return DeleteKind::unavailable;
    return DeleteKind::forMe;
}

QList<MenuItem> messageMenuItems(const MenuFacts& f) {
    const QJsonObject& m = f.message;
    // A recalled message keeps just multi-select, report when someone else sent it, and delete.
    const bool recalled = isTrue(m.value(L("isRecalled")));
    const int type = contentTypeOf(m);
    QList<MenuItem> items;
    if (!recalled && f.isMe && type != ContentType::callRecord && type != ContentType::redPacket)
        items.append(item(QStringLiteral("撤回")));
    if (!recalled && type == ContentType::voice && !f.hasTranscript)
        items.append(f.busy ? item(QStringLiteral("识别中..."), false)
                            : item(QStringLiteral("转文字")));
    // Copy wants a text message said to be one; forward and pin count a
    // missing type as text.
    const bool typed = holds(m.value(L("contentType")));
    if (!recalled && typed && type == ContentType::text) items.append(item(QStringLiteral("复制")));
    if (!recalled && (type == ContentType::image || type == ContentType::sticker))
        items.append(item(QStringLiteral("收藏表情")));
    if (!recalled) items.append(item(QStringLiteral("引用")));
    // A message the server has not confirmed has no id it could forward.
    const QJsonValue seq = m.value(L("seqId"));
    const bool confirmed = holds(seq) && intValue(seq, kPlaceholderSeqId) != kPlaceholderSeqId;
    if (!recalled && confirmed &&
        (type == ContentType::text || type == ContentType::image || type == ContentType::video ||
         type == ContentType::meeting) &&
        !holds(m.value(L("replyTo"))))
        items.append(item(QStringLiteral("转发")));
    items.append(item(QStringLiteral("多选")));
    if (!recalled && f.canPin && type != ContentType::callRecord &&
        type != ContentType::systemNotice) {
        // Without a message id the row offers pinning, even if the set held an empty string.
        const bool pinned = !f.messageId.isEmpty() && f.pinnedMessageIds.contains(f.messageId);
        items.append(item(pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶")));
    }
    if (!f.isMe) items.append(item(QStringLiteral("举报"), true, QColor(0xFF, 0x98, 0x00)));
    items.append(item(QStringLiteral("删除"), deleteKindOf(m) != DeleteKind::unavailable,
                      QColor(0xF4, 0x43, 0x36), true));
    return items;
}

CardPlacement placeMessageMenu(const PlacementInput& in) {
    const double W = in.window.width();
    const double H = in.window.height();
    CardPlacement out;
    if (in.wide && in.pointer) {
        const double px = in.pointer->x();
        const double py = in.pointer->y();
        const double below = H - py - 8;
        // Goes above only if the space below is too short and the space above is larger. With H
        // 800, the pointer at y 700 and a 300 high card, 92 is left below and 692 above, so it
        // opens upward.
        out.above = below < std::max(200.0, in.cardHeight) && below < py - 8;
        out.maxHeight = std::clamp(out.above ? py - 8 : below, 100.0, 400.0);
        // std::clamp needs ordered bounds, so the upper one is raised to at least 8.
        out.top = out.above ? std::clamp(py - out.maxHeight - 4, 8.0, std::max(8.0, H)) : py + 4;
        double left = px;
        if (left + kMenuCardWidth > W - 8) left = W - kMenuCardWidth - 8;
        if (left < 8) left = 8;
        out.left = left;
    } else {
        const QRectF& b = in.bubble;
        const double gap = scaledHeight(8);
        const double below = H - in.safeBottom - (b.bottom() + gap);
        const double aboveSpace = b.top() - in.safeTop - gap;
        out.above = below < std::max(scaledHeight(150), in.cardHeight) && below < aboveSpace;
        out.maxHeight = std::clamp(out.above ? aboveSpace : below, scaledHeight(100),
                                   std::max(scaledHeight(100), scaledHeight(400)));
        out.top = out.above ? std::clamp(b.top() - out.maxHeight - gap, in.safeTop,
                                         std::max(in.safeTop, H))
                            : b.bottom() + gap;
        // Either right or left is set here, and the horizontal limit at the end applies to left
        // alone.
        if (in.isMe)
            out.right = b.right() - scaledWidth(44);
        else
            out.left = b.left() + scaledWidth(44);
    }
    // A card that fits the window is seen whole: when the chosen side is too
    // short, it grows to its full height and moves until it lies inside,
    // rather than cutting its last items off at the window's edge.
    if (in.cardHeight > 0) {
        const bool byPointer = in.wide && in.pointer;
        const double edgeTop = byPointer ? 8 : in.safeTop;
        const double edgeBottom = H - (byPointer ? 8 : in.safeBottom);
        const double cap = byPointer ? 400 : std::max(scaledHeight(100), scaledHeight(400));
        const double shown = std::min(in.cardHeight, out.maxHeight);
        // Halfway down a 500 high window (pointer at y 250) both sides have 242. A 300 high card
        // opens downward at 254, grows from 242 to 300 here, and then moves up to 192 so that it
        // ends at 492.
        const double h = std::max(shown, std::min({in.cardHeight, cap, edgeBottom - edgeTop}));
        // An upward card keeps its bottom edge, a downward one its top.
        double top = out.above ? out.top + out.maxHeight - h : out.top;
        // Nested max and min let the top edge win when the card is higher than the space;
        // std::clamp does not allow crossed bounds.
        top = std::max(edgeTop, std::min(top, edgeBottom - h));
        out.top = top;
        out.maxHeight = h;
    }
    if (out.left) {
        const double lo = scaledWidth(16);
        const double hi = W - scaledWidth(kMenuCardWidth);
        out.left = std::max(lo, std::min(*out.left, hi));
    }
    return out;
}

}  // namespace zelvora::render
