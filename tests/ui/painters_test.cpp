// The painters on QImage canvases and the animated views' values.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "support/async.h"
#include "ui/curves.h"
#include "ui/icons/icon_set.h"
#include "ui/painters/animated_views.h"
#include "ui/painters/avatar_painter.h"
#include "ui/painters/letter_avatar.h"
#include "ui/painters/letter_section_header.h"
#include "ui/painters/shape_painters.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

using namespace zelvora;
using namespace zelvora::ui;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {

// Works for any painter with a paint(QPainter&, QSizeF) that can be called on a const object. The
// canvas is cleared first because a new QImage holds undefined pixels; afterwards alpha 0 means
// "not painted", which blank() and the pixel checks rely on.
template <typename Painter>
QImage canvas(const Painter& painter, QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    painter.paint(p, QSizeF(size));
    return img;
}

// Stops at the first pixel with any alpha at all, so even a faint antialiased trace counts as
// painted.
bool blank(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) return false;
    return true;
}

// Makes the window as large as the design, so that one design unit is one pixel and the tests can
// compare with plain numbers such as 34 or 28. The scale lives in a process-wide instance, so it
// is set again before each test rather than relied on from an earlier one.
class ScaleOne : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenScale::instance().setDesignSize({1200, 800});
        ScreenScale::instance().setWindowSize({1200, 800});
    }
};

}  // namespace

