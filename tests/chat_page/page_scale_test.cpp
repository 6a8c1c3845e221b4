// The page's text sizes follow the screen scale: a page opened in a narrow
// window that is then widened (or a new font scale) derives them again.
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

TEST_F(PageScale, TextSizesFollowTheWindowFromNarrowToWide) {
    connectQuietly();
    // The root view's design size is a wide window; this one starts narrow.
    ScreenScale::instance().setDesignSize(QSizeF(1200, 800));
    ScreenScale::instance().setWindowSize(QSizeF(420, 720));
    openPage(directMap(), std::nullopt, false, QSize(420, 720));
    const int narrowTitle = wantedTitlePx();
    const int narrowInput = wantedInputPx();
    ASSERT_LT(narrowInput, 10);  // the narrow window's small sizes
    EXPECT_EQ(titlePx(), narrowTitle);
    EXPECT_EQ(inputPx(), narrowInput);

    // As the root view does: the window's size reaches the scale, then the page.
    ScreenScale::instance().setWindowSize(QSizeF(1200, 800));
    window->resize(1200, 800);
    ASSERT_EQ(wantedInputPx(), 15);
    EXPECT_TRUE(waitUntil([&] { return titlePx() == wantedTitlePx(); })) << titlePx();
    EXPECT_TRUE(waitUntil([&] { return inputPx() == 15; })) << inputPx();

    // Back to narrow, and a new design size (the root view after a font scale change).
    ScreenScale::instance().setWindowSize(QSizeF(420, 720));
    window->resize(420, 720);
    EXPECT_TRUE(waitUntil([&] { return inputPx() == narrowInput; })) << inputPx();
    ScreenScale::instance().setDesignSize(QSizeF(420, 720));
    EXPECT_TRUE(waitUntil([&] { return inputPx() == 15 && titlePx() == wantedTitlePx(); }))
        << inputPx() << " " << titlePx();
}
