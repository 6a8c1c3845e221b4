/*
 * Runs the box blur on a lone white pixel and on a flat colour, then blurredBackdrop on a half
 * black, half white pixmap. No blurred grey is pinned to an exact value, so the kernel may change
 * as long as symmetry, falloff and output size hold.
 */
#include "render/backdrop_blur.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace zelvora::render;

namespace {

TEST(BackdropBlur, SpreadsEvenlyAndKeepsTheLight) {
    QImage img(41, 41, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    img.setPixelColor(20, 20, Qt::white);
    boxBlur(img, 2.5);
    // Symmetric around the dot, falling off with distance.
    EXPECT_EQ(img.pixelColor(18, 20), img.pixelColor(22, 20));
    EXPECT_EQ(img.pixelColor(20, 17), img.pixelColor(20, 23));
    EXPECT_GT(img.pixelColor(20, 20).red(), img.pixelColor(22, 20).red());
    EXPECT_GT(img.pixelColor(22, 20).red(), img.pixelColor(26, 20).red());
    EXPECT_EQ(img.pixelColor(0, 0).red(), 0);
    // Flat areas stay flat, up to the edges.
    QImage flat(30, 20, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(100, 150, 200));
    boxBlur(flat, 4);
    // If samples beyond the border counted as black, this corner would fall well below 200; the
    // margin of 1 allows for rounding.
    EXPECT_NEAR(flat.pixelColor(0, 0).blue(), 200, 1);
    EXPECT_NEAR(flat.pixelColor(29, 19).green(), 150, 1);
}

TEST(BackdropBlur, SnapshotIsShrunkThenBlurred) {
    QPixmap shot(400, 240);
    shot.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixmap is read.
        QPainter p(&shot);
        p.fillRect(0, 0, 200, 240, Qt::black);
    }
    const QImage blurred = blurredBackdrop(shot, 10, 8);
    // 400 / 8 by 240 / 8, so the edge at x = 200 lands at x = 25.
    EXPECT_EQ(blurred.size(), QSize(50, 30));
    // The hard edge is soft now: grey around the middle.
    const int mid = blurred.pixelColor(25, 15).red();
    EXPECT_GT(mid, 40);
    EXPECT_LT(mid, 215);
    EXPECT_LT(blurred.pixelColor(2, 15).red(), 10);
    EXPECT_GT(blurred.pixelColor(47, 15).red(), 245);
}

}  // namespace
