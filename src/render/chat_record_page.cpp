/*
 * Shows forwarded chat records: a bubble with a title and up to three summary lines, and the page
 * that opens from it and lists the packed messages as cards. Activating the bubble hands its
 * "messages" array to ChatRecordPage, which first gathers the pictures and videos for the viewer
 * and then moves the array into ChatRecordModel. The model turns each row into a RecordItemView
 * once and keeps it, and the delegate, the accessible text and the tap handling read that same
 * view. Row heights come from recordBodySize, which both measuring and painting use, so a change
 * to the painted layout has to be made there too. Loaded pictures come back as dataChanged on the
 * rows that show them.
 */
#include "render/chat_record_page.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>

#include "render/content_type.h"
#include "render/file_detail_page.h"
#include "render/line_glyphs.h"
#include "render/media_glyphs.h"
#include "render/message_content_builder.h"
#include "render/page_factories.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "render/send_files_dialog.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/painters/avatar_painter.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

// Content that is absent or can't be parsed gives an empty object, so callers can look up keys
// without a check of their own.
QJsonObject recordContentMap(const QJsonObject& item) {
    return parseObject(textValue(item, L("content")).value_or(QString())).value_or(QJsonObject());
}

QString recordText(const QJsonObject& o, QLatin1StringView key) {
    return textForm(o.value(key));
}

// The record fonts live in helpers because measuring and painting must use the same ones. A size
// changed on one side only would leave rows too short or too tall for their text.
QFont recordNameFont() {
    return bodyFont(14, 600);
}
QFont recordTimeFont() {
    return bodyFont(12);
}
QFont recordTextFont() {
    return bodyFont(15);
}
QFont recordChipFont() {
    return bodyFont(13);
}

// The inset of a card, and also the inset inside the file box, so a file's text column loses it
// twice within the card's inner width.
double recordPad() {
    return scaledWidth(12);
}

// Height of `text` wrapped to `width`, at most `maxLines` lines (0: all).
double recordTextHeight(const QString& text, const QFont& font, double width, int maxLines) {
    // Measures against a rectangle so tall that only the width limits the text. If a line is 18
    // high and the text wraps to three lines, the result is 54 with maxLines 0 and 36 with
    // maxLines 2.
    const QFontMetricsF fm(font);
    const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e7),
                                     Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    // Empty text still takes the height of one line, so a message without text keeps a visible
    // row.
    double h = std::max(fm.height(), r.height());
    if (maxLines > 0) h = std::min(h, fm.height() * maxLines);
    // Rounding up keeps the last line from losing a fraction of a unit at the bottom.
    return std::ceil(h);
}

// The size of a row's content below its header, for a given inner width. sizeHint reserves this
// height and paint passes the same size on to paintBody, so the insets, glyph sizes and fonts used
// here have to match those drawn there.
QSizeF recordBodySize(const RecordItemView& v, double width) {
    switch (v.kind) {
        case RecordItemView::Kind::text:
            return {width, recordTextHeight(v.text, recordTextFont(), width, 0)};
        case RecordItemView::Kind::chip: {
            // What the text has left after the two side insets, the glyph and the gap beside it.
            // With unscaled units and a width of 300 that is 300 - 16 - 16 - 4 = 264.
            const double inner = width - 2 * scaledWidth(8) - scaledWidth(16) - scaledWidth(4);
            return {width,
                    recordTextHeight(v.text, recordChipFont(), inner, 2) + 2 * scaledHeight(4)};
        }
        // Pictures, videos and stickers have fixed boxes that don't depend on the loaded picture,
        // so a row doesn't change its height when a download finishes.
        case RecordItemView::Kind::image:
            return {scaledWidth(180), scaledWidth(180)};
        case RecordItemView::Kind::video:
            return {scaledWidth(180), scaledWidth(120)};
        case RecordItemView::Kind::sticker:
            return {scaledWidth(100), scaledWidth(100)};
        case RecordItemView::Kind::file: {
            // Equals the width that paintBody computes from the tile's right edge to the right
            // inset, so the name wraps to the same number of lines in both places.
            const double inner = width - 2 * recordPad() - scaledWidth(36) - scaledWidth(8);
            double h = recordTextHeight(v.text, bodyFont(14, 500), inner, 2);
            if (v.size > 0) h += scaledHeight(2) + QFontMetricsF(recordTimeFont()).height();
            // The 36-unit tile sets the least height: a one-line name of 17 with a size line of 2
            // + 15 comes to 34, and the tile's 36 wins.
            return {width, std::max(scaledWidth(36), h) + 2 * recordPad()};
        }
    }
    return {width, 0};
}

