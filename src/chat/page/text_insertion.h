#pragma once

#include <QString>
#include <optional>

namespace zelvora::chat {

// Code points in `text`: a character outside the BMP (most emoji) counts once.
[[nodiscard]] int codePointCount(const QString& text);
// The first `n` code points of `text`; a cut never splits a surrogate pair.
[[nodiscard]] QString firstCodePoints(const QString& text, int n);

// A whole new value for the composer: its text and the collapsed caret.
struct TextEdit {
    QString text;
    int caret = 0;

    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// The emoji replaces the selection [start, end) (either below 0: the end of
// the text); no length cap.
[[nodiscard]] TextEdit insertEmojiAt(const QString& text, int start, int end, const QString& emoji);

// Pasted text replaces the selection, cut so the whole stays within
// `maxLength` UTF-16 units (the selected units count as free). Nothing when
// there is no room or nothing to insert. A cut never splits a surrogate pair.
[[nodiscard]] std::optional<TextEdit> insertPastedAt(const QString& text, int start, int end,
                                                     const QString& pasted, int maxLength);

// The picked mention replaces the "@" at `at` and the query up to `caret`
// with "@" + name + " "; what follows the caret stays.
[[nodiscard]] std::optional<TextEdit> applyMentionAt(const QString& text, int at, int caret,
                                                     const QString& displayName);

}  // namespace zelvora::chat
