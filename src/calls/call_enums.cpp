/*
 * Turns call lengths and end reasons into the text shown to the user, with the end text reusing
 * the duration format for calls that were connected.
 */
#include "calls/call_enums.h"

namespace zelvora::calls {

QString formatCallDuration(int seconds) {
    // A negative length counts as zero and gives "00:00".
    if (seconds < 0) seconds = 0;
    // Both parts are padded to two digits, but minutes may grow wider: 3725 seconds give 62 and 5,
    // so "62:05".
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString callEndText(CallEndReason reason, int connectedSeconds) {
    switch (reason) {
        case CallEndReason::none:
        case CallEndReason::localCancel:
        case CallEndReason::localReject:
            return {};
        case CallEndReason::remoteTimeout:
            return QStringLiteral("对方超时未接听");
        case CallEndReason::remoteRejected:
            return QStringLiteral("对方已拒绝");
        case CallEndReason::remoteCancelled:
            return QStringLiteral("对方已取消");
        case CallEndReason::remoteHangup:
            // Zero seconds means the call never connected, so there is no length to show.
            return connectedSeconds <= 0
                       ? QStringLiteral("对方已挂断")
                       : QStringLiteral("通话结束 ") + formatCallDuration(connectedSeconds);
        case CallEndReason::remoteBusy:
            return QStringLiteral("对方忙线中");
        case CallEndReason::targetOffline:
            return QStringLiteral("对方不在线");
        case CallEndReason::localHangup:
            return connectedSeconds <= 0
                       ? QString()
                       : QStringLiteral("通话结束 ") + formatCallDuration(connectedSeconds);
        case CallEndReason::acceptRejected:
            return QStringLiteral("已在其他设备接听");
        case CallEndReason::connectFailed:
            return QStringLiteral("通话连接失败");
    }
    // The switch has no default, so a compiler can warn about a new reason left out of it. This
    // return serves values outside the enumeration.
    return {};
}

}  // namespace zelvora::calls
