/*
 * Draws picture, video and sticker messages as bubbles and opens pictures and videos in a viewer
 * page. The factories registered at the end build a bubble from the message's JSON, which the
 * small readers query for size, thumbnail, upload progress and permission to read a local file.
 * Layout fixes the size first; paint then draws into that size and is where the image gets
 * requested. When the image reports a change, the shared base lays the bubble out again at the
 * last width and passes the change on. While an upload is running, pictures and videos give no
 * hits or elements and ignore activation.
 */
#include "render/media_bodies.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>

#include "render/content_type.h"
#include "render/image_viewer_page.h"
#include "render/media_glyphs.h"
#include "render/message_content_builder.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "ui/font_scale_settings.h"
#include "ui/helpers.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

// Used when neither the message nor the image loader knows the shape. Unlike most lengths here,
// these two are not passed through the screen scale.
constexpr double kMediaLoadingBox = 150;
constexpr double kStickerPlaceholder = 120;

// The content is a JSON text inside the message JSON, parsed afresh on each call. The readers
// below treat a failed parse as a field that is absent.
std::optional<QJsonObject> mediaContentOf(const QJsonObject& message) {
    return parseObject(contentTextOf(message));
}

QColor mediaBorderColour(bool dark) {
    return dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xE5, 0xE5, 0xEA);
}

QColor mediaPlaceholderFill(bool dark) {
    return dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF2, 0xF2, 0xF7);
}

// The ring is at most 24 wide and never more than half the shorter side, so a box 30 high gets a
// ring of 15. It passes -1 where the upload overlay passes its fraction.
void paintMediaSpinner(QPainter& p, const QRectF& box) {
    const double side = std::min(24.0, std::min(box.width(), box.height()) / 2);
    paintProgressRing(p,
                      QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                      -1, 2.5, QColor(0, 0, 0, 0), accentBlue());
}

// The largest of the window's logical width's half and nothing: the media
// query width the picture bubbles are limited by.
double mediaHalfWindowWidth() {
    return ScreenScale::instance().windowSize().width() / 2;
}

// Opens the viewer over the whole window at the message's own item; a
// message whose item is not in the list gets a list of its own.
void openMediaViewerFor(const QJsonObject& message, const MediaList& mediaList, bool isVideo,
                        const QString& url, QWidget* context) {
    const QString id = messageIdOf(message);
    int index = mediaIndexOf(mediaList, id);
    MediaList items = mediaList;
    // The index counts only if the item found there carries this message's id. Otherwise the
    // viewer would open on another message's media, so a one-item list replaces the shared one.
    if (items.isEmpty() || index >= items.size() || items.at(index).messageId != id) {
        MediaItem own;
        own.url = url;
        own.isVideo = isVideo;
        own.messageId = id;
        if (isVideo) own.thumbnail = videoThumbnailOf(message);
        // The viewer gets the same permission for local files that the bubble itself uses when
        // loading.
        own.localFile = mayShowLocalMedia(message);
        items = MediaList{own};
        index = 0;
    }
    // The global navigator comes first, then the one around the widget. With neither, the function
    // returns before the page is allocated, so no page is left without an owner.
    Navigator* nav = navigatorKey().navigator();
    if (!nav && context) nav = Navigator::of(context);
    if (!nav) return;
    auto* page = new ImageViewerPage(items, index);
    nav->push(isVideo ? slideRoute(page) : fadeRoute(page));
}

}  // namespace

// --- readers ---------------------------------------------------------------------

QString imageDisplayUrl(const QJsonObject& message, const QString& url) {
    // A non-empty thumbnail named by the message wins. Next, an http address containing the object
    // storage domain gets a query asking for a version resized to 400 by 400 at quality 80. Other
    // addresses pass unchanged.
    if (const auto content = mediaContentOf(message)) {
        const QJsonValue thumb = content->value(L("thumbnailUrl"));
        if (thumb.isString() && !thumb.toString().isEmpty()) return thumb.toString();
    }
    if (url.startsWith(QLatin1String("http")) && url.contains(objectStorageDomain()))
        return url + QStringLiteral("?x-oss-process=image/resize,m_lfit,w_400,h_400/quality,q_80");
    return url;
}

