// The halo the call page puts around the peer's avatar.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "support/async.h"
#include "ui/painters/animated_views.h"
#include "ui/tokens.h"

using namespace zelvora;
using namespace zelvora::ui;

TEST(CallAvatarHalo, RingsAtTheStartAndTheChildCentredOnTop) {
    ScreenScale::instance().setDesignSize({1200, 800});
    ScreenScale::instance().setWindowSize({1200, 800});
    const QList<CallingRipple::Ring> rings = CallAvatarHalo::ringsAt(0);
    ASSERT_EQ(rings.size(), 3);
    const double diameters[] = {112, 130.7, 149.3};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rings[j].diameter, diameters[j], 0.05) << j;

    QWidget window;
    auto* avatar = new QWidget;
    avatar->setFixedSize(100, 100);
    CallAvatarHalo* halo = makeCallAvatarHalo(avatar, &window);
    EXPECT_EQ(halo->size(), QSize(180, 180));
    EXPECT_EQ(avatar->parentWidget(), halo);
    EXPECT_EQ(avatar->geometry(), QRect(40, 40, 100, 100));
    window.show();
    avatar->setFixedSize(60, 60);  // a child that changes size stays centred
    EXPECT_EQ(avatar->geometry(), QRect(60, 60, 60, 60));
    // Nothing clipped: the widest ring with its line stays inside the box.
    for (double t = 0; t < 1; t += 0.01)
        for (const auto& r : CallAvatarHalo::ringsAt(t))
            EXPECT_LE(r.diameter + r.lineWidth, halo->width());
    // The animation belongs to the halo and ends with it.
    test::pump(10);
    EXPECT_TRUE(halo->controller().isRunning());
    window.hide();
    EXPECT_FALSE(halo->controller().isRunning());
}
