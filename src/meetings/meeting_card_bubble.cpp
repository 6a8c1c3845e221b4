/*
 * Decodes a meeting message into a card, paints it and opens the meeting when the card is pressed.
 * The constructor takes the texts and the ended flag out of the message, then follows the notifier
 * if the meeting has an id and still runs. layout() has to come before paint(), elements() and
 * hitTest(), because they read the size, the invite lines and the top row height it stores. When
 * the meeting ends, the flag flips and changed() is emitted; the texts, colours and join call read
 * that flag at the moment they are needed. The register functions at the end hook the card into
 * the content builder.
 */
#include "meetings/meeting_card_bubble.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <cmath>

#include "meetings/meeting_join.h"
#include "meetings/meeting_status_notifier.h"
#include "platform/preferences.h"
#include "render/content_type.h"
#include "render/meeting_state.h"
#include "render/message_content_builder.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "ui/tokens.h"

namespace zelvora::meetings {
namespace {
using L = QLatin1StringView;
using render::bodyFont;
using render::withOpacity;

// Lengths before scaling; layout() and paint() pass them through the same scaling helpers. kPad is
// scaled by width at the sides and by height at the top, so the two paddings can differ.
constexpr double kCardWidth = 220;
constexpr double kPad = 12;
constexpr double kTile = 40;
constexpr double kInviteLineFactor = 1.3;
constexpr int kInviteMaxLines = 2;

// A key of the card as text: numbers in their plain form, other kinds as
// absent (a card never shows raw JSON).
QString meetingCardValue(const QJsonObject& data, L key) {
    // A missing key gives an undefined value, which fails both tests just as null or an object
    // does, so callers need no more than isEmpty().
    const QJsonValue v = data.value(key);
    if (v.isString()) return v.toString();
    if (v.isDouble()) return render::textForm(v);
    return {};
}

// Rounded up so that layout() and paint() add the same whole heights: a font 16.4 high takes 17.
double meetingCardLine(const QFont& font) {
    return std::ceil(QFontMetricsF(font).height());
}

QFont meetingCardTitleFont() {
    return bodyFont(15, 600);
}
QFont meetingCardSmallFont() {
    return bodyFont(12);
}
QFont meetingCardInviteFont() {
    return bodyFont(13);
}
QFont meetingCardActionFont(bool ended) {
    return bodyFont(14, ended ? 400 : 500);
}

// Draws one line, centred vertically in `r` and cut with an ellipsis at its width. TextSingleLine
// turns a line break inside a server text into a space, so it can't push text out of its row.
void meetingCardElided(QPainter& p, const QRectF& r, const QString& text, const QFont& font,
                       const QColor& colour) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width()));
}

// A video camera: a rounded body and the lens wedge to its right.
void paintMeetingCardGlyph(QPainter& p, const QRectF& tile, const QColor& ink) {
    // The factors make the glyph exactly `g` wide and centred: the body takes 0.68 and the lens
    // ends 0.32 beyond it. For a tile of 40, g is 20, the body runs from -10 to 3.6 around the
    // centre and the lens from 4.4 to 10.
    const double g = tile.width() * 0.5;
    const QRectF box(tile.center().x() - g / 2, tile.center().y() - g * 0.35, g * 0.68, g * 0.7);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(box, g * 0.12, g * 0.12);
    QPainterPath lens;
    lens.moveTo(box.right() + g * 0.04, box.center().y());
    lens.lineTo(box.right() + g * 0.32, box.top() + g * 0.06);
    lens.lineTo(box.right() + g * 0.32, box.bottom() - g * 0.06);
    lens.closeSubpath();
    p.drawPath(lens);
}

// Who shared the card: the message's "senderName"; a record read back from
// the store carries none, and then a one-to-one chat names its sender as the
// server did: the peer by their own name, or the user by their display name.
QString meetingCardSender(const QJsonObject& message, const render::ContentInputs& in) {
    const QJsonValue given = message.value(L("senderName"));
    if (given.isString() && !given.toString().isEmpty()) return given.toString();
    if (!in.isMe) return in.peerName;
    if (!Preferences::isOpen()) return {};
    return Preferences::instance().getString(QStringLiteral("displayName")).value_or(QString());
}

}  // namespace

QJsonObject parseCardContent(const QJsonObject& message) {
    return render::decodeContentMap(message);
}