// Both sides must be JSON numbers above zero; a size given as the string "640" counts as unknown.
// Callers can therefore scale the result without dividing by zero.
std::optional<QSizeF> readMediaSize(const QJsonObject& message) {
    const auto content = mediaContentOf(message);
    if (!content) return std::nullopt;
    const QJsonValue w = content->value(L("width"));
    const QJsonValue h = content->value(L("height"));
    if (!w.isDouble() || !h.isDouble()) return std::nullopt;
    if (w.toDouble() <= 0 || h.toDouble() <= 0) return std::nullopt;
    return QSizeF(w.toDouble(), h.toDouble());
}

// The result may hold an empty string, since only the type is checked. Callers that need a usable
// address must test for emptiness as well.
std::optional<QString> videoThumbnailOf(const QJsonObject& message) {
    const auto content = mediaContentOf(message);
    if (!content) return std::nullopt;
    const QJsonValue thumb = content->value(L("thumbnail"));
    if (!thumb.isString()) return std::nullopt;
    return thumb.toString();
}

bool isRemoteStickerUrl(const QString& url) {
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")) ||
           url.startsWith(QLatin1String("//"));
}

QString stickerNetworkUrl(const QString& url) {
    return url.startsWith(QLatin1String("//")) ? QStringLiteral("https:") + url : url;
}

// Tagging by message id keeps two messages that show the same picture apart. Without an id the
// address itself is the tag.
QString imageHeroTag(const QJsonObject& message, const QString& url) {
    const QJsonValue id = message.value(L("id"));
    if (id.isUndefined() || id.isNull()) return url;
    return QStringLiteral("img_") + textForm(id);
}

QString stickerHeroTag(const QJsonObject& message, const QString& url) {
    const QJsonValue id = message.value(L("id"));
    if (id.isUndefined() || id.isNull()) return url;
    return QStringLiteral("sticker_") + textForm(id);
}

// Holds a value only while the upload is unfinished: 0 and 0.5 are returned, whereas 1.0, or a
// field that is not a number, gives nothing. There is no lower bound here; the overlay's label
// does its own clamping.
std::optional<double> uploadingProgress(const QJsonObject& message) {
    const QJsonValue v = message.value(L("uploadProgress"));
    if (!v.isDouble() || v.toDouble() >= 1.0) return std::nullopt;
    return v.toDouble();
}

// Local files are for one's own messages only. A numeric progress is enough even at 1.0, where
// uploadingProgress already reports nothing, so the local picture can stay visible after the
// upload ends. Without progress, the message must still carry the placeholder sequence id.
bool mayShowLocalMedia(const QJsonObject& message) {
    if (!isTrue(message.value(L("isMe")))) return false;
    const QJsonValue progress = message.value(L("uploadProgress"));
    if (progress.isDouble()) return true;
    return intValue(message.value(L("seqId")), 0) == kPlaceholderSeqId;
}

// --- the upload overlay ------------------------------------------------------------

QString UploadProgressOverlay::label() const {
    // Truncated rather than rounded, so 0.996 reads 99% and 100% does not appear before the upload
    // is complete.
    const double percent = std::clamp(progress * 100, 0.0, 100.0);
    return QString::number(int(std::trunc(percent))) + QLatin1Char('%');
}

