#pragma once

#include <QString>

namespace zelvora::messaging {

// The friend-required text for a refusal that says the peer is no friend
// (any of "对方已将你删除", "不是好友", "not friend", "deleted you"); any other
// text unchanged.
[[nodiscard]] QString mapNotFriendError(const QString& text);

// Whether an error's text is one of a refused send: "rate_limited" or a
// not-friend refusal.
[[nodiscard]] bool isSendRefusal(const QString& message);

// The text a group announcement shows: empty for none; the first entry's
// "content" when it is a JSON list of entries; the text itself otherwise.
[[nodiscard]] QString announcementPreview(const QString& announcement);

}  // namespace zelvora::messaging