bool cardMeetingEnded(const QJsonObject& cardData, const QString& meetingId,
                      const MeetingStatusNotifier& notifier) {
    const QJsonValue status = cardData.value(L("status"));
    // A status that is missing or not a string, such as the number 1, is passed on as an empty
    // string.
    const QString statusText = status.isString() ? status.toString() : QString();
    return !render::isMeetingRunning(
        statusText, meetingId, [&notifier](const QString& id) { return notifier.isEnded(id); });
}

bool cardMeetingEnded(const QJsonObject& cardData, const QString& meetingId) {
    return cardMeetingEnded(cardData, meetingId, MeetingStatusNotifier::instance());
}

QString cardInviteText(const QString& senderName, const QString& creatorName) {
    const QString sender = senderName.isEmpty() ? QStringLiteral("有人") : senderName;
    // The creator is named when they are someone other than the sender. Sender A with creator B
    // gives "A邀请你加入B发起的会议", while A with A gives "A邀请你加入会议". The test uses the raw sender name, so
    // an empty sender still gets the creator's name in the line.
    if (!creatorName.isEmpty() && creatorName != senderName)
        return sender + QStringLiteral("邀请你加入") + creatorName + QStringLiteral("发起的会议");
    return sender + QStringLiteral("邀请你加入会议");
}

// `in` is read during construction and not kept: the side and the dark flag are copied, so a card
// built for one theme keeps its colours.
MeetingCardBubble::MeetingCardBubble(const QJsonObject& message, const render::ContentInputs& in,
                                     MeetingStatusNotifier& notifier)
    : data_(parseCardContent(message)), isMe_(in.isMe), dark_(in.dark) {
    meetingId_ = meetingCardValue(data_, L("meetingId"));
    title_ = meetingCardValue(data_, L("title"));
    code_ = meetingCardValue(data_, L("meetingCode"));
    invite_ =
        cardInviteText(meetingCardSender(message, in), meetingCardValue(data_, L("creatorName")));
    ended_ = cardMeetingEnded(data_, meetingId_, notifier);
    // An ended card has nothing left to wait for, and a card without an id could not match a
    // signal, so it keeps the state it was built with.
    if (!ended_ && !meetingId_.isEmpty()) {
        // Queued: the card changes after the notifier has finished marking.
        subscription_ = connect(&notifier, &MeetingStatusNotifier::meetingEnded, this,
                                &MeetingCardBubble::onMeetingEnded, Qt::QueuedConnection);
        // Asked after connecting, so that an answer which arrives at once is not missed.
        notifier.checkMeetingStatus(meetingId_);
    }
}

// QObject's destructor drops the connection and the queued calls still waiting for this card, so
// nothing needs disconnecting here.
MeetingCardBubble::~MeetingCardBubble() = default;

void MeetingCardBubble::onMeetingEnded(const QString& meetingId) {
    // The signal names whichever meeting ended, so other ids are passed over. The ended_ test is
    // needed as well: disconnecting does not take back a queued call that was already posted, and
    // a second one would emit changed() again.
    if (ended_ || meetingId != meetingId_) return;
    ended_ = true;
    disconnect(subscription_);
    subscription_ = {};
    // Emitted last, so that a slot reading ended(), subscribed() or statusText() finds the final
    // state.
    Q_EMIT changed();
}

QString MeetingCardBubble::titleText() const {
    return title_.isEmpty() ? QStringLiteral("未命名会议") : title_;
}

QString MeetingCardBubble::codeLine() const {
    return code_.isEmpty() ? QString() : QStringLiteral("会议码: ") + code_;
}

QString MeetingCardBubble::statusText() const {
    return ended_ ? QStringLiteral("会议已结束") : QStringLiteral("会议中");
}

QString MeetingCardBubble::actionText() const {
    return ended_ ? QStringLiteral("会议已结束") : QStringLiteral("立即加入");
}