void UploadProgressOverlay::paint(QPainter& p, const QRectF& area) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    const double radius = scaledRadius(12);
    clip.addRoundedRect(area, radius, radius);
    // Intersecting keeps whatever clip the caller has set; replacing it would let the overlay
    // paint outside the visible area. The restore at the end brings the caller's clip back.
    p.setClipPath(clip, Qt::IntersectClip);
    p.fillRect(area, QColor(0, 0, 0, 128));
    const QPointF c = area.center();
    const double disc = scaledWidth(56);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 77));
    p.drawEllipse(c, disc / 2, disc / 2);
    const double ring = scaledWidth(48);
    paintProgressRing(p, QRectF(c.x() - ring / 2, c.y() - ring / 2, ring, ring), progress,
                      scaledWidth(2.5), QColor(255, 255, 255, 38), accentBlue());
    p.setPen(Qt::white);
    p.setFont(bodyFont(13, 600));
    // The text box is twice as wide as the ring and shares its centre, which leaves the label room
    // without moving it.
    p.drawText(QRectF(c.x() - ring, c.y() - ring / 2, 2 * ring, ring), Qt::AlignCenter, label());
    p.restore();
}

// --- the common body -----------------------------------------------------------------

MediaBody::MediaBody(QJsonObject message, const ContentInputs& in)
    : message_(std::move(message)), in_(in), image_(new ui::NetworkImage(this)) {
    // Before the first layout there is no width to work with, so the size is left alone. The
    // signal comes after the new layout, so listeners read the updated size.
    connect(image_, &ui::NetworkImage::changed, this, [this] {
        // A picture of unknown shape takes its own once it arrives.
        if (maxWidth_ > 0) layout(maxWidth_);
        Q_EMIT changed();
    });
}

MediaBody::~MediaBody() = default;

// Called from paint, so loading begins when a bubble is first drawn and uses the pixel ratio of
// the device being drawn on. An empty box or address leaves the current source as it is.
void MediaBody::ensureImage(const QString& address, QSizeF box, qreal dpr, bool contain,
                            bool animated) {
    if (box.isEmpty() || address.isEmpty()) return;
    // Rounding could turn a very thin box into zero, so each side is kept at 1 or more.
    const QSize logical(std::max(1, qRound(box.width())), std::max(1, qRound(box.height())));
    image_->setAnimated(animated);
    // The last argument permits reading a local file. It is false for web addresses and otherwise
    // depends on the message.
    const bool local = !ui::NetworkImage::isWebAddress(address);
    image_->setSource(address, logical, dpr,
                      contain ? ui::NetworkImage::Fit::contain : ui::NetworkImage::Fit::cover,
                      local && mayShowLocalMedia(message_));
}

// Shrinks to the limit but never enlarges: 800 by 600 within 400 by 200 gives 266 by 200. An
// unknown size gives an empty box, and so does an extreme shape: 5000 by 10 within the same limit
// floors to 400 by 0. Callers then use their placeholder size.
QSizeF MediaBody::naturalBox(std::optional<QSize> natural, QSizeF limit) {
    if (!natural.has_value()) return {};
    const QSize own = natural.value();
    if (own.isEmpty()) return {};
    QSizeF s(own);
    if (s.width() > limit.width() || s.height() > limit.height())
        s.scale(limit, Qt::KeepAspectRatio);
    return QSizeF(std::floor(s.width()), std::floor(s.height()));
}

void MediaBody::paintBorder(QPainter& p, const QRectF& r) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(mediaBorderColour(in_.dark), 1));
    p.setBrush(Qt::NoBrush);
    // The half-unit inset keeps the one-unit line inside the bubble: for a width of 100 it runs
    // from 0.5 to 99.5 and covers 0 to 100.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
}

// --- picture ---------------------------------------------------------------------------

ImageBubble::ImageBubble(QJsonObject message, QString url, const ContentInputs& in)
    : MediaBody(std::move(message), in), url_(std::move(url)) {
    heroTag_ = imageHeroTag(message_, url_);
}

// Only http addresses can be swapped for a thumbnail or a resized version; a local path is shown
// as it stands, even if the content names a thumbnail.
QString ImageBubble::shownAddress() const {
    return url_.startsWith(QLatin1String("http")) ? imageDisplayUrl(message_, url_) : url_;
}