// Picks the glyph from the message's content type, which recordItemView stores in the view. A
// meeting shares the video glyph, and types without a case, such as voice, transfer, red packet
// and wallet notice, get the notice glyph.
void paintRecordChipGlyph(QPainter& p, const QRectF& box, int type, const QColor& c) {
    switch (type) {
        case ContentType::image:
            paintPictureGlyph(p, box, c);
            return;
        case ContentType::video:
        case ContentType::meeting:
            paintVideoGlyph(p, box, c);
            return;
        case ContentType::personalCard:
            paintLineGlyph(p, box, LineGlyph::person, c);
            return;
        case ContentType::groupCard:
            paintLineGlyph(p, box, LineGlyph::group, c);
            return;
        case ContentType::sticker:
            paintLineGlyph(p, box, LineGlyph::emoji, c);
            return;
        case ContentType::file:
            paintLineGlyph(p, box, LineGlyph::folder, c);
            return;
        default:
            paintLineGlyph(p, box, LineGlyph::notice, c);
            return;
    }
}

// Paints the rows: a card per packed message.
class ChatRecordDelegate : public QStyledItemDelegate {
public:
    // The view becomes the parent and so deletes the delegate, which is needed because
    // setItemDelegate takes no ownership. The model is only borrowed and has to live as long as
    // painting goes on.
    ChatRecordDelegate(ChatRecordModel* model, QListView* view)
        : QStyledItemDelegate(view), model_(model), view_(view) {
        ui::repaintOnAvatarPictures(view->viewport());
    }

    // The viewport's width less a 16-unit margin on each side. The floor of 100 keeps the width
    // positive while the view is very narrow or has no real size yet.
    double cardWidth() const {
        return std::max(100.0, view_->viewport()->width() - 2 * scaledWidth(16));
    }
    double headerHeight() const { return scaledWidth(28); }

