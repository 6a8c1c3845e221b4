/*
 * Computes edits to the composer's text without touching a widget: each function takes the text
 * and positions and returns a new value. Positions and lengths are UTF-16 units, as in QString,
 * except in the two code point functions.
 */
#include "chat/page/text_insertion.h"

#include <algorithm>

namespace zelvora::chat {
namespace {

// A selection as ordered indices within the text; below 0 counts as the end.
std::pair<int, int> normalised(const QString& text, int start, int end) {
    const int length = int(text.size());
    if (start < 0 || end < 0) return {length, length};
    start = std::min(start, length);
    end = std::min(end, length);
    if (start > end) std::swap(start, end);
    return {start, end};
}

}  // namespace

TextEdit insertEmojiAt(const QString& text, int start, int end, const QString& emoji) {
    const auto [from, to] = normalised(text, start, end);
    return {text.left(from) + emoji + text.mid(to), from + int(emoji.size())};
}

std::optional<TextEdit> insertPastedAt(const QString& text, int start, int end,
                                       const QString& pasted, int maxLength) {
    const auto [from, to] = normalised(text, start, end);
    // Selected units are freed first: a limit of 10 with 8 units, 3 of them selected, leaves room
    // for 5.
    const int room = maxLength - (int(text.size()) - (to - from));
    if (room <= 0 || pasted.isEmpty()) return std::nullopt;
    int take = std::min(room, int(pasted.size()));
    // Half a surrogate pair would be a broken character.
    if (take < pasted.size() && take > 0 && pasted.at(take - 1).isHighSurrogate()) --take;
    // Room for one unit in front of an emoji ends here, and the selection is kept.
    if (take <= 0) return std::nullopt;
    const QString cut = pasted.left(take);
    return TextEdit{text.left(from) + cut + text.mid(to), from + int(cut.size())};
}

std::optional<TextEdit> applyMentionAt(const QString& text, int at, int caret,
                                       const QString& displayName) {
    const int length = int(text.size());
    if (at < 0 || at > length) return std::nullopt;
    // The "@" itself is always replaced; a caret before it would repeat text.
    const int from = std::min(length, std::max(caret, at + 1));
    const QString after = from < length ? text.mid(from) : QString();
    const QString inserted = QStringLiteral("@") + displayName + QLatin1Char(' ');
    // The 2 stands for the "@" and the trailing space.
    return TextEdit{text.left(at) + inserted + after, at + int(displayName.size()) + 2};
}

int codePointCount(const QString& text) {
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate half without its partner counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString firstCodePoints(const QString& text, int n) {
    int units = 0;
    // Stops at the end of the text when it holds fewer than n; zero or less gives an empty string.
    for (int seen = 0; units < text.size() && seen < n; ++seen)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                  text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
    return text.left(units);
}

}  // namespace zelvora::chat
