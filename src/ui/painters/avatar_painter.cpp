/*
 * Draws avatars with the help of two memory caches, one of letter tiles and one of pictures
 * already cut to shape. Person and group avatars both go through paintAvatar, which draws the
 * loader's picture if it is in memory, else requests it and fills a plain tile, or draws the
 * letter when there is no usable address or the load failed recently. Painting does not arrange a
 * later repaint, so a view registers with repaintOnAvatarPictures to see a picture replace its
 * tile. avatarShowing and requestAvatarPicture build address and size the same way as the painter.
 */
#include "ui/painters/avatar_painter.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>
#include <cmath>

#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/painters/letter_avatar.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::ui {
namespace {

enum class Kind { person, group };

// A person's letter is 18 on a 44 circle; a group's 0.42 of its side.
constexpr double kPersonLetterShare = 18.0 / 44.0;
constexpr double kGroupLetterShare = 0.42;
const QColor kPersonLoading(0xF6, 0xF8, 0xFA);
const QColor kGroupLoading(0xE5, 0xE5, 0xE5);

// Rows repaint often: letters and pictures are cut to their shape once per
// size. Left to the process's end (pixmaps must not outlive the application).
QCache<QString, QPixmap>& letterCache() {
    static auto* cache = new QCache<QString, QPixmap>(400);
    return *cache;
}
QCache<QString, QPixmap>& shapedCache() {
    // Avatars and the picture tiles of a screenful or two.
    static auto* cache = new QCache<QString, QPixmap>(16 * 1024);  // KiB
    return *cache;
}

QPainterPath shapeOf(const QRectF& box, double radius) {
    QPainterPath shape;
    if (radius < 0)
        shape.addEllipse(box);
    else
        shape.addRoundedRect(box, radius, radius);
    return shape;
}

// Any negative radius means a circle and becomes -1, so circles share entries. A 44 by 44 circle
// at ratio 2 gives "44x44|-1|2|".
QString shapeKey(QSize size, double radius, qreal dpr) {
    return QStringLiteral("%1x%2|%3|%4|")
        .arg(size.width())
        .arg(size.height())
        .arg(radius < 0 ? -1.0 : radius)
        .arg(dpr);
}

QPixmap blank(QSize size, qreal dpr) {
    // Sized in device pixels, 44 at ratio 1.25 being 55, while the ratio set next lets callers
    // paint in logical units. A new pixmap holds undefined pixels, hence the fill.
    QPixmap pm(QSize(qRound(size.width() * dpr), qRound(size.height() * dpr)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}

QPixmap letterPixmap(Kind kind, const QString& name, int side, double radius, qreal dpr) {
    const bool group = kind == Kind::group;
    const QString letter = group ? AvatarView::letterFor(name) : personAvatarLetter(name);
    const int colour = group ? AvatarView::gradientIndexFor(name) : personAvatarColorIndex(name);
    // Keyed by letter and colour rather than by name, so names that share both share a tile. The 0
    // or 1 keeps person and group colour indexes apart, and the letter comes last because it can
    // be any character, even the separator.
    const QString key = shapeKey(QSize(side, side), radius, dpr) +
                        QStringLiteral("%1|%2|").arg(group ? 1 : 0).arg(colour) + letter;
    if (const QPixmap* hit = letterCache().object(key)) return *hit;
    QPixmap pm = blank(QSize(side, side), dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, side, side);
    const QPainterPath shape = shapeOf(box, radius);
    if (group) {
        const auto [first, second] = AvatarView::gradientPair(colour);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, first);
        g.setColorAt(1, second);
        p.fillPath(shape, g);
    } else {
        p.fillPath(shape, personAvatarColor(name));
    }
    QFont f;
    f.setFamilies(appFontFamilies());
    f.setWeight(QFont::DemiBold);
    // A side of 44 gives a person's letter 18 pixels; the minimum is 1 because setPixelSize needs
    // a positive size.
    f.setPixelSize(std::max(1, qRound(side * (group ? kGroupLetterShare : kPersonLetterShare))));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, letter);
    p.end();
    // The cache owns this copy and may evict it later, so the caller gets a pixmap of its own.
    letterCache().insert(key, new QPixmap(pm));
    return pm;
}

// How much of each pixel of an `r` device pixels square top-left corner a
// rounded box covers (0 to 255). Painted once per radius.
const QImage& cornerCoverage(int r) {
    // One mask per radius is kept for good. The returned reference points into the hash, so finish
    // with it before asking for another radius, which may insert and move entries.
    static QHash<int, QImage> masks;
    if (const auto it = masks.constFind(r); it != masks.constEnd()) return *it;
    QImage mask(r, r, QImage::Format_Alpha8);
    mask.fill(0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The box is four radii wide, so only its top-left corner falls inside the mask.
    p.drawRoundedRect(QRectF(0, 0, 4.0 * r, 4.0 * r), r, r);
    p.end();
    return *masks.insert(r, mask);
}

// `picture` with its corners rounded to `r` device pixels, without a painter:
// a copy with the corner pixels faded by their coverage.
QPixmap roundedCorners(const QPixmap& picture, int r, qreal dpr) {
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Past half the shorter side the corners would overlap and pixels would be faded twice; an 88
    // by 60 picture allows at most 30.
    r = std::clamp(r, 0, std::min(image.width(), image.height()) / 2);
    if (r > 0) {
        const QImage& mask = cornerCoverage(r);
        const int w = image.width();
        const int h = image.height();
        // The pixels are premultiplied, so all four channels take the same factor; adding 127
        // rounds to the nearest value.
        const auto fade = [&image](int x, int y, uint a) {
            auto* px = reinterpret_cast<QRgb*>(image.scanLine(y)) + x;
            const QRgb c = *px;
            const auto mul = [a](uint v) { return (v * a + 127) / 255; };
            *px = qRgba(int(mul(uint(qRed(c)))), int(mul(uint(qGreen(c)))),
                        int(mul(uint(qBlue(c)))), int(mul(uint(qAlpha(c)))));
        };
        for (int y = 0; y < r; ++y) {
            const uchar* coverage = mask.constScanLine(y);
            for (int x = 0; x < r; ++x) {
                const uint a = coverage[x];
                if (a == 255) continue;
                fade(x, y, a);
                fade(w - 1 - x, y, a);
                fade(x, h - 1 - y, a);
                fade(w - 1 - x, h - 1 - y, a);
            }
        }
    }
    image.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(std::move(image));
}

qreal dprOf(const QPainter& p) {
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

QString addressOf(const QString& url) {
    // An empty result tells the callers that there is no picture to load.
    return isAvatarPicture(url) ? resizedImageUrl(url, 100) : QString();
}

void paintAvatar(Kind kind, QPainter& p, const QRectF& box, double radius, const QString& name,
                 const QString& url) {
    // The avatar is a centred square on the shorter side: a 60 by 44 box gets 44.
    const int side = std::max(1, int(std::lround(std::min(box.width(), box.height()))));
    const QRectF at(box.center().x() - side / 2.0, box.center().y() - side / 2.0, side, side);
    const qreal dpr = dprOf(p);
    const QString address = addressOf(url);
    if (!address.isEmpty()) {
        NetworkImageLoader& loader = NetworkImageLoader::instance();
        const QPixmap picture = loader.cached(address, QSize(side, side), dpr);
        if (!picture.isNull()) {
            p.drawPixmap(at.topLeft(), shapedPicture(picture, QSize(side, side), radius, dpr));
            return;
        }
        // After a recent failure nothing is requested and control falls through to the letter.
        if (!loader.failedRecently(address)) {
            loader.request(address, QSize(side, side), dpr);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shapeOf(at, radius), kind == Kind::group ? kGroupLoading : kPersonLoading);
            p.restore();
            return;
        }
    }
    p.drawPixmap(at.topLeft(), letterPixmap(kind, name, side, radius, dpr));
}

}  // namespace

QPixmap shapedPicture(const QPixmap& picture, QSize size, double radius, qreal dpr) {
    if (picture.isNull() || size.isEmpty()) return {};
    // cacheKey identifies the pixmap's contents, so another picture gets its own entry.
    const QString key = shapeKey(size, radius, dpr) + QString::number(picture.cacheKey());
    if (const QPixmap* hit = shapedCache().object(key)) return *hit;
    const QSize pixels(qRound(size.width() * dpr), qRound(size.height() * dpr));
    if (radius >= 0 && picture.size() == pixels) {
        // Already at its size: only the four corners change.
        QPixmap pm = roundedCorners(picture, qRound(radius * dpr), dpr);
        // The cost is in KiB: 88 by 88 pixels at 4 bytes come to 30. The 64-bit product avoids
        // overflow, and the minimum of 1 makes tiny pictures count too.
        shapedCache().insert(key, new QPixmap(pm),
                             std::max(1, int(pm.width() * qint64(pm.height()) * 4 / 1024)));
        return pm;
    }
    QPixmap pm = blank(size, dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    p.setClipPath(shapeOf(box, radius));
    p.drawPixmap(box, picture, QRectF(picture.rect()));
    p.end();
    shapedCache().insert(key, new QPixmap(pm),
                         std::max(1, int(pm.width() * qint64(pm.height()) * 4 / 1024)));
    return pm;
}

bool isPlaceholderAvatarUrl(const QString& url) {
    if (!url.startsWith(QLatin1String("http"))) return false;
    // Only the path is tested: /seed/abc/200 matches, /seed/abc/200/300 does not. The fully
    // encoded path keeps an escaped slash from splitting the seed.
    static const QRegularExpression seeded(QStringLiteral("^/seed/[^/]+/\\d+/?$"));
    return seeded.match(QUrl(url).path(QUrl::FullyEncoded)).hasMatch();
}

bool isAvatarPicture(const QString& url) {
    return url.startsWith(QLatin1String("http")) && !isPlaceholderAvatarUrl(url);
}

void paintPersonAvatar(QPainter& p, const QRectF& box, double radius, const QString& name,
                       const QString& url) {
    paintAvatar(Kind::person, p, box, radius, name, url);
}

void paintGroupAvatar(QPainter& p, const QRectF& box, double radius, const QString& name,
                      const QString& url) {
    paintAvatar(Kind::group, p, box, radius, name, url);
}

// Decides in the same order as paintAvatar but starts no load, so loading is also the answer
// before anything was requested.
AvatarShowing avatarShowing(const QString& url, double side, qreal dpr) {
    const QString address = addressOf(url);
    if (address.isEmpty()) return AvatarShowing::letter;
    const NetworkImageLoader& loader = NetworkImageLoader::instance();
    const int px = std::max(1, int(std::lround(side)));
    if (!loader.cached(address, QSize(px, px), dpr).isNull()) return AvatarShowing::image;
    return loader.failedRecently(address) ? AvatarShowing::letter : AvatarShowing::loading;
}

void requestAvatarPicture(const QString& url, double side, qreal dpr) {
    const QString address = addressOf(url);
    const int px = std::max(1, int(std::lround(side)));
    if (!address.isEmpty()) NetworkImageLoader::instance().request(address, QSize(px, px), dpr);
}

void repaintOnAvatarPictures(QWidget* view) {
    // The property marks a view that is already connected, so repeated calls do not stack up
    // connections.
    if (!view || view->property("_zelvoraAvatarRepaint").toBool()) return;
    view->setProperty("_zelvoraAvatarRepaint", true);
    NetworkImageLoader& loader = NetworkImageLoader::instance();
    const auto repaint = [view] { view->update(); };
    // With view as the context the connections end when it is destroyed, so the lambda never runs
    // on a dead widget. Any picture that arrives repaints the view, whether or not the view shows
    // it.
    QObject::connect(&loader, &NetworkImageLoader::pictureReady, view, repaint);
    QObject::connect(&loader, &NetworkImageLoader::pictureFailed, view, repaint);
}

}  // namespace zelvora::ui
