/*
 * Loads and draws a compact teaser of one person's posts. A coroutine fetches the cover and the
 * first posts and hands them back together; the widget takes a list of posts in its constructor,
 * picks the thumbnail addresses once and starts a load for each. Later answers land in two lists
 * that run parallel to the addresses and ask for a repaint, so painting never waits for the
 * network. With no posts the row hides itself at height zero and open() does nothing.
 */
#include "moments/moments_preview_row.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "moments/moment_service.h"
#include "moments/user_moments_page.h"
#include "platform/log.h"
#include "ui/icons/icon_set.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::moments {

namespace {
QString momentsPreviewTag() {
    return QString::fromUtf8("[MomentService]");
}
// The constructor and sizeHint() both take the height from here, so the fixed height and the hint
// agree: the 44-unit thumbnail side plus one s16 spacing above and below.
double momentsPreviewRowHeight() {
    return scaledHeight(44) + 2 * AppSpacing::s16();
}
}  // namespace

QCoro::Task<std::optional<UserMomentsPreview>> loadUserMomentsPreview(MomentService& service,
                                                                      QString userId) {
    if (userId.isEmpty()) co_return std::nullopt;
    // Both leave at once; the answers are taken in either order.
    auto cover = service.getMyCoverUrl(userId);
    auto page = service.fetchUserMoments(userId, 0);
    std::optional<QString> coverUrl = co_await std::move(cover);
    tl::expected<QList<Moment>, QString> posts = tl::unexpected(QString());
    // An exception out of the posts request becomes an ordinary error text here, so both kinds of
    // failure leave through the single check below.
    try {
        posts = co_await std::move(page);
    } catch (const std::exception& e) {
        posts = tl::unexpected(QString::fromUtf8(e.what()));
    }
    if (!posts) {
        logLine(momentsPreviewTag(), posts.error());
        co_return std::nullopt;
    }
    QList<Moment> recent = *posts;
    // The preview holds at most one page: a longer answer loses its tail, a shorter one stays as
    // it is.
    if (recent.size() > MomentService::kPageSize) recent.resize(MomentService::kPageSize);
    co_return UserMomentsPreview{std::move(coverUrl), std::move(recent)};
}

MomentsPreviewRow::MomentsPreviewRow(QList<Moment> posts, QString userId, QString name,
                                     QString avatar, QWidget* parent)
    : QWidget(parent),
      posts_(std::move(posts)),
      userId_(std::move(userId)),
      name_(std::move(name)),
      avatar_(std::move(avatar)) {
    setObjectName(QStringLiteral("MomentsPreviewRow"));
    thumbs_ = thumbnailUrls(posts_);
    // Sized before any load starts, because the callbacks write by index and the three lists must
    // stay the same length.
    pictures_.resize(thumbs_.size());
    failed_.fill(false, thumbs_.size());
    if (posts_.isEmpty()) {
        setFixedHeight(0);
        hide();
        return;
    }
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("朋友圈"));
    setFixedHeight(int(std::ceil(momentsPreviewRowHeight())));
    const int side = int(std::lround(scaledSquare(44)));
    for (int i = 0; i < thumbs_.size(); ++i) {
        ui::NetworkImageLoader::instance().load(thumbs_.at(i), QSize(side, side),
                                                devicePixelRatioF(), this,
                                                [this, i](const QPixmap& pm) {
                                                    // A null pixmap is recorded as a failure, which lets
                                                    // painting tell a picture still on its way (plain
                                                    // fill) from one that did not come (fill with an
                                                    // icon).
                                                    if (pm.isNull()) {
                                                        failed_[i] = true;
                                                    } else {
                                                        pictures_[i] = pm;
                                                    }
                                                    update();
                                                });
    }
}

