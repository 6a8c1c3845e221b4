#pragma once

// What each row of the message list shows besides its bubble, as pure
// functions of the records (newest first) so the list and its tests agree.

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <optional>

#include "render/media_item.h"
#include "store/records/message.h"

namespace zelvora::chat {

// A stored time of at most this is in seconds, above it in milliseconds.
inline constexpr qint64 kSecondsCeiling = 999'999'999'999LL;

// "createdAt" in milliseconds; nothing when missing or 0.
[[nodiscard]] std::optional<qint64> createdAtMs(const store::Message& m);

// The label of the day separator above `m`: "今天", "昨天" (the local date of
// now minus 24 h), "M月D日" this year, else "YYYY年M月D日"; nothing when `m`
// and `older` (the next older record, null for the oldest loaded one) fall on
// the same local day or either lacks a time.
[[nodiscard]] std::optional<QString> dateSeparatorLabel(const store::Message& m,
                                                        const store::Message* older, qint64 nowMs);

// Whether the new-messages divider stands above `m`: `m` came after the read
// point `dividerSeq` (an unconfirmed record always does) and `older` did not.
[[nodiscard]] bool showsNewMessagesDivider(const store::Message& m, const store::Message* older,
                                           std::optional<qint64> dividerSeq);

// How many other members have read `m`: own confirmed messages in groups only.
[[nodiscard]] int groupReadCount(const store::Message& m, bool isGroup,
                                 const QHash<QString, qint64>& readMap,
                                 const std::optional<QString>& myUserId);

// Who may pin: a group's administrators and owner, both sides of a
// one-to-one chat, nobody in an official account.
[[nodiscard]] bool canPinMessages(int conversationType, bool isAdmin);
// A record the server has not confirmed has no message id to pin by.
[[nodiscard]] bool mayPin(const store::Message& m, int conversationType, bool isAdmin);

// The "messageId" values of the pinned items, as text, empty ones left out.
[[nodiscard]] QSet<QString> pinnedIdSet(const QVariantList& pinnedMessages);

// The record as the bubbles read it (the content under "text", the client's
// keys beside the server's; keys the record does not carry are left out).
[[nodiscard]] QJsonObject bubbleRecord(const store::Message& m);

// The key a row keeps while its record moves from pending to confirmed.
[[nodiscard]] QString rowKey(const store::Message& m);

}  // namespace zelvora::chat

namespace zelvora::chat {
// The pictures and videos of the loaded records, oldest first, for the
// image viewer (recalled ones and ones without an address left out).
[[nodiscard]] render::MediaList mediaItemsOf(const QList<store::Message>& newestFirst);
}  // namespace zelvora::chat
