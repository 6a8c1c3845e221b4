/*
 * Builds the message bodies for contact cards, transfers and wallet notices, all handled by one
 * CardBody that switches on its kind. The constructor reads the message's JSON once into the field
 * struct of that kind, and layout, paint and accessibleText work from those fields. layout adds up
 * heights without drawing, and paint walks through the same steps again, so a gap or font has to
 * be changed in both. Taps pass through hitTest to activate, which opens a page if one is
 * installed. registerCardBodies ties content types to kinds.
 */
#include "render/card_bodies.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>
#include <cmath>

#include "render/content_type.h"
#include "render/message_content_builder.h"
#include "render/page_factories.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "render/transaction_sign.h"
#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

// Text that does not parse becomes an empty object, so the readers fall back to their default
// texts and the card still appears.
QJsonObject cardContentOf(const QJsonObject& message) {
    return parseObject(contentTextOf(message)).value_or(QJsonObject());
}

// Transfers are parsed from bodyTextOf, whereas cards and notices use contentTextOf.
QJsonObject transferContentOf(const QJsonObject& message) {
    return parseObject(bodyTextOf(message)).value_or(QJsonObject());
}

double cardWidth() {
    return scaledWidth(220);
}

QColor cardOwnFill(bool dark) {
    return dark ? QColor(0x02, 0x5B, 0xC9) : accentBlue();
}

QColor cardSurface(bool dark) {
    return dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF2, 0xF3, 0xF5);
}

QColor cardBorder(bool isMe, bool dark) {
    if (isMe) return QColor(255, 255, 255, 40);
    return dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xE5, 0xE5, 0xEA);
}

// The text is shortened to the width of `r` first, so a long value ends in an ellipsis, and the
// alignment then applies to the shortened text.
void drawElidedLine(QPainter& p, const QRectF& r, const QString& text, const QFont& font,
                    const QColor& colour, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(font);
    p.setPen(colour);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width());
    p.drawText(r, align | Qt::TextSingleLine, shown);
}

double lineHeight(const QFont& f) {
    return std::ceil(QFontMetricsF(f).height());
}

// Height of `text` wrapped into `width`, at most `maxLines` lines.
double wrappedHeight(const QString& text, const QFont& font, double width, int maxLines,
                     double lineFactor = 1.0) {
    // The nearly unlimited height lets the text wrap freely, and the line count is derived from
    // the result. Subtracting 0.01 absorbs rounding noise: with a line height of 18, a measured
    // 54.1 is 3.006 lines and counts as 3, not 4. The lower clamp reserves one line even for empty
    // text.
    const QFontMetricsF fm(font);
    const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text);
    const double line = fm.height() * lineFactor;
    const int lines = std::clamp(int(std::ceil(r.height() / fm.height() - 0.01)), 1, maxLines);
    return std::ceil(lines * line);
}

// QTextLayout finds the line breaks, but the lines are drawn as plain strings, stepping by the
// same font height that wrappedHeight counts with. On line maxLines all the remaining text is
// drawn as one line, with an ellipsis if it is too wide.
void drawWrapped(QPainter& p, const QRectF& r, const QString& text, const QFont& font,
                 const QColor& colour, int maxLines) {
    p.setFont(font);
    p.setPen(colour);
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QFontMetricsF fm(font);
    double y = r.top();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides where the line breaks, so it has to be set before textLength is read
        // and the next line is created.
        line.setLineWidth(r.width());
        ++lines;
        if (lines == maxLines) {
            const QString rest = text.mid(line.textStart());
            p.drawText(QRectF(r.left(), y, r.width(), fm.height()), Qt::TextSingleLine,
                       fm.elidedText(rest, Qt::ElideRight, r.width()));
            break;
        }
        p.drawText(QRectF(r.left(), y, r.width(), fm.height()), Qt::TextSingleLine,
                   text.mid(line.textStart(), line.textLength()));
        y += fm.height() * (r.height() > 0 ? 1.0 : 1.0);
    }
    layout.endLayout();
}

}  // namespace

