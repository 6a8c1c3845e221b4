// The font size page and the stored scale: steps and snapping, the slider by
// mouse value and keyboard, what is applied and stored, a stored scale off the
// steps, and the scale start-up accepts.
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <limits>

#include "settings/font_size_page.h"
#include "settings/font_size_slider.h"
#include "settings_fixture.h"
#include "ui/font_scale_settings.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

TEST(FontSteps, EachSliderPositionSelectsOneStepAndTheNearestStepWins) {
    const double expected[] = {0.85, 1.0, 1.15, 1.3, 1.5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(snapToFontStep(fontSliderValue(i)), expected[i]) << i;
    const struct {
        double x, step;
    } cases[] = {{0.0, 0.85}, {0.92, 0.85}, {0.93, 1.0}, {1.075, 1.0},
                 {1.2, 1.15}, {1.4, 1.3},   {2.0, 1.5},  {1.0, 1.0}};
    for (const auto& c : cases) EXPECT_EQ(snapToFontStep(c.x), c.step) << c.x;
    QStringList labels;
    for (const FontScaleStep& s : fontScaleSteps()) labels.append(s.label);
    EXPECT_EQ(labels, (QStringList{"小", "标准", "大", "较大", "超大"}));
}

TEST(StoredFontScale, StartUpTakesOnlyAFinitePositiveScaleWithinBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored;
        std::optional<double> applied;
    } cases[] = {{nan, std::nullopt}, {0.0, std::nullopt},  {-1.0, std::nullopt},
                 {inf, std::nullopt}, {-inf, std::nullopt}, {1e6, 3.0},
                 {0.1, 0.5},          {2.0, 2.0},           {1.15, 1.15}};
    for (const auto& c : cases) EXPECT_EQ(boundedFontScale(c.stored), c.applied) << c.stored;

    QTemporaryDir dir;
    const QString file = dir.filePath("prefs.ini");
    for (const auto& c : cases) {
        {
            Preferences device(file, QString());
            device.setValue("fontSizeScale", c.stored);
            device.sync();
        }
        // A later process has another key prefix; the scale is the device's.
        Preferences later(file, QStringLiteral("zelvora_4242_"));
        FontScaleSettings fresh;
        applyStoredFontScale(fresh, later);
        EXPECT_EQ(fresh.value(), c.applied.value_or(1.0)) << c.stored;
    }
}

class FontSizePageTest : public SettingsFixture {
protected:
    void TearDown() override {
        FontScaleSettings::instance().setValue(1.0);
        SettingsFixture::TearDown();
    }
    FontSizePage* openPage() {
        showWindow(false);
        auto* page = new FontSizePage(prefs());
        nav->push(slideRoute(page));
        return page;
    }
    std::optional<double> stored() const {
        return Preferences(prefs().filePath(), QString()).getDouble("fontSizeScale");
    }
    void forgetStored() {
        Preferences device(prefs().filePath(), QString());
        device.remove("fontSizeScale");
        device.sync();
    }
};

TEST_F(FontSizePageTest, MovingTheSliderAppliesAndStoresEachNewStep) {
    FontScaleSettings::instance().setValue(1.0);
    forgetStored();
    FontSizePage* page = openPage();
    EXPECT_EQ(page->slider()->value(), 1);
    ASSERT_TRUE(waitUntil([&] { return page->highlightedLabel() == "标准"; }));
    const int before = page->bubbles().first()->textFont().pixelSize();

    // The third position (1.175) selects 1.15: "大", the app and the preview grow.
    page->slider()->setValue(2);
    EXPECT_EQ(page->value(), 1.15);
    EXPECT_EQ(page->highlightedLabel(), "大");
    EXPECT_EQ(FontScaleSettings::instance().value(), 1.15);
    EXPECT_EQ(stored(), 1.15);
    EXPECT_EQ(page->slider()->accessibleDescription(), "大");
    ASSERT_TRUE(waitUntil([&] { return page->bubbles().first()->textFont().pixelSize() > before; }))
        << "the preview did not grow";

    // By keyboard: Home, End and the arrows.
    page->slider()->setFocus();
    const struct {
        Qt::Key key;
        double scale;
        const char* label;
    } keys[] = {{Qt::Key_Home, 0.85, "小"},
                {Qt::Key_Right, 1.0, "标准"},
                {Qt::Key_End, 1.5, "超大"},
                {Qt::Key_Left, 1.3, "较大"}};
    for (const auto& k : keys) {
        QTest::keyClick(page->slider(), k.key);
        EXPECT_EQ(page->value(), k.scale) << k.label;
        EXPECT_EQ(page->highlightedLabel(), k.label);
        EXPECT_EQ(FontScaleSettings::instance().value(), k.scale) << k.label;
    }
    EXPECT_EQ(stored(), 1.3);
}