TEST_F(ScaleOne, SignalBars) {
    const QColor green(0x22, 0xC5, 0x5E);
    // On a 50 × 30 canvas the bars are 10 wide at x 0, 20 and 40, and 10,
    // 20 and 30 high.
    const struct {
        int count;
        int active;  // bars in the active colour
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
    // A count above three, here 7, lights the three bars and no more.
    for (const auto& c : cases) {
        const QImage img = canvas(SignalBarsPainter{c.count, green}, QSize(50, 30));
        for (int j = 0; j < 3; ++j) {
            // The middle of bar j: 5, 25 or 45. Row 29 is the bottom row, which even the shortest
            // bar covers.
            const QRgb mid = img.pixel(j * 20 + 5, 29);
            if (j < c.active) {
                EXPECT_EQ(qRed(mid), 0x22) << c.count << " bar " << j;
                EXPECT_EQ(qAlpha(mid), 255);
            } else {
                // 20 % of 255 is 51; the margin of 2 allows for rounding in the premultiplied
                // format.
                EXPECT_NEAR(qAlpha(mid), 51, 2) << c.count << " bar " << j;  // white at 20 %
            }
        }
        // Heights: one, two and three thirds.
        EXPECT_EQ(qAlpha(img.pixel(5, 15)), 0);
        // The bars stand on the bottom edge, so the second covers rows 10 to 29 and the third rows
        // 0 to 29. Row 15 therefore hits the second bar but misses the first, which starts at row
        // 20, and row 5 misses the second.
        EXPECT_NE(qAlpha(img.pixel(25, 15)), 0);
        EXPECT_EQ(qAlpha(img.pixel(25, 5)), 0);
        EXPECT_NE(qAlpha(img.pixel(45, 2)), 0);
        // The gaps stay empty.
        EXPECT_EQ(qAlpha(img.pixel(15, 29)), 0);
    }
    const SignalBarsPainter one{1, green}, two{2, green};
    // A changed count asks for a repaint, equal values do not.
    EXPECT_TRUE(one.shouldRepaint(two));
    EXPECT_FALSE(one.shouldRepaint(one));
}

TEST_F(ScaleOne, LikeBurst) {
    const QSize size(34, 34);
    // Nothing may be drawn when either value is 0, nor when the second is as small as 0.01 halfway
    // through the burst.
    EXPECT_TRUE(blank(canvas(LikeBurstPainter{0, 1}, size)));
    EXPECT_TRUE(blank(canvas(LikeBurstPainter{1, 0}, size)));
    EXPECT_TRUE(blank(canvas(LikeBurstPainter{0.5, 0.01}, size)));
    // At progress 1 the dots sit 15.4 from the centre, 1.25 in radius: the
    // first straight above, blue; the second up and to the right, light
    // blue. Drawn ten times larger to look at whole pixels.
    QImage img(340, 340, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.scale(10, 10);
        LikeBurstPainter{1, 1}.paint(p, QSizeF(34, 34));
    }
    const QPointF c(170, 170);
    // 15.4 from the centre is 154 after the tenfold scaling, and y grows downwards, so the first
    // dot is looked up at (170, 16).
    const QRgb top = img.pixel(QPointF(c + QPointF(0, -154)).toPoint());
    EXPECT_EQ(qAlpha(top), 255);
    EXPECT_EQ(qBlue(top), 0xFC);
    EXPECT_EQ(qRed(top), 0x02);
    // The first dot is at -π/2, straight up, and the second an eighth of a turn further, at -π/4.
    // Its offset is about (109, -109), which gives pixel (279, 61).
    const double a = M_PI / 4 - M_PI / 2;
    const QRgb second = img.pixel(QPointF(c + QPointF(std::cos(a), std::sin(a)) * 154).toPoint());
    EXPECT_EQ(qRed(second), 0x58);
    EXPECT_EQ(qAlpha(img.pixel(170, 170)), 0);  // nothing in the middle
    // Radius 1.25 (12.5 here), not 2.5.
    EXPECT_EQ(qAlpha(img.pixel(QPointF(c + QPointF(0, -154 + 11)).toPoint())), 255);
    // 15 from the dot's centre is outside a radius of 12.5 but would be inside one of 25, so this
    // pixel tells the two apart.
    EXPECT_EQ(qAlpha(img.pixel(QPointF(c + QPointF(0, -154 + 15)).toPoint())), 0);
    const LikeBurstPainter half{0.5, 1}, more{0.6, 1};
    EXPECT_TRUE(half.shouldRepaint(more));
    EXPECT_FALSE(half.shouldRepaint(half));
}

TEST_F(ScaleOne, PointerAndWaves) {
    const QImage pointer = canvas(PopoverPointerPainter{}, QSize(14, 7));
    EXPECT_EQ(pointer.pixel(7, 6), QColor(0x3A, 0x3F, 0x42).rgba());  // body below the tip
    EXPECT_EQ(qAlpha(pointer.pixel(1, 1)), 0);                        // beside the tip: empty
    EXPECT_EQ(qAlpha(pointer.pixel(12, 1)), 0);

    const QImage two = canvas(WavePainterDouble{}, QSize(100, 100));
    EXPECT_EQ(qAlpha(two.pixel(50, 40)), 0);                          // above both waves
    EXPECT_NEAR(qAlpha(two.pixel(50, 70)), 20, 2);                    // the first wave only (8 %)
    // Both waves are translucent, so where they overlap the alpha builds up beyond that of one
    // wave.
    EXPECT_GT(qAlpha(two.pixel(50, 98)), qAlpha(two.pixel(50, 70)));  // both below
    const QImage one = canvas(WavePainterSingle{}, QSize(100, 100));
    EXPECT_EQ(qAlpha(one.pixel(30, 30)), 0);
    EXPECT_NEAR(qAlpha(one.pixel(30, 95)), 20, 2);
}

TEST_F(ScaleOne, LetterSectionHeader) {
    LetterSectionHeader header("A");
    EXPECT_EQ(header.sizeHint().height(), 28);
    header.setLabel("#");
    EXPECT_EQ(header.label(), "#");
    QImage img(200, 28, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    LetterSectionHeader::paint(p, QRectF(0, 0, 200, 28), "B", false);
    // End the painter before the pixels are read, so that drawing into the image is finished.
    p.end();
    EXPECT_EQ(img.pixel(150, 14), QColor(Qt::white).rgba());  // the light surface
}

TEST(Curves, ElasticOutMatchesItsFormula) {
    // The argument is the period. The formula shifts the sine by a quarter of it, 0.4 / 4 = 0.1.
    const QEasingCurve elastic = elasticOut(0.4);
    for (double t = 0.05; t < 1.0; t += 0.05) {
        const double formula =
            std::pow(2.0, -10 * t) * std::sin((t - 0.1) * 2 * std::numbers::pi / 0.4) + 1;
        EXPECT_NEAR(elastic.valueForProgress(t), formula, 1e-6) << t;
    }
    // The ends are checked apart from the formula because it does not quite reach 1: at t = 1 it
    // gives 2^-10 · sin(4.5π) + 1 ≈ 1.00098. The curve has to return exactly 0 and 1, or an
    // animation would come to rest slightly off its target.
    EXPECT_EQ(elastic.valueForProgress(0), 0.0);
    EXPECT_EQ(elastic.valueForProgress(1), 1.0);
}

TEST_F(ScaleOne, LikeIconBurstsOnlyWhenTurnedOn) {
    LikeIcon view(true);
    EXPECT_EQ(view.size(), QSize(34, 34));  // 2.4 × 14, rounded up
    view.show();
    pump(20);
    // Liked when first shown: the whole heart, no ring, nothing playing.
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(view.burstsPlayed(), 0);
    EXPECT_NEAR(LikeIcon::heartScaleAt(view.heartProgress()), 1.0, 1e-9);
    EXPECT_NEAR(LikeIcon::ringOpacityAt(view.burstProgress()), 0.0, 1e-9);
    // Only a change from not liked to liked plays the burst. Setting the same value again or
    // turning the like off must start nothing.
    view.setLiked(true);  // unchanged
    EXPECT_FALSE(view.isPlaying());
    view.setLiked(false);
    EXPECT_FALSE(view.isPlaying());
    EXPECT_FALSE(view.isLiked());
    view.setLiked(true);
    EXPECT_EQ(view.burstsPlayed(), 1);
    EXPECT_TRUE(view.heartController().isRunning());
    EXPECT_TRUE(view.burstController().isRunning());
    // Read straight after the start, before the event loop has run, so the burst cannot have
    // finished yet.
    EXPECT_LT(view.burstProgress(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return !view.isPlaying(); }, 3000));
    EXPECT_NEAR(LikeIcon::heartScaleAt(view.heartProgress()), 1.0, 1e-6);
    EXPECT_NEAR(LikeIcon::ringOpacityAt(view.burstProgress()), 0.0, 1e-6);
    // Off and on again counts as a new burst, so the total goes from 1 to 2.
    view.setLiked(false);
    view.setLiked(true);
    EXPECT_EQ(view.burstsPlayed(), 2);
    // Other sizes scale the box.
    EXPECT_EQ(LikeIcon(false, 20).size(), QSize(48, 48));
}

TEST(LikeIcon, AnimationsAtTheirControllerPositions) {
    // Heart scale: 1 → 0.75 → 1.3 → 1 at the segment ends (weights 20/40/40).
    EXPECT_NEAR(LikeIcon::heartScaleAt(0), 1.0, 1e-9);
    EXPECT_NEAR(LikeIcon::heartScaleAt(0.2), 0.75, 1e-9);
    EXPECT_NEAR(LikeIcon::heartScaleAt(0.6), 1.3, 1e-9);
    EXPECT_NEAR(LikeIcon::heartScaleAt(1.0), 1.0, 1e-9);
    // 0.8 is halfway through the last segment, 0.6 to 1.0, so the curve is read at 0.5. It happens
    // to cross 1 there (the sine is at 2π), so the expected scale is 1.3 - 0.3 = 1.0.
    EXPECT_NEAR(LikeIcon::heartScaleAt(0.8), 1.3 - 0.3 * elasticOut(0.4).valueForProgress(0.5),
                1e-9);
    // The ring widens with ease-out-cubic and fades only in the last 60 %.
    EXPECT_EQ(LikeIcon::ringProgressAt(0), 0.0);
    EXPECT_NEAR(LikeIcon::ringProgressAt(1), 1.0, 1e-9);
    // The fade covers 0.4 to 1.0, so at 0.3 the ring is still fully opaque.
    EXPECT_EQ(LikeIcon::ringOpacityAt(0.3), 1.0);
    EXPECT_NEAR(LikeIcon::ringOpacityAt(1.0), 0.0, 1e-9);
}

TEST_F(ScaleOne, TypingDots) {
    // A dot's wave is v = sin(π · its own phase), with opacity 0.3 + 0.7v and scale 0.6 + 0.4v. At
    // the crest v is 1 and both values reach 1.
    const auto d0 = TypingDots::dotAt(0.5, 0);  // sin(π/2): the crest
    EXPECT_NEAR(d0.opacity, 1.0, 1e-9);
    EXPECT_NEAR(d0.scale, 1.0, 1e-9);
    // Dot 1 lags by 0.15, and a phase below 0 wraps round: 0 - 0.15 becomes 0.85. With v ≈ 0.45
    // the opacity is about 0.62.
    const auto d1 = TypingDots::dotAt(0.0, 1);  // sin(0.85π)
    EXPECT_NEAR(d1.opacity, 0.3 + 0.7 * std::sin(0.85 * M_PI), 1e-9);
    const auto rest = TypingDots::dotAt(0.0, 0);
    EXPECT_NEAR(rest.opacity, 0.3, 1e-9);
    EXPECT_NEAR(rest.scale, 0.6, 1e-9);
    // Dot 2 lags by 0.30, which wraps to 0.7; opacity is about 0.87 and scale about 0.92.
    const double v = std::sin(0.7 * std::numbers::pi);  // ≈ 0.81
    EXPECT_NEAR(TypingDots::dotAt(0, 2).opacity, 0.3 + 0.7 * v, 1e-9);
    EXPECT_NEAR(TypingDots::dotAt(0, 2).scale, 0.6 + 0.4 * v, 1e-9);
    // Each dot is 0.15 of a cycle behind the one before.
    EXPECT_NEAR(TypingDots::dotAt(0.65, 1).opacity, TypingDots::dotAt(0.5, 0).opacity, 1e-9);
}

TEST_F(ScaleOne, AnimationsTickOnlyWhileShown) {
    QWidget parent;
    auto* typing = new TypingDots(&parent);
    EXPECT_FALSE(typing->controller().isRunning());
    parent.show();
    pump(10);
    EXPECT_TRUE(typing->controller().isRunning());
    const double start = typing->phase();
    // A running controller alone does not prove that it ticks, so wait until the phase has really
    // moved.
    ASSERT_TRUE(waitUntil([&] { return typing->phase() != start; }, 3000));
    // Hiding the parent hides the child too, and that must stop the controller. A timer left
    // running would keep waking the application for dots that are not shown.
    parent.hide();
    EXPECT_FALSE(typing->controller().isRunning());
    parent.show();
    EXPECT_TRUE(typing->controller().isRunning());

    // An entrance runs once, when first shown.
    QWidget view;
    EntranceAnimation entrance(&view, kBannerEntranceMs);
    EXPECT_FALSE(entrance.isRunning());
    view.show();
    EXPECT_TRUE(entrance.isRunning());
    ASSERT_TRUE(waitUntil([&] { return !entrance.isRunning(); }, 3000));
    EXPECT_DOUBLE_EQ(entrance.value(), 1.0);
    // Showing the view a second time must not replay the entrance.
    view.hide();
    view.show();
    EXPECT_FALSE(entrance.isRunning());
    // Staggered intervals of one run.
    entrance.setValue(0.3);
    // at(begin, end, curve) maps the overall value onto one interval and holds it at 0 before and
    // 1 after. With the value at 0.3, the interval from 0.4 has not begun and the one up to 0.2 is
    // over.
    EXPECT_DOUBLE_EQ(entrance.at(0.4, 0.8, easeOut()), 0.0);
    EXPECT_DOUBLE_EQ(entrance.at(0.0, 0.2, easeOut()), 1.0);
    // (0.3 - 0.2) / (0.4 - 0.2) = 0.5; the linear curve passes that through unchanged.
    EXPECT_NEAR(entrance.at(0.2, 0.4, QEasingCurve::Linear), 0.5, 1e-9);
}

TEST(IconSet, EveryGlyphHasATintedSvg) {
    const char32_t glyphs[] = {
        glyph::chat,        glyph::chatFill,     glyph::contacts,     glyph::contactsFill,
        glyph::discover,    glyph::discoverFill, glyph::me,           glyph::meFill,
        glyph::newInstance, glyph::person,       glyph::personAdd,    glyph::groupAdd,
        glyph::logout,      glyph::checkmark,    glyph::chevronRight, glyph::xmark,
        glyph::save,        glyph::qrScan,       glyph::update,       glyph::chatBubbles,
        glyph::heart,       glyph::heartFill,    glyph::networkDown};
    const QColor tint(0x02, 0x72, 0xFC);
    for (char32_t g : glyphs) {
        ASSERT_TRUE(hasIcon(g)) << std::hex << quint32(g);
        // 24 is the logical size, so at a pixel ratio of 2 the pixmap has 48 pixels a side.
        const QPixmap pm = iconPixmap(g, 24, tint, 2.0);
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.width(), 48);
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), 2.0);
        const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y);
                // Antialiased edge pixels can lose colour precision when their alpha is divided
                // out again, so only fully opaque ones are compared with the tint.
                if (qAlpha(px) < 255) continue;
                ++opaque;
                EXPECT_EQ(QColor(px).rgb(), tint.rgb());
            }
        // Without this count an icon that rendered empty would pass, since the colour check above
        // would never run.
        EXPECT_GT(opaque, 10) << std::hex << quint32(g);
    }
    // A code without an icon is reported as missing and gives a null pixmap.
    EXPECT_FALSE(hasIcon(0xF000));
    EXPECT_TRUE(iconPixmap(0xF000, 24, tint).isNull());
}