// --- readers -------------------------------------------------------------------

CardFields readCardFields(const QJsonObject& message) {
    const QJsonObject c = cardContentOf(message);
    CardFields f;
    f.name = textValue(c, L("name")).value_or(QStringLiteral("未知"));
    QStringList sub;
    // Empty parts are dropped before joining, so a card with just a company shows it without a
    // leading separator.
    for (const char* key : {"title", "company"}) {
        const QString v = textValue(c, QLatin1StringView(key)).value_or(QString());
        if (!v.isEmpty()) sub << v;
    }
    f.subtitle = sub.join(QStringLiteral(" · "));
    f.avatar = textValue(c, L("avatarUrl")).value_or(QString());
    if (f.avatar.isEmpty()) f.avatar = textValue(c, L("userAvatarUrl")).value_or(QString());
    // This flag in the content decides between the group and the personal look. The content type
    // does not, as both card types are registered with the same kind.
    f.isGroup = isTrue(c.value(L("isGroup")));
    return f;
}

// A missing or null amount reads "0 积分". The party line depends on the viewer: own transfers name
// the receiver; others name both sides when the receiver is known, and the sender alone otherwise.
TransferFields readTransferFields(const QJsonObject& message, bool isMe) {
    const QJsonObject c = transferContentOf(message);
    TransferFields f;
    const QJsonValue amount = c.value(L("amount"));
    const QString amountText =
        amount.isUndefined() || amount.isNull() ? QStringLiteral("0") : textForm(amount);
    f.amountLine = amountText + QStringLiteral(" 积分");
    const QString sender = textValue(c, L("senderName")).value_or(QString());
    const QString receiver = textValue(c, L("receiverName")).value_or(QString());
    if (isMe)
        f.partyLine = QStringLiteral("转账给 ") + receiver;
    else if (!receiver.isEmpty())
        f.partyLine = sender + QStringLiteral(" 转账给 ") + receiver;
    else
        f.partyLine = QStringLiteral("来自 ") + sender;
    return f;
}

WalletNoticeFields readWalletNoticeFields(const QJsonObject& message) {
    const QJsonObject c = cardContentOf(message);
    WalletNoticeFields f;
    f.notifType = textValue(c, L("notifType")).value_or(QString());
    f.title = textValue(c, L("title")).value_or(QStringLiteral("支付通知"));
    const QJsonValue amount = c.value(L("amount"));
    // The amount can be absent, present but empty, or filled. amountLine is set for a filled one
    // alone, with the sign for the notice type in front, while detailTopGap asks just whether an
    // amount is present.
    if (!amount.isUndefined() && !amount.isNull()) f.amount = textForm(amount);
    f.detail = textValue(c, L("detail")).value_or(QString());
    f.opensDetail =
        f.notifType == QLatin1String("deposit") || f.notifType == QLatin1String("withdraw");
    // Deposits and withdrawals announce their detail page here. Other notices show the time, which
    // is read from the message itself, not from its content.
    f.footer = f.opensDetail ? QStringLiteral("查看详情 >") : textForm(message.value(L("time")));
    if (f.amount && !f.amount->isEmpty()) f.amountLine = transactionSign(f.notifType) + *f.amount;
    return f;
}

// --- the body ------------------------------------------------------------------------