    // Adds up what paint draws from top to bottom: inset, header, gap, body, inset, and one more
    // gap of 8. That last gap is the empty space between two cards, which paint takes off the
    // card's height again.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const double inner = cardWidth() - 2 * recordPad();
        const QSizeF body = recordBodySize(model_->view(index.row()), inner);
        const double h =
            recordPad() * 2 + headerHeight() + scaledHeight(8) + body.height() + scaledHeight(8);
        // The height is rounded up so that the body never gets less room than it was measured for.
        return QSize(int(cardWidth()), int(std::ceil(h)));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QPainter& p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The palette is looked up on the view's parent, and on the view itself only when it has
        // none.
        const AppPalette palette = paletteOf(view_->parentWidget() ? view_->parentWidget() : view_);
        const QRectF card(option.rect.left() + scaledWidth(16), option.rect.top(), cardWidth(),
                          option.rect.height() - scaledHeight(8));
        p.setPen(Qt::NoPen);
        // A nearly transparent black copy, one unit lower, acts as the card's shadow. It has to be
        // drawn before the card, which covers everything but its lower edge.
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(card.translated(0, 1), 16, 16);
        p.setBrush(palette.card());
        p.drawRoundedRect(card, 16, 16);
        const QJsonObject item = model_->item(index.row());
        const QString name = textValue(item, L("senderName")).value_or(QString());
        const double pad = recordPad();
        const double circle = headerHeight();
        const QRectF avatar(card.left() + pad, card.top() + pad, circle, circle);
        ui::paintPersonAvatar(p, avatar, -1, name,
                              textValue(item, L("senderAvatar")).value_or(QString()));
        const QString time = recordTimeText(item);
        const QFontMetricsF tfm(recordTimeFont());
        // The time is measured first and keeps its full width. The name gets what remains between
        // the avatar and the time, and is shortened with an ellipsis when it doesn't fit.
        const double timeW = tfm.horizontalAdvance(time);
        const QRectF timeRect(card.right() - pad - timeW, avatar.top(), timeW, circle);
        p.setFont(recordTimeFont());
        p.setPen(palette.textSecondary());
        p.drawText(timeRect, Qt::AlignVCenter | Qt::AlignRight, time);
        const double nameLeft = avatar.right() + scaledWidth(8);
        const double nameW = std::max(1.0, timeRect.left() - scaledWidth(8) - nameLeft);
        p.setFont(recordNameFont());
        p.setPen(accentBlue());
        p.drawText(QRectF(nameLeft, avatar.top(), nameW, circle), Qt::AlignVCenter,
                   QFontMetricsF(recordNameFont()).elidedText(name, Qt::ElideRight, nameW));
        const double inner = card.width() - 2 * pad;
        const RecordItemView& v = model_->view(index.row());
        // Measured again with the width sizeHint used, since the card's width less both insets is
        // the same inner width in both methods.
        const QSizeF body = recordBodySize(v, inner);
        paintBody(p, v, QRectF(QPointF(card.left() + pad, avatar.bottom() + scaledHeight(8)), body),
                  palette);
        p.restore();
    }

    // Draws the content into a rectangle whose size came from recordBodySize. Pen, brush and font
    // are left changed on return; the caller's save and restore undo that.
    void paintBody(QPainter& p, const RecordItemView& v, const QRectF& r,
                   const AppPalette& palette) const {
        const qreal dpr = view_->devicePixelRatioF();
        switch (v.kind) {
            case RecordItemView::Kind::text:
                p.setFont(recordTextFont());
                p.setPen(palette.textPrimary());
                p.drawText(r, Qt::TextWordWrap | Qt::TextWrapAnywhere, v.text);
                return;
            case RecordItemView::Kind::chip: {
                const QFontMetricsF fm(recordChipFont());
                const double g = scaledWidth(16);
                // A chip is only as wide as its text needs, up to the row's width. With unscaled
                // units and a row of 300, a text 60 wide gives a chip of 60 + 16 + 16 + 4 = 96,
                // and a long text stops at 264 and fills the row.
                const double textW = std::min(
                    fm.boundingRect(QRectF(0, 0, r.width(), 1e6), Qt::TextWordWrap, v.text).width(),
                    r.width() - 2 * scaledWidth(8) - g - scaledWidth(4));
                const QRectF chip(
                    r.left(), r.top(),
                    std::min(r.width(), textW + 2 * scaledWidth(8) + g + scaledWidth(4)),
                    r.height());
                p.setPen(Qt::NoPen);
                p.setBrush(palette.fill());
                p.drawRoundedRect(chip, 8, 8);
                paintRecordChipGlyph(
                    p, QRectF(chip.left() + scaledWidth(8), chip.center().y() - g / 2, g, g),
                    v.glyph, palette.textSecondary());
                p.setFont(recordChipFont());
                p.setPen(palette.textSecondary());
                const QRectF text(chip.left() + scaledWidth(8) + g + scaledWidth(4),
                                  chip.top() + scaledHeight(4), textW,
                                  chip.height() - 2 * scaledHeight(4));
                p.drawText(text, Qt::TextWordWrap | Qt::AlignVCenter, v.text);
                return;
            }
            case RecordItemView::Kind::image:
            case RecordItemView::Kind::sticker:
            case RecordItemView::Kind::video: {
                // The rounded clip cuts the corners of the picture as well as those of the fill
                // behind it, since drawPixmap itself only draws rectangles.
                QPainterPath clip;
                clip.addRoundedRect(r, 12, 12);
                p.save();
                p.setClipPath(clip);
                p.fillRect(r, palette.fill());
                // A video's own address leads to the film, not to a picture, so the thumbnail is
                // fetched instead. Without a thumbnail the address is empty and the glyph is
                // drawn.
                const QString address =
                    v.kind == RecordItemView::Kind::video ? v.thumbnail.value_or(QString()) : v.url;
                bool drawn = false;
                // Anything that isn't a web address is never handed to a loader and goes straight
                // to the placeholder glyph.
                if (!address.isEmpty() && ui::NetworkImage::isWebAddress(address)) {
                    ui::NetworkImage* image = model_->image(address, r.size().toSize(), dpr);
                    const QPixmap pm = image->pixmap();
                    if (!pm.isNull()) {
                        p.drawPixmap(r, pm, QRectF(pm.rect()));
                        // Records that the box already has its picture or ring, so the placeholder
                        // below is left out. The ring is for pictures only; a video or sticker
                        // shows its glyph while it loads.
                        drawn = true;
                    } else if (image->isLoading() && v.kind == RecordItemView::Kind::image) {
                        const double s = scaledWidth(24);
                        paintProgressRing(
                            p, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), -1, 2,
                            QColor(0, 0, 0, 0), accentBlue());
                        drawn = true;
                    }
                }
                if (!drawn) {
                    const double g = scaledWidth(40);
                    const QRectF gr(r.center().x() - g / 2, r.center().y() - g / 2, g, g);
                    if (v.kind == RecordItemView::Kind::video)
                        paintVideoGlyph(p, gr, palette.textSecondary());
                    else
                        paintPictureGlyph(p, gr, palette.textSecondary());
                }
                // Drawn last, so the badge lies over the thumbnail or over the placeholder.
                if (v.kind == RecordItemView::Kind::video)
                    paintPlayBadge(p, r.center(), scaledWidth(40), QColor(0, 0, 0, 128), Qt::white);
                p.restore();
                return;
            }
            case RecordItemView::Kind::file: {
                p.setPen(Qt::NoPen);
                p.setBrush(palette.fill());
                p.drawRoundedRect(r, 12, 12);
                const double side = scaledWidth(36);
                const QRectF tile(r.left() + recordPad(), r.top() + recordPad(), side, side);
                // On a dark palette the tile is a thin layer of the accent colour over the box's
                // fill; on a light one it is a fixed pale blue.
                p.setBrush(palette.isDark() ? withOpacity(accentBlue(), 0.15)
                                            : QColor(0xE8, 0xF1, 0xFF));
                p.drawRoundedRect(tile, 8, 8);
                const double g = scaledWidth(20);
                paintLineGlyph(p,
                               QRectF(tile.center().x() - g / 2, tile.center().y() - g / 2, g, g),
                               LineGlyph::folder, accentBlue());
                const double left = tile.right() + scaledWidth(8);
                const double w = r.right() - recordPad() - left;
                // The height for at most two lines also limits the rectangle the name is drawn in,
                // so further lines are cut off, and it sets where the size line begins.
                const double nameH = recordTextHeight(v.text, bodyFont(14, 500), w, 2);
                p.setFont(bodyFont(14, 500));
                p.setPen(palette.textPrimary());
                p.drawText(QRectF(left, tile.top(), w, nameH),
                           Qt::TextWordWrap | Qt::TextWrapAnywhere, v.text);
                // A size of 0 covers a missing size too, and then the line is left out.
                // recordBodySize has the same condition, so no empty space is reserved.
                if (v.size > 0) {
                    p.setFont(recordTimeFont());
                    p.setPen(palette.textSecondary());
                    p.drawText(QRectF(left, tile.top() + nameH + scaledHeight(2), w,
                                      QFontMetricsF(recordTimeFont()).height()),
                               Qt::AlignLeft, formatRecordFileSize(v.size));
                }
                return;
            }
        }
    }