QSizeF MeetingCardBubble::layout(double maxWidth) {
    // The card takes its scaled width or the room it is given, whichever is smaller, and the
    // floors keep both widths positive. At a scale of 1, a maxWidth of 150 gives w 150 and inner
    // 126; a maxWidth of 0 gives 1 and 1.
    const double w = std::min(scaledWidth(kCardWidth), std::max(1.0, maxWidth));
    const double pad = scaledWidth(kPad);
    const double inner = std::max(1.0, w - 2 * pad);
    const double codeH =
        code_.isEmpty() ? 0 : scaledHeight(2) + meetingCardLine(meetingCardSmallFont());
    // The row is as high as the taller of the tile and the text block. With a tile of 40, a title
    // of 22 and a code line of 2 + 17, the text wins with 41; without a code the tile does.
    topRowHeight_ = std::max(scaledWidth(kTile), meetingCardLine(meetingCardTitleFont()) + codeH);
    // Kept for paint(), which draws these lines as they are and does not wrap again.
    inviteLines_ = render::elidedLines(invite_, meetingCardInviteFont(), inner, kInviteMaxLines);
    const double inviteLine = QFontMetricsF(meetingCardInviteFont()).height() * kInviteLineFactor;
    // These sums follow the steps of y in paint(), gap by gap. A gap changed in one place must
    // change in the other, or the content no longer fits the card.
    double h = scaledHeight(kPad) + topRowHeight_ + scaledHeight(10);
    // The invite lines are rounded once as a block: two lines of 23.4 make 46.8 and take 47.
    h += std::ceil(inviteLines_.size() * inviteLine) + scaledHeight(8);
    h += meetingCardLine(meetingCardSmallFont()) + scaledHeight(10) + 1 + scaledHeight(8);
    // Measured in the running weight even when the card has ended, so the end of the meeting
    // leaves the height as it was and a repaint is enough.
    h += meetingCardLine(meetingCardActionFont(false)) + scaledHeight(10);
    // Width is rounded down to stay within the room given, height up so that the last line is not
    // cut.
    size_ = QSizeF(std::floor(w), std::ceil(h));
    return size_;
}

