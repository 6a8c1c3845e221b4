/*
 * Blurs an image by averaging along rows only, turning it on its side to reach the columns and
 * then turning it back. The backdrop variant first shrinks the snapshot, so far fewer pixels are
 * blurred, and converts sigma to the small image's pixels. Its result stays small and has to be
 * stretched by whoever draws it.
 */
#include "render/backdrop_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelvora::render {

namespace {

// One horizontal box pass of radius r over premultiplied ARGB rows; edges
// repeat the border pixel.
void boxPassRows(QImage& img, int r) {
    const int w = img.width();
    const int h = img.height();
    // Rounding the scale up keeps flat colour exact: with window 5 it is 13108, and a full sum of
    // 1275 gives back 255, where 13107 would give 254 and darken the image a little on every pass.
    const int window = 2 * r + 1;
    // Division by the window as a multiply and a shift.
    const quint32 scale =
        ((1u << 16) + static_cast<quint32>(window) - 1) / static_cast<quint32>(window);
    // Each row is copied with r extra pixels at both ends, since the pass writes its result into
    // the same row it averages.
    std::vector<quint32> line(static_cast<size_t>(w + 2 * r));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int i = 0; i < r; ++i) {
            line[static_cast<size_t>(i)] = row[0];
            line[static_cast<size_t>(w + r + i)] = row[w - 1];
        }
        std::copy(row, row + w, line.begin() + r);
        quint32 a = 0, rr = 0, g = 0, b = 0;
        for (int x = 0; x < window; ++x) {
            const quint32 px = line[static_cast<size_t>(x)];
            a += px >> 24;
            rr += (px >> 16) & 0xFF;
            g += (px >> 8) & 0xFF;
            b += px & 0xFF;
        }
        for (int x = 0; x < w; ++x) {
            row[x] = (((a * scale) >> 16) << 24) | (((rr * scale) >> 16) << 16) |
                     (((g * scale) >> 16) << 8) | ((b * scale) >> 16);
            // At the last pixel there is nothing left to slide in: line[x + window] would be one
            // past the end.
            if (x + 1 == w) break;
            const quint32 in = line[static_cast<size_t>(x + window)];
            const quint32 out = line[static_cast<size_t>(x)];
            // The difference may wrap below zero; unsigned arithmetic still brings the sum to its
            // true value.
            a += (in >> 24) - (out >> 24);
            rr += ((in >> 16) & 0xFF) - ((out >> 16) & 0xFF);
            g += ((in >> 8) & 0xFF) - ((out >> 8) & 0xFF);
            b += (in & 0xFF) - (out & 0xFF);
        }
    }
}

// Works only for 32-bit pixels, since both images are addressed in 4-byte steps.
QImage transposed(const QImage& img) {
    QImage out(img.height(), img.width(), img.format());
    const auto* src = img.constBits();
    auto* dst = out.bits();
    const qsizetype srcStride = img.bytesPerLine();
    const qsizetype dstStride = out.bytesPerLine();
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(src + y * srcStride);
        for (int x = 0; x < img.width(); ++x)
            *reinterpret_cast<quint32*>(dst + x * dstStride + y * 4) = row[x];
    }
    return out;
}

}  // namespace

void boxBlur(QImage& image, double sigma) {
    if (image.isNull() || sigma <= 0) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of width w approximate a Gaussian: sigma² = (w² − 1) / 4.
    const int r =
        std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    // For sigma 2.5 the root is about 5.1, so r is 2 and the window 5.
    for (int i = 0; i < 3; ++i) boxPassRows(image, r);
    QImage t = transposed(image);
    for (int i = 0; i < 3; ++i) boxPassRows(t, r);
    image = transposed(t);
}

QImage blurredBackdrop(const QPixmap& snapshot, double sigma, int downscale) {
    if (snapshot.isNull()) return {};
    return blurredBackdrop(snapshot.toImage(), sigma, downscale);
}

QImage blurredBackdrop(const QImage& snapshot, double sigma, int downscale) {
    if (snapshot.isNull()) return {};
    downscale = std::max(1, downscale);
    const QSize small(std::max(1, snapshot.width() / downscale),
                      std::max(1, snapshot.height() / downscale));
    // A plain downscale: the blur that follows smooths what it skips.
    QImage img = snapshot.scaled(small, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(1);
    // Sigma counts in the snapshot's logical pixels: 10 at a pixel ratio of 2 and downscale 4
    // becomes 5 here.
    boxBlur(img, sigma * snapshot.devicePixelRatioF() / downscale);
    return img;
}

}  // namespace zelvora::render
