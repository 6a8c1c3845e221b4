/*
 * Checks the call enums' text forms and positions, the sentence shown when a call ends, and the
 * duration format inside it. The end texts come from a table of reason and seconds, where an empty
 * string means there is nothing to show. The format is then checked by itself.
 */
#include "calls/call_enums.h"

#include <gtest/gtest.h>

#include "platform/enum_text.h"
#include "support/enum_cases.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::calls;

// The numbers are positions in the enum, so putting a new value ahead of a listed one breaks its
// case.
TEST(CallEnumsTest, TextFormsAndPositions) {
    expectEnumCases({
        enumCase(CallState::active, "CallState.active", 5),
        enumCase(CallEndReason::localCancel, "CallEndReason.localCancel", 7),
        enumCase(CallEndReason::localReject, "CallEndReason.localReject", 8),
        enumCase(CallEndReason::acceptRejected, "CallEndReason.acceptRejected", 10),
    });
}

TEST(CallEnumsTest, CallEndTexts) {
    struct Case {
        CallEndReason reason;
        int seconds;
        QString text;
    };
    // Seconds matter only for the two hangup reasons. With 65 the text ends in 01:05 (65 = 1 × 60
    // + 5); with 0 or -3 the remote hangup falls back to its plain sentence and the local one to
    // nothing.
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
        {CallEndReason::connectFailed, 0, QStringLiteral("通话连接失败")},
        {CallEndReason::remoteHangup, -3, QStringLiteral("对方已挂断")},
        {CallEndReason::localHangup, -3, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callEndText(c.reason, c.seconds), c.text) << enumText(c.reason).toStdString();
    EXPECT_EQ(formatCallDuration(5), QStringLiteral("00:05"));
    EXPECT_EQ(formatCallDuration(0), QStringLiteral("00:00"));
    EXPECT_EQ(formatCallDuration(75), QStringLiteral("01:15"));
    // Minutes don't roll over into hours: 6000 / 60 is 100, so two digits are a minimum width, not
    // a limit.
    EXPECT_EQ(formatCallDuration(6000), QStringLiteral("100:00"));
}