void MeetingCardBubble::paint(QPainter& p, QPointF topLeft,
                              const render::ContentPaintState& state) {
    const QRectF r(topLeft, size_);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette(dark_);
    const double radius = scaledRadius(16);
    const QColor fill = isMe_ ? (dark_ ? QColor(0x02, 0x5B, 0xC9) : render::accentBlue())
                              : (dark_ ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF2, 0xF3, 0xF5));
    const QColor border = isMe_ ? QColor(255, 255, 255, 40)
                                : (dark_ ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xE5, 0xE5, 0xEA));
    const QColor primary = isMe_ ? QColor(Qt::white) : palette.textPrimary();
    const QColor secondary = isMe_ ? QColor(255, 255, 255, 191) : palette.textSecondary();
    const QColor grey = isMe_ ? QColor(255, 255, 255, 153) : QColor(0x9C, 0xA3, 0xAF);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // Moved in by half the pen width, so the border lies inside the card's rectangle and not
    // across its edge.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    const double pad = scaledWidth(kPad);
    const double inner = r.width() - 2 * pad;
    const double side = scaledWidth(kTile);
    // Top row: the tile, the title and the code line.
    const QRectF tile(r.left() + pad, r.top() + scaledHeight(kPad), side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(isMe_ ? QColor(255, 255, 255, 51) : render::accentBlue());
    p.drawRoundedRect(tile, scaledRadius(10), scaledRadius(10));
    paintMeetingCardGlyph(p, tile, Qt::white);
    const double textLeft = tile.right() + scaledWidth(10);
    const double textWidth = std::max(1.0, r.right() - pad - textLeft);
    const double titleH = meetingCardLine(meetingCardTitleFont());
    const double codeH = code_.isEmpty() ? 0 : meetingCardLine(meetingCardSmallFont());
    const double block = titleH + (code_.isEmpty() ? 0 : scaledHeight(2) + codeH);
    // Centres the text block in the top row, while the tile stays at its top. A title of 22 alone
    // in a row of 40 starts 9 down.
    double y = tile.top() + (topRowHeight_ - block) / 2;
    meetingCardElided(p, QRectF(textLeft, y, textWidth, titleH), titleText(),
                      meetingCardTitleFont(), primary);
    if (!code_.isEmpty())
        meetingCardElided(p, QRectF(textLeft, y + titleH + scaledHeight(2), textWidth, codeH),
                          codeLine(), meetingCardSmallFont(), secondary);
    // The invite line.
    y = tile.top() + topRowHeight_ + scaledHeight(10);
    const QFont inviteFont = meetingCardInviteFont();
    // Each line's box is higher than the font and the text is centred in it, which splits the
    // extra space above and below.
    const double inviteLine = QFontMetricsF(inviteFont).height() * kInviteLineFactor;
    p.setFont(inviteFont);
    p.setPen(secondary);
    for (const QString& line : inviteLines_) {
        p.drawText(QRectF(r.left() + pad, y, inner, inviteLine),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += inviteLine;
    }
    // The same rounding that layout() applies to the invite block.
    y = std::ceil(y) + scaledHeight(8);
    // The status line: a dot and its label in one colour.
    const QColor statusColour = ended_ ? grey : QColor(0x22, 0xC5, 0x5E);
    const double statusH = meetingCardLine(meetingCardSmallFont());
    const double dot = scaledWidth(6);
    p.setPen(Qt::NoPen);
    p.setBrush(statusColour);
    p.drawEllipse(QRectF(r.left() + pad, y + (statusH - dot) / 2, dot, dot));
    meetingCardElided(
        p, QRectF(r.left() + pad + dot + scaledWidth(6), y, inner - dot - scaledWidth(6), statusH),
        statusText(), meetingCardSmallFont(), statusColour);
    y += statusH + scaledHeight(10);
    p.setPen(QPen(isMe_ ? QColor(255, 255, 255, 61) : palette.divider(), 0.5));
    // The divider runs from edge to edge, ignoring the padding; the step after it is the 1 that
    // layout() reserves.
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    y += 1 + scaledHeight(8);
    const QColor actionColour = ended_ ? grey : (isMe_ ? QColor(Qt::white) : render::accentBlue());
    meetingCardElided(
        p, QRectF(r.left() + pad, y, inner, meetingCardLine(meetingCardActionFont(false))),
        actionText(), meetingCardActionFont(ended_), actionColour);
    // 0 is the index of the single entry in elements(). The ring is 2 wide and moved in by 1, so
    // it stays inside the card.
    if (state.focusedElement == 0) {
        p.setPen(QPen(render::accentBlue(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
    p.restore();
}

// The whole card is one element in the card's own coordinates, and its label follows the meeting's
// state.
QList<render::ContentElement> MeetingCardBubble::elements() const {
    return {render::ContentElement{render::ContentHit{render::ContentHit::Kind::body, {}, 0},
                                   QRectF(QPointF(), size_), actionText()}};
}

render::ContentHit MeetingCardBubble::hitTest(QPointF local) const {
    // `local` is relative to the card's top left. The plain rectangle is tested, so the rounded
    // corners count as part of the card.
    if (!QRectF(QPointF(), size_).contains(local)) return {};
    return render::ContentHit{render::ContentHit::Kind::body, {}, 0};
}

void MeetingCardBubble::activate(const render::ContentHit& hit,
                                 const render::ContentContext& context) {
    if (hit.kind != render::ContentHit::Kind::body) return;
    // Passes the state at the time of the press, so a card that ended while on screen is treated
    // as ended.
    joinFromCard(context.widget, data_, ended_);
}

QString MeetingCardBubble::accessibleText() const {
    // Reads in the order shown, for example "会议 周会，会议码: 123，A邀请你加入会议，会议中". The code part is left
    // out when there is none.
    QStringList parts{QStringLiteral("会议 ") + titleText()};
    if (!code_.isEmpty()) parts << codeLine();
    parts << invite_ << statusText();
    return parts.join(QStringLiteral("，"));
}

void registerMeetingCardBody(render::MessageContentBuilder& builder) {
    registerMeetingCardBody(builder, MeetingStatusNotifier::instance());
}

void registerMeetingCardBody(render::MessageContentBuilder& builder,
                             MeetingStatusNotifier& notifier) {
    // The builder keeps the lambda and may outlive the notifier. The guarded pointer becomes null
    // then, and the lambda returns no view instead of using a destroyed object.
    QPointer<MeetingStatusNotifier> source(&notifier);
    builder.registerBody(
        render::ContentType::meeting,
        [source](const QJsonObject& message,
                 const render::ContentInputs& in) -> std::unique_ptr<render::ContentView> {
            if (!source) return nullptr;
            return std::make_unique<MeetingCardBubble>(message, in, *source);
        });
}

}  // namespace zelvora::meetings
