/*
 * Measures, lays out and paints one code block with its header, and handles sideways scrolling and
 * copying. The text layout is built when a size is first needed; highlighting waits for the first
 * paint and then lays the same text out again with formats. Measuring, painting and the part
 * rectangles share the metric helpers below, so a change to one helper moves all of them together.
 * scrollBy() and copy() change the view's state and emit changed().
 */
#include "render/code_block_view.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "render/render_metrics.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::render {
namespace {

constexpr double kCodeSize = 13;
constexpr double kCodeLineHeight = 1.5;
constexpr double kLabelSize = 11;
constexpr double kIconSize = 14;
constexpr double kScrollBarHeight = 6;

double padX() {
    return scaledWidth(12);
}
double headerPadY() {
    return scaledHeight(6);
}
double bodyPadY() {
    return scaledHeight(10);
}
double radius() {
    return scaledRadius(8);
}
double iconSize() {
    return scaledWidth(kIconSize);
}
QFont labelFont() {
    return monospaceFont(kLabelSize, 500);
}
QFont copyFont() {
    return bodyFont(kLabelSize);
}
QFont codeFont() {
    return monospaceFont(kCodeSize);
}
double codeLineHeight() {
    // Uses the size of the font actually resolved, not the one asked for: 13 pixels give a line
    // pitch of 19.5.
    return QFontInfo(codeFont()).pixelSize() * kCodeLineHeight;
}
double headerHeight() {
    return 2 * headerPadY() + std::max(iconSize(), QFontMetricsF(labelFont()).height());
}
double copyControlWidth() {
    const QFontMetricsF fm(copyFont());
    // Reserves room for the wider of the two labels, so the control keeps its left edge when the
    // copy mark comes and goes.
    return iconSize() + scaledWidth(4) +
           std::max(fm.horizontalAdvance(QStringLiteral("复制")),
                    fm.horizontalAdvance(QStringLiteral("已复制")));
}

void drawCopyIcon(QPainter& p, const QRectF& box, const QColor& color) {
    const double s = box.width();
    QPen pen(color, std::max(1.0, s / 12));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(box.left() + s * 0.32, box.top() + s * 0.08, s * 0.6, s * 0.6),
                      s * 0.1, s * 0.1);
    // The rear sheet is an open path: only the edges that stick out behind the front sheet are
    // drawn.
    QPainterPath back;
    back.moveTo(box.left() + s * 0.2, box.top() + s * 0.3);
    back.lineTo(box.left() + s * 0.08, box.top() + s * 0.3);
    back.lineTo(box.left() + s * 0.08, box.top() + s * 0.92);
    back.lineTo(box.left() + s * 0.68, box.top() + s * 0.92);
    back.lineTo(box.left() + s * 0.68, box.top() + s * 0.8);
    p.drawPath(back);
}

void drawCheckIcon(QPainter& p, const QRectF& box, const QColor& color) {
    const double s = box.width();
    QPen pen(color, std::max(1.2, s / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(box.left() + s * 0.15, box.top() + s * 0.52);
    path.lineTo(box.left() + s * 0.4, box.top() + s * 0.76);
    path.lineTo(box.left() + s * 0.86, box.top() + s * 0.26);
    p.drawPath(path);
}

}  // namespace

// The theme is held by reference and must outlive the view; githubTheme() and atomOneDarkTheme()
// return statics, which do.
CodeBlockView::CodeBlockView(QString code, std::optional<QString> language,
                             const HighlightTheme& theme, QColor background, QColor foreground,
                             bool dark)
    : code_(std::move(code)),
      language_(std::move(language)),
      theme_(theme),
      background_(background),
      foreground_(foreground),
      dark_(dark) {
    display_ = code_;
    // Each tab becomes 8 spaces wherever it stands, without aligning to a tab stop: "a", tab, "b"
    // turns into 10 characters. Only display_ changes; code_ keeps its tabs for the clipboard.
    display_.replace(QLatin1Char('\t'), QString(8, QLatin1Char(' ')));
}

QString CodeBlockView::label() const {
    return language_ ? language_->toUpper() : QString();
}

void CodeBlockView::ensureLayout() const {
    if (layout_) return;
    QString text = display_;
    // QTextLayout breaks lines at the separator character. The swap is one character for one, so
    // highlight offsets counted in display_ also fit this text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_ = std::make_unique<QTextLayout>(text, codeFont());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout_->setTextOption(option);
    layout_->setCacheEnabled(true);
    const double lh = codeLineHeight();
    layout_->beginLayout();
    lineCount_ = 0;
    contentWidth_ = 0;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        // With wrapping off and this much room, a line ends only at a separator, and its natural
        // width is that of the code.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, lineCount_ * lh + (lh - line.height()) / 2));
        contentWidth_ = std::max(contentWidth_, line.naturalTextWidth());
        ++lineCount_;
    }
    layout_->endLayout();
    lineCount_ = std::max(lineCount_, 1);
}

