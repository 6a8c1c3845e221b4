#include "moments/moments_enums.h"

#include <gtest/gtest.h>

#include "platform/enum_text.h"

using namespace zelvora;
using namespace zelvora::moments;

TEST(MomentsEnumsTest, TextFormsAndPositions) {
    struct Case {
        QString text;
        int position;
        QString expectedText;
        int expectedPosition;
    };
    const Case cases[] = {
        {enumText(MomentsVisibility::forever), enumPosition(MomentsVisibility::forever),
         "MomentsVisibility.forever", 4},
        {enumText(VisibilityType::private_), enumPosition(VisibilityType::private_),
         "VisibilityType.private", 0},
        {enumText(VisibilityType::public_), enumPosition(VisibilityType::public_),
         "VisibilityType.public", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expectedText);
        EXPECT_EQ(c.position, c.expectedPosition) << c.expectedText.toStdString();
    }
    // The post request carries the bare name.
    EXPECT_EQ(enumName(VisibilityType::private_), QStringLiteral("private"));
    EXPECT_EQ(enumName(VisibilityType::public_), QStringLiteral("public"));
    EXPECT_EQ(visibilityTypeLabel(VisibilityType::private_), QStringLiteral("仅自己可见"));
    EXPECT_EQ(visibilityTypeLabel(VisibilityType::public_), QStringLiteral("公开"));
}

TEST(MomentsEnumsTest, VisibilityKeysFallBackToForever) {
    for (auto v :
         {MomentsVisibility::none, MomentsVisibility::threeDays, MomentsVisibility::sevenDays,
          MomentsVisibility::thirtyDays, MomentsVisibility::forever}) {
        EXPECT_EQ(momentsVisibilityFromKey(momentsVisibilityKey(v)), v);
        EXPECT_FALSE(momentsVisibilityLabel(v).isEmpty());
    }
    EXPECT_EQ(momentsVisibilityFromKey(QStringLiteral("no-such-key")), MomentsVisibility::forever);
    EXPECT_EQ(momentsVisibilityFromKey(QString()), MomentsVisibility::forever);
}
