/*
 * Loads a user's cover and first posts, and shows the posts as one clickable row of thumbnails or
 * text. The loader runs two requests side by side and joins them into one result, in which the
 * posts are required and the cover is optional. The row works out its thumbnail addresses once, on
 * construction, and starts a load for each; the pictures arrive later and trigger a repaint.
 * Opening the row builds the full page through a registered factory or a placeholder, then
 * presents it according to the layout width.
 */
#include "contacts/moments_preview.h"

#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>
#include <cmath>

#include "contacts/contact_links.h"
#include "contacts/contact_widgets.h"
#include "net/api_client.h"
#include "platform/log.h"
#include "ui/icons/icon_set.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/titled_placeholder.h"

namespace zelvora::contacts {
namespace {

const QString kMomentTag = QStringLiteral("[MomentService]");

// The id is taken by value because the coroutine outlives the call expression; the client is held
// by reference and must stay alive until the task ends.
QCoro::Task<std::optional<QString>> fetchMomentsCover(ApiClient& api, QString userId) {
    RequestOptions options;
    options.bypassCache = true;
    NetRequest request;
    request.url = QStringLiteral("/api/user/") + ApiClient::pathSegment(userId);
    request.options = options;
    const NetResponse response = co_await api.send(std::move(request));
    if (response.status != 200) {
        // Only a request without any answer is logged. An answer with another status quietly
        // yields no cover.
        if (!response.hasAnswer())
            logLine(kMomentTag, QStringLiteral("getMyCoverUrl error: ") + response.errorText);
        co_return std::nullopt;
    }
    const QJsonValue cover = response.json()
                                 .toObject()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("momentsBgUrl"));
    // A missing or null field means no cover, while an empty string counts as a value and is
    // passed on as it is.
    if (!cover.isString()) co_return std::nullopt;
    co_return cover.toString();
}

// The posts of one page, or why there are none.
QCoro::Task<std::optional<QJsonArray>> fetchUserMomentsPage(ApiClient& api, QString userId) {
    NetRequest request;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("size"), QStringLiteral("10"));
    request.url = QStringLiteral("/api/moments/user/") + ApiClient::pathSegment(userId) +
                  QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
    const NetResponse response = co_await api.send(std::move(request));
    if (response.status != 200) {
        logLine(kMomentTag,
                QStringLiteral("Failed to load user moments: ") + QString::number(response.status));
        co_return std::nullopt;
    }
    const QJsonValue body = response.json();
    if (body.isArray()) co_return body.toArray();
    // The list may be the whole body or sit under "data". An empty list in either place is a valid
    // result, different from nullopt, which means that the posts could not be had.
    if (body.isObject() && body.toObject().value(QStringLiteral("data")).isArray())
        co_return body.toObject().value(QStringLiteral("data")).toArray();
    logLine(kMomentTag, QStringLiteral("Unexpected JSON format"));
    co_return std::nullopt;
}

// The constructor and sizeHint both take the height from here, so the fixed height and the hint
// agree. It is one scaled thumbnail height with a 16-unit space above and below.
double previewRowHeight() {
    return scaledHeight(44) + 2 * AppSpacing::s16();
}

}  // namespace

QCoro::Task<std::optional<MomentsPreview>> loadUserMomentsPreview(ApiClient& api, QString userId) {
    if (userId.isEmpty()) co_return std::nullopt;
    // Both leave at once; the answers are taken in either order.
    auto cover = fetchMomentsCover(api, userId);
    auto page = fetchUserMomentsPage(api, userId);
    // Both tasks are awaited before either result is judged, so a failed page does not end this
    // coroutine while the cover request is still running.
    std::optional<QString> coverUrl = co_await std::move(cover);
    std::optional<QJsonArray> moments = co_await std::move(page);
    if (!moments) co_return std::nullopt;
    co_return MomentsPreview{std::move(coverUrl), std::move(*moments)};
}