private:
    ChatRecordModel* model_;
    QListView* view_;
};

}  // namespace

// --- readers ---------------------------------------------------------------------

QString formatRecordFileSize(qint64 bytes) {
    // Each limit is a power of 1024, and the first one that exceeds the value picks the unit: 512
    // gives "512 B" and 1536 gives 1536 / 1024 = "1.5 KB". Whole bytes get no decimal.
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return fixedDecimals(bytes / 1024.0, 1) + QStringLiteral(" KB");
    if (bytes < 1073741824) return fixedDecimals(bytes / 1048576.0, 1) + QStringLiteral(" MB");
    return fixedDecimals(bytes / 1073741824.0, 1) + QStringLiteral(" GB");
}

// Month, day and time in the local time zone, from a number of milliseconds since the epoch. Only
// hour and minute are padded, so 5 March at 09:07 reads "3/5 09:07". A missing or non-numeric
// value gives an empty string, and the header then shows no time.
QString recordTimeText(const QJsonObject& item) {
    const QJsonValue v = item.value(L("createdAt"));
    if (!v.isDouble()) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(v.toDouble()));
    return QStringLiteral("%1/%2 %3:%4")
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

// Collects the pictures and videos the viewer can page through, in the order of the record.
// Entries without readable content or without an address are skipped, so an index in this list
// isn't a row number; recordViewerTarget finds the place by address.
MediaList collectRecordMedia(const QJsonArray& messages) {
    MediaList out;
    for (const QJsonValue& value : messages) {
        const QJsonObject item = value.toObject();
        const int type = int(intValue(item.value(L("contentType")), 0));
        if (type != ContentType::image && type != ContentType::video) continue;
        const std::optional<QJsonObject> content =
            parseObject(textValue(item, L("content")).value_or(QString()));
        if (!content) continue;
        const QString url = textValue(*content, L("url")).value_or(QString());
        if (url.isEmpty()) continue;
        bool typesOk = true;
        for (const char* key : {"width", "height"}) {
            const QJsonValue v = content->value(QLatin1StringView(key));
            // A width or height may be missing or null, but one of another type than a number
            // drops the entry from the list. Its row can still show the picture, and a tap on it
            // then opens the viewer with that one item.
            if (!v.isUndefined() && !v.isNull() && !v.isDouble()) typesOk = false;
        }
        if (!typesOk) continue;
        MediaItem m;
        m.url = url;
        m.isVideo = type == ContentType::video;
        // The address also serves as the id, just as in the single item that recordViewerTarget
        // builds.
        m.messageId = url;
        m.thumbnail = textValue(*content, L("thumbnail"));
        out << m;
    }
    return out;
}