TEST_F(FontSizePageTest, AStoredScaleOffTheStepsStaysUntilAnotherStepIsChosen) {
    FontScaleSettings::instance().setValue(2.0);
    forgetStored();
    FontSizePage* page = openPage();
    EXPECT_EQ(page->value(), 1.5);
    EXPECT_EQ(page->slider()->value(), 4);
    ASSERT_TRUE(waitUntil([&] { return page->highlightedLabel() == "超大"; }));
    EXPECT_EQ(FontScaleSettings::instance().value(), 2.0);

    // Releasing on the right end changes nothing and writes nothing.
    QSignalSpy changes(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged);
    page->slider()->setValue(4);
    page->slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(stored(), std::nullopt);

    page->slider()->setValue(3);
    page->slider()->setValue(4);
    EXPECT_EQ(FontScaleSettings::instance().value(), 1.5);
    EXPECT_EQ(stored(), 1.5);
    EXPECT_EQ(changes.count(), 2);

    // 1.2 lies inside the range and is no step: no label is lit.
    FontScaleSettings::instance().setValue(1.2);
    FontSizePage* second = new FontSizePage(prefs());
    nav->push(slideRoute(second));
    pump(250);
    EXPECT_EQ(second->value(), 1.2);
    EXPECT_EQ(second->highlightedLabel(), "");
}

}  // namespace

namespace {

// The slider draws a round handle that stands clear above its thin track,
// and a press lands on the step under the pointer.
TEST_F(FontSizePageTest, TheSliderShowsARoundHandleAndAPressPicksTheStepUnderIt) {
    FontScaleSettings::instance().setValue(1.0);
    forgetStored();
    FontSizePage* page = openPage();
    auto* slider = qobject_cast<FontSizeSlider*>(page->slider());
    ASSERT_TRUE(slider);
    ASSERT_TRUE(waitUntil([&] { return slider->isVisible() && slider->width() > 100; }));
    const QImage shot = slider->grab().toImage();
    const double dpr = shot.devicePixelRatio();
    const auto px = [&](double x, double y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    const QPointF centre = slider->handleCentre();
    // White down the handle's middle, over far more rows than the track has.
    int white = 0;
    for (int y = 0; y < slider->height(); ++y)
        if (px(centre.x(), y).lightnessF() > 0.97) ++white;
    EXPECT_GE(white, int(FontSizeSlider::kHandleDiameter) - 4) << "no handle at its place";
    const double between = (slider->handleCentre().x() + slider->width()) / 2 + 20;
    int track = 0;
    for (int y = 0; y < slider->height(); ++y)
        if (px(between, y) != px(between, 0)) ++track;
    EXPECT_GT(track, 0) << "no track";
    EXPECT_LE(track, 8) << "the track is as tall as a handle";

    // A press near the far end takes the last step at once.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() - 12, slider->height() / 2));
    EXPECT_EQ(slider->value(), 4);
    EXPECT_EQ(page->highlightedLabel(), "超大");
}

}  // namespace
