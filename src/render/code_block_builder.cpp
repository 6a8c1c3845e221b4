/*
 * Turns a parsed "pre" element into a CodeBlockView: build() lets extractCode() pick text and
 * language, then passes them on with the theme and colours that fit the dark flag.
 */
#include "render/code_block_builder.h"

#include <QRegularExpression>

#include "render/text_patterns.h"

namespace zelvora::render {

QString trimmedRight(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && isMessageWhiteSpace(text.at(end - 1))) --end;
    return text.left(end);
}

ExtractedCode extractCode(const PreElement& pre) {
    ExtractedCode out;
    for (const PreElement::Code& child : pre.codeChildren) {
        const QRegularExpressionMatch m = codeLanguagePattern().match(child.className);
        // Language and code are chosen separately: a later child without a matching class keeps
        // the earlier language but still replaces the code.
        if (m.hasMatch()) out.language = m.captured(1);
        out.code = trimmedRight(child.text);
    }
    // Covers both a "pre" without code children and one whose last child is blank.
    if (out.code.isEmpty()) out.code = trimmedRight(pre.text);
    return out;
}

QColor codeBlockFill(bool dark) {
    return dark ? QColor(0x0D, 0x11, 0x17) : QColor(0xF6, 0xF8, 0xFA);
}

QColor codeBlockForeground(bool dark) {
    return dark ? QColor(0xE6, 0xED, 0xF3) : QColor(0x24, 0x29, 0x2F);
}

std::unique_ptr<CodeBlockView> CodeBlockBuilder::build(const PreElement& pre) const {
    ExtractedCode code = extractCode(pre);
    return std::make_unique<CodeBlockView>(std::move(code.code), std::move(code.language),
                                           dark_ ? atomOneDarkTheme() : githubTheme(), fill_,
                                           foreground_, dark_);
}

}  // namespace zelvora::render