// Decides how one packed message is shown. A picture, video, sticker or file whose key field is
// empty falls back to a chip with a label in brackets. Content that can't be parsed acts like an
// empty object and so takes the same path.
RecordItemView recordItemView(const QJsonObject& item) {
    RecordItemView v;
    const int type = int(intValue(item.value(L("contentType")), 0));
    const QString raw = textValue(item, L("content")).value_or(QString());
    const std::optional<QJsonObject> parsed = parseObject(raw);
    const QJsonObject c = parsed.value_or(QJsonObject());
    // Set for every kind, though only chips draw a glyph from it.
    v.glyph = type;
    auto chip = [&v](const QString& text) {
        v.kind = RecordItemView::Kind::chip;
        v.text = text;
    };
    const QString url = recordText(c, L("url"));
    switch (type) {
        case ContentType::image:
            if (url.isEmpty()) {
                chip(QStringLiteral("[图片]"));
            } else {
                v.kind = RecordItemView::Kind::image;
                v.url = url;
            }
            break;
        case ContentType::voice:
            chip(QStringLiteral("[语音消息]"));
            break;
        case ContentType::video:
            if (url.isEmpty()) {
                chip(QStringLiteral("[视频]"));
            } else {
                v.kind = RecordItemView::Kind::video;
                v.url = url;
                v.thumbnail = textValue(c, L("thumbnail"));
            }
            break;
        case ContentType::file: {
            const QString name = recordText(c, L("name"));
            if (name.isEmpty()) {
                chip(QStringLiteral("[文件]"));
            } else {
                v.kind = RecordItemView::Kind::file;
                v.text = name;
                v.url = url;
                // A missing size becomes 0, which hides the size line both in measuring and in
                // painting.
                v.size = intValue(c.value(L("size")), 0);
            }
            break;
        }
        case ContentType::sticker:
            if (url.isEmpty()) {
                chip(QStringLiteral("[表情]"));
            } else {
                v.kind = RecordItemView::Kind::sticker;
                v.url = url;
            }
            break;
        case ContentType::transfer: {
            const QString amount = recordText(c, L("amount"));
            if (amount.isEmpty()) {
                chip(QStringLiteral("[转账]"));
            } else {
                // An amount of "50" to a receiver "A" reads "[转账] 50 积分 → A"; without a receiver
                // the arrow is left out as well.
                QString text = QStringLiteral("[转账] ") + amount + QStringLiteral(" 积分");
                const QString receiver = recordText(c, L("receiverName"));
                if (!receiver.isEmpty()) text += QStringLiteral(" → ") + receiver;
                chip(text);
            }
            break;
        }
        case ContentType::redPacket: {
            const QString greeting = recordText(c, L("greeting"));
            chip(greeting.isEmpty() ? QStringLiteral("[红包]")
                                    : QStringLiteral("[红包] ") + greeting);
            break;
        }
        case ContentType::walletNotice: {
            const QString title = recordText(c, L("title"));
            if (title.isEmpty()) {
                chip(QStringLiteral("[通知]"));
            } else {
                // The detail follows a colon and only when there is a title. Without one the chip
                // shows the bare label, even if a detail exists.
                QString text = QStringLiteral("[通知] ") + title;
                const QString detail = recordText(c, L("detail"));
                if (!detail.isEmpty()) text += QStringLiteral(": ") + detail;
                chip(text);
            }
            break;
        }
        case ContentType::personalCard:
        case ContentType::groupCard: {
            // Cards stay chips even without a name. activateRow tells them from the other chips by
            // their content type, not by this text.
            const QString name = recordText(c, L("name"));
            QString text = type == ContentType::personalCard ? QStringLiteral("[个人名片]")
                                                             : QStringLiteral("[群聊名片]");
            if (!name.isEmpty()) text += QLatin1Char(' ') + name;
            chip(text);
            break;
        }
        case ContentType::meeting: {
            const QJsonValue status = c.value(L("status"));
            // A meeting counts as running when its status is missing or null or its content can't
            // be read. Any status present with a text other than "active" shows it as ended.
            const bool active = !parsed || status.isUndefined() || status.isNull() ||
                                textForm(status) == QLatin1String("active");
            QString text = active ? QStringLiteral("[会议中]") : QStringLiteral("[会议已结束]");
            const QString title = recordText(c, L("title"));
            if (!title.isEmpty()) text += QLatin1Char(' ') + title;
            chip(text);
            break;
        }
        default:
            // Types without a case show their content as it arrived, without taking it apart.
            v.kind = RecordItemView::Kind::text;
            v.text = raw;
            break;
    }
    return v;
}

