/*
 * Turns a remote user's numeric leave reason into log text, keeping an unlisted number visible: 7
 * gives 未知(7).
 */
#include "calls/rtc_room_state.h"

namespace zelvora::calls {

QString remoteLeaveReasonText(int reason) {
    switch (reason) {
        case 0:
            return QStringLiteral("主动退出");
        case 1:
            return QStringLiteral("超时掉线");
        case 2:
            return QStringLiteral("被踢出");
        default:
            return QStringLiteral("未知(") + QString::number(reason) + QLatin1Char(')');
    }
}

}  // namespace zelvora::calls
