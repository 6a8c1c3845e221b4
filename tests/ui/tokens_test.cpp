/*
 * These tests pin how the process-wide ScreenScale turns a design size and a window size into one
 * factor, and how sizes, palettes, text styles and shadows come out of it. The scaled functions
 * follow each change of the window, while spacing and radius tokens keep the value of their first
 * read until the design size is set again. Tests that depend on the scale therefore set the design
 * size first, then the window size, and only then read a token. The last test draws real glyphs
 * and measures their pixels.
 */
#include "ui/tokens.h"

#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QWidget>
#include <memory>

#include "ui/font_scale_settings.h"

using namespace zelvora;

namespace {
// Restores the process-wide scale after each test.
class TokensTest : public ::testing::Test {
protected:
    // The scale is a singleton that outlives the fixture, so both sizes are saved before a test
    // body can change them.
    void SetUp() override {
        saved_design_ = ScreenScale::instance().designSize();
        saved_window_ = ScreenScale::instance().windowSize();
    }
    void TearDown() override {
        ScreenScale::instance().setDesignSize(saved_design_);
        ScreenScale::instance().setWindowSize(saved_window_);
    }
    QSizeF saved_design_, saved_window_;
};
}  // namespace

TEST_F(TokensTest, OneFactorForTextAndBoxesWithinItsBounds) {
    auto& s = ScreenScale::instance();
    // Window against a 1200 × 800 design: the smaller way, a window lower
    // than 700 counting as 700; never above 1, never below 0.85, and 1 on a
    // narrow window.
    const struct {
        // 1080 wide gives 1080/1200 = 0.9. At 800 × 600 the width gives 0.667 and the height,
        // counted as 700, gives 0.875; the smaller one is then raised to 0.85. The rows 599 and
        // 800 wide show that the narrow-window rule ends somewhere between them.
        QSizeF window;
        double factor;
    } cases[] = {
        {{1200, 800}, 1.0},   {{1920, 1080}, 1.0},  {{2560, 1440}, 1.0}, {{1080, 800}, 0.9},
        {{1200, 740}, 0.925}, {{1200, 500}, 0.875}, {{800, 600}, 0.85},  {{850, 800}, 0.85},
        {{420, 720}, 1.0},    {{599, 800}, 1.0},
    };
    // Set once for all the cases: the loop changes only the window, and the scaled functions must
    // follow it.
    s.setDesignSize({1200, 800});
    for (const auto& c : cases) {
        s.setWindowSize(c.window);
        const std::string at =
            std::to_string(int(c.window.width())) + "x" + std::to_string(int(c.window.height()));
        EXPECT_DOUBLE_EQ(s.factor(), c.factor) << at;
        EXPECT_DOUBLE_EQ(scaledWidth(10), 10 * c.factor) << at;
        EXPECT_DOUBLE_EQ(scaledHeight(10), 10 * c.factor) << at;
        EXPECT_DOUBLE_EQ(scaledRadius(10), 10 * c.factor) << at;
        EXPECT_DOUBLE_EQ(scaledFont(10), 10 * c.factor) << at;
        // No text below the tokens' size at 0.85.
        EXPECT_GE(textStyle22().font().pixelSize(), qRound(11 * 0.85)) << at;
    }
    // A window 500 high counts as 700.
    s.setDesignSize({1000, 700});
    // Width gives 1000/1000 and height 700/700, so the factor is 1. Without the floor, 500/700
    // would fall to the 0.85 bound and the result would be 85.
    s.setWindowSize({1000, 500});
    EXPECT_DOUBLE_EQ(scaledHeight(100), 100);
}

TEST_F(TokensTest, SpacingFixedAtFirstReadWhileScaleFollowsResize) {
    auto& s = ScreenScale::instance();
    s.setDesignSize({1200, 800});
    s.setWindowSize({1200, 800});
    // First read since the design size was set, at factor 1: this is the value the later reads
    // must repeat.
    const double first = AppSpacing::s16();
    const double radius = AppRadius::full();
    // 1020/1200 = 0.85, so a token derived again would shrink, as scaledWidth(16) does to 13.6.
    s.setWindowSize({1020, 800});
    EXPECT_DOUBLE_EQ(AppSpacing::s16(), first);
    EXPECT_DOUBLE_EQ(AppRadius::full(), radius);
    EXPECT_DOUBLE_EQ(scaledWidth(16), 16 * 0.85);
}

TEST_F(TokensTest, ANewInitialisationOfTheScaleDerivesTheTokensAgain) {
    auto& s = ScreenScale::instance();
    // Connected before the sizes are set, so that it counts the first setDesignSize too.
    QSignalSpy rebuilt(&s, &ScreenScale::rebuilt);
    s.setDesignSize({1200, 800});
    s.setWindowSize({1020, 800});
    // The window shrank after the design size was set, yet the token is already at 0.85: it is
    // derived when read, not when the design size is set.
    EXPECT_DOUBLE_EQ(AppSpacing::s16(), 16 * 0.85);
    EXPECT_DOUBLE_EQ(AppRadius::r12(), 12 * 0.85);
    // What the root view does when the font scale changes: the window's size
    // becomes the design size, and the tokens follow at their next read.
    s.setDesignSize({1020, 800});
    // Design and window are now equal, 1020/1020 = 1, so the tokens return to their unscaled
    // values.
    EXPECT_DOUBLE_EQ(AppSpacing::s16(), 16);
    EXPECT_DOUBLE_EQ(AppRadius::r12(), 12);
    // One for each setDesignSize; the setWindowSize between them adds none.
    EXPECT_EQ(rebuilt.size(), 2);
    s.setWindowSize({900, 800});  // a resize alone keeps them
    EXPECT_DOUBLE_EQ(AppSpacing::s16(), 16);
}

