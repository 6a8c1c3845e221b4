#include "meetings/meeting_enums.h"

#include <gtest/gtest.h>

#include "platform/enum_text.h"

using namespace zelvora;
using namespace zelvora::meetings;

TEST(MeetingEnumsTest, TextFormsAndPositions) {
    struct Case {
        QString text;
        int position;
        QString expectedText;
        int expectedPosition;
    };
    const Case cases[] = {
        {enumText(NetworkQualityLevel::vBad), enumPosition(NetworkQualityLevel::vBad),
         "NetworkQualityLevel.vBad", 5},
        {enumText(MyLinkMicStatus::linked), enumPosition(MyLinkMicStatus::linked),
         "MyLinkMicStatus.linked", 3},
        {enumText(MeetingStatus::joining), enumPosition(MeetingStatus::joining),
         "MeetingStatus.joining", 1},
        {enumText(MuteAction::unmuteUser), enumPosition(MuteAction::unmuteUser),
         "MuteAction.unmuteUser", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expectedText);
        EXPECT_EQ(c.position, c.expectedPosition) << c.expectedText.toStdString();
    }
}

TEST(MeetingEnumsTest, QualityNumbersFallBackToUnknown) {
    for (int n = 0; n <= 6; ++n) EXPECT_EQ(qualityNumber(networkQualityFromNumber(n)), n);
    EXPECT_EQ(networkQualityFromNumber(9), NetworkQualityLevel::unknown);
    EXPECT_EQ(networkQualityFromNumber(-1), NetworkQualityLevel::unknown);
    EXPECT_EQ(networkQualityFromNumber(5), NetworkQualityLevel::vBad);
}