MomentsPreviewRow::MomentsPreviewRow(QJsonArray moments, QString userId, QString name,
                                     QString avatar, QWidget* parent)
    : QWidget(parent),
      moments_(std::move(moments)),
      userId_(std::move(userId)),
      name_(std::move(name)),
      avatar_(std::move(avatar)) {
    setObjectName(QStringLiteral("MomentsPreviewRow"));
    thumbs_ = thumbnailUrls(moments_);
    // Address, picture and failure flag share one index, so these three lists must keep the same
    // length. A null picture with a false flag means that the load is still under way.
    pictures_.resize(thumbs_.size());
    failed_.fill(false, thumbs_.size());
    // Without posts the row takes no height, no focus and no pictures. The other methods check for
    // this state as well, since the object still exists in its page.
    if (moments_.isEmpty()) {
        setFixedHeight(0);
        hide();
        return;
    }
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("朋友圈"));
    setFixedHeight(int(std::ceil(previewRowHeight())));
    const int side = int(std::lround(scaledSquare(44)));
    for (int i = 0; i < thumbs_.size(); ++i) {
        ui::NetworkImageLoader::instance().load(thumbs_.at(i), QSize(side, side),
                                                devicePixelRatioF(), this,
                                                [this, i](const QPixmap& pm) {
                                                    if (pm.isNull()) {
                                                        failed_[i] = true;
                                                    } else {
                                                        pictures_[i] = pm;
                                                    }
                                                    update();
                                                });
    }
}

QStringList MomentsPreviewRow::thumbnailUrls(const QJsonArray& moments) {
    QStringList urls;
    for (const QJsonValue& m : moments) {
        for (const QJsonValue& mediaValue :
             m.toObject().value(QStringLiteral("medias")).toArray()) {
            const QJsonObject media = mediaValue.toObject();
            QString url = media.value(QStringLiteral("url")).toString();
            if (media.value(QStringLiteral("type")).toString() == QLatin1String("VIDEO")) {
                const QString cover = media.value(QStringLiteral("thumbnailUrl")).toString();
                // A video without a cover picture keeps its own address in the list, so it still
                // takes up a thumbnail place.
                if (!cover.isEmpty()) url = cover;
            }
            urls.append(url);
            // The limit counts over all posts, not per post: with three pictures in the first and
            // two in the second, the result holds three from the first and one from the second.
            if (urls.size() == kMaxThumbnails) return urls;
        }
    }
    return urls;
}

// Looks at the first post alone; when its text is blank, later posts are not searched for a better
// one.
QString MomentsPreviewRow::previewText(const QJsonArray& moments) {
    const QString text =
        moments.isEmpty()
            ? QString()
            : moments.first().toObject().value(QStringLiteral("content")).toString().trimmed();
    return text.isEmpty() ? QStringLiteral("暂无内容") : text;
}

QSize MomentsPreviewRow::sizeHint() const {
    return QSize(int(scaledWidth(335)),
                 moments_.isEmpty() ? 0 : int(std::ceil(previewRowHeight())));
}

void MomentsPreviewRow::open() {
    // This method is public, so it guards against the empty row itself and does not rely on the
    // row being hidden.
    if (moments_.isEmpty()) return;
    QWidget* page = createUserMomentsPage(userId_, name_, avatar_);
    if (isWideLayout(this)) {
        presentAdaptive(this, page);
    } else {
        pushSlidePage(this, page);
    }
}

void MomentsPreviewRow::mouseReleaseEvent(QMouseEvent* e) {
    // The release must lie inside the row, so dragging the pointer off it before letting go
    // cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open();
}

void MomentsPreviewRow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        open();
        return;
    }
    QWidget::keyPressEvent(e);
}

