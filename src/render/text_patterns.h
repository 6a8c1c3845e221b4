#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace zelvora::render {

// Character class bodies (without brackets) of white space as message text
// counts it: the ASCII spaces plus NBSP, U+1680, U+2000..U+200A, the line
// and paragraph separators, U+202F, U+205F, U+3000 and U+FEFF. Written out
// because PCRE's \s without unicode properties stops at ASCII, while \w and
// \d are meant to stay ASCII. The composer's send checks use the same set.
QString whiteSpaceClassBody();
// `[...]` and `[^...]` forms of the set.
QString whiteSpaceClass();
QString nonWhiteSpaceClass();
// Whether `c` is in the set.
[[nodiscard]] bool isMessageWhiteSpace(QChar c);

// "https?://[^\s"<>]+", case-insensitive: links in plain text, ending at
// white space, a double quote or an angle bracket.
const QRegularExpression& messageLinkPattern();
// The markdown decision pattern (multi-line).
const QRegularExpression& markdownDetectorPattern();
// "```[\s\S]*?```": closed code fences.
const QRegularExpression& codeFencePattern();
// "<(/?\w[^>]*/?)>": tag-like runs.
const QRegularExpression& tagPattern();
// "language-(\w+)": the language of a code element's class.
const QRegularExpression& codeLanguagePattern();

// True when the detector has a match anywhere in `text`.
[[nodiscard]] bool looksLikeMarkdown(const QString& text);

// `text` with every tag-like run outside closed code fences written with
// "&lt;" and "&gt;"; fenced blocks pass unchanged.
[[nodiscard]] QString escapeTagsOutsideFences(const QString& text);

struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextSpan&) const = default;
};
// Every link match of `text`, in order.
[[nodiscard]] QList<TextSpan> linkSpans(const QString& text);

}  // namespace zelvora::render
