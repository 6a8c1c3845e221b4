#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "store/records/message.h"

namespace zelvora::chat {

// Lines of a merged forward's summary, and the longest short text in one.
constexpr int kMergedSummaryLines = 3;
constexpr int kMergedSummaryChars = 20;

// Voice messages and call records cannot be forwarded.
[[nodiscard]] bool isForwardableType(int contentType);
// Of the selected records (oldest first), those that go out in a forward:
// no voice, no call record, and none the server has not confirmed.
[[nodiscard]] QList<store::Message> forwardableMessages(const QList<store::Message>& selected);

// "<name>的聊天记录" by the conversation map the chat was opened with.
[[nodiscard]] QString mergedForwardTitle(const QVariantMap& conversation);
// The sender's name as a merged forward shows it.
[[nodiscard]] QString forwardSenderName(const store::Message& message,
                                        const QVariantMap& conversation);
// An item's text: a text message's own, else a bracketed kind.
[[nodiscard]] QString forwardItemText(const store::Message& message);
// "name: text", the text cut to 20 characters and "...".
[[nodiscard]] QString forwardSummaryLine(const store::Message& message,
                                         const QVariantMap& conversation);

// The content of a content-type-15 message holding `messages` (oldest
// first): {"title", "summary", "messages"}.
[[nodiscard]] QJsonObject mergedForwardContent(const QList<store::Message>& messages,
                                               const QVariantMap& conversation);

}  // namespace zelvora::chat
