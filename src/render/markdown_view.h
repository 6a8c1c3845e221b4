#pragma once

#include <QColor>
#include <QObject>
#include <QTextDocument>
#include <memory>
#include <vector>

#include "render/code_block_view.h"
#include "render/text_body.h"

namespace zelvora::render {

class CodeBlockObject;

// The colours a markdown view is built with.
struct MarkdownStyle {
    QColor textColor;
    bool isMe = false;
    bool dark = false;
};

// A document that never loads anything: no image, style sheet or other
// resource of a message is fetched, whatever its address (file:, qrc:,
// http:...).
class SafeTextDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;
    int resourceRequests() const { return resourceRequests_; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    int resourceRequests_ = 0;
};

// Markdown rendered from md4c's events straight into a text document (never
// through HTML): GitHub flavour with tables, strikethrough, task lists and
// permissive autolinks; fenced and indented code as code block views.
// Links open only for absolute http, https and mailto targets; others show
// as plain text. Users' raw HTML is text; a bot's inline tags give plain
// inline formatting only.
class MarkdownView : public QObject, public TextBody {
    Q_OBJECT
public:
    MarkdownView(const QString& source, const MarkdownStyle& style, bool allowInlineHtml);
    ~MarkdownView() override;

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const TextPaintState& state) override;
    TextHit hitTest(QPointF local) const override;
    QList<TextElement> elements() const override { return elements_; }
    QString plainText() const override;
    bool isMarkdown() const override { return true; }
    QObject* changeNotifier() override { return this; }
    void activate(const TextHit& hit, QWidget* context) override;
    bool scrollSideways(QPointF local, double dx) override;

    SafeTextDocument& document() { return *doc_; }
    const SafeTextDocument& document() const { return *doc_; }
    const std::vector<std::unique_ptr<CodeBlockView>>& codeBlocks() const { return blocks_; }
    QRectF codeBlockRect(int index) const;
    // Every link target in document order.
    QStringList linkTargets() const;

    // Structure recorded while building, drawn over the document.
    struct QuoteRange {
        int depth = 1;
        int firstBlock = -1;
        int lastBlock = -1;
    };
    const std::vector<QuoteRange>& quotes() const { return quotes_; }

    const std::vector<int>& ruleBlocks() const { return rules_; }

Q_SIGNALS:
    void changed();

private:
    friend class MarkdownBuilder;
    friend class CodeBlockObject;
    void collectElements();

    MarkdownStyle style_;
    std::unique_ptr<SafeTextDocument> doc_;
    CodeBlockObject* handler_ = nullptr;
    std::vector<std::unique_ptr<CodeBlockView>> blocks_;
    std::vector<int> codeBlockNumbers_;
    std::vector<QuoteRange> quotes_;
    std::vector<int> rules_;
    QList<TextElement> elements_;
    const TextPaintState* paintState_ = nullptr;
    QSizeF size_;
};

// The markdown view of a message text, or nullptr when `forceMarkdown` is
// false and the text does not look like markdown (the caller then shows
// linkified text). Users' text has its tags escaped outside code fences and
// is parsed without HTML; bots' text reaches the parser unchanged.
[[nodiscard]] std::unique_ptr<TextBody> buildMarkdownContent(bool senderIsBot, bool isMe,
                                                             const QString& text,
                                                             const QColor& textColor, bool dark,
                                                             bool forceMarkdown = false);

// Link colour of a markdown view: #E0F0FF in own messages, #0089FF otherwise.
QColor markdownLinkColor(bool isMe);

}  // namespace zelvora::render