// A size declared in the message comes first, so the bubble does not change shape when the picture
// arrives. That size is scaled up as well as down: 100 by 50 within 400 by 200 becomes 400 by 200.
// Without it, the loader's known size is used, which only shrinks.
QSizeF ImageBubble::layout(double maxWidth) {
    maxWidth_ = maxWidth;
    const QSizeF limit(std::max(1.0, std::min(maxWidth, mediaHalfWindowWidth())),
                       scaledHeight(200));
    if (const std::optional<QSizeF> media = readMediaSize(message_)) {
        size_ = media->scaled(limit, Qt::KeepAspectRatio);
        size_ = QSizeF(std::max(1.0, std::floor(size_.width())),
                       std::max(1.0, std::floor(size_.height())));
        return size_;
    }
    const QString shown = shownAddress();
    // Web pictures are looked up by address and local ones by the loader's own key, so the kind of
    // address has to be settled first.
    const auto natural = ui::NetworkImageLoader::instance().naturalSize(
        ui::NetworkImage::isWebAddress(shown) ? shown : ui::NetworkImageLoader::localKey(shown));
    const QSizeF box = naturalBox(natural, limit);
    if (!box.isEmpty() && !image_->failed()) {
        size_ = box;
    } else {
        // In a narrow column only the width gives way; the height stays at 150. A failed picture
        // gets this box too.
        const double side = std::min(kMediaLoadingBox, limit.width());
        size_ = QSizeF(side, kMediaLoadingBox);
    }
    return size_;
}

void ImageBubble::paint(QPainter& p, QPointF topLeft, const ContentPaintState&) {
    const QRectF r(topLeft, size_);
    // The request comes before the pixmap is read, so a picture the loader can supply at once
    // appears in this same pass.
    ensureImage(shownAddress(), size_, p.device()->devicePixelRatioF(), false, false);
    p.save();
    const QPixmap pm = image_->pixmap();
    if (!pm.isNull()) {
        p.drawPixmap(r, pm, QRectF(pm.rect()));
    } else {
        p.fillRect(r, mediaPlaceholderFill(in_.dark));
        // Without a pixmap, the spinner stands for loading and the glyph for any other state, such
        // as a failed load.
        if (image_->isLoading()) {
            paintMediaSpinner(p, r);
        } else {
            const double g = std::min(scaledWidth(40), std::min(r.width(), r.height()) / 2);
            paintPictureGlyph(p, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g),
                              QColor(0x9E, 0x9E, 0x9E));
        }
    }
    paintBorder(p, r);
    if (const std::optional<double> progress = uploadingProgress(message_))
        UploadProgressOverlay{*progress}.paint(p, r);
    p.restore();
}

// The element covers the whole bubble and carries the same hit as hitTest, so both routes lead to
// the same activation.
QList<ContentElement> ImageBubble::elements() const {
    if (uploading()) return {};
    return {ContentElement{ContentHit{ContentHit::Kind::body, {}, 0}, QRectF(QPointF(), size_),
                           QStringLiteral("查看图片")}};
}

ContentHit ImageBubble::hitTest(QPointF local) const {
    if (uploading() || !QRectF(QPointF(), size_).contains(local)) return {};
    return ContentHit{ContentHit::Kind::body, {}, 0};
}

void ImageBubble::activate(const ContentHit& hit, const ContentContext& context) {
    if (hit.kind != ContentHit::Kind::body || uploading()) return;
    // The viewer is given the original address, not the reduced version shown in the bubble.
    openMediaViewerFor(message_, in_.mediaList, false, url_, context.widget);
}

// --- video -------------------------------------------------------------------------------

VideoBubble::VideoBubble(QJsonObject message, const ContentInputs& in)
    : MediaBody(std::move(message), in) {
    heroTag_ = imageHeroTag(message_, QString());
}

