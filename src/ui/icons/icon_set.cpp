/*
 * Draws tinted icons from SVG resources in two cached stages. A code point leads to a parsed
 * renderer, kept in a map, and the renderer to a coloured pixmap, kept in a cache bounded by
 * bytes. paintIcon goes through iconPixmap, which renders on a cache miss.
 */
#include "ui/icons/icon_set.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>

// The resources live in a static library: referencing their initialiser keeps
// the linker from dropping them.
static void initIconResources() {
    // Q_INIT_RESOURCE must not be used inside a namespace, so this function sits at global scope.
    Q_INIT_RESOURCE(ui_icons);
}

namespace zelvora::ui {
namespace {

QString resourcePath(char32_t codePoint) {
    // Lower-case hex, padded to four digits: 0xF3FB gives "f3fb.svg".
    return QStringLiteral(":/zelvora/icons/%1.svg")
        .arg(quint32(codePoint), 4, 16, QLatin1Char('0'));
}

// Parsed SVGs by code point; nullptr remembers a code point without one.
QHash<char32_t, std::shared_ptr<QSvgRenderer>>& renderers() {
    static QHash<char32_t, std::shared_ptr<QSvgRenderer>> map;
    return map;
}

QSvgRenderer* rendererFor(char32_t codePoint) {
    static const bool initialised = [] {
        initIconResources();
        return true;
    }();
    Q_UNUSED(initialised);
    auto& map = renderers();
    auto it = map.constFind(codePoint);
    if (it == map.constEnd()) {
        const QString path = resourcePath(codePoint);
        std::shared_ptr<QSvgRenderer> r;
        if (QFile::exists(path)) {
            r = std::make_shared<QSvgRenderer>(path);
            if (!r->isValid()) r.reset();
        }
        // A null renderer is stored too, so a missing or invalid SVG is not looked for again.
        it = map.insert(codePoint, r);
    }
    return it->get();
}

QCache<QString, QPixmap>& pixmapCache() {
    static QCache<QString, QPixmap> cache(4 * 1024 * 1024);  // cost in bytes
    return cache;
}

}  // namespace

bool hasIcon(char32_t codePoint) {
    return rendererFor(codePoint) != nullptr;
}

QPixmap iconPixmap(char32_t codePoint, qreal size, const QColor& colour, qreal dpr) {
    QSvgRenderer* renderer = rendererFor(codePoint);
    if (!renderer || size <= 0) return {};
    const int px = std::max(1, qRound(size * dpr));
    // Keyed by device pixels: size 24 at ratio 2 and size 48 at ratio 1 are both 48 and share an
    // entry.
    const QString key =
        QStringLiteral("%1|%2|%3").arg(quint32(codePoint)).arg(px).arg(colour.rgba());
    if (QPixmap* hit = pixmapCache().object(key)) {
        // The ratio is set on a copy, because the cached pixmap may serve callers with another
        // ratio.
        QPixmap out = *hit;
        out.setDevicePixelRatio(dpr);
        return out;
    }
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved into the pixmap.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer->render(&p, QRectF(0, 0, px, px));
        // Tint: keep the glyph's coverage, take the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // The cache owns its copy and deletes it at once if it costs more than the whole 4 MiB, so the
    // returned pixmap is a separate object. A 48-pixel icon costs 48 * 48 * 4 = 9216 bytes.
    pixmapCache().insert(key, new QPixmap(pixmap), px * px * 4);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

void paintIcon(QPainter& p, const QRectF& box, char32_t codePoint, const QColor& colour) {
    const qreal side = std::min(box.width(), box.height());
    if (side <= 0) return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = iconPixmap(codePoint, side, colour, dpr);
    if (pm.isNull()) return;
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // The source rectangle is in device pixels, the target in logical ones: side 20 at ratio 2
    // maps 40 x 40 onto 20 x 20.
    p.drawPixmap(target, pm, QRectF(0, 0, pm.width(), pm.height()));
}

}  // namespace zelvora::ui