void MomentsPreviewRow::paintEvent(QPaintEvent*) {
    if (moments_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = paletteOf(this);
    const QRectF card = QRectF(rect()).adjusted(AppSpacing::s20(), 0, -AppSpacing::s20(), 0);
    QPainterPath shape;
    shape.addRoundedRect(card, scaledRadius(16), scaledRadius(16));
    p.fillPath(shape, palette.card());
    if (hasFocus()) {
        p.setPen(QPen(AppPalette::primaryBlue(), 2));
        p.drawPath(shape);
    }
    const QRectF inner = card.adjusted(AppSpacing::s16(), 0, -AppSpacing::s16(), 0);
    const double tile = scaledSquare(36);
    const QRectF icon(inner.left(), inner.center().y() - tile / 2, tile, tile);
    QColor tint = AppPalette::primaryBlue();
    tint.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(icon, scaledRadius(10), scaledRadius(10));
    // The glyph is inset by 22 percent on each side: in a tile of 36 that is about 8, leaving a
    // glyph of about 20.
    ui::paintIcon(p, icon.adjusted(tile * 0.22, tile * 0.22, -tile * 0.22, -tile * 0.22),
                  ui::glyph::discover, AppPalette::primaryBlue());
    const QFont titleFont = TextStyle{16, 500}.font();
    p.setFont(titleFont);
    p.setPen(palette.textPrimary());
    const QString title = QStringLiteral("朋友圈");
    const double titleLeft = icon.right() + AppSpacing::s12();
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    // The two extra units leave room for rounding, so that the last character is not clipped.
    p.drawText(QRectF(titleLeft, inner.top(), titleWidth + 2, inner.height()),
               Qt::AlignVCenter | Qt::AlignLeft, title);
    const double chevron = scaledSquare(16);
    const QRectF chevronBox(inner.right() - chevron, inner.center().y() - chevron / 2, chevron,
                            chevron);
    ui::paintIcon(p, chevronBox, ui::glyph::chevronRight, palette.textHint());
    // Thumbnails or text share the space between the title and the chevron, with a margin on both
    // sides.
    const double regionLeft = titleLeft + titleWidth + AppSpacing::s16();
    const double regionRight = chevronBox.left() - AppSpacing::s8();
    const double side = scaledSquare(44);
    if (!thumbs_.isEmpty()) {
        // Tiles are placed from the right edge leftwards, starting with the last, so they read in
        // post order and the earliest are dropped when space runs out. With tiles of 44, gaps of 6
        // and a region of 120, the offsets are 76, 26 and -24, so two are drawn.
        double x = regionRight - side;
        for (int i = int(thumbs_.size()) - 1; i >= 0 && x >= regionLeft; --i) {
            const QRectF box(x, inner.center().y() - side / 2, side, side);
            QPainterPath r;
            r.addRoundedRect(box, scaledRadius(8), scaledRadius(8));
            p.save();
            // The rounded clip belongs to this tile alone; without the save and restore around it,
            // the next tiles would be cut to this shape.
            p.setClipPath(r);
            if (!pictures_.at(i).isNull()) {
                p.drawPixmap(box, pictures_.at(i), QRectF(pictures_.at(i).rect()));
            } else {
                p.fillRect(box, palette.fill());
                // A tile still loading is a plain filled square; the glyph on top of it marks a
                // failed load.
                if (failed_.at(i))
                    ui::paintIcon(p, box.adjusted(side * 0.3, side * 0.3, -side * 0.3, -side * 0.3),
                                  ui::glyph::save, palette.textHint());
            }
            p.restore();
            x -= side + scaledWidth(6);
        }
        return;
    }
    const QFont textFont = TextStyle{14, 400}.font();
    p.setFont(textFont);
    p.setPen(palette.textSecondary());
    // In a narrow row the title and chevron can leave no space at all; the width is held at zero
    // so the elision does not get a negative one.
    const QRectF region(regionLeft, inner.top(), std::max(0.0, regionRight - regionLeft),
                        inner.height());
    p.drawText(
        region, Qt::AlignVCenter | Qt::AlignRight,
        QFontMetricsF(textFont).elidedText(previewText(moments_), Qt::ElideRight, region.width()));
}

QWidget* createUserMomentsPage(const QString& userId, const QString& name, const QString& avatar) {
    // The factory is looked up on each call, so a registration made later takes effect the next
    // time a page is opened. The placeholder below gets no parent here, so the caller must take it
    // over.
    if (contactPageLinks().userMoments) return contactPageLinks().userMoments(userId, name, avatar);
    auto* page = new ui::TitledPlaceholder(QStringLiteral("朋友圈"));
    page->setObjectName(QStringLiteral("UserMomentsPage"));
    page->setSubtitle(name);
    return page;
}

}  // namespace zelvora::contacts