void CodeBlockView::ensureHighlight() {
    if (highlighted_) return;
    // Set before the work is done, so a language without a grammar is not looked up again at every
    // paint.
    highlighted_ = true;
    ensureLayout();
    const QList<HighlightRun> runs =
        highlightCode(display_, language_.value_or(QStringLiteral("plaintext")));
    // Without runs the first layout stays in use and the code is drawn in one colour.
    if (runs.isEmpty()) return;
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(runs.size());
    for (const HighlightRun& run : runs) {
        const auto it = theme_.constFind(run.className);
        // A class the theme does not know leaves its text in the body colour.
        if (it == theme_.constEnd()) continue;
        QTextCharFormat f;
        if (it->color.isValid()) f.setForeground(it->color);
        if (it->background.isValid()) f.setBackground(it->background);
        // Bold and italic keep their advance in a monospace face, so the
        // sizes laid out before highlighting still hold.
        if (it->bold) f.setFontWeight(QFont::Bold);
        if (it->italic) f.setFontItalic(true);
        if (it->underline) f.setFontUnderline(true);
        formats.append({static_cast<int>(run.start), static_cast<int>(run.length), f});
    }
    layout_->setFormats(formats);
    const double lh = codeLineHeight();
    // The new formats need fresh lines. They get the same pitch and positions as in
    // ensureLayout(), so the rows stay where sizeFor() counted them, and lineCount_ needs no
    // update.
    layout_->beginLayout();
    int i = 0;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, i * lh + (lh - line.height()) / 2));
        contentWidth_ = std::max(contentWidth_, line.naturalTextWidth());
        ++i;
    }
    layout_->endLayout();
}

double CodeBlockView::contentWidth() const {
    ensureLayout();
    return contentWidth_;
}

QSizeF CodeBlockView::sizeFor(double availableWidth) const {
    ensureLayout();
    const QFontMetricsF labelFm(labelFont());
    // Three paddings: left of the label, between label and copy control, and right of the control.
    const double headerMin = padX() * 3 + labelFm.horizontalAdvance(label()) + copyControlWidth();
    const double natural = std::max(std::ceil(contentWidth_) + 2 * padX(), headerMin);
    const double width = std::max(0.0, std::min(natural, availableWidth));
    // For a code width of 400.2 and paddings of 12, the natural width is 401 + 24 = 425. With 300
    // available the block is 300 wide and gains the scroll bar's height. The half pixel of slack
    // keeps rounding from adding a bar; paint() uses the same slack.
    const bool scrolls = std::ceil(contentWidth_) + 2 * padX() > width + 0.5;
    const double height = headerHeight() + 2 * bodyPadY() + lineCount_ * codeLineHeight() +
                          (scrolls ? scaledHeight(kScrollBarHeight) : 0);
    return {width, std::ceil(height)};
}

QRectF CodeBlockView::copyRect(QSizeF size) const {
    const double w = copyControlWidth();
    return {size.width() - padX() - w, 0, w, headerHeight()};
}

QRectF CodeBlockView::bodyRect(QSizeF size) const {
    return {0, headerHeight(), size.width(), size.height() - headerHeight()};
}

void CodeBlockView::scrollBy(double dx, double viewWidth) {
    ensureLayout();
    // The range includes both paddings, so the end of the longest line can be scrolled clear of
    // the edge: 400 of code plus 24 in a view of 300 scrolls by up to 124.
    const double maxScroll = std::max(0.0, contentWidth_ + 2 * padX() - viewWidth);
    const double next = std::clamp(scrollX_ + dx, 0.0, maxScroll);
    // At either end of the range nothing moves, so no changed() is emitted.
    if (next == scrollX_) return;
    scrollX_ = next;
    Q_EMIT changed();
}

