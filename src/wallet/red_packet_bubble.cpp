/*
 * Draws a red packet message as a card in the chat and opens its detail dialog when it is
 * activated. The message's JSON is decoded once, at construction; whether the packet is finished
 * comes from a separate status object, whose change signal is passed on. layout() must run before
 * painting, hit testing or listing elements, because it stores the size and greeting height they
 * work with. Layout and painting derive the text width by equal sums and take equal fonts, so the
 * lines that were counted are the lines that get drawn.
 */
#include "wallet/red_packet_bubble.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "render/content_type.h"
#include "render/message_content_builder.h"
#include "ui/font_scale_settings.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"
#include "wallet/red_packet_detail.h"
#include "wallet/red_packet_status.h"
#include "wallet/wallet_install.h"

namespace zelvora::wallet {
namespace {

// Sizes before scaling. The card width is only a wish: layout() gives way to a smaller maximum.
constexpr double kCardWidth = 220;
constexpr double kPadding = 14;
const QColor kGold(255, 215, 0);
const QColor kFinishedFill(158, 158, 158);
const QColor kFinishedMark(189, 189, 189);

// Measuring and drawing must ask for the same size and weight (14 and 500 for the greeting, 11 and
// 400 for the caption), or the text no longer fits the space reserved for it.
QFont redPacketFont(double size, int weight) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    return style.font();
}

// The greeting cut to at most two lines, the second ending with an ellipsis
// when it does not fit.
QStringList greetingLines(const QString& text, const QFont& font, double width) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        // An invalid line means that the text is used up, so a short greeting ends with one line.
        if (!line.isValid()) break;
        // Setting the width is what breaks the line; its length, and the start of the next line,
        // are known only after this.
        line.setLineWidth(width);
        if (i == 1) {
            // The second line gets all the text that is left, not just what would fit, so that
            // elidedText() sees the overflow and adds the ellipsis. A rest that fits comes back
            // unchanged.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
        } else {
            lines << text.mid(line.textStart(), line.textLength());
        }
    }
    layout.endLayout();
    return lines;
}

double redPacketTextScale() {
    return FontScaleSettings::instance().value();
}

}  // namespace

// Always returns a usable value. A key of the wrong type counts as missing: the names and the id
// become empty, greeting and type keep their defaults.
RedPacketContent RedPacketContent::of(const QJsonObject& message) {
    RedPacketContent c;
    const QJsonValue text = message.value(QStringLiteral("text"));
    // The content is JSON text held in a string of the message. `text` wins whenever it is a
    // string, even an empty one; `content` is read only otherwise.
    const QString raw =
        text.isString() ? text.toString() : message.value(QStringLiteral("content")).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(raw.toUtf8());
    if (!doc.isObject()) return c;
    const QJsonObject m = doc.object();
    // Tested first, because toString() on a missing value would replace the default greeting with
    // an empty string. A greeting sent as an empty string is kept.
    if (m.value(QStringLiteral("greeting")).isString())
        c.greeting = m.value(QStringLiteral("greeting")).toString();
    c.senderName = m.value(QStringLiteral("senderName")).toString();
    c.redPacketId = m.value(QStringLiteral("redPacketId")).toString();
    const QJsonValue type = m.value(QStringLiteral("type"));
    // A fraction is cut toward zero, so 3.9 counts as type 3.
    if (type.isDouble() && std::isfinite(type.toDouble()))
        c.type = int(std::trunc(type.toDouble()));
    c.targetUserName = m.value(QStringLiteral("targetUserName")).toString();
    return c;
}

// The targeted wordings are tested first, so one's own targeted packet names its receiver. An
// empty status adds no separator, which fittedCaption() uses to get the part in front of it.
QString redPacketCaption(const RedPacketContent& c, bool isMe, const QString& statusText) {
    QString caption;
    if (c.targeted() && isMe)
        caption = QStringLiteral("你给 ") + c.targetUserName + QStringLiteral(" 的指定红包");
    else if (c.targeted())
        caption = c.senderName + QStringLiteral(" 给 ") + c.targetUserName +
                  QStringLiteral(" 的指定红包");
    else if (isMe)
        caption = QStringLiteral("你发出的红包");
    else
        caption = QStringLiteral("来自 ") + c.senderName + QStringLiteral(" 的红包");
    if (!statusText.isEmpty()) caption += QStringLiteral(" · ") + statusText;
    return caption;
}