TEST_F(TokensTest, PaletteFollowsTheThemeInForce) {
    QWidget light;
    const AppPalette lp = paletteOf(&light);
    EXPECT_FALSE(lp.isDark());
    EXPECT_EQ(lp.textPrimary(), QColor("#1F1F1F"));
    EXPECT_EQ(lp.background(), QColor("#EDF3FF"));

    QWidget dark;
    QPalette pal = dark.palette();
    // Only the Window role differs from the light widget, so the dark colours must be chosen from
    // that role.
    pal.setColor(QPalette::Window, QColor("#0D1117"));
    dark.setPalette(pal);
    const AppPalette dp = paletteOf(&dark);
    EXPECT_TRUE(dp.isDark());
    EXPECT_EQ(dp.textPrimary(), QColor("#F0F6FC"));
    EXPECT_EQ(dp.divider(), QColor("#30363D"));
    EXPECT_EQ(AppPalette::primaryBlue(), QColor("#0272FC"));
    // Stored in 8 bits, 0.88 becomes a nearby step such as 224/255 = 0.878, hence the tolerance.
    EXPECT_NEAR(AppPalette::toastBackground().alphaF(), 0.88, 0.01);
}

TEST_F(TokensTest, TextStylesScaleWithTheFontScale) {
    auto& s = ScreenScale::instance();
    s.setDesignSize({1200, 800});
    s.setWindowSize({1200, 800});
    EXPECT_DOUBLE_EQ(textStyle22().size, 11);
    EXPECT_DOUBLE_EQ(textStyle48Semibold().letterSpacing, -0.3);
    EXPECT_EQ(textStyle34Semibold().font().weight(), QFont::DemiBold);
    EXPECT_EQ(textStyle30().font().pixelSize(), 15);
    // Doubling the font scale takes the same style from 15 to 30 pixels with the window unchanged.
    FontScaleSettings::instance().setValue(2.0);
    EXPECT_EQ(textStyle30().font().pixelSize(), 30);
    // The fixture restores only the two sizes, so the font scale is put back here. A failed EXPECT
    // does not end the test, so this line is still reached.
    FontScaleSettings::instance().setValue(1.0);
    EXPECT_TRUE(textStyle30().font().families().contains(QStringLiteral("PingFang SC")));
}

TEST_F(TokensTest, Shadows) {
    const auto card = cardShadow();
    ASSERT_EQ(card.size(), 1);
    EXPECT_EQ(card[0].offset, QPointF(0, 4));
    EXPECT_DOUBLE_EQ(card[0].blur, 12);
    EXPECT_EQ(lightShadow()[0].offset, QPointF(0, 0));
    EXPECT_EQ(lightShadow()[0].color.alpha(), 8);  // 3 %
    // A blur radius stands for a deviation of 0.57735 × radius + 0.5; Qt's
    // own radius reaches about three deviations.
    EXPECT_NEAR(shadowSigma(5), 3.387, 0.001);
    // A radius of zero means no blur at all, not the 0.5 the formula would leave.
    EXPECT_DOUBLE_EQ(shadowSigma(0), 0);
    // The effect is made without a parent, so the test owns it.
    std::unique_ptr<QGraphicsDropShadowEffect> effect(makeShadowEffect(lightShadow()));
    EXPECT_NEAR(effect->blurRadius(), 3 * 3.387, 0.01);
}

TEST_F(TokensTest, EmojiAreInColourAtTheHeightOfTheTextAroundThem) {
    auto& s = ScreenScale::instance();
    s.setDesignSize({1200, 800});
    s.setWindowSize({1200, 800});
    // Ink box and whether any ink is coloured, for one text drawn alone.
    struct Ink {
        int height = 0;
        bool colour = false;
    };
    const auto inkOf = [](const QString& text, const QFont& font) {
        QImage img(200, 120, QImage::Format_ARGB32_Premultiplied);
        // An opaque white ground, so that whatever is not near white counts as ink.
        img.fill(Qt::white);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter p(&img);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(20, 80, text);
        }
        // Start values for an empty box: if no ink is found, bottom stays above top and the height
        // is 0.
        int top = img.height(), bottom = -1;
        Ink ink;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Near-white pixels are ground or the faintest rim of a glyph and count as no ink.
                if (c.red() > 230 && c.green() > 230 && c.blue() > 230) continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                // Greys have equal channels, so a wide spread between the largest and smallest
                // means real colour.
                if (std::max({c.red(), c.green(), c.blue()}) -
                        std::min({c.red(), c.green(), c.blue()}) >
                    60)
                    ink.colour = true;
            }
        }
        ink.height = bottom >= top ? bottom - top + 1 : 0;
        return ink;
    };
    for (const TextStyle& style : {textStyle24(), textStyle30(), bodyTextStyleLarge()}) {
        const QFont font = style.font();
        const Ink cjk = inkOf(QStringLiteral("国"), font);
        ASSERT_GT(cjk.height, 0);
        for (const QString& emoji :
             {QStringLiteral("😀"), QStringLiteral("🎉"), QStringLiteral("👍")}) {
            // Same font and baseline as the ideograph, so the heights compare directly: beside one
            // 20 pixels high, an emoji needs at least 17.
            const Ink e = inkOf(emoji, font);
            EXPECT_TRUE(e.colour) << emoji.toStdString() << " at " << font.pixelSize();
            EXPECT_GE(e.height, cjk.height * 0.85)
                << emoji.toStdString() << " at " << font.pixelSize() << ": " << e.height
                << " beside " << cjk.height;
        }
    }
}
