#include "ui/enums.h"

#include <gtest/gtest.h>

#include "platform/enum_text.h"

using namespace zelvora;
using namespace zelvora::ui;

TEST(EnumsTest, TextFormsAndPositions) {
    struct Case {
        QString text;
        int position;
        QString expectedText;
        int expectedPosition;
    };
    const Case cases[] = {
        {enumText(AppToastType::info), enumPosition(AppToastType::info), "AppToastType.info", 0},
        {enumText(AppToastType::error), enumPosition(AppToastType::error), "AppToastType.error", 3},
        {enumText(LayoutMode::desktop), enumPosition(LayoutMode::desktop), "LayoutMode.desktop", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expectedText);
        EXPECT_EQ(c.position, c.expectedPosition) << c.expectedText.toStdString();
    }
    EXPECT_EQ(enumName(LayoutMode::tablet), QStringLiteral("tablet"));
}