namespace {

// The caption in one line of `width`: a name cut short rather than the status.
QString fittedCaption(const RedPacketContent& c, bool isMe, const QString& statusText,
                      const QFont& font, double width) {
    const QFontMetricsF fm(font);
    const QString whole = redPacketCaption(c, isMe, statusText);
    // Without a status there is nothing to protect, and a caption that fits passes through
    // elidedText() unchanged.
    if (statusText.isEmpty() || fm.horizontalAdvance(whole) <= width)
        return fm.elidedText(whole, Qt::ElideRight, width);
    const QString suffix = QStringLiteral(" · ") + statusText;
    const QString head = redPacketCaption(c, isMe, QString());
    // What the names may use: a width of 192 and a suffix of 40 leave 152.
    const double room = width - fm.horizontalAdvance(suffix);
    // If not even an ellipsis fits in front of the suffix, the whole caption is cut from the
    // right, status included.
    if (room <= fm.horizontalAdvance(QStringLiteral("…")))
        return fm.elidedText(whole, Qt::ElideRight, width);
    return fm.elidedText(head, Qt::ElideRight, room) + suffix;
}

}  // namespace

RedPacketBubble::RedPacketBubble(const QJsonObject& message, const render::ContentInputs& in,
                                 sync::SyncService* sync)
    : content_(RedPacketContent::of(message)),
      isMe_(in.isMe),
      status_(std::make_unique<RedPacketStatus>(message, sync)) {
    // changeNotifier() returns this object, so whoever listens there learns of status changes
    // through this relay.
    connect(status_.get(), &RedPacketStatus::changed, this, &RedPacketBubble::changed);
}

// Defined here because unique_ptr needs the complete RedPacketStatus to delete it, and the header
// only declares that class.
RedPacketBubble::~RedPacketBubble() = default;

bool RedPacketBubble::finished() const {
    return status_->finished();
}

QString RedPacketBubble::statusText() const {
    return status_->statusText();
}

QString RedPacketBubble::caption() const {
    return redPacketCaption(content_, isMe_, status_->statusText());
}

QString RedPacketBubble::shownCaption(double width) const {
    return fittedCaption(content_, isMe_, status_->statusText(), redPacketFont(11, 400), width);
}

// Has to run again when the available width or the text scale changes. With a scaled card width of
// 220, a text scale of 1.5 asks for 330 and a maxWidth of 300 limits that to 300; a text scale
// below 1 leaves the card at 220.
QSizeF RedPacketBubble::layout(double maxWidth) {
    // The card grows with a larger text, as its texts do.
    const double width = std::min(scaledWidth(kCardWidth) * std::max(1.0, redPacketTextScale()),
                                  std::max(1.0, maxWidth));
    const double pad = scaledWidth(kPadding);
    const double tile = scaledWidth(36);
    // The room beside the tile: in unscaled sizes 220 - 28 - 36 - 10 = 146. The floor of 1 keeps
    // it positive on a very narrow card.
    const double textWidth = std::max(1.0, width - 2 * pad - tile - scaledWidth(10));
    const QFont greetingFont = redPacketFont(14, 500);
    const int lines = int(greetingLines(content_.greeting, greetingFont, textWidth).size());
    greetingHeight_ = std::max(1, lines) * QFontMetricsF(greetingFont).lineSpacing();
    const double top = std::max(tile, greetingHeight_);
    const double captionHeight = QFontMetricsF(redPacketFont(11, 400)).lineSpacing();
    // From top to bottom: padding, the taller of tile and greeting, a gap, the divider of 1, a
    // gap, the caption, padding. paint() walks down the same steps, so both must change together.
    const double height = pad + top + scaledHeight(10) + 1 + scaledHeight(6) + captionHeight + pad;
    size_ = QSizeF(width, std::ceil(height));
    return size_;
}