void CodeBlockView::paint(QPainter& p, const QRectF& rect, bool copyHovered, bool copyFocused) {
    // Also guarantees that layout_ exists before it is drawn below, even if no size was asked for.
    ensureHighlight();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(rect, radius(), radius());
    p.fillPath(frame, background_);
    // Header and body are filled as plain rectangles; this clip gives them the rounded corners.
    // Intersecting keeps the clip set by the caller.
    p.setClipPath(frame, Qt::IntersectClip);
    // From here on the painter works in block coordinates, the ones copyRect() and bodyRect()
    // return.
    p.translate(rect.topLeft());
    const QSizeF size = rect.size();

    // Header: tinted bar, language on the left, copy control on the right.
    const QRectF header(0, 0, size.width(), headerHeight());
    p.fillRect(header, dark_ ? QColor(255, 255, 255, qRound(255 * 0.06))
                             : QColor(0, 0, 0, qRound(255 * 0.04)));
    if (!label().isEmpty()) {
        p.setFont(labelFont());
        p.setPen(withOpacity(foreground_, 0.6));
        p.drawText(header.adjusted(padX(), 0, -padX(), 0), Qt::AlignVCenter | Qt::AlignLeft,
                   label());
    }
    const QRectF copy = copyRect(size);
    // The green of a finished copy takes precedence over the hover shade.
    const QColor copyColor =
        copied_ ? QColor(0x4C, 0xAF, 0x50) : withOpacity(foreground_, copyHovered ? 0.9 : 0.6);
    const QRectF icon(copy.left(), copy.center().y() - iconSize() / 2, iconSize(), iconSize());
    if (copied_)
        drawCheckIcon(p, icon, copyColor);
    else
        drawCopyIcon(p, icon, copyColor);
    p.setFont(copyFont());
    p.setPen(copyColor);
    p.drawText(copy.adjusted(iconSize() + scaledWidth(4), 0, 0, 0),
               Qt::AlignVCenter | Qt::AlignLeft,
               copied_ ? QStringLiteral("已复制") : QStringLiteral("复制"));
    if (copyFocused) {
        p.setPen(QPen(accentBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(copy.adjusted(-3, 3, 3, -3), 4, 4);
    }

    // Body: the theme's root colours under the code, scrolled sideways.
    const QRectF body = bodyRect(size);
    const HighlightStyle root = theme_.value(QStringLiteral("root"));
    if (root.background.isValid()) p.fillRect(body, root.background);
    p.save();
    p.setClipRect(body, Qt::IntersectClip);
    // This pen colours all text whose format sets no foreground of its own.
    p.setPen(root.color.isValid() ? root.color : foreground_);
    layout_->draw(&p, QPointF(padX() - scrollX_, body.top() + bodyPadY()));
    p.restore();
    const double total = contentWidth_ + 2 * padX();
    if (total > size.width() + 0.5) {
        // The bar takes half of the height sizeFor() reserved: with 6 reserved it is 3 high and
        // ends 1.5 above the bottom edge.
        const double barH = scaledHeight(kScrollBarHeight) / 2;
        const double trackW = size.width() - 2 * padX();
        // The thumb's share of the track is the visible share of the content, but at least 20.
        // With width 300, total 424 and paddings of 12, the track is 276 and the thumb about 195;
        // at offset 62 of 124 it has half of the free 81 to its left.
        const double thumbW = std::max(20.0, trackW * size.width() / total);
        const double maxScroll = total - size.width();
        const double x = padX() + (trackW - thumbW) * (maxScroll > 0 ? scrollX_ / maxScroll : 0);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(foreground_, 0.25));
        p.drawRoundedRect(QRectF(x, size.height() - barH * 1.5, thumbW, barH), barH / 2, barH / 2);
    }
    p.restore();
}

void CodeBlockView::copy(QWidget* context) {
    // Copies the original code, not display_, so tabs reach the clipboard as tabs.
    QGuiApplication::clipboard()->setText(code_);
    copied_ = true;
    Q_EMIT changed();
    showToast(context, QStringLiteral("已复制"));
    // Every tap starts its own reset; the first one to fire clears the mark.
    QTimer::singleShot(Clock::current().delayMs(kCopiedResetMs), this, [this] {
        // A later timer may find the mark already cleared; it then stops without another
        // changed().
        if (!copied_) return;
        copied_ = false;
        Q_EMIT changed();
    });
}

}  // namespace zelvora::render
