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

// Longest text a preview hands to any layout, in UTF-16 units: more than two
// lines of the widest preview show, and far less than a pasted book.
constexpr qsizetype kPreviewPrefixChars = 300;

// What a one- or two-line preview of `text` may show, cut before any layout:
// its first line that is not blank (lines end at "\n", "\r", U+2028 and
// U+2029), at most `maxChars` UTF-16 units, never ending inside a surrogate
// pair. It reads no further than it keeps (and past leading blank lines), so
// it costs the same for a word and for megabytes. The three previews above
// already come cut; every other preview (draft, banner, notification, reply
// bar) passes its text through this.
[[nodiscard]] QString previewPrefix(const QString& text, qsizetype maxChars = kPreviewPrefixChars);

}  // namespace zelvora::render
