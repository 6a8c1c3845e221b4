/*
 * Turns a pinned item's map and an item count into display strings, with no state or widgets
 * involved. A recognised contentType decides the summary alone; the item's own words are read only
 * when no case matches.
 */
#include "chat/selection/pinned_summary.h"

namespace zelvora::chat {

namespace {
// A key missing from the map yields an invalid variant and a stored null a null one; both count as
// absent.
bool present(const QVariant& v) {
    return v.isValid() && !v.isNull();
}
}  // namespace

QString pinnedSummary(const QVariantMap& item) {
    const QVariant type = item.value(QStringLiteral("contentType"));
    switch (present(type) ? type.toInt() : 0) {
        case 1:
            return QStringLiteral("[图片]");
        case 2:
            return QStringLiteral("[语音]");
        case 3:
            return QStringLiteral("[视频]");
        case 4:
            return QStringLiteral("[文件]");
        case 5:
            return QStringLiteral("[通话]");
        case 8:
            return QStringLiteral("[表情]");
        case 10:
            return QStringLiteral("[转账]");
        case 11:
            return QStringLiteral("[红包]");
        case 13:
        case 14:
            return QStringLiteral("[名片]");
        case 15:
            return QStringLiteral("[聊天记录]");
        case 16:
            return QStringLiteral("[会议]");
        default:
            break;
    }
    const QVariant content = item.value(QStringLiteral("content"));
    // Content that passes present() wins even if it converts to an empty string; "text" is not
    // tried then.
    if (present(content)) return content.toString();
    const QVariant text = item.value(QStringLiteral("text"));
    if (present(text)) return text.toString();
    return QString();
}

QString pinnedTitle(int count) {
    // Counts of 0 and 1 get the plain title; 2 gives "2条置顶消息".
    return count < 2 ? QStringLiteral("置顶消息") : pinnedCountText(count);
}

QString pinnedCountText(int count) {
    return QString::number(count) + QStringLiteral("条置顶消息");
}

}  // namespace zelvora::chat
