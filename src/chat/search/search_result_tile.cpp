/*
 * Paints search hits as cards and works out how tall each card is. Both sizeHint and paint go
 * through layoutOf, which elides and wraps the texts for a given width and caches the result per
 * row, so measuring and drawing agree. Paint adds what changes between frames: the colours, the
 * focus outline and the hover blend, whose progress it reads from the list view. The vertical
 * steps in paint repeat the sum in layoutOf, so a change to one needs the same change in the
 * other.
 */
#include "chat/search/search_result_tile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <cmath>

#include "chat/search/search_hit_list.h"
#include "chat/search/search_time_labels.h"
#include "platform/clock.h"
#include "render/preview_text.h"
#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/painters/box_shadow.h"
#include "ui/painters/letter_avatar.h"
#include "ui/tokens.h"

namespace zelvora::chat {
namespace {

const QColor kGrey{0x8E, 0x8E, 0x93};

// Linear blend in which t = 0 gives a and t = 1 gives b; channels of 0.2 and 0.6 at t = 0.5 give
// 0.4. Alpha is blended too, so shadows of different strength pass smoothly into each other.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

struct Metrics {
    double marginX, marginY, padding, avatar, radius, gap, lineGap;
};
Metrics metrics() {
    return {scaledWidth(16),  scaledHeight(6), scaledSquare(12), scaledSquare(44),
            scaledSquare(12), scaledWidth(12), scaledHeight(4)};
}

}  // namespace

QString searchHitName(const MessageSearchHit& hit) {
    return hit.peerName ? *hit.peerName : QStringLiteral("未知用户");
}

QString searchHitAvatarLetter(const MessageSearchHit& hit) {
    return ui::personAvatarLetter(hit.peerName.value_or(QString()));
}

QString searchHitSenderLine(const MessageSearchHit& hit) {
    // Type 1 is a group, the same test paint uses to pick the avatar. An empty result also removes
    // the line's height from the layout.
    if (hit.conversationType != 1) return {};
    return hit.senderName.value_or(QString());
}

QString searchHitPreview(const MessageSearchHit& hit) {
    return render::searchResultPreview(hit.content, hit.contentType);
}

QList<TextPiece> SearchResultTile::previewPieces(const QModelIndex& index) {
    // The model itself is needed here, not just the hit, because the query to mark is kept there.
    const auto* model = qobject_cast<const SearchHitModel*>(index.model());
    const MessageSearchHit* hit = model ? model->hitAt(index.row()) : nullptr;
    if (!hit) return {};
    return highlightSearchMatches(searchHitPreview(*hit), model->query());
}

SearchResultTile::SearchResultTile(SearchHitListView* view)
    : QStyledItemDelegate(view), view_(view) {
    ui::repaintOnAvatarPictures(view->viewport());
}

const SearchResultTile::Layout& SearchResultTile::layoutOf(const QModelIndex& index,
                                                           double width) const {
    // Entries are matched by row and width only. After the hits or the query change, clearLayouts
    // has to run, or a row keeps the texts of its former hit. The time label is also fixed when
    // the entry is made.
    if (const Layout* hit = layouts_.object(index.row()); hit && hit->width == width) return *hit;
    const MessageSearchHit* hit = SearchHitModel::hitOf(index);
    auto* l = new Layout;
    l->width = width;
    // An index without a hit still gets a cached layout, with empty texts and height 0.
    if (hit) {
        const Metrics m = metrics();
        const QFont nameFont = textStyle30Medium().font();
        const QFont small = textStyle22().font();
        const QFontMetricsF nameMetrics(nameFont), smallMetrics(small);
        l->time = searchHitTimeLabel(hit->createdAt, Clock::current().nowMs());
        l->timeWidth = l->time.isEmpty() ? 0 : smallMetrics.horizontalAdvance(l->time);
        // The time's width and one gap are kept free on all lines, not just the first. With
        // unscaled sizes, a width of 400 and a time 30 wide leave 400 - 32 - 24 - 44 - 12 - 42 =
        // 246. The floor of 1 keeps the column positive in a very narrow view.
        const double column =
            std::max(1.0, width - 2 * m.marginX - 2 * m.padding - m.avatar - m.gap -
                              (l->timeWidth > 0 ? l->timeWidth + m.gap : 0));
        l->name = nameMetrics.elidedText(searchHitName(*hit), Qt::ElideRight, column);
        const QString sender = searchHitSenderLine(*hit);
        if (!sender.isEmpty()) l->sender = smallMetrics.elidedText(sender, Qt::ElideRight, column);
        MarkedTextStyle style;
        style.plainFont = small;
        style.markedFont = textStyle22().withWeight(600).font();
        style.plainColor = kGrey;
        style.markedColor = AppPalette::primaryBlue();
        style.maxLines = 2;
        l->preview = std::make_unique<MarkedTextLayout>(previewPieces(index), style, column);
        double textHeight = nameMetrics.height() + m.lineGap + l->preview->height();
        if (!l->sender.isEmpty()) textHeight += smallMetrics.height() + m.lineGap;
        // The avatar sets the least height: with margins of 6, padding of 12 and an avatar of 44,
        // text 30 high gives 12 + 24 + 44 = 80, and text 60 high gives 96.
        l->height = 2 * m.marginY + 2 * m.padding + std::max(m.avatar, textHeight);
    }
    // The cache takes ownership and deletes an older entry for the same row. The returned
    // reference is therefore good only until a later insert evicts the entry or clearLayouts runs.
    layouts_.insert(index.row(), l);
    return *l;
}

QSize SearchResultTile::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // Measured at the viewport's width, so that paint finds the same cached layout when its row
    // spans the viewport.
    const int width = view_ ? view_->viewport()->width() : option.rect.width();
    // Rounded up, since cutting off the fraction would make the row shorter than its content.
    return {width, int(std::ceil(layoutOf(index, width).height))};
}