TEST(LetterAvatar, OneRuleForPeopleAndGroups) {
    // A person: one of ten colours by a 31-based hash of the name, the
    // first grapheme in white; an empty name has a letter of its own.
    EXPECT_EQ(ui::personAvatarColorIndex(""), 0);
    // 'a' is 97, so its index is 7. For "ab" the hash is 97 · 31 + 98 = 3105, so the index is 5.
    EXPECT_EQ(ui::personAvatarColorIndex("a"), 97 % 10);
    EXPECT_EQ(ui::personAvatarColorIndex("ab"), (97 * 31 + 98) % 10);
    EXPECT_EQ(ui::personAvatarColor(""), QColor(0x5B, 0x8D, 0xEF));
    EXPECT_EQ(ui::personAvatarLetter("bob"), "B");
    // The emoji with its skin tone is several UTF-16 units but one grapheme; taking only the first
    // QChar would leave half a character.
    EXPECT_EQ(ui::personAvatarLetter(QStringLiteral("👍🏽好")), QStringLiteral("👍🏽"));
    EXPECT_EQ(ui::personAvatarLetter(""), "?");

    QImage img(88, 44, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        // The person goes into the left 44 × 44 square and the group into the right one, so group
        // pixels are read at x + 44.
        ui::paintPersonAvatar(p, QRectF(0, 0, 44, 44), -1, QStringLiteral("王大伟"), QString());
        ui::paintGroupAvatar(p, QRectF(44, 0, 44, 44), 12, QStringLiteral("周末爬山群"), QString());
    }
    // (8, 22) lies inside the circle. (1, 1) is about 30 from the centre at (22, 22), beyond the
    // radius of 22, so it stays empty.
    EXPECT_EQ(img.pixelColor(8, 22).rgb(), ui::personAvatarColor(QStringLiteral("王大伟")).rgb());
    EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0);  // round
    // A group: the gradient pair of its name, from the top-left corner.
    const auto [first, second] = ui::AvatarView::gradientPair(
        ui::AvatarView::gradientIndexFor(QStringLiteral("周末爬山群")));
    const QColor corner = img.pixelColor(44 + 5, 5);
    // The sample lies 5 pixels inside the corner, where the gradient has already moved a little
    // towards its second colour. The three channel differences together may therefore reach 40.
    EXPECT_LE(std::abs(corner.red() - first.red()) + std::abs(corner.green() - first.green()) +
                  std::abs(corner.blue() - first.blue()),
              40)
        << corner.name().toStdString() << " " << first.name().toStdString();
    // White letters in the middle of both.
    bool white = false;
    for (int x = 14; x < 30 && !white; ++x)
        for (int y = 14; y < 30 && !white; ++y) white = img.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
}

