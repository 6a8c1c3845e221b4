/*
 * Wraps marked text into a limited number of lines and shortens it with an ellipsis when it
 * overflows. The constructor first tries the whole text through layOut, then retries with shorter
 * candidates; each try replaces the layout, shown text, height and line count, and draw paints
 * whatever the last try left.
 */
#include "chat/search/marked_text_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>

namespace zelvora::chat {
namespace {

// Swaps one character for one, so the text keeps its length and the piece offsets counted in
// layOut still match.
QString singleLine(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return text;
}

}  // namespace

MarkedTextLayout::MarkedTextLayout(const QList<TextPiece>& pieces, const MarkedTextStyle& style,
                                   double width)
    : pieces_(pieces), style_(style), width_(std::max(1.0, width)) {
    const QString text = singleLine(joinedText(pieces_));
    if (layOut(text, text.size())) return;
    // Too long: keep the lines that fit and cut the last one with an
    // ellipsis; marked runs are wider than plain ones, so cut further until
    // the result fits.
    const QTextLine last = layout_->lineAt(std::max(0, style_.maxLines - 1));
    // Lines before the last one stay as they wrapped; just the text from here on is shortened.
    const qsizetype lastStart = last.isValid() ? last.textStart() : 0;
    const QString head = text.left(lastStart);
    QString tail = text.mid(lastStart);
    const QFontMetricsF metrics(style_.plainFont);
    for (int round = 0; round < 64; ++round) {
        QString cut = metrics.elidedText(tail, Qt::ElideRight, width_);
        if (!cut.endsWith(QChar(0x2026))) cut += QChar(0x2026);
        const QString candidate = head + cut;
        elided_ = true;
        // The candidate is a prefix of the text plus the ellipsis, so piece offsets still hold;
        // the limit of size minus one keeps the ellipsis unmarked.
        if (layOut(candidate, candidate.size() - 1)) return;
        if (tail.size() <= 1) return;
        // Drops a sixteenth, at least one character: a tail of 160 loses 10, one of 20 loses 1.
        tail.chop(std::max<qsizetype>(1, tail.size() / 16));
    }
}

bool MarkedTextLayout::layOut(const QString& text, qsizetype markLimit) {
    layout_ = std::make_unique<QTextLayout>(text, style_.plainFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    QList<QTextLayout::FormatRange> ranges;
    qsizetype at = 0;
    for (const TextPiece& piece : pieces_) {
        const qsizetype start = at;
        at += piece.text.size();
        if (!piece.marked || start >= markLimit) continue;
        QTextLayout::FormatRange range;
        range.start = int(start);
        // A mark that crosses the limit is clipped: a piece at 5 to 12 with limit 9 is marked for
        // 4 characters.
        range.length = int(std::min(at, markLimit) - start);
        range.format.setFont(style_.markedFont);
        range.format.setForeground(style_.markedColor);
        ranges.append(range);
    }
    layout_->setFormats(ranges);
    layout_->beginLayout();
    double y = 0;
    int count = 0;
    bool fits = true;
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        // A valid line beyond the limit proves that text is left over. It is not counted, so
        // height and draw ignore it.
        if (count == style_.maxLines) {
            fits = false;
            break;
        }
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++count;
    }
    layout_->endLayout();
    shown_ = text;
    height_ = y;
    lines_ = count;
    return fits;
}

void MarkedTextLayout::draw(QPainter& p, const QPointF& topLeft) const {
    if (!layout_) return;
    p.save();
    p.setPen(style_.plainColor);
    for (int i = 0; i < lines_; ++i) layout_->lineAt(i).draw(&p, topLeft);
    p.restore();
}

}  // namespace zelvora::chat
