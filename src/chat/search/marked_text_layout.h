#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <memory>

#include "chat/search/search_highlight.h"

class QPainter;

namespace zelvora::chat {

struct MarkedTextStyle {
    QFont plainFont;
    QFont markedFont;
    QColor plainColor;
    QColor markedColor;
    int maxLines = 2;
};

// Marked pieces laid out once for a width: wrapped to at most maxLines
// lines, the last cut with an ellipsis when the text goes on. Line breaks of
// the text show as spaces.
class MarkedTextLayout {
public:
    MarkedTextLayout(const QList<TextPiece>& pieces, const MarkedTextStyle& style, double width);

    [[nodiscard]] double height() const { return height_; }
    [[nodiscard]] int lineCount() const { return lines_; }
    // The text as drawn, ellipsis included.
    [[nodiscard]] const QString& shownText() const { return shown_; }
    [[nodiscard]] bool elided() const { return elided_; }

    void draw(QPainter& p, const QPointF& topLeft) const;

private:
    // Lays out `text` with the marks that fall within `markLimit`; true when
    // the whole text fits in maxLines lines.
    bool layOut(const QString& text, qsizetype markLimit);

    QList<TextPiece> pieces_;
    MarkedTextStyle style_;
    double width_ = 0;
    std::unique_ptr<QTextLayout> layout_;
    QString shown_;
    double height_ = 0;
    int lines_ = 0;
    bool elided_ = false;
};

}  // namespace zelvora::chat
