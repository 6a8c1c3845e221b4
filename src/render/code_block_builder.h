#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "render/code_block_view.h"

namespace zelvora::render {

// A "pre" element as the markdown parser hands it over: its "code" children
// (class attribute and text) and its whole text.
struct PreElement {
    struct Code {
        QString className;
        QString text;
    };
    QList<Code> codeChildren;
    QString text;
};

// The code text and language of a "pre" element: the last "code" child's
// text and the last "language-…" class win; trailing white space goes.
struct ExtractedCode {
    QString code;
    std::optional<QString> language;
};
[[nodiscard]] ExtractedCode extractCode(const PreElement& pre);

// Fill and foreground of code blocks in the light and dark theme.
QColor codeBlockFill(bool dark);
QColor codeBlockForeground(bool dark);

// Builds the view of every "pre" element of a markdown message.
class CodeBlockBuilder {
public:
    explicit CodeBlockBuilder(bool dark)
        : dark_(dark), fill_(codeBlockFill(dark)), foreground_(codeBlockForeground(dark)) {}

    [[nodiscard]] std::unique_ptr<CodeBlockView> build(const PreElement& pre) const;

    bool dark() const { return dark_; }
    QColor fill() const { return fill_; }
    QColor foreground() const { return foreground_; }

private:
    bool dark_;
    QColor fill_;
    QColor foreground_;
};

// The text without trailing white space (the message white-space set).
[[nodiscard]] QString trimmedRight(const QString& text);

}  // namespace zelvora::render
