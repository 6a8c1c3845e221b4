/*
 * Pins the text forms, positions and labels of the moments enums, which requests and stored
 * settings depend on, and checks that each visibility key leads back to its value.
 */
#include "moments/moments_enums.h"

#include <gtest/gtest.h>

#include "platform/enum_text.h"
#include "support/enum_cases.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::moments;

TEST(MomentsEnumsTest, TextFormsAndPositions) {
    // `private` and `public` are C++ keywords, so the enumerators end in an underscore that the
    // text must drop: `private_` gives "VisibilityType.private".
    expectEnumCases({
        enumCase(MomentsVisibility::forever, "MomentsVisibility.forever", 4),
        enumCase(VisibilityType::private_, "VisibilityType.private", 0),
        enumCase(VisibilityType::public_, "VisibilityType.public", 1),
    });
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
        // The round trip also keeps the keys distinct: two values sharing a key could not both
        // come back.
        EXPECT_EQ(momentsVisibilityFromKey(momentsVisibilityKey(v)), v);
        EXPECT_FALSE(momentsVisibilityLabel(v).isEmpty());
    }
    // An unknown key and a null string give a usable value, not an error.
    EXPECT_EQ(momentsVisibilityFromKey(QStringLiteral("no-such-key")), MomentsVisibility::forever);
    EXPECT_EQ(momentsVisibilityFromKey(QString()), MomentsVisibility::forever);
}
