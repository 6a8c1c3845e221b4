#pragma once

#include <QImage>
#include <QPixmap>

namespace zelvora::render {

// A Gaussian-looking blur of `image` with standard deviation `sigma` (in the
// image's pixels), from three box passes.
void boxBlur(QImage& image, double sigma);

// The window snapshot under the action menu, blurred with sigma 10: a copy
// scaled down by `downscale` is blurred (this runs on every right click) and
// drawn stretched back to size.
[[nodiscard]] QImage blurredBackdrop(const QPixmap& snapshot, double sigma = 10, int downscale = 4);
[[nodiscard]] QImage blurredBackdrop(const QImage& snapshot, double sigma = 10, int downscale = 4);

}  // namespace zelvora::render
