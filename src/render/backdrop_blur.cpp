#include "render/backdrop_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelvora::render {

namespace {

// One horizontal box pass of radius r over premultiplied ARGB rows.
void boxPassRows(QImage& img, int r) {
    const int w = img.width();
    const int h = img.height();
    const int window = 2 * r + 1;
    std::vector<quint32> line(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
        std::copy(row, row + w, line.begin());
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](quint32 px, int sign) {
            sum[0] += sign * static_cast<int>((px >> 24) & 0xFF);
            sum[1] += sign * static_cast<int>((px >> 16) & 0xFF);
            sum[2] += sign * static_cast<int>((px >> 8) & 0xFF);
            sum[3] += sign * static_cast<int>(px & 0xFF);
        };
        auto at = [&](int x) { return line[static_cast<size_t>(std::clamp(x, 0, w - 1))]; };
        for (int x = -r; x <= r; ++x) add(at(x), 1);
        for (int x = 0; x < w; ++x) {
            row[x] = (static_cast<quint32>(sum[0] / window) << 24) |
                     (static_cast<quint32>(sum[1] / window) << 16) |
                     (static_cast<quint32>(sum[2] / window) << 8) |
                     static_cast<quint32>(sum[3] / window);
            add(at(x + r + 1), 1);
            add(at(x - r), -1);
        }
    }
}

QImage transposed(const QImage& img) {
    QImage out(img.height(), img.width(), img.format());
    for (int y = 0; y < img.height(); ++y) {
        const auto* src = reinterpret_cast<const quint32*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            reinterpret_cast<quint32*>(out.scanLine(x))[y] = src[x];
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
    for (int i = 0; i < 3; ++i) boxPassRows(image, r);
    QImage t = transposed(image);
    for (int i = 0; i < 3; ++i) boxPassRows(t, r);
    image = transposed(t);
}

QImage blurredBackdrop(const QPixmap& snapshot, double sigma, int downscale) {
    if (snapshot.isNull()) return {};
    downscale = std::max(1, downscale);
    const QSize small(std::max(1, snapshot.width() / downscale),
                      std::max(1, snapshot.height() / downscale));
    QImage img = snapshot.toImage()
                     .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    boxBlur(img, sigma * snapshot.devicePixelRatioF() / downscale);
    return img;
}

}  // namespace zelvora::render
