/*
 * Checks that the listed enum values match their qualified text and position, and that enumName
 * gives the bare name without its type.
 */
#include "ui/enums.h"

#include <gtest/gtest.h>

#include "platform/enum_text.h"
#include "support/enum_cases.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::ui;

TEST(EnumsTest, TextFormsAndPositions) {
    expectEnumCases({
        enumCase(AppToastType::info, "AppToastType.info", 0),
        enumCase(AppToastType::error, "AppToastType.error", 3),
        enumCase(LayoutMode::desktop, "LayoutMode.desktop", 2),
    });
    EXPECT_EQ(enumName(LayoutMode::tablet), QStringLiteral("tablet"));
}
