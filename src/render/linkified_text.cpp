/*
 * Lays out, paints and hit-tests plain message text whose web addresses act as links. The
 * constructor finds the link spans and fixes font, wrapping and link formats; layout() then breaks
 * the text for a width, and painting, hit testing and element rectangles all read the lines it
 * made. Lines sit on a fixed row grid, so a y position turns into a line by dividing by
 * lineHeight_. Span positions index text_ and the layout's text alike.
 */
#include "render/linkified_text.h"

#include <QFontInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "render/link_opener.h"
#include "render/markdown_view.h"
#include "render/render_metrics.h"

namespace zelvora::render {

namespace {
constexpr double kSize = kMessageTextSize;
constexpr double kLineHeight = kMessageTextLineHeight;
}  // namespace

void TextBody::activate(const TextHit& hit, QWidget* context) {
    // Handles links alone and ignores other kinds; MarkdownView overrides this to add its copy
    // control and falls back here.
    if (hit.kind == TextHit::Kind::link) openLink(context, hit.href);
}

LinkifiedText::LinkifiedText(QString text, QColor textColor, QColor linkColor)
    : text_(std::move(text)), color_(textColor), linkColor_(linkColor), links_(linkSpans(text_)) {
    // Only this copy gets line separators, which QTextLayout breaks at; text_ keeps its newlines
    // for plainText() and the hrefs.
    QString shown = text_;
    // Same length, so positions in the layout are positions in the text.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_.setText(shown);
    const QFont font = bodyFont(kSize);
    layout_.setFont(font);
    layout_.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    // Taken from the resolved font's pixel size: 16 px at 1.4 gives rows of 22.4.
    lineHeight_ = QFontInfo(font).pixelSize() * kLineHeight;
    if (!links_.isEmpty()) {
        QList<QTextLayout::FormatRange> formats;
        for (const TextSpan& s : links_) {
            QTextCharFormat f;
            f.setForeground(linkColor_);
            f.setFontUnderline(true);
            f.setUnderlineColor(linkColor_);
            formats.append({static_cast<int>(s.start), static_cast<int>(s.length), f});
        }
        layout_.setFormats(formats);
    }
}

QSizeF LinkifiedText::layout(double maxWidth) {
    maxWidth = std::max(1.0, maxWidth);
    double width = 0;
    int n = 0;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, n * lineHeight_ + (lineHeight_ - line.height()) / 2));
        width = std::max(width, line.naturalTextWidth());
        ++n;
    }
    layout_.endLayout();
    // Even with no lines one row is reserved, so an empty message keeps its height.
    size_ = QSizeF(std::min(maxWidth, std::ceil(width)), std::ceil(std::max(1, n) * lineHeight_));
    return size_;
}

void LinkifiedText::paint(QPainter& p, QPointF topLeft, const TextPaintState& state) {
    p.save();
    p.setPen(color_);
    QList<QTextLayout::FormatRange> selections;
    // A negative start or an end not after the start means no selection.
    if (state.selectionStart >= 0 && state.selectionEnd > state.selectionStart) {
        QTextCharFormat f;
        f.setBackground(state.selectionColor.isValid() ? state.selectionColor
                                                       : QColor(0x02, 0x72, 0xFC, 80));
        selections.append({static_cast<int>(state.selectionStart),
                           static_cast<int>(state.selectionEnd - state.selectionStart), f});
    }
    layout_.draw(&p, topLeft, selections);
    // The index counts elements(), which holds one entry per link in the order of links_.
    if (state.focusedElement >= 0 && state.focusedElement < links_.size()) {
        p.setPen(QPen(accentBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(
            spanRect(links_.at(state.focusedElement)).translated(topLeft).adjusted(-2, 0, 2, 0), 3,
            3);
    }
    p.restore();
}

qsizetype LinkifiedText::cursorAt(QPointF local) const {
    const int n = layout_.lineCount();
    if (n == 0) return 0;
    // Clamped, unlike hitTest(), so a selection dragged above or below the text still lands on the
    // first or last line.
    const int index = std::clamp(static_cast<int>(std::floor(local.y() / lineHeight_)), 0, n - 1);
    const QTextLine line = layout_.lineAt(index);
    return line.xToCursor(local.x());
}

TextHit LinkifiedText::hitTest(QPointF local) const {
    if (links_.isEmpty() || local.y() < 0 || local.y() > size_.height()) return {};
    const int n = layout_.lineCount();
    const int index = static_cast<int>(std::floor(local.y() / lineHeight_));
    if (index < 0 || index >= n) return {};
    const QTextLine line = layout_.lineAt(index);
    if (local.x() < 0 || local.x() > line.naturalTextWidth()) return {};
    // CursorOnCharacter gives the character under x, not the nearest gap, so the right half of a
    // link's last letter still counts as the link.
    const qsizetype pos = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
    for (const TextSpan& s : links_) {
        if (pos >= s.start && pos < s.start + s.length)
            return {TextHit::Kind::link, text_.mid(s.start, s.length), -1};
    }
    return {};
}

QRectF LinkifiedText::spanRect(const TextSpan& span) const {
    const QTextLine line = layout_.lineForTextPosition(static_cast<int>(span.start));
    if (!line.isValid()) return {};
    const double x0 = line.cursorToX(static_cast<int>(span.start));
    // Cut at the end of the line where the span starts, so the rectangle stays within a single
    // row.
    const int end = static_cast<int>(std::min(
        span.start + span.length, static_cast<qsizetype>(line.textStart() + line.textLength())));
    const double x1 = line.cursorToX(end);
    const double top = line.lineNumber() * lineHeight_;
    return {std::min(x0, x1), top, std::abs(x1 - x0), lineHeight_};
}

// The rectangles need a prior layout(); without lines spanRect() returns an empty one.
QList<TextElement> LinkifiedText::elements() const {
    QList<TextElement> out;
    for (const TextSpan& s : links_) {
        const QString href = text_.mid(s.start, s.length);
        out.append({{TextHit::Kind::link, href, -1}, spanRect(s), href});
    }
    return out;
}

QColor linkifiedLinkColor(bool isMe) {
    return markdownLinkColor(isMe);
}

std::unique_ptr<TextBody> buildLinkifiedText(const QString& text, const QColor& textColor,
                                             bool isMe) {
    return std::make_unique<LinkifiedText>(text, textColor, linkifiedLinkColor(isMe));
}

}  // namespace zelvora::render
