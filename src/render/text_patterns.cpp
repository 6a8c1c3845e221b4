/*
 * Turns raw message text into what a text body needs: link spans, a yes or no on markdown, and
 * tag-escaped text. Patterns that use white space shorthands go through withWhiteSpace() first, so
 * their idea of white space matches isMessageWhiteSpace(). Each pattern is a function-local
 * static, compiled on the first call and returned by reference from then on. Escaping works in two
 * layers: escapeTagsOutsideFences() cuts the text at closed fences and hands the stretches between
 * them to appendEscaped().
 */
#include "render/text_patterns.h"

namespace zelvora::render {

QString whiteSpaceClassBody() {
    return QStringLiteral(
        "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
        "\\x{205F}\\x{3000}\\x{FEFF}");
}

QString whiteSpaceClass() {
    return QLatin1Char('[') + whiteSpaceClassBody() + QLatin1Char(']');
}

QString nonWhiteSpaceClass() {
    return QStringLiteral("[^") + whiteSpaceClassBody() + QLatin1Char(']');
}

// Must list the same characters as whiteSpaceClassBody(); a change to one alone makes the patterns
// and this test disagree.
bool isMessageWhiteSpace(QChar c) {
    const char16_t u = c.unicode();
    switch (u) {
        case u'\t':
        case u'\n':
        case 0x0B:
        case u'\f':
        case u'\r':
        case u' ':
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return u >= 0x2000 && u <= 0x200A;
    }
}

namespace {
// Replaces the \s and \S shorthands of a pattern by the written-out sets;
// inside a bracket the set body is spliced in, so "[\s\S]" stays "anything".
QString withWhiteSpace(const QString& pattern) {
    // Tracks whether the scan is inside a bracket, because a bracketed set cannot be nested there:
    // "[^\s<]" needs the bare body, "^\s*" the full "[...]" form.
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar n = pattern.at(i + 1);
            if (n == QLatin1Char('s')) {
                out += inClass ? whiteSpaceClassBody() : whiteSpaceClass();
            } else if (n == QLatin1Char('S') && !inClass) {
                out += nonWhiteSpaceClass();
            } else if (n == QLatin1Char('S')) {
                // Only used as "[\s\S]": the union is every character.
                out += QStringLiteral("\\x{0}-\\x{10FFFF}");
            } else {
                // Other escapes are copied as a pair, so an escaped "\[" never reaches the bracket
                // checks below and does not switch inClass.
                out += c;
                out += n;
            }
            ++i;
            continue;
        }
        if (c == QLatin1Char('[')) inClass = true;
        if (c == QLatin1Char(']')) inClass = false;
        out += c;
    }
    return out;
}
}  // namespace

const QRegularExpression& messageLinkPattern() {
    // A link runs to the next white space, trailing punctuation included, but
    // never over a quote or an angle bracket: in pasted markup such as
    // <a href="https://x">click</a> the address ends at its closing quote.
    static const QRegularExpression re(withWhiteSpace(QStringLiteral("https?://[^\\s\"<>]+")),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& markdownDetectorPattern() {
    // Multi-line mode lets "^" match at each line start, so a list item on the third line counts.
    // One match is enough and plain text can qualify: "2*3*4" contains "*3*". "3. x" reads as a
    // list item, "3.5" does not.
    static const QRegularExpression re(
        withWhiteSpace(
            QStringLiteral("(```[\\s\\S]*?```|^#{1,6}\\s|\\*\\*.+?\\*\\*|\\*.+?\\*|~~.+?~~|`.+?`|"
                           "^\\s*[-*+]\\s|^\\s*\\d+\\.\\s|^\\s*>\\s|\\|.+\\||\\[.+?\\]\\(.+?\\))")),
        QRegularExpression::MultilineOption);
    return re;
}

const QRegularExpression& codeFencePattern() {
    // The lazy "*?" stops at the next closing fence, so two blocks stay two matches and the text
    // between them is still escaped.
    static const QRegularExpression re(withWhiteSpace(QStringLiteral("```[\\s\\S]*?```")),
                                       QRegularExpression::MultilineOption);
    return re;
}

const QRegularExpression& tagPattern() {
    // A word character must follow "<" or "</", so "a < b > c" is left alone.
    static const QRegularExpression re(QStringLiteral("<(/?\\w[^>]*/?)>"));
    return re;
}

const QRegularExpression& codeLanguagePattern() {
    static const QRegularExpression re(QStringLiteral("language-(\\w+)"));
    return re;
}

bool looksLikeMarkdown(const QString& text) {
    return markdownDetectorPattern().match(text).hasMatch();
}

namespace {
// Offsets are relative to `slice`, not to the whole message. Only the brackets of a match change:
// "a<b>c" becomes "a&lt;b&gt;c", while a lone "<" or an "&" is copied as it is.
void appendEscaped(QString& out, QStringView slice) {
    qsizetype last = 0;
    auto it = tagPattern().globalMatch(slice);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += slice.mid(last, m.capturedStart() - last);
        out += QStringLiteral("&lt;");
        out += m.capturedView(1);
        out += QStringLiteral("&gt;");
        last = m.capturedEnd();
    }
    out += slice.mid(last);
}
}  // namespace

QString escapeTagsOutsideFences(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    qsizetype last = 0;
    auto it = codeFencePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        appendEscaped(out, QStringView(text).mid(last, m.capturedStart() - last));
        out += m.capturedView();
        last = m.capturedEnd();
    }
    // The tail after the last fence, or the whole text when there is none. An unclosed fence lands
    // here too, so its tags are escaped.
    appendEscaped(out, QStringView(text).mid(last));
    return out;
}

QList<TextSpan> linkSpans(const QString& text) {
    QList<TextSpan> spans;
    auto it = messageLinkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        spans.append({m.capturedStart(), m.capturedLength()});
    }
    return spans;
}

}  // namespace zelvora::render
