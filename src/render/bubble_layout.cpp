/*
 * Turns one message and a width into the rectangles, colours and texts its bubble is painted from,
 * with no widget involved. The constructor picks the look first: recalled messages and system
 * notices become a centred notice, the rest a row with avatar, optional sender line, content and
 * status stacked downwards. A row is laid out in one pass, so heights unknown at the start are
 * filled in at the end. The cache keeps finished layouts by key, revision, width and theme.
 */
#include "render/bubble_layout.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "render/bubble_style.h"
#include "render/content_type.h"
#include "render/message_content_builder.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "ui/helpers.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

QFont noticeFont() {
    return bodyFont(12);
}
QFont senderFont() {
    return bodyFont(12);
}
QFont mentionMarkFont() {
    return bodyFont(12, 600);
}
QFont badgeFont() {
    return bodyFont(9, 500);
}
}  // namespace

double rowPaddingY() {
    return scaledHeight(8);
}
double rowPaddingX() {
    return scaledWidth(12);
}
double avatarSize() {
    return scaledWidth(36);
}
double avatarGap() {
    return scaledWidth(8);
}
double checkboxSize() {
    return scaledWidth(22);
}

QString recallNoticeText(const QJsonObject& message, bool isGroup) {
    if (isTrue(message.value(L("isMe")))) return QStringLiteral("你撤回了一条消息");
    if (isGroup) {
        const QString name = textForm(message.value(L("senderName")));
        if (!name.isEmpty()) return QLatin1Char('"') + name + QStringLiteral("\"撤回了一条消息");
    }
    return QStringLiteral("对方撤回了一条消息");
}

// Ids are compared in text form. An unknown or empty current user matches nothing, so an empty
// entry in the list cannot pass for a mention.
bool mentionsUser(const BubbleInputs& in) {
    if (!in.isGroup || !in.currentUserId || in.currentUserId->isEmpty()) return false;
    const QJsonValue mentions = in.message.value(L("mentions"));
    if (!mentions.isArray()) return false;
    for (const QJsonValue& v : mentions.toArray())
        if (textForm(v) == *in.currentUserId) return true;
    return false;
}

QString conversationIdOf(const QJsonObject& conversation) {
    return firstText(conversation, L("conversationId"), L("id"));
}

// Only a row fills content_ and status_: for a notice content() is null and status() must not be
// called, so look() has to be tested first.
BubbleLayout::BubbleLayout(const BubbleInputs& in, double width, bool dark)
    : width_(std::max(1.0, width)),
      dark_(dark),
      isMe_(isTrue(in.message.value(L("isMe")))),
      isGroup_(in.isGroup),
      selectionMode_(in.selectionMode),
      isSelected_(in.isSelected),
      isHighlighted_(in.isHighlighted),
      contentType_(contentTypeOf(in.message)) {
    // Tested before the content type, so a recalled system notice shows the recall text and a
    // recalled message builds no content.
    if (isTrue(in.message.value(L("isRecalled")))) {
        look_ = BubbleLook::recallNotice;
        layoutNotice(recallNoticeText(in.message, in.isGroup));
    } else if (contentType_ == ContentType::systemNotice) {
        look_ = BubbleLook::systemNotice;
        layoutNotice(bodyTextOf(in.message));
    } else {
        look_ = BubbleLook::row;
        layoutRow(in);
    }
}