// Finds where the viewer should start. Both address and kind must match, so a video isn't mistaken
// for a picture with the same address. The first match wins: if two messages share an address,
// either one opens at the earlier place.
std::pair<MediaList, int> recordViewerTarget(const MediaList& media, const RecordItemView& item) {
    const bool video = item.kind == RecordItemView::Kind::video;
    for (int i = 0; i < media.size(); ++i)
        if (media.at(i).url == item.url && media.at(i).isVideo == video) return {media, i};
    // The item isn't in the collected list, so the viewer gets a list of just this one and starts
    // at index 0.
    MediaItem own;
    own.url = item.url;
    own.isVideo = video;
    own.messageId = item.url;
    own.thumbnail = item.thumbnail;
    return {MediaList{own}, 0};
}

// --- the bubble --------------------------------------------------------------------

MergedForwardBubble::MergedForwardBubble(QJsonObject message, bool isMe, bool dark)
    : isMe_(isMe), dark_(dark) {
    // Parsed once here; the title, the summary and the messages for the page all come from this
    // object. Unreadable content leaves it empty, which gives the default title, no summary and an
    // empty record.
    content_ = parseObject(bodyTextOf(message)).value_or(QJsonObject());
    title_ = textValue(content_, L("title")).value_or(QStringLiteral("聊天记录"));
    // Entries that aren't strings are dropped, so they don't count towards the three lines shown.
    for (const QJsonValue& line : content_.value(L("summary")).toArray())
        if (line.isString()) summary_ << line.toString();
}

// An absent or wrongly typed "messages" gives an empty array, and the page then opens with an
// empty list.
QJsonArray MergedForwardBubble::messages() const {
    return content_.value(L("messages")).toArray();
}

// Must run before paint, elements and hitTest, which all rely on the size stored here. The sum
// repeats the steps paint takes down the bubble, so a gap changed in one needs the same change in
// the other.
QSizeF MergedForwardBubble::layout(double maxWidth) {
    const double w = std::min(scaledWidth(220), std::max(1.0, maxWidth));
    const int lines = int(std::min<qsizetype>(3, summary_.size()));
    double h = 2 * scaledHeight(12) + QFontMetricsF(bodyFont(15, 600)).height() + scaledHeight(8);
    // Gaps lie only between lines, so three lines add three line heights, 2 * 3 for the gaps and 8
    // below. Without a summary the whole block drops out, its lower gap included.
    if (lines > 0)
        h += lines * QFontMetricsF(bodyFont(12)).height() + (lines - 1) * scaledHeight(3) +
             scaledHeight(8);
    // The 1 is the thickness of the divider, followed by a gap and the footer line.
    h += 1 + scaledHeight(8) + QFontMetricsF(bodyFont(12)).height();
    size_ = QSizeF(std::floor(w), std::ceil(h));
    return size_;
}

