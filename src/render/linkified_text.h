#pragma once

#include <QColor>
#include <QTextLayout>
#include <memory>

#include "render/text_body.h"
#include "render/text_patterns.h"

namespace zelvora::render {

// Plain message text in which web addresses are links: selectable, in the
// body style (size 16, line height 1.4), links underlined in `linkColor`.
class LinkifiedText : public TextBody {
public:
    LinkifiedText(QString text, QColor textColor, QColor linkColor);

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const TextPaintState& state) override;
    TextHit hitTest(QPointF local) const override;
    QList<TextElement> elements() const override;
    QString plainText() const override { return text_; }
    bool isMarkdown() const override { return false; }
    bool selectable() const override { return true; }
    qsizetype cursorAt(QPointF local) const override;

    const QList<TextSpan>& links() const { return links_; }
    QColor textColor() const { return color_; }
    QColor linkColor() const { return linkColor_; }
    int lineCount() const { return layout_.lineCount(); }

private:
    QRectF spanRect(const TextSpan& span) const;

    QString text_;
    QColor color_;
    QColor linkColor_;
    QList<TextSpan> links_;
    QTextLayout layout_;
    double lineHeight_ = 0;
    QSizeF size_;
};

// Link colour of plain message text: #0089FF, which vanishes on the user's
// own accent-blue bubble, so links there take the light #E0F0FF.
[[nodiscard]] QColor linkifiedLinkColor(bool isMe);

// The selectable linkified body of `text`.
[[nodiscard]] std::unique_ptr<TextBody> buildLinkifiedText(const QString& text,
                                                           const QColor& textColor,
                                                           bool isMe = false);

}  // namespace zelvora::render
