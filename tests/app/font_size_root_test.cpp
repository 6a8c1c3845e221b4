// The font size page inside the real root view: a step chosen on its slider
// rescales every text of the window at once, the page's own texts included,
// and is kept for the device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/main_window.h"
#include "app/root_view.h"
#include "platform/preferences.h"
#include "settings/font_size_page.h"
#include "support/async.h"
#include "ui/font_scale_settings.h"
#include "ui/navigator.h"

using namespace zelvora;

namespace {

TEST(FontSizeInRootView, ASliderStepRescalesTheWholeWindowAndIsKept) {
    Navigator::setAnimationsEnabled(false);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath("prefs.ini"), QStringLiteral("zelvora_1_"));
    NavigatorKey key;
    MainWindow window;
    window.resize(1200, 800);
    auto* root = new RootView(key, &window);
    window.setContent(root);
    window.show();
    FontScaleSettings::instance().setValue(1.0);

    auto* page = new settings::FontSizePage(prefs);
    root->navigator()->push(slideRoute(page));
    ASSERT_TRUE(test::waitUntil([page] { return page->isVisible(); }));
    QLabel* hint = nullptr;
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text() == "拖动滑块调整字体大小") hint = l;
    ASSERT_NE(hint, nullptr);
    const int hintBefore = hint->font().pixelSize();
    const int bubbleBefore = page->bubbles().first()->textFont().pixelSize();

    page->slider()->setValue(4);  // "超大"
    test::pump(0);
    EXPECT_EQ(FontScaleSettings::instance().value(), 1.5);
    EXPECT_EQ(hint->font().pixelSize(), qRound(hintBefore * 1.5));
    // The preview's text: the step's size, once (as a real bubble's text).
    EXPECT_TRUE(test::waitUntil([&] {
        return std::abs(page->bubbles().first()->textFont().pixelSize() -
                        qRound(bubbleBefore * 1.5)) <= 1;
    })) << page->bubbles().first()->textFont().pixelSize()
        << " from " << bubbleBefore;
    // A later process (another key prefix) finds the scale.
    FontScaleSettings later;
    applyStoredFontScale(later, Preferences(prefs.filePath(), QStringLiteral("zelvora_2_")));
    EXPECT_EQ(later.value(), 1.5);

    page->slider()->setValue(1);  // "标准"
    test::pump(0);
    EXPECT_EQ(hint->font().pixelSize(), hintBefore);
    FontScaleSettings::instance().setValue(1.0);
    Navigator::setAnimationsEnabled(true);
}

}  // namespace
