#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvora::render {

// One-line texts that stand for a message where its bubble does not fit.
// Pure functions; the only outside state read is the ended-meetings set.
// None throws: content that does not decode falls back to fixed texts.

// The conversation list row and forward picker preview. `content` nothing or
// empty gives "暂无消息" whatever the type.
[[nodiscard]] QString conversationPreviewText(const std::optional<QString>& content,
                                              int contentType);

// The quoted message's line inside a reply bubble.
[[nodiscard]] QString quotePreviewText(const QJsonObject& replyTo);

// A hit of the global message search, before the keyword is highlighted.
[[nodiscard]] QString searchResultPreview(const QString& content, int contentType);
[[nodiscard]] QString transferPreview(const QString& content);
[[nodiscard]] QString redPacketPreview(const QString& content);
[[nodiscard]] QString walletNoticePreview(const QString& content);

// Longest markdown excerpt in the conversation preview, in UTF-16 units.
constexpr int kMarkdownPreviewChars = 50;

}  // namespace zelvora::render
