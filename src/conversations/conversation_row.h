#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "store/records/conversation.h"

namespace zelvora::conversations {

// One row of the chat list: the stored conversation record as the list keeps
// it (only the fields the list shows or hands to the chat page), plus what
// only an update payload brings. Rows are replaced, never edited in place.
struct ChatRow : store::Conversation {
    // Group administrators, once an update named them.
    std::optional<QStringList> adminIds;

    friend bool operator==(const ChatRow&, const ChatRow&) = default;
};

// The row of a stored conversation. Absent counts and flags read as 0 and
// false; the stored flags are true only for the integer 1 (the store reads
// them so).
[[nodiscard]] ChatRow conversationFromRow(const store::Conversation& stored);

// The row a "conversation_updated" payload makes when the list lacks it.
// `nowMs` stands in for a payload without any time.
[[nodiscard]] ChatRow conversationFromUpdate(const QJsonObject& data, qint64 nowMs);

// What a merged update asks of the store beside the upsert of its payload.
struct MergeEffects {
    bool announcementUnread = false;  // "announcement_read" = 0
    std::optional<int> joinMode;      // "join_mode"
    bool changed = false;             // any key applied
};

// Applies the keys `data` carries (a null value counts as carried) to `row`.
// The open conversation (`activeId`) keeps an unread count of 0, the time
// never moves back, and an update carrying the time the row shows keeps the
// row's preview.
MergeEffects mergeConversationUpdate(ChatRow& row, const QJsonObject& data,
                                     const QString& activeId);

// The conversation id of an update payload: "id", else "conversationId".
[[nodiscard]] QString updateId(const QJsonObject& data);

// Reading a row the way every reader of it does.
[[nodiscard]] bool isPinned(const ChatRow& row);
[[nodiscard]] bool isMuted(const ChatRow& row);
[[nodiscard]] qint64 rowTime(const ChatRow& row);
[[nodiscard]] qint64 unreadOf(const ChatRow& row);
[[nodiscard]] int typeOf(const ChatRow& row);

// The unread mentions: the stored JSON text decoded; empty for no text, "[]",
// text that is not JSON or not a list.
[[nodiscard]] QList<qint64> mentionList(const std::optional<QString>& text);
[[nodiscard]] QString mentionText(const QList<qint64>& seqs);

// Whether `a` goes before `b`: pinned first, then newer first.
[[nodiscard]] bool rowBefore(const ChatRow& a, const ChatRow& b);

// The title the dialogs use: a group's remark, else its name, else "群聊";
// the peer's remark, else the peer's name, else "该会话".
[[nodiscard]] QString conversationDisplayName(const ChatRow& row);

// Every carried field under the list's keys (camelCase with the snake_case
// twins), null for a carried NULL.
[[nodiscard]] QVariantMap rowToMap(const ChatRow& row);

// What an opener hands the chat page: "id", "name" (the display name) and
// "avatar" (the group's or the peer's picture), then every key of the row.
[[nodiscard]] QVariantMap chatRouteArguments(const ChatRow& row);

}  // namespace zelvora::conversations
