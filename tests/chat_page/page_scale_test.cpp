// The page's text sizes follow the screen scale: a page whose window is
// resized (or gets a new font scale) derives them again.
#include "page_fixture.h"
#include "ui/font_scale_settings.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class PageScale : public PageFixture {
protected:
    void TearDown() override {
        PageFixture::TearDown();
        ScreenScale::instance().setWindowSize(QSizeF(1200, 800));
        ScreenScale::instance().setDesignSize(QSizeF(1200, 800));
    }
    int titlePx() const {
        auto* title = page->header()->titleArea()->findChild<ui::ElidedLabel*>();
        return title ? title->font().pixelSize() : -1;
    }
    int inputPx() { return input().font().pixelSize(); }
    // What the styles give at the scale of the moment.
    static int wantedTitlePx() {
        TextStyle s = textStyle34Semibold();
        s.size = 16;
        return s.font().pixelSize();
    }
    static int wantedInputPx() { return TextStyle{15}.font().pixelSize(); }
};

}  // namespace

TEST_F(PageScale, TextSizesFollowTheScaleAndNeverFallBelowItsBounds) {
    connectQuietly();
    ScreenScale::instance().setDesignSize(QSizeF(1200, 800));
    ScreenScale::instance().setWindowSize(QSizeF(1200, 800));
    openPage(directMap(), std::nullopt, false, QSize(1200, 800));
    EXPECT_EQ(inputPx(), 15);
    EXPECT_EQ(titlePx(), wantedTitlePx());

    // A smaller window shrinks the text, to 0.85 of its size at most.
    ScreenScale::instance().setWindowSize(QSizeF(800, 600));
    window->resize(800, 600);
    ASSERT_EQ(wantedInputPx(), qRound(15 * 0.85));
    EXPECT_TRUE(waitUntil([&] { return inputPx() == qRound(15 * 0.85); })) << inputPx();
    EXPECT_TRUE(waitUntil([&] { return titlePx() == wantedTitlePx(); })) << titlePx();

    // A narrow window shows the text at its full size.
    ScreenScale::instance().setWindowSize(QSizeF(420, 720));
    window->resize(420, 720);
    EXPECT_TRUE(waitUntil([&] { return inputPx() == 15; })) << inputPx();
    EXPECT_TRUE(waitUntil([&] { return titlePx() == wantedTitlePx(); })) << titlePx();

    // A large window keeps the design size, as the boxes around the text do.
    ScreenScale::instance().setWindowSize(QSizeF(1920, 1080));
    window->resize(1920, 1080);
    EXPECT_TRUE(waitUntil([&] { return inputPx() == 15; })) << inputPx();
}