namespace {

// The size is in device pixels; the ratio is only set on the pixmap and scales nothing. RGB32 has
// no transparency, so alpha below 255 in a tile comes from the cutting.
QPixmap solidPicture(QSize pixels, QColor colour, qreal dpr) {
    QImage img(pixels, QImage::Format_RGB32);
    img.fill(colour);
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

}  // namespace

// Picture tiles are cut once and kept: a kept tile must still follow a new
// picture and a new size, and all four corners must be cut (the shortcut for
// a picture already at its size does each corner by hand).
TEST(ShapedPicture, CutOnceButFollowsPictureAndSize) {
    struct Case {
        const char* what;
        QSize size;
        qreal dpr;
        QColor colour;
    };
    const QPixmap red = solidPicture(QSize(100, 100), Qt::red, 1);
    const QPixmap first = shapedPicture(red, QSize(100, 100), 8, 1);
    // Pixmaps sharing the same data have the same cache key, while a fresh cut would get a new
    // one.
    EXPECT_EQ(shapedPicture(red, QSize(100, 100), 8, 1).cacheKey(), first.cacheKey())
        << "the same picture at the same size is cut again";
    for (const Case& c : {Case{"another picture", QSize(100, 100), 1, Qt::blue},
                          Case{"a new size", QSize(120, 90), 1, Qt::red},
                          Case{"a sharper screen", QSize(100, 100), 2, Qt::green},
                          Case{"a larger picture scaled in", QSize(50, 50), 1, Qt::red}}) {
        SCOPED_TRACE(c.what);
        // Case sizes are logical: 100 × 100 at ratio 2 is 200 × 200 pixels.
        const QSize pixels = c.size * c.dpr;
        // The 50 × 50 case gets a source of 100 × 100 and has to be scaled down. The others get
        // one that already has the target size and so take the shortcut.
        const QPixmap source =
            solidPicture(c.size == QSize(50, 50) ? QSize(100, 100) : pixels, c.colour, c.dpr);
        const QImage out = shapedPicture(source, c.size, 8, c.dpr).toImage();
        ASSERT_EQ(out.size(), pixels);
        EXPECT_EQ(out.devicePixelRatio(), c.dpr);
        // The centre shows which picture was used: a red tile kept from before would fail the blue
        // and green cases.
        EXPECT_EQ(QColor(out.pixel(pixels.width() / 2, pixels.height() / 2)), c.colour);
        const int w = pixels.width() - 1;
        const int h = pixels.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            EXPECT_EQ(qAlpha(out.pixel(corner)), 0) << corner.x() << "," << corner.y();
        // Just inside the rounding every edge is whole again.
        const int in = int(std::ceil(8 * c.dpr));
        for (const QPoint edge : {QPoint(in, 0), QPoint(w - in, h), QPoint(0, h - in)})
            EXPECT_EQ(qAlpha(out.pixel(edge)), 255) << edge.x() << "," << edge.y();
    }
}