void MergedForwardBubble::paint(QPainter& p, QPointF topLeft, const ContentPaintState& state) {
    const QRectF r(topLeft, size_);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette(dark_);
    // The sender's own bubble is blue in both themes, so its text, border and divider below are
    // white at different strengths instead of palette colours.
    const QColor fill = isMe_ ? (dark_ ? QColor(0x02, 0x5B, 0xC9) : accentBlue())
                              : (dark_ ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF2, 0xF3, 0xF5));
    p.setPen(QPen(isMe_ ? QColor(255, 255, 255, 40)
                        : (dark_ ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xE5, 0xE5, 0xEA)),
                  1));
    p.setBrush(fill);
    // Half a unit inwards keeps the one-unit border, which is centred on its path, inside the
    // bubble's bounds.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), scaledRadius(16), scaledRadius(16));
    const QColor primary = isMe_ ? QColor(Qt::white) : palette.textPrimary();
    const QColor secondary = isMe_ ? QColor(255, 255, 255, 179) : palette.textSecondary();
    const double padX = scaledWidth(14);
    const double w = r.width() - 2 * padX;
    double y = r.top() + scaledHeight(12);
    const QFontMetricsF tfm(bodyFont(15, 600));
    p.setFont(bodyFont(15, 600));
    p.setPen(primary);
    p.drawText(QRectF(r.left() + padX, y, w, tfm.height()), Qt::TextSingleLine,
               tfm.elidedText(title_, Qt::ElideRight, w));
    y += tfm.height() + scaledHeight(8);
    const QFontMetricsF sfm(bodyFont(12));
    p.setFont(bodyFont(12));
    p.setPen(secondary);
    const int lines = int(std::min<qsizetype>(3, summary_.size()));
    for (int i = 0; i < lines; ++i) {
        p.drawText(QRectF(r.left() + padX, y, w, sfm.height()), Qt::TextSingleLine,
                   sfm.elidedText(summary_.at(i), Qt::ElideRight, w));
        // The last line adds no gap of 3; the gap of 8 after the loop follows it instead, as in
        // layout.
        y += sfm.height() + (i + 1 < lines ? scaledHeight(3) : 0);
    }
    if (lines > 0) y += scaledHeight(8);
    p.setPen(QPen(isMe_ ? QColor(255, 255, 255, 61) : palette.divider(), 1));
    p.drawLine(QPointF(r.left() + padX, y), QPointF(r.right() - padX, y));
    y += 1 + scaledHeight(8);
    const double g = sfm.height() * 0.9;
    paintLineGlyph(p, QRectF(r.left() + padX, y + (sfm.height() - g) / 2, g, g), LineGlyph::chat,
                   secondary);
    p.setPen(secondary);
    p.drawText(QRectF(r.left() + padX + g + scaledWidth(4), y, w, sfm.height()), Qt::TextSingleLine,
               QStringLiteral("聊天记录"));
    // Index 0 is the single element that elements() returns, the whole bubble. The ring is inset
    // by one unit because its pen is two wide and would otherwise reach outside the bounds.
    if (state.focusedElement == 0) {
        p.setPen(QPen(accentBlue(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), scaledRadius(16), scaledRadius(16));
    }
    p.restore();
}

QList<ContentElement> MergedForwardBubble::elements() const {
    // Carries the same hit as hitTest returns, so reaching the bubble through its element or
    // through the pointer leads to the same action in activate.
    return {ContentElement{ContentHit{ContentHit::Kind::body, {}, 0}, QRectF(QPointF(), size_),
                           QStringLiteral("查看聊天记录 ") + title_}};
}

ContentHit MergedForwardBubble::hitTest(QPointF local) const {
    if (!QRectF(QPointF(), size_).contains(local)) return {};
    return ContentHit{ContentHit::Kind::body, {}, 0};
}

void MergedForwardBubble::activate(const ContentHit& hit, const ContentContext& context) {
    // Other hits, such as the default one hitTest gives outside the bubble, and a context without
    // a widget open nothing.
    if (hit.kind != ContentHit::Kind::body || !context.widget) return;
    presentOrPush(context.widget, new ChatRecordPage(messages()));
}

QString MergedForwardBubble::accessibleText() const {
    // Limited to the three lines the bubble paints, so what is read out matches what is visible.
    return title_ + QLatin1Char(' ') + summary_.mid(0, 3).join(QLatin1Char(' '));
}

void registerMergedForwardBubble(MessageContentBuilder& builder) {
    // The bubble gets only the side and the theme from the inputs, and both are fixed for its
    // lifetime by the constructor.
    builder.registerBody(
        ContentType::mergedForward,
        [](const QJsonObject& message, const ContentInputs& in) -> std::unique_ptr<ContentView> {
            return std::make_unique<MergedForwardBubble>(message, in.isMe, in.dark);
        });
}

// --- the model ---------------------------------------------------------------------

ChatRecordModel::ChatRecordModel(QJsonArray messages, QObject* parent)
    : QAbstractListModel(parent), messages_(std::move(messages)) {}

// A list has no nested rows, so a valid parent has to report 0, as Qt's item models expect.
int ChatRecordModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(messages_.size());
}

// An entry that isn't an object becomes an empty one; with no content type it then shows as an
// empty text row without name or time.
QJsonObject ChatRecordModel::item(int row) const {
    return messages_.at(row).toObject();
}

// Built on first use and kept by row, so content isn't parsed again on every measure and repaint.
// The cache stays right because the messages are set once in the constructor; code that changed
// them would have to clear it.
const RecordItemView& ChatRecordModel::view(int row) const {
    auto it = views_.find(row);
    if (it == views_.end()) it = views_.insert(row, recordItemView(item(row)));
    return *it;
}