QSizeF VideoBubble::layout(double maxWidth) {
    maxWidth_ = maxWidth;
    if (const std::optional<QSizeF> media = readMediaSize(message_)) {
        const QSizeF limit(std::max(1.0, std::min(maxWidth, mediaHalfWindowWidth())),
                           scaledHeight(200));
        size_ = media->scaled(limit, Qt::KeepAspectRatio);
        size_ = QSizeF(std::max(1.0, std::floor(size_.width())),
                       std::max(1.0, std::floor(size_.height())));
    } else {
        // The square does not depend on the thumbnail, so the new layout after it loads leaves the
        // size unchanged.
        const double side = std::min(scaledWidth(160), std::max(1.0, maxWidth));
        size_ = QSizeF(side, side);
    }
    return size_;
}

void VideoBubble::paint(QPainter& p, QPointF topLeft, const ContentPaintState&) {
    const QRectF r(topLeft, size_);
    p.save();
    p.fillRect(r, QColor(0, 0, 0, 221));
    const std::optional<QString> thumb = videoThumbnailOf(message_);
    const double glyph = std::min(scaledWidth(48), std::min(r.width(), r.height()) / 2);
    const QRectF glyphBox(r.center().x() - glyph / 2, r.center().y() - glyph / 2, glyph, glyph);
    const QColor glyphColour(255, 255, 255, 138);
    if (thumb && !thumb->isEmpty()) {
        ensureImage(*thumb, size_, p.device()->devicePixelRatioF(), false, false);
        const QPixmap pm = image_->pixmap();
        // The camera glyph fills in until a web thumbnail has a pixmap. With any other non-empty
        // thumbnail, the dark background shows alone under the badge or overlay.
        if (!pm.isNull())
            p.drawPixmap(r, pm, QRectF(pm.rect()));
        else if (thumb->startsWith(QLatin1String("http")))
            paintVideoGlyph(p, glyphBox, glyphColour);
    } else {
        paintVideoGlyph(p, glyphBox, glyphColour);
    }
    paintBorder(p, r);
    if (const std::optional<double> progress = uploadingProgress(message_)) {
        UploadProgressOverlay{*progress}.paint(p, r);
    } else {
        // At a scale of 1 the badge is 32 + 2 * 12 = 56 across, the same as the disc of the upload
        // overlay it takes turns with.
        const double mark = scaledWidth(32) + 2 * scaledRadius(12);
        paintPlayBadge(p, r.center(), mark, QColor(0, 0, 0, 138), Qt::white);
    }
    p.restore();
}

QList<ContentElement> VideoBubble::elements() const {
    if (uploading()) return {};
    return {ContentElement{ContentHit{ContentHit::Kind::body, {}, 0}, QRectF(QPointF(), size_),
                           QStringLiteral("播放视频")}};
}

ContentHit VideoBubble::hitTest(QPointF local) const {
    if (uploading() || !QRectF(QPointF(), size_).contains(local)) return {};
    return ContentHit{ContentHit::Kind::body, {}, 0};
}

void VideoBubble::activate(const ContentHit& hit, const ContentContext& context) {
    if (hit.kind != ContentHit::Kind::body || uploading()) return;
    const std::optional<QJsonObject> content = mediaContentOf(message_);
    // Read only on activation. It reaches the viewer only when the message is not in the media
    // list; otherwise the list's own item is used.
    const QString url = content ? content->value(L("url")).toString() : QString();
    openMediaViewerFor(message_, in_.mediaList, true, url, context.widget);
}

// --- sticker -------------------------------------------------------------------------------

StickerBubble::StickerBubble(QJsonObject message, QString url, const ContentInputs& in)
    : MediaBody(std::move(message), in), url_(std::move(url)) {
    heroTag_ = url_.isEmpty() ? QString() : stickerHeroTag(message_, url_);
}