// Walks posts and their media in order and stops in mid-post once the limit is reached: posts with
// 3 and 2 media give the first three and one from the second.
QStringList MomentsPreviewRow::thumbnailUrls(const QList<Moment>& posts) {
    QStringList urls;
    for (const Moment& m : posts) {
        for (const MomentMedia& media : m.medias) {
            QString url = media.url;
            if (media.type == QLatin1String("VIDEO") && media.thumbnailUrl &&
                !media.thumbnailUrl->isEmpty())
                url = *media.thumbnailUrl;
            urls.append(url);
            if (urls.size() == kMaxThumbnails) return urls;
        }
    }
    return urls;
}

QString MomentsPreviewRow::previewText(const QList<Moment>& posts) {
    // Only the first post is looked at; if its text is blank the placeholder is used even when a
    // later post has words.
    const QString text = posts.isEmpty() ? QString() : posts.first().content.trimmed();
    return text.isEmpty() ? QStringLiteral("暂无内容") : text;
}

QSize MomentsPreviewRow::sizeHint() const {
    return QSize(int(scaledWidth(335)),
                 posts_.isEmpty() ? 0 : int(std::ceil(momentsPreviewRowHeight())));
}

void MomentsPreviewRow::open() {
    if (posts_.isEmpty()) return;
    QWidget* page = new UserMomentsPage(userId_, name_, avatar_);
    if (isWideLayout(this)) {
        presentAdaptive(this, page);
    } else {
        pushSlidePage(this, page);
    }
}

void MomentsPreviewRow::mouseReleaseEvent(QMouseEvent* e) {
    // Acts on release inside the row, so dragging off before letting go cancels the tap.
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
    if (posts_.isEmpty()) return;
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
    // Drops the focus ring's pen, which would otherwise outline the icon tile too.
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(icon, scaledRadius(10), scaledRadius(10));
    // An inset of 0.22 on each side leaves 56% of the tile, about 20 of its 36 units, for the
    // glyph.
    ui::paintIcon(p, icon.adjusted(tile * 0.22, tile * 0.22, -tile * 0.22, -tile * 0.22),
                  ui::glyph::discover, AppPalette::primaryBlue());
    const QFont titleFont = TextStyle{16, 500}.font();
    p.setFont(titleFont);
    p.setPen(palette.textPrimary());
    const QString title = QStringLiteral("朋友圈");
    const double titleLeft = icon.right() + AppSpacing::s12();
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    p.drawText(QRectF(titleLeft, inner.top(), titleWidth + 2, inner.height()),
               Qt::AlignVCenter | Qt::AlignLeft, title);
    const double chevron = scaledSquare(16);
    const QRectF chevronBox(inner.right() - chevron, inner.center().y() - chevron / 2, chevron,
                            chevron);
    ui::paintIcon(p, chevronBox, ui::glyph::chevronRight, palette.textHint());
    const double regionLeft = titleLeft + titleWidth + AppSpacing::s16();
    const double regionRight = chevronBox.left() - AppSpacing::s8();
    const double side = scaledSquare(44);
    if (!thumbs_.isEmpty()) {
        double x = regionRight - side;
        // Fills from the right with the last thumbnail first, so in a narrow row the earliest ones
        // are dropped. Unscaled, each step is 44 + 6 = 50: a region 150 wide has room at offsets
        // 106, 56 and 6, the next would be -44, so three of four are drawn.
        for (int i = int(thumbs_.size()) - 1; i >= 0 && x >= regionLeft; --i) {
            const QRectF box(x, inner.center().y() - side / 2, side, side);
            QPainterPath r;
            r.addRoundedRect(box, scaledRadius(8), scaledRadius(8));
            p.save();
            p.setClipPath(r);
            if (!pictures_.at(i).isNull()) {
                p.drawPixmap(box, pictures_.at(i), QRectF(pictures_.at(i).rect()));
            } else {
                p.fillRect(box, palette.fill());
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
    // The width is held at zero or more, as a very narrow row can put the chevron left of the
    // region's start.
    const QRectF region(regionLeft, inner.top(), std::max(0.0, regionRight - regionLeft),
                        inner.height());
    p.drawText(
        region, Qt::AlignVCenter | Qt::AlignRight,
        QFontMetricsF(textFont).elidedText(previewText(posts_), Qt::ElideRight, region.width()));
}

}  // namespace zelvora::moments