// The text of a row for accessibility; the delegate paints from the item and the view and doesn't
// use it. Name, time and body are joined by spaces, as in "A 3/5 09:07 hello".
QVariant ChatRecordModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const QJsonObject it = item(index.row());
        const QString name = textValue(it, L("senderName")).value_or(QString());
        const RecordItemView& v = view(index.row());
        QString body = v.text;
        // These three kinds carry no text of their own, so the label that recordItemView uses for
        // their chip stands in.
        if (v.kind == RecordItemView::Kind::image) body = QStringLiteral("[图片]");
        if (v.kind == RecordItemView::Kind::video) body = QStringLiteral("[视频]");
        if (v.kind == RecordItemView::Kind::sticker) body = QStringLiteral("[表情]");
        return QStringList{name, recordTimeText(it), body}.join(QLatin1Char(' ')).trimmed();
    }
    return {};
}

// Keeps one loader per address, shared by the rows that show it and owned by the model. The
// delegate calls this while painting, so loading begins when a row is first drawn and not when the
// page opens.
ui::NetworkImage* ChatRecordModel::image(const QString& address, QSize box, qreal dpr) {
    // A reference into the map: a new address creates a null entry, and the assignment below fills
    // that entry in place.
    ui::NetworkImage*& image = images_[address];
    if (!image) {
        image = new ui::NetworkImage(this);
        connect(image, &ui::NetworkImage::changed, this, [this, address] {
            for (int row = 0; row < rowCount(); ++row) {
                const RecordItemView& v = view(row);
                // A picture or sticker matches by its address, a video by its thumbnail. A view
                // without a thumbnail never matches here, because an empty optional is unequal to
                // any string. Several rows may match, so the loop doesn't stop at the first.
                if (v.url == address || v.thumbnail == address)
                    Q_EMIT dataChanged(index(row), index(row));
            }
        });
    }
    // Called on each request, not only for a new loader, so a changed box or pixel ratio reaches
    // it. The connection is already made, so a change signalled during this call isn't missed.
    image->setSource(address, box, dpr, ui::NetworkImage::Fit::cover, false);
    return image;
}

// --- the page ----------------------------------------------------------------------

ChatRecordPage::ChatRecordPage(QJsonArray messages, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatRecordPage"));
    setAccessibleName(QStringLiteral("聊天记录"));
    setAutoFillBackground(true);
    // Has to come before the array is moved into the model below, since nothing can be relied on
    // in it after that.
    media_ = collectRecordMedia(messages);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(backTitleHeader(this, QStringLiteral("聊天记录"), bodyFont(20, 500)));

    model_ = new ChatRecordModel(std::move(messages), this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("recordList"));
    list_->setAccessibleName(QStringLiteral("聊天记录列表"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setModel(model_);
    // The delegate takes its widths from the list's viewport and its rows from the model, so both
    // have to exist by now.
    list_->setItemDelegate(new ChatRecordDelegate(model_, list_));
    // Cards are as wide as the viewport allows and their text wraps to that, so a resize has to
    // lay the rows out again.
    list_->setResizeMode(QListView::Adjust);
    // Long records lay out in batches: the first screen shows before the
    // rest is measured.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(40);
    // Cards differ a lot in height; scrolling by item would jump over a tall one in a single step.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list has no background of its own, so the one the page fills shows between the cards.
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setMouseTracking(true);
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { activateRow(index.row()); });
    connect(list_, &QListView::activated, this,
            [this](const QModelIndex& index) { activateRow(index.row()); });
    column->addWidget(list_, 1);
}

// Opens what the row stands for. Text, stickers and chips other than business cards have nothing
// to open and are ignored.
void ChatRecordPage::activateRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const RecordItemView& v = model_->view(row);
    switch (v.kind) {
        case RecordItemView::Kind::image:
        case RecordItemView::Kind::video: {
            const auto [items, index] = recordViewerTarget(media_, v);
            // With no viewer factory installed the tap does nothing; the same holds for the
            // profile card below.
            if (const auto& make = installedPage(&PageFactories::imageViewer, "imageViewer", this))
                pushSlidePage(this, make(items, index));
            return;
        }
        case RecordItemView::Kind::file:
            // Only an address opens: a path would name a file of the sender's computer.
            if (v.url.startsWith(QLatin1String("http")))
                openFilePage(this, new FileDetailPage(v.url, v.text, v.size));
            return;
        case RecordItemView::Kind::chip: {
            // Many types end up as chips, so the view's kind isn't enough and the content type is
            // read from the message again.
            const int type = int(intValue(model_->item(row).value(L("contentType")), 0));
            if (type != ContentType::personalCard && type != ContentType::groupCard) return;
            if (const auto& make = installedPage(&PageFactories::profileCard, "profileCard", this))
                presentAdaptive(this, make(recordContentMap(model_->item(row))));
            return;
        }
        default:
            return;
    }
}

}  // namespace zelvora::render