// A font scale above 1 reduces the limit: a scaled width of 160 at font scale 1.25 gives 128.
// Scales below 1 do not raise it.
double StickerBubble::sideLimit() {
    return scaledWidth(160) / std::max(1.0, FontScaleSettings::instance().value());
}

// Stickers keep their natural size up to the square limit. An empty address, a failed load or a
// size not yet known gives the placeholder square, at most 120.
QSizeF StickerBubble::layout(double maxWidth) {
    maxWidth_ = maxWidth;
    const double side = std::min(sideLimit(), std::max(1.0, maxWidth));
    const QSizeF limit(side, side);
    const double placeholder = std::min(kStickerPlaceholder, side);
    if (url_.isEmpty()) {
        size_ = QSizeF(placeholder, placeholder);
        return size_;
    }
    const QString address = isRemoteStickerUrl(url_) ? stickerNetworkUrl(url_) : url_;
    const auto natural = ui::NetworkImageLoader::instance().naturalSize(
        ui::NetworkImage::isWebAddress(address) ? address
                                                : ui::NetworkImageLoader::localKey(address));
    const QSizeF box = naturalBox(natural, limit);
    size_ = !box.isEmpty() && !image_->failed() ? box : QSizeF(placeholder, placeholder);
    return size_;
}

void StickerBubble::paint(QPainter& p, QPointF topLeft, const ContentPaintState&) {
    const QRectF r(topLeft, size_);
    p.save();
    if (!url_.isEmpty()) {
        const QString address = isRemoteStickerUrl(url_) ? stickerNetworkUrl(url_) : url_;
        // Loaded at the side limit, so the shape it takes changes no size.
        const double side = std::min(sideLimit(), std::max(1.0, maxWidth_));
        ensureImage(address, QSizeF(side, side), p.device()->devicePixelRatioF(), true, true);
    }
    const QPixmap pm = url_.isEmpty() ? QPixmap() : image_->pixmap();
    if (!pm.isNull()) {
        // The sticker is fitted whole and centred: a 300 by 150 pixmap in a 120 by 120 box is
        // drawn 120 by 60, with 30 free above and below.
        const QSizeF shown =
            (QSizeF(pm.size()) / pm.devicePixelRatio()).scaled(r.size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRectF(r.center().x() - shown.width() / 2, r.center().y() - shown.height() / 2,
                            shown.width(), shown.height()),
                     pm, QRectF(pm.rect()));
    } else if (!url_.isEmpty() && image_->isLoading()) {
        paintMediaSpinner(p, r);
    } else {
        const double g = std::min(scaledWidth(40), r.width() / 2);
        paintPictureGlyph(p, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g),
                          QColor(0x9E, 0x9E, 0x9E));
    }
    p.restore();
}

// --- registration -----------------------------------------------------------------------------

void registerMediaBodies(MessageContentBuilder& builder) {
    // Each factory returns null when the message has no content address, so no bubble is built
    // without one. The bubble keeps its own copy of the message.
    builder.registerBody(
        ContentType::image,
        [](const QJsonObject& message, const ContentInputs& in) -> std::unique_ptr<ContentView> {
            const std::optional<QString> url = contentUrl(message);
            if (!url) return nullptr;
            return std::make_unique<ImageBubble>(message, *url, in);
        });
    builder.registerBody(
        ContentType::video,
        [](const QJsonObject& message, const ContentInputs& in) -> std::unique_ptr<ContentView> {
            // The address is only checked here; the video bubble reads it from the message again
            // when activated.
            if (!contentUrl(message)) return nullptr;
            return std::make_unique<VideoBubble>(message, in);
        });
    builder.registerBody(
        ContentType::sticker,
        [](const QJsonObject& message, const ContentInputs& in) -> std::unique_ptr<ContentView> {
            const std::optional<QString> url = contentUrl(message);
            if (!url) return nullptr;
            return std::make_unique<StickerBubble>(message, *url, in);
        });
}

}  // namespace zelvora::render