CardBody::CardBody(Kind kind, QJsonObject message, const ContentInputs& in)
    : kind_(kind), message_(std::move(message)), in_(in) {
    switch (kind_) {
        case Kind::card:
            card_ = readCardFields(message_);
            break;
        case Kind::transfer:
            transfer_ = readTransferFields(message_, in_.isMe);
            break;
        case Kind::notice:
            notice_ = readWalletNoticeFields(message_);
            break;
    }
    if (kind_ != Kind::card || !ui::isAvatarPicture(card_.avatar)) return;
    // The card's avatar settled: the bubble paints it again.
    const auto settled = [this](const QString& url) {
        // The loader is a shared instance whose signals can concern other pictures, hence the
        // comparison with the resized form of this card's URL. A failed load counts as settled
        // too. With `this` as the context object, Qt drops both connections when the body is
        // destroyed.
        if (url == resizedImageUrl(card_.avatar)) Q_EMIT changed();
    };
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    connect(&loader, &ui::NetworkImageLoader::pictureReady, this, settled);
    connect(&loader, &ui::NetworkImageLoader::pictureFailed, this, settled);
}

CardBody::~CardBody() = default;

double CardBody::detailTopGap() const {
    return notice_.amount ? scaledHeight(8) : 0.0;
}

QSizeF CardBody::layout(double maxWidth) {
    // The width stays between 1 and the card width: at scale 1, a maxWidth of 0 gives 1, 150 stays
    // 150 and 500 gives 220.
    const double w = std::min(cardWidth(), std::max(1.0, maxWidth));
    double h = 0;
    switch (kind_) {
        case Kind::card: {
            // The top part is 12 above the avatar, its 40 and 12 below. At scale 1 with a footer
            // line of 16, the card is 64 + 1 + (14 + 16) = 95 high.
            const double top = scaledHeight(12) * 2 + scaledWidth(40);
            const double footer = scaledHeight(7) * 2 + lineHeight(bodyFont(11));
            h = top + 1 + footer;
            break;
        }
        case Kind::transfer:
            // paintTransfer splits the 12 into 6 above and 6 below the divider. At scale 1 with
            // text lines of 28 and 17, the sum is 28 + 28 + 10 + 28 + 12 + 1 + 17 = 124.
            h = scaledHeight(14) * 2 + scaledWidth(28) + scaledHeight(10) +
                lineHeight(bodyFont(20, 700)) + scaledHeight(12) + 1 + lineHeight(bodyFont(12));
            break;
        case Kind::notice: {
            // Amount and detail add height just when they have text. The detail's limit of 50
            // lines has to match the one in paintNotice, or the footer would miss its reserved
            // place.
            const double inner = w - 2 * scaledWidth(16);
            h = scaledHeight(14) + lineHeight(bodyFont(15, 600)) + scaledHeight(10) * 2 + 1;
            if (!notice_.amountLine.isEmpty()) h += lineHeight(bodyFont(24, 700));
            if (!notice_.detail.isEmpty())
                h += detailTopGap() + wrappedHeight(notice_.detail, bodyFont(13), inner, 50, 1.0);
            h += scaledHeight(10) + lineHeight(bodyFont(12)) + scaledHeight(14);
            break;
        }
    }
    size_ = QSizeF(std::floor(w), std::ceil(h));
    return size_;
}

void CardBody::paint(QPainter& p, QPointF topLeft, const ContentPaintState& state) {
    const QRectF r(topLeft, size_);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind_) {
        case Kind::card:
            paintCard(p, r);
            break;
        case Kind::transfer:
            paintTransfer(p, r);
            break;
        case Kind::notice:
            paintNotice(p, r);
            break;
    }
    // Own cards are blue: a ring of two colours shows on any fill.
    if (state.focusedElement == 0) ui::paintFillFocusRing(p, r, scaledRadius(16));
    p.restore();
}