void BubbleLayout::layoutNotice(const QString& text) {
    noticeText_ = text;
    accessibleText_ = text;
    const QFontMetricsF fm(noticeFont());
    const double padX = scaledWidth(12);
    const double padY = scaledHeight(4);
    // Room is kept on both sides for a margin of 16 and the padding of 12: unscaled, a width of
    // 400 leaves 344 for text.
    const double maxText = std::max(1.0, width_ - 2 * scaledWidth(16) - 2 * padX);
    const QRectF textRect =
        fm.boundingRect(QRectF(0, 0, maxText, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, text);
    const double w = std::ceil(std::min(maxText, textRect.width())) + 2 * padX;
    const double h = std::ceil(std::max(fm.height(), textRect.height())) + 2 * padY;
    const double margin = scaledHeight(6);
    noticeRect_ = QRectF((width_ - w) / 2, margin, w, h);
    height_ = std::ceil(h + 2 * margin);
}

void BubbleLayout::layoutRow(const BubbleInputs& in) {
    const QJsonObject& m = in.message;
    mentionsMe_ = mentionsUser(in);
    const qint64 seqId = intValue(m.value(L("seqId")), 0);
    isRead_ = seqId <= in.peerReadSeqId;
    fill_ = bubbleFill(isMe_, dark_);
    textColor_ = bubbleTextColor(isMe_, dark_);

    // Checkbox, then the row proper.
    double left = rowPaddingX();
    const double right = width_ - rowPaddingX();
    const double top = rowPaddingY();
    const double fullRowWidth = std::max(1.0, right - left);
    if (selectionMode_) {
        // The y is a placeholder, set at the end once the row height is known.
        checkboxRect_ = QRectF(left, 0, checkboxSize(), checkboxSize());
        left += checkboxSize() + avatarGap();
    }
    rowRect_ = QRectF(left, top, std::max(1.0, right - left), 0);

    // Avatar: the peer's in one-to-one chats, the sender's in groups.
    if (!isMe_) {
        avatarUrl_ = in.isGroup ? textForm(m.value(L("senderAvatar")))
                                : textForm(in.conversation.value(L("avatar")));
        senderName_ = in.isGroup ? textForm(m.value(L("senderName"))) : QString();
        avatarName_ = senderName_;
        if (!in.isGroup) {
            for (const char* key : {"peer_remark", "peerRemark", "name"}) {
                avatarName_ = textForm(in.conversation.value(QLatin1String(key)));
                if (!avatarName_.isEmpty()) break;
            }
        }
    }
    // Unscaled, at width 400, the full row is 376 and the column 376 - 2 * 44 = 288. The checkbox
    // and its gap take 30, which leaves 346 - 44 = 302 beside the avatar, so the column stays 288.
    const double a = avatarSize();
    avatarRect_ = isMe_ ? QRectF(right - a, top, a, a) : QRectF(left, top, a, a);
    // The column leaves the other side's avatar column free. The checkbox
    // takes from that free side, not from the column: entering multi-select
    // rewraps no text, so no row changes height under the user.
    const double columnMax = std::max(
        1.0, std::min(fullRowWidth - 2 * (a + avatarGap()), rowRect_.width() - (a + avatarGap())));
    // For own messages this is the column's right edge, not its left: content and status subtract
    // their width from it. Selection mode shifts only the others' messages, through left.
    const double columnLeft = isMe_ ? right - a - avatarGap() : left + a + avatarGap();

    double y = top;
    showsSender_ = in.isGroup && !isMe_ && !senderName_.isEmpty();
    if (showsSender_) {
        const int role = static_cast<int>(intValue(m.value(L("senderRole")), 0));
        roleBadge_ = role == 2   ? QStringLiteral("群主")
                     : role == 1 ? QStringLiteral("管理员")
                                 : QString();
        const QFontMetricsF nameFm(senderFont());
        // The width adds up the name, the "@" mark of a mention and the role badge with its
        // spacing. The cap at the column can leave the rectangle narrower than its text.
        double w = nameFm.horizontalAdvance(senderName_);
        if (mentionsMe_)
            w += QFontMetricsF(mentionMarkFont()).horizontalAdvance(QStringLiteral("@")) +
                 scaledWidth(2);
        if (!roleBadge_.isEmpty())
            w += QFontMetricsF(badgeFont()).horizontalAdvance(roleBadge_) + 8 + scaledWidth(4);
        const double h = std::max(nameFm.height(), QFontMetricsF(badgeFont()).height() + 2);
        senderRect_ = QRectF(columnLeft, y, std::min(columnMax, std::ceil(w)), std::ceil(h));
        y += senderRect_.height() + scaledHeight(2);
    }

    ContentInputs ci;
    ci.fill = fill_;
    ci.textColor = textColor_;
    ci.isMe = isMe_;
    ci.mentionsMe = mentionsMe_;
    ci.dark = dark_;
    ci.mediaList = in.mediaList;
    if (!in.isGroup) {
        for (const char* key : {"peerUserName", "peer_user_name", "name"}) {
            ci.peerName = textForm(in.conversation.value(QLatin1String(key)));
            if (!ci.peerName.isEmpty()) break;
        }
    }
    content_ = MessageContentBuilder::instance().build(m, ci);
    // Content must be measured before the status line is placed, since its height moves y.
    const QSizeF cs = content_->layout(columnMax);
    contentRect_ = QRectF(isMe_ ? columnLeft - cs.width() : columnLeft, y, cs.width(), cs.height());
    y += cs.height() + scaledHeight(4);

    StatusInputs si;
    si.isMe = isMe_;
    si.isRead = isRead_;
    si.seqId = seqId;
    si.isGroup = in.isGroup;
    si.groupReadCount = in.groupReadCount;
    si.sendFailed = isTrue(m.value(L("sendFailed")));
    if (m.value(L("clientMessageId")).isString())
        si.clientMessageId = m.value(L("clientMessageId")).toString();
    if (!m.value(L("time")).isUndefined() && !m.value(L("time")).isNull())
        si.time = textForm(m.value(L("time")));
    status_.emplace(si, dark_);
    const QSizeF ss = status_->size();
    statusRect_ = QRectF(isMe_ ? columnLeft - ss.width() : columnLeft, y, ss.width(), ss.height());
    y += ss.height();

    // A short message still takes the avatar's height: unscaled, content 10, gap 4 and status 12
    // make 26, so the row is 36 and the total 8 + 36 + 8 = 52.
    const double rowHeight = std::max(a, y - top);
    rowRect_.setHeight(rowHeight);
    height_ = std::ceil(top + rowHeight + rowPaddingY());
    // rowHeight is never below a, so this centres the checkbox on the avatar: unscaled, 8 + (36 -
    // 22) / 2 = 15.
    if (selectionMode_) checkboxRect_.moveTop(top + (std::min(rowHeight, a) - checkboxSize()) / 2);

    QStringList parts;
    if (showsSender_) parts << senderName_;
    parts << content_->accessibleText();
    const QString line = status_->accessibleText();
    if (!line.isEmpty()) parts << line;
    accessibleText_ = parts.join(QLatin1Char('\n'));
}

// Widths are rounded to whole units, so 399.8 and 400.2 share one layout, the one built first.
// Selection, highlight and read position are not part of the key: a change in them needs a new
// revision, or the old layout is returned.
QString BubbleLayoutCache::cacheKey(const QString& key, quint64 revision, double width, bool dark) {
    return key + QLatin1Char('|') + QString::number(revision) + QLatin1Char('|') +
           QString::number(qRound(width)) + (dark ? QLatin1String("|d") : QLatin1String("|l"));
}

bool BubbleLayoutCache::contains(const QString& key, quint64 revision, double width,
                                 bool dark) const {
    return cache_.contains(cacheKey(key, revision, width, dark));
}

BubbleLayout* BubbleLayoutCache::layout(const QString& key, quint64 revision,
                                        const BubbleInputs& in, double width, bool dark) {
    const QString k = cacheKey(key, revision, width, dark);
    if (BubbleLayout* hit = cache_.object(k)) return hit;
    auto* built = new BubbleLayout(in, width, dark);
    // The cache owns the layout and may delete the least recently used ones here to make room, so
    // a pointer from an earlier call must not be kept.
    cache_.insert(k, built);
    return built;
}

}  // namespace zelvora::render
