/*
 * Draws soft shadows from a cache of finished images. On a miss a black rounded box is drawn
 * inside a transparent border, boxBlur spreads its alpha along rows and columns, and the result
 * takes the shadow's colour. While the image stays cached, later paints with the same key only
 * draw it. Position is not part of the key, so a box that moves reuses its shadow.
 */
#include "ui/painters/box_shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace zelvora::ui {
namespace {

// One horizontal or vertical box-blur pass over the alpha of `img`.
void boxBlur(QImage& img, int r, bool horizontal) {
    if (r <= 0) return;
    const int w = img.width();
    const int h = img.height();
    const int outer = horizontal ? h : w;
    const int inner = horizontal ? w : h;
    // The line is copied first because the pass writes its results over its own input.
    std::vector<int> line(static_cast<std::size_t>(inner));
    for (int o = 0; o < outer; ++o) {
        auto at = [&](int i) -> uchar* {
            const int x = horizontal ? i : o;
            const int y = horizontal ? o : i;
            return img.scanLine(y) + x * 4 + 3;  // alpha of ARGB32 (little endian)
        };
        for (int i = 0; i < inner; ++i) line[std::size_t(i)] = *at(i);
        int sum = 0;
        const int window = 2 * r + 1;
        // The sum starts as the window around pixel 0, then gains one value and drops one per
        // step, so the work per pixel does not grow with r. Indexes beyond the ends repeat the
        // edge pixel.
        for (int i = -r; i <= r; ++i) sum += line[std::size_t(std::clamp(i, 0, inner - 1))];
        for (int i = 0; i < inner; ++i) {
            *at(i) = uchar(sum / window);
            const int add = std::clamp(i + r + 1, 0, inner - 1);
            const int drop = std::clamp(i - r, 0, inner - 1);
            sum += line[std::size_t(add)] - line[std::size_t(drop)];
        }
    }
}

// The blurred alpha mask of a rounded box, `margin` around it.
QImage shadowMask(QSize box, double radius, double blur, int margin) {
    // ARGB32 is not premultiplied, so the alpha can be blurred without touching the colour bytes.
    QImage img(box.width() + 2 * margin, box.height() + 2 * margin, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(margin, margin, box.width(), box.height()), radius, radius);
    }
    // Three box passes approximate a Gaussian of deviation blur / 2.
    const int r = std::max(0, int(std::round(blur / 2.0 * 0.6)));
    // A blur of 10 gives r = 3, and three passes spread by 9, inside the margin of 11.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(img, r, true);
        boxBlur(img, r, false);
    }
    return img;
}

QCache<QString, QImage>& maskCache() {
    static QCache<QString, QImage> cache(16 * 1024 * 1024);
    return cache;
}

}  // namespace

void paintBoxShadow(QPainter& p, const QRectF& box, double radius, const BoxShadow& shadow) {
    const QRectF shape = box.adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread)
                             .translated(shadow.offset);
    const QSize size(std::max(1, qRound(shape.width())), std::max(1, qRound(shape.height())));
    const int margin = int(std::ceil(shadow.blur)) + 1;
    // Sizes are whole pixels and radius and blur keep one decimal, so nearly equal shadows share
    // an image. The colour is in the key because it is baked into the image.
    const QString key = QStringLiteral("%1x%2|%3|%4|%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius, 0, 'f', 1)
                            .arg(shadow.blur, 0, 'f', 1)
                            .arg(shadow.color.rgba());
    QImage* tinted = maskCache().object(key);
    if (!tinted) {
        // Keep the blurred mask's alpha, take the shadow's colour and opacity.
        const QImage mask = shadowMask(size, radius, shadow.blur, margin);
        tinted = new QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        tinted->fill(Qt::transparent);
        {
            QPainter tp(tinted);
            tp.drawImage(0, 0, mask);
            // SourceIn multiplies the colour's own alpha by the mask's, so the mask has to be
            // drawn before it.
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted->rect(), shadow.color);
        }
        maskCache().insert(key, tinted, int(tinted->sizeInBytes()));
    }
    p.drawImage(QPointF(shape.left() - margin, shape.top() - margin), *tinted);
}

}  // namespace zelvora::ui