void CardBody::paintCard(QPainter& p, const QRectF& r) {
    const bool me = in_.isMe;
    const double radius = scaledRadius(16);
    p.setPen(QPen(cardBorder(me, in_.dark), 1));
    p.setBrush(me ? cardOwnFill(in_.dark) : cardSurface(in_.dark));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const AppPalette palette(in_.dark);
    const QColor primary = me ? QColor(Qt::white) : palette.textPrimary();
    const QColor secondary = me ? QColor(255, 255, 255, 179) : palette.textSecondary();
    const QColor footerColour = me ? QColor(255, 255, 255, 153) : palette.textSecondary();

    const double pad = scaledWidth(12);
    const double side = scaledWidth(40);
    const QRectF tile(r.left() + pad, r.top() + scaledHeight(12), side, side);
    if (card_.isGroup)
        ui::paintGroupAvatar(p, tile, scaledRadius(12), card_.name, card_.avatar);
    else
        ui::paintPersonAvatar(p, tile, scaledRadius(12), card_.name, card_.avatar);

    const double textLeft = tile.right() + scaledWidth(10);
    const QRectF column(textLeft, tile.top(), r.right() - pad - textLeft, side);
    const QFont nameFont = bodyFont(15, 600);
    const QFont subFont = bodyFont(12);
    const double nameH = lineHeight(nameFont);
    const double subH = card_.subtitle.isEmpty() ? 0 : scaledHeight(2) + lineHeight(subFont);
    // Name and subtitle are centred on the avatar as one block: heights of 21 and 2 + 17 start it
    // 20 above the middle. Without a subtitle the name is centred alone.
    double y = column.center().y() - (nameH + subH) / 2;
    drawElidedLine(p, QRectF(column.left(), y, column.width(), nameH), card_.name, nameFont,
                   primary);
    if (!card_.subtitle.isEmpty()) {
        y += nameH + scaledHeight(2);
        drawElidedLine(p, QRectF(column.left(), y, column.width(), lineHeight(subFont)),
                       card_.subtitle, subFont, secondary);
    }
    const double dividerY = tile.bottom() + scaledHeight(12);
    p.setPen(QPen(me ? QColor(255, 255, 255, 61) : AppPalette(in_.dark).divider(), 0.5));
    p.drawLine(QPointF(r.left(), dividerY), QPointF(r.right(), dividerY));
    const QRectF footer(r.left() + pad, dividerY + scaledHeight(7), r.width() - 2 * pad,
                        lineHeight(bodyFont(11)));
    drawElidedLine(p, footer,
                   card_.isGroup ? QStringLiteral("群聊名片") : QStringLiteral("个人名片"),
                   bodyFont(11), footerColour);
}

