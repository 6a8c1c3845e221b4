#pragma once

#include <QList>
#include <QString>

namespace zelvora::chat {

// A run of a search result's text: plain, or an occurrence of the keyword.
struct TextPiece {
    QString text;
    bool marked = false;
    bool operator==(const TextPiece&) const = default;
};

// The content cut into plain pieces and marked occurrences of `keyword`,
// found case-insensitively from the start without overlaps. Marked pieces
// are cut from the content itself, so they show its own letters. When
// lower-casing would change the content's length the positions no longer
// line up: the content then comes back as one plain piece. An empty
// keyword gives the plain content; empty content gives no pieces.
[[nodiscard]] QList<TextPiece> highlightMatches(const QString& content, const QString& keyword);

// The global search marks its previews the same way.
[[nodiscard]] inline QList<TextPiece> highlightSearchMatches(const QString& preview,
                                                             const QString& query) {
    return highlightMatches(preview, query);
}

// The pieces joined again.
[[nodiscard]] QString joinedText(const QList<TextPiece>& pieces);

}  // namespace zelvora::chat
