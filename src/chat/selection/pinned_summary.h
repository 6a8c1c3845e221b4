#pragma once

#include <QString>
#include <QVariantMap>

namespace zelvora::chat {

// The one-line stand-in of a pinned item in the pinned bar: a fixed text for
// the kinds that have one, else the item's own "content" (or "text").
[[nodiscard]] QString pinnedSummary(const QVariantMap& item);

// The collapsed bar's title for `count` pinned items.
[[nodiscard]] QString pinnedTitle(int count);
// "N条置顶消息", the expanded header and the collapsed title from two on.
[[nodiscard]] QString pinnedCountText(int count);

}  // namespace zelvora::chat
