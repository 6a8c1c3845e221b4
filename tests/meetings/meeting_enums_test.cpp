/*
 * Pins the text form and position of one value from each of four meeting enums, and checks that
 * network quality numbers 0 to 6 survive conversion both ways.
 */
#include "meetings/meeting_enums.h"

#include <gtest/gtest.h>

#include "platform/enum_text.h"
#include "support/enum_cases.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::meetings;

TEST(MeetingEnumsTest, TextFormsAndPositions) {
    expectEnumCases({
        enumCase(NetworkQualityLevel::vBad, "NetworkQualityLevel.vBad", 5),
        enumCase(MyLinkMicStatus::linked, "MyLinkMicStatus.linked", 3),
        enumCase(MeetingStatus::joining, "MeetingStatus.joining", 1),
        enumCase(MuteAction::unmuteUser, "MuteAction.unmuteUser", 3),
    });
}

TEST(MeetingEnumsTest, QualityNumbersFallBackToUnknown) {
    for (int n = 0; n <= 6; ++n) EXPECT_EQ(qualityNumber(networkQualityFromNumber(n)), n);
    EXPECT_EQ(networkQualityFromNumber(9), NetworkQualityLevel::unknown);
    EXPECT_EQ(networkQualityFromNumber(-1), NetworkQualityLevel::unknown);
    // The round trip would still pass with two levels swapped in both directions, so one level is
    // checked by name.
    EXPECT_EQ(networkQualityFromNumber(5), NetworkQualityLevel::vBad);
}