void RedPacketBubble::paint(QPainter& p, QPointF topLeft, const render::ContentPaintState& state) {
    const QRectF r(topLeft, size_);
    const bool done = finished();
    const QColor fill = done ? kFinishedFill : AppPalette::primaryBlue();
    const QColor mark = done ? kFinishedMark : kGold;
    const double pad = scaledWidth(kPadding);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(r, scaledRadius(16), scaledRadius(16));
    p.fillPath(card, fill);
    // On the blue (or grey) fill a one-colour ring would not show.
    if (state.focusedElement == 0) ui::paintFillFocusRing(p, r, scaledRadius(16));
    // The mark tile and its "¥".
    const double tileSide = scaledWidth(36);
    const QRectF tile(r.left() + pad, r.top() + pad, tileSide, tileSide);
    QColor tileFill = mark;
    // Set on a copy, so that `mark` stays opaque for the sign drawn on the tile.
    tileFill.setAlphaF(0.3);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, scaledRadius(12), scaledRadius(12));
    p.fillPath(tilePath, tileFill);
    p.setPen(mark);
    p.setFont(redPacketFont(20, 700));
    p.drawText(tile, Qt::AlignCenter, QStringLiteral("¥"));
    // The greeting, at most two lines.
    const QFont greetingFont = redPacketFont(14, 500);
    const double textLeft = tile.right() + scaledWidth(10);
    const double textWidth = std::max(1.0, r.right() - pad - textLeft);
    p.setPen(Qt::white);
    p.setFont(greetingFont);
    const QFontMetricsF gm(greetingFont);
    // Centres a greeting that is lower than the tile: 20 beside 36 starts 8 down. A taller one
    // starts level with the tile, since the negative half is raised to 0.
    double y = tile.top() + std::max(0.0, (tileSide - greetingHeight_) / 2);
    for (const QString& line : greetingLines(content_.greeting, greetingFont, textWidth)) {
        p.drawText(QRectF(textLeft, y, textWidth, gm.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += gm.lineSpacing();
    }
    // Divider and caption.
    const double dividerY = r.top() + pad + std::max(tileSide, greetingHeight_) + scaledHeight(10);
    p.fillRect(QRectF(r.left() + pad, dividerY, r.width() - 2 * pad, 1), QColor(255, 255, 255, 38));
    const QFont captionFont = redPacketFont(11, 400);
    p.setFont(captionFont);
    p.setPen(QColor(255, 255, 255, 128));
    const QFontMetricsF cm(captionFont);
    const double captionTop = dividerY + 1 + scaledHeight(6);
    p.drawText(QRectF(r.left() + pad, captionTop, r.width() - 2 * pad, cm.lineSpacing()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               shownCaption(r.width() - 2 * pad));
    p.restore();
}

// A packet without an id cannot be opened, so the card offers no element; hitTest() and activate()
// make the same test. The element has index 0, the number paint() compares with the focused one.
QList<render::ContentElement> RedPacketBubble::elements() const {
    if (content_.redPacketId.isEmpty()) return {};
    return {render::ContentElement{render::ContentHit{render::ContentHit::Kind::body, {}, 0},
                                   QRectF(QPointF(), size_), QStringLiteral("打开红包")}};
}

// `local` counts from the card's top left corner, so the rectangle starts at the origin.
render::ContentHit RedPacketBubble::hitTest(QPointF local) const {
    if (content_.redPacketId.isEmpty() || !QRectF(QPointF(), size_).contains(local)) return {};
    return render::ContentHit{render::ContentHit::Kind::body, {}, 0};
}

void RedPacketBubble::activate(const render::ContentHit& hit,
                               const render::ContentContext& context) {
    if (hit.kind != render::ContentHit::Kind::body || content_.redPacketId.isEmpty()) return;
    openRedPacketDetail(context.widget, content_.redPacketId, isMe_);
}

// Uses the full caption, not the one cut to the card's width.
QString RedPacketBubble::accessibleText() const {
    return QStringLiteral("红包，") + content_.greeting + QStringLiteral("，") + caption();
}

void registerRedPacketBody(render::MessageContentBuilder& builder) {
    builder.registerBody(
        render::ContentType::redPacket,
        [](const QJsonObject& message,
           const render::ContentInputs& in) -> std::unique_ptr<render::ContentView> {
            return std::make_unique<RedPacketBubble>(message, in, currentWalletSync());
        });
}

}  // namespace zelvora::wallet
