#include "ui/enums.h"

#include <gtest/gtest.h>

using namespace zelvora;

TEST(EnumsTest, TextFormsAndPositions) {
    struct Case {
        QString text;
        int position;
        QString expectedText;
        int expectedPosition;
    };
    const Case cases[] = {
        {enumText(CallState::active), enumPosition(CallState::active), "CallState.active", 5},
        {enumText(AppToastType::info), enumPosition(AppToastType::info), "AppToastType.info", 0},
        {enumText(AppToastType::error), enumPosition(AppToastType::error), "AppToastType.error", 3},
        {enumText(LayoutMode::desktop), enumPosition(LayoutMode::desktop), "LayoutMode.desktop", 2},
        {enumText(NetworkQualityLevel::vBad), enumPosition(NetworkQualityLevel::vBad),
         "NetworkQualityLevel.vBad", 5},
        {enumText(MomentsVisibility::forever), enumPosition(MomentsVisibility::forever),
         "MomentsVisibility.forever", 4},
        {enumText(MyLinkMicStatus::linked), enumPosition(MyLinkMicStatus::linked),
         "MyLinkMicStatus.linked", 3},
        {enumText(CallEndReason::localCancel), enumPosition(CallEndReason::localCancel),
         "CallEndReason.localCancel", 7},
        {enumText(CallEndReason::localReject), enumPosition(CallEndReason::localReject),
         "CallEndReason.localReject", 8},
        {enumText(CallEndReason::acceptRejected), enumPosition(CallEndReason::acceptRejected),
         "CallEndReason.acceptRejected", 10},
        {enumText(WsProtocol::json), enumPosition(WsProtocol::json), "WsProtocol.json", 0},
        {enumText(WsStatus::disconnected), enumPosition(WsStatus::disconnected),
         "WsStatus.disconnected", 0},
        {enumText(MeetingStatus::joining), enumPosition(MeetingStatus::joining),
         "MeetingStatus.joining", 1},
        {enumText(MuteAction::unmuteUser), enumPosition(MuteAction::unmuteUser),
         "MuteAction.unmuteUser", 3},
        {enumText(VisibilityType::private_), enumPosition(VisibilityType::private_),
         "VisibilityType.private", 0},
        {enumText(VisibilityType::public_), enumPosition(VisibilityType::public_),
         "VisibilityType.public", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expectedText);
        EXPECT_EQ(c.position, c.expectedPosition) << c.expectedText.toStdString();
    }
    EXPECT_EQ(visibilityTypeLabel(VisibilityType::private_), QStringLiteral("仅自己可见"));
    EXPECT_EQ(visibilityTypeLabel(VisibilityType::public_), QStringLiteral("公开"));
}

TEST(EnumsTest, ConversionsFallBack) {
    for (int n = 0; n <= 6; ++n) EXPECT_EQ(qualityNumber(networkQualityFromNumber(n)), n);
    EXPECT_EQ(networkQualityFromNumber(9), NetworkQualityLevel::unknown);
    EXPECT_EQ(networkQualityFromNumber(-1), NetworkQualityLevel::unknown);
    EXPECT_EQ(networkQualityFromNumber(5), NetworkQualityLevel::vBad);

    for (auto v :
         {MomentsVisibility::none, MomentsVisibility::threeDays, MomentsVisibility::sevenDays,
          MomentsVisibility::thirtyDays, MomentsVisibility::forever}) {
        EXPECT_EQ(momentsVisibilityFromKey(momentsVisibilityKey(v)), v);
        EXPECT_FALSE(momentsVisibilityLabel(v).isEmpty());
    }
    EXPECT_EQ(momentsVisibilityFromKey(QStringLiteral("no-such-key")), MomentsVisibility::forever);
    EXPECT_EQ(momentsVisibilityFromKey(QString()), MomentsVisibility::forever);
}

TEST(EnumsTest, CallEndTexts) {
    struct Case {
        CallEndReason reason;
        int seconds;
        QString text;
    };
    const Case cases[] = {
        {CallEndReason::none, 30, QString()},
        {CallEndReason::remoteTimeout, 0, QStringLiteral("对方超时未接听")},
        {CallEndReason::remoteRejected, 0, QStringLiteral("对方已拒绝")},
        {CallEndReason::remoteCancelled, 0, QStringLiteral("对方已取消")},
        {CallEndReason::remoteHangup, 0, QStringLiteral("对方已挂断")},
        {CallEndReason::remoteHangup, 65, QStringLiteral("通话结束 01:05")},
        {CallEndReason::remoteBusy, 0, QStringLiteral("对方忙线中")},
        {CallEndReason::targetOffline, 0, QStringLiteral("对方不在线")},
        {CallEndReason::localCancel, 12, QString()},
        {CallEndReason::localReject, 12, QString()},
        {CallEndReason::localHangup, 0, QString()},
        {CallEndReason::localHangup, 3600, QStringLiteral("通话结束 60:00")},
        {CallEndReason::acceptRejected, 0, QStringLiteral("已在其他设备接听")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callEndText(c.reason, c.seconds), c.text) << enumText(c.reason).toStdString();
    EXPECT_EQ(formatCallDuration(5), QStringLiteral("00:05"));
}
