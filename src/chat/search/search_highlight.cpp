/*
 * Cuts a text into plain and marked runs by searching a lower-cased copy and slicing the original
 * at the same positions, so the joined pieces give the text back.
 */
#include "chat/search/search_highlight.h"

namespace zelvora::chat {

QList<TextPiece> highlightMatches(const QString& content, const QString& keyword) {
    QList<TextPiece> pieces;
    if (content.isEmpty()) return pieces;
    const QString lowerContent = content.toLower();
    const QString lowerKeyword = keyword.toLower();
    if (lowerKeyword.isEmpty() || lowerContent.size() != content.size()) {
        pieces.append({content, false});
        return pieces;
    }
    qsizetype from = 0;
    while (from < content.size()) {
        const qsizetype at = lowerContent.indexOf(lowerKeyword, from);
        if (at < 0) break;
        if (at > from) pieces.append({content.mid(from, at - from), false});
        pieces.append({content.mid(at, lowerKeyword.size()), true});
        // Resuming after the whole match keeps matches apart: "aaa" searched for "aa" gives a
        // marked "aa" and a plain "a".
        from = at + lowerKeyword.size();
    }
    if (from < content.size()) pieces.append({content.mid(from), false});
    return pieces;
}

QString joinedText(const QList<TextPiece>& pieces) {
    QString out;
    for (const TextPiece& piece : pieces) out += piece.text;
    return out;
}

}  // namespace zelvora::chat