// Tile, glyph, divider and texts are all drawn from `base`, so one choice settles their contrast:
// white on own cards and in the dark theme, near-black on others' cards in the light theme. Lower
// opacities set back the lesser parts, while glyph and amount keep full strength.
void CardBody::paintTransfer(QPainter& p, const QRectF& r) {
    const double radius = scaledRadius(16);
    p.setPen(QPen(cardBorder(in_.isMe, in_.dark), 1));
    p.setBrush(in_.isMe ? cardOwnFill(in_.dark) : cardSurface(in_.dark));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // Others' transfers sit on the light surface: their white texts get a
    // dark backing so they stay readable.
    const QColor base = in_.isMe || in_.dark ? QColor(Qt::white) : QColor(0x1C, 0x1C, 0x1E);
    const double pad = scaledWidth(14);
    const double tile = scaledWidth(28);
    const QRectF tileRect(r.left() + pad, r.top() + scaledHeight(14), tile, tile);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(base, 0.2));
    p.drawRoundedRect(tileRect, scaledRadius(8), scaledRadius(8));
    // The transfer glyph: two opposite arrows.
    const double g = scaledWidth(16);
    const QRectF gr(tileRect.center().x() - g / 2, tileRect.center().y() - g / 2, g, g);
    p.setPen(QPen(base, std::max(1.4, g / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Each arrow is a shaft with a single barb. The upper one points right at 32% of the height;
    // the lower one points left at 68% and is the first turned by half a turn about the centre.
    p.drawLine(QPointF(gr.left(), gr.top() + g * 0.32), QPointF(gr.right(), gr.top() + g * 0.32));
    p.drawLine(QPointF(gr.right() - g * 0.25, gr.top() + g * 0.1),
               QPointF(gr.right(), gr.top() + g * 0.32));
    p.drawLine(QPointF(gr.right(), gr.top() + g * 0.68), QPointF(gr.left(), gr.top() + g * 0.68));
    p.drawLine(QPointF(gr.left() + g * 0.25, gr.top() + g * 0.9),
               QPointF(gr.left(), gr.top() + g * 0.68));
    drawElidedLine(p,
                   QRectF(tileRect.right() + scaledWidth(8), tileRect.top(),
                          r.right() - pad - tileRect.right() - scaledWidth(8), tile),
                   QStringLiteral("转账"), bodyFont(14), withOpacity(base, 0.8));
    double y = tileRect.bottom() + scaledHeight(10);
    const QFont amountFont = bodyFont(20, 700);
    drawElidedLine(p, QRectF(r.left() + pad, y, r.width() - 2 * pad, lineHeight(amountFont)),
                   transfer_.amountLine, amountFont, base);
    y += lineHeight(amountFont) + scaledHeight(6);
    p.setPen(QPen(withOpacity(base, 0.15), 1));
    p.drawLine(QPointF(r.left() + pad, y), QPointF(r.right() - pad, y));
    y += 1 + scaledHeight(6);
    drawElidedLine(p, QRectF(r.left() + pad, y, r.width() - 2 * pad, lineHeight(bodyFont(12))),
                   transfer_.partyLine, bodyFont(12), withOpacity(base, 0.6));
}

void CardBody::paintNotice(QPainter& p, const QRectF& r) {
    const double radius = scaledRadius(16);
    const AppPalette palette(in_.dark);
    // The soft shadow two units below.
    p.setPen(Qt::NoPen);
    // The shadow goes first so that the card covers most of it. Its lower edge lies two units
    // below the height that layout reports.
    p.setBrush(QColor(0, 0, 0, in_.dark ? 77 : 20));
    p.drawRoundedRect(r.translated(0, 2), radius, radius);
    p.setBrush(cardSurface(in_.dark));
    p.drawRoundedRect(r, radius, radius);
    const double padX = scaledWidth(16);
    const double inner = r.width() - 2 * padX;
    // From here y moves down by the amounts layout added, including the conditional ones, so the
    // footer ends 14 scaled units above the bottom.
    double y = r.top() + scaledHeight(14);
    const QFont titleFont = bodyFont(15, 600);
    drawElidedLine(p, QRectF(r.left() + padX, y, inner, lineHeight(titleFont)), notice_.title,
                   titleFont, palette.textPrimary());
    y += lineHeight(titleFont) + scaledHeight(10);
    p.setPen(QPen(palette.divider(), 0.5));
    p.drawLine(QPointF(r.left() + padX, y), QPointF(r.right() - padX, y));
    y += 1 + scaledHeight(10);
    if (!notice_.amountLine.isEmpty()) {
        QFont amountFont = bodyFont(24, 700);
        // Tighter letters change the width but not the line height, so layout can measure this
        // line without the spacing.
        amountFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
        drawElidedLine(p, QRectF(r.left() + padX, y, inner, lineHeight(amountFont)),
                       notice_.amountLine, amountFont, palette.textPrimary());
        y += lineHeight(amountFont);
    }
    if (!notice_.detail.isEmpty()) {
        y += detailTopGap();
        const double h = wrappedHeight(notice_.detail, bodyFont(13), inner, 50);
        drawWrapped(p, QRectF(r.left() + padX, y, inner, h), notice_.detail, bodyFont(13),
                    palette.textSecondary(), 50);
        y += h;
    }
    y += scaledHeight(10);
    drawElidedLine(p, QRectF(r.left() + padX, y, inner, lineHeight(bodyFont(12))), notice_.footer,
                   bodyFont(12), notice_.opensDetail ? accentBlue() : palette.textSecondary(),
                   Qt::AlignRight | Qt::AlignVCenter);
}

// elements, hitTest and activate all ask this one rule, so focus, pointer and action agree.
// Transfers do not react, nor do notices other than deposits and withdrawals.
bool CardBody::reactsToTaps() const {
    return kind_ == Kind::card || (kind_ == Kind::notice && notice_.opensDetail);
}

// The single element covers the whole body and has index 0, which paint compares with
// focusedElement. Its hit equals the one from hitTest, so activate treats both alike.
QList<ContentElement> CardBody::elements() const {
    if (!reactsToTaps()) return {};
    const QString name = kind_ == Kind::card ? accessibleText() : QStringLiteral("查看详情");
    return {
        ContentElement{ContentHit{ContentHit::Kind::body, {}, 0}, QRectF(QPointF(), size_), name}};
}

ContentHit CardBody::hitTest(QPointF local) const {
    if (!reactsToTaps()) return {};
    if (!QRectF(QPointF(), size_).contains(local)) return {};
    return ContentHit{ContentHit::Kind::body, {}, 0};
}

// Without an installed profile page nothing opens. The page gets the message's decoded content map
// rather than CardFields, so it is not limited to what the card shows.
void openBusinessCard(QWidget* context, const QJsonObject& message) {
    if (const auto& make = installedPage(&PageFactories::profileCard, "profileCard", context))
        presentAdaptive(context, make(decodeContentMap(message)));
}

void CardBody::activate(const ContentHit& hit, const ContentContext& context) {
    if (hit.kind != ContentHit::Kind::body || !reactsToTaps()) return;
    if (kind_ == Kind::card) {
        openBusinessCard(context.widget, message_);
        return;
    }
    const auto& open =
        installedPage(&PageFactories::transactionDetail, "transactionDetail", context.widget);
    if (!open) return;
    // reactsToTaps has let through just deposits and withdrawals, so whatever is not a deposit
    // here is a withdrawal.
    const int kind = notice_.notifType == QLatin1String("deposit") ? 0 : 1;
    // The amount is passed without the sign that amountLine carries, and an absent or empty one
    // becomes "0".
    open(context.widget, contentTextOf(message_), kind,
         notice_.amount ? (notice_.amount->isEmpty() ? QStringLiteral("0") : *notice_.amount)
                        : QStringLiteral("0"));
}

// A notice leaves out an empty amount line or detail before joining, which avoids doubled spaces.
// Its footer is not part of the text.
QString CardBody::accessibleText() const {
    switch (kind_) {
        case Kind::card:
            return (card_.isGroup ? QStringLiteral("群聊名片 ") : QStringLiteral("个人名片 ")) +
                   card_.name;
        case Kind::transfer:
            return QStringLiteral("转账 ") + transfer_.amountLine + QLatin1Char(' ') +
                   transfer_.partyLine;
        case Kind::notice: {
            QStringList parts{notice_.title};
            if (!notice_.amountLine.isEmpty()) parts << notice_.amountLine;
            if (!notice_.detail.isEmpty()) parts << notice_.detail;
            return parts.join(QLatin1Char(' '));
        }
    }
    return {};
}

void registerCardBodies(MessageContentBuilder& builder) {
    // `kind` is captured by value, so the returned builder stays valid after make has finished.
    const auto make = [](CardBody::Kind kind) {
        return [kind](const QJsonObject& message,
                      const ContentInputs& in) -> std::unique_ptr<ContentView> {
            return std::make_unique<CardBody>(kind, message, in);
        };
    };
    builder.registerBody(ContentType::personalCard, make(CardBody::Kind::card));
    builder.registerBody(ContentType::groupCard, make(CardBody::Kind::card));
    builder.registerBody(ContentType::transfer, make(CardBody::Kind::transfer));
    builder.registerBody(ContentType::walletNotice, make(CardBody::Kind::notice));
}

}  // namespace zelvora::render
