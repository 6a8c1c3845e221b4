/*
 * Draws a text as a few wrapped lines, with an ellipsis on the last permitted one when needed.
 * Measuring and painting both go through linesFor(), so the height reported to the layout and the
 * lines drawn come from the same wrapping. Nothing is cached: each call wraps again with the
 * current text, font and width.
 */
#include "chat/selection/clamped_text.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace zelvora::chat {

ClampedText::ClampedText(int maxLines, QWidget* parent)
    : QWidget(parent), maxLines_(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setColor(const QColor& color) {
    color_ = color;
    update();
}

QStringList ClampedText::linesFor(int width) const {
    QStringList out;
    if (text_.isEmpty() || width <= 0) return out;
    // Line breaks of the text count as spaces: the summary is one run.
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text and elides it; a rest that fits
        // comes back unchanged. With maxLines_ at 2, the first line is copied as wrapped and the
        // second takes this branch.
        if (out.size() == maxLines_ - 1) {
            const QString rest = flat.mid(line.textStart());
            out.append(fontMetrics().elidedText(rest, Qt::ElideRight, width));
            break;
        }
        out.append(flat.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return out;
}

QStringList ClampedText::shownLines() const {
    return linesFor(width());
}

int ClampedText::heightForWidth(int width) const {
    // Empty text or a zero width still counts as one line, so the widget does not collapse to no
    // height.
    const int lines = std::max<qsizetype>(1, linesFor(width).size());
    return lines * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const {
    const int w = std::max(width(), 100);
    return {fontMetrics().horizontalAdvance(text_), heightForWidth(w)};
}

QSize ClampedText::minimumSizeHint() const {
    return {0, fontMetrics().lineSpacing()};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    const int step = fontMetrics().lineSpacing();
    // drawText() takes a baseline, so the first line starts one ascent below the top.
    int y = fontMetrics().ascent();
    for (const QString& line : linesFor(width())) {
        p.drawText(0, y, line);
        y += step;
    }
}

void ClampedText::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(e);
}

}  // namespace zelvora::chat