bool SearchResultTile::showsPicture(int row) const {
    const auto* model = view_ ? qobject_cast<const SearchHitModel*>(view_->model()) : nullptr;
    const MessageSearchHit* hit = model ? model->hitAt(row) : nullptr;
    if (!hit || !view_) return false;
    return ui::avatarShowing(hit->peerAvatar.value_or(QString()), metrics().avatar,
                             view_->devicePixelRatioF()) == ui::AvatarShowing::image;
}

void SearchResultTile::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const MessageSearchHit* hit = SearchHitModel::hitOf(index);
    if (!hit) return;
    const Metrics m = metrics();
    const Layout& l = layoutOf(index, option.rect.width());
    const AppPalette palette = paletteOf(view_);
    // Rows without hover progress give 0, which leaves the light shadow and the plain card colour.
    const double t = view_ ? view_->hoverProgress(index.row()) : 0.0;

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = QRectF(option.rect).adjusted(m.marginX, m.marginY, -m.marginX, -m.marginY);
    const BoxShadow light = lightShadow().value(0);
    const BoxShadow deep = cardShadow().value(0);
    BoxShadow shadow;
    shadow.color = mix(light.color, deep.color, t);
    shadow.offset = light.offset + (deep.offset - light.offset) * t;
    shadow.blur = light.blur + (deep.blur - light.blur) * t;
    ui::paintBoxShadow(*p, card, m.radius, shadow);
    p->setPen(Qt::NoPen);
    p->setBrush(mix(palette.card(), palette.hover(), t));
    p->drawRoundedRect(card, m.radius, m.radius);
    if (view_ && view_->hasFocus() && view_->currentIndex() == index) {
        p->setPen(QPen(AppPalette::primaryBlue(), 2));
        p->setBrush(Qt::NoBrush);
        // The 2-wide pen reaches 1 to each side of its path, so insetting by 1 keeps the outline
        // within the card.
        p->drawRoundedRect(card.adjusted(1, 1, -1, -1), m.radius, m.radius);
    }

    // Avatar.
    const QRectF avatarBox(card.left() + m.padding, card.top() + m.padding, m.avatar, m.avatar);
    // A missing name goes to the avatar painters as an empty string, not as the placeholder that
    // searchHitName puts in the name line.
    const QString name = hit->peerName.value_or(QString());
    const QString url = hit->peerAvatar.value_or(QString());
    if (hit->conversationType == 1)
        ui::paintGroupAvatar(*p, avatarBox, m.radius, name, url);
    else
        ui::paintPersonAvatar(*p, avatarBox, m.radius, name, url);

    // Text column and time.
    const double left = avatarBox.right() + m.gap;
    const double right = card.right() - m.padding;
    const QFont nameFont = textStyle30Medium().font();
    const QFont small = textStyle22().font();
    const QFontMetricsF nameMetrics(nameFont), smallMetrics(small);
    double y = card.top() + m.padding;
    p->setFont(nameFont);
    p->setPen(palette.textPrimary());
    // Drawing at a point places the baseline, while y is the top of the line, hence the added
    // ascent here and below.
    p->drawText(QPointF(left, y + nameMetrics.ascent()), l.name);
    if (!l.time.isEmpty()) {
        p->setFont(small);
        p->setPen(kGrey);
        // Ends at the right padding and is centred in the taller name line: line heights of 20 and
        // 14 move it down by 3.
        p->drawText(
            QPointF(right - l.timeWidth,
                    y + (nameMetrics.height() - smallMetrics.height()) / 2 + smallMetrics.ascent()),
            l.time);
    }
    y += nameMetrics.height() + m.lineGap;
    if (!l.sender.isEmpty()) {
        p->setFont(small);
        p->setPen(kGrey);
        p->drawText(QPointF(left, y + smallMetrics.ascent()), l.sender);
        y += smallMetrics.height() + m.lineGap;
    }
    if (l.preview) l.preview->draw(*p, QPointF(left, y));
    p->restore();
}

}  // namespace zelvora::chat
