/*
 * Draws message bubbles around a TextBody, either alone or below a block that quotes another
 * message. layout() fixes the sizes and origins that paint(), elements() and hitTest() use
 * afterwards, so it has to run first and again when the width changes. Points are moved into body
 * coordinates on the way in and element rectangles back into bubble coordinates on the way out.
 * Hits on the text travel wrapped in a ContentHit and are unwrapped again in activate().
 */
#include "render/text_bubble_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "render/bubble_host.h"
#include "render/linkified_text.h"
#include "render/markdown_view.h"
#include "render/preview_text.h"
#include "render/record_fields.h"
#include "render/render_metrics.h"
#include "ui/tokens.h"

namespace zelvora::render {

// The markdown builder is asked first, and a null answer means that the text is shown as linkified
// plain text. The colour is fixed at this point, so a body must be built again when the colours
// change.
std::unique_ptr<TextBody> buildTextBody(const QString& text, bool senderIsBot, bool isMe,
                                        const QColor& color, bool dark, bool forceMarkdown) {
    if (auto md = buildMarkdownContent(senderIsBot, isMe, text, color, dark, forceMarkdown))
        return md;
    return buildLinkifiedText(text, color, isMe);
}

namespace {

// Elements of a text body, moved into content coordinates.
QList<ContentElement> textElements(const TextBody& body, QPointF origin) {
    // The order of the body is kept, so the n-th text element here is the n-th of the body;
    // textIndex() depends on this.
    QList<ContentElement> out;
    for (const TextElement& e : body.elements()) {
        ContentHit hit;
        hit.kind = ContentHit::Kind::text;
        hit.text = e.hit;
        out.append({hit, e.rect.translated(origin), e.name});
    }
    return out;
}

// The text-body index of a content element index, for the paint state.
int textIndex(const QList<ContentElement>& elements, int index, int firstText) {
    // With firstText 1, index 3 becomes 1 + 1 + 0 places past the quote, that is 2, while 0 (the
    // quote) and -1 both become -1, meaning no element. An index beyond the list also gives -1.
    if (index < firstText || index >= elements.size()) return -1;
    return elements.at(index).hit.kind == ContentHit::Kind::text ? index - firstText : -1;
}

}  // namespace

// --- TextBubbleView ------------------------------------------------------------

TextBubbleView::TextBubbleView(const QString& bodyText, bool senderIsBot, const ContentInputs& in,
                               bool forceMarkdown)
    : fill_(in.mentionsMe && !in.isMe ? mentionFill(in.dark) : in.fill),
      textColor_(in.mentionsMe && !in.isMe ? mentionTextColor(in.dark) : in.textColor),
      radii_(bubbleBorderRadius(in.isMe)),
      body_(buildTextBody(bodyText, senderIsBot, in.isMe, textColor_, in.dark, forceMarkdown)) {}

// The padding on the left and top is all that separates bubble and body coordinates; painting,
// elements and hit tests all use this one offset.
QPointF TextBubbleView::origin() const {
    const QMarginsF pad = bubblePadding();
    return {pad.left(), pad.top()};
}

QSizeF TextBubbleView::layout(double maxWidth) {
    const QMarginsF pad = bubblePadding();
    // maxWidth is meant for the whole bubble, so the padding comes off first. The floor of 1 keeps
    // the width positive when the bubble is narrower than its padding.
    const QSizeF body = body_->layout(std::max(1.0, maxWidth - pad.left() - pad.right()));
    // Built from the width that the body really took, so a short text gets a narrow bubble.
    size_ =
        QSizeF(body.width() + pad.left() + pad.right(), body.height() + pad.top() + pad.bottom());
    return size_;
}

void TextBubbleView::paint(QPainter& p, QPointF topLeft, const ContentPaintState& state) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(QRectF(topLeft, size_), radii_), fill_);
    TextPaintState text;
    // This bubble has no elements besides those of the body, so the indexes pass through
    // unshifted.
    text.hoveredElement = state.hoveredElement;
    text.focusedElement = state.focusedElement;
    text.selectionStart = state.selectionStart;
    text.selectionEnd = state.selectionEnd;
    // White text gets a white selection and any other text a blue one, both at 30 % so that the
    // letters stay readable.
    text.selectionColor =
        withOpacity(textColor_ == QColor(Qt::white) ? QColor(Qt::white) : accentBlue(), 0.3);
    body_->paint(p, topLeft + origin(), text);
    p.restore();
}

QList<ContentElement> TextBubbleView::elements() const {
    return textElements(*body_, origin());
}

// A point in the padding or beside the text gives a default hit, whose kind is not text, so
// activate() does nothing with it.
ContentHit TextBubbleView::hitTest(QPointF local) const {
    const TextHit hit = body_->hitTest(local - origin());
    if (hit.kind == TextHit::Kind::none) return {};
    ContentHit out;
    out.kind = ContentHit::Kind::text;
    out.text = hit;
    return out;
}

void TextBubbleView::activate(const ContentHit& hit, const ContentContext& context) {
    if (hit.kind == ContentHit::Kind::text) body_->activate(hit.text, context.widget);
}

// --- QuotedTextBubbleView ------------------------------------------------------

namespace {
double quotePad() {
    return scaledWidth(8);
}
double quoteBorder() {
    return scaledWidth(2);
}
QFont quoteSenderFont() {
    return bodyFont(11, 600);
}
QFont quoteTextFont() {
    return bodyFont(12);
}
// Colours the bar and the sender's name, and in the user's own bubbles also tints the block and
// the quoted text.
QColor quoteAccent(bool isMe, bool dark) {
    if (isMe) return dark ? QColor(0xB3, 0xD9, 0xFF) : QColor(Qt::white);
    return linkBlue();
}

// At most two lines of `text` in `width`, the second elided when cut.
QStringList twoLines(const QString& text, const QFont& font, double width) {
    // Each line break is replaced by one space, so positions in the layout still match positions
    // in the flattened text.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before textLength() is read, since it decides where the line
        // breaks.
        line.setLineWidth(width);
        // The second line receives all the remaining text, not just the part that fits, so that
        // elidedText() can see an overflow and add the ellipsis. A rest that fits comes back
        // unchanged.
        if (lines.size() == 1) {
            const QString rest = flat.mid(line.textStart());
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // Callers get at least one entry, so the quote block keeps the height of one text line even
    // when there is nothing to show.
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}
}  // namespace

// The mention colours apply only to messages from others. Markdown is not forced here, unlike in
// TextBubbleView, where the caller decides.
QuotedTextBubbleView::QuotedTextBubbleView(const QJsonObject& replyTo, const QString& bodyText,
                                           bool senderIsBot, const ContentInputs& in)
    : isMe_(in.isMe),
      dark_(in.dark),
      fill_(in.mentionsMe && !in.isMe ? mentionFill(in.dark) : in.fill),
      textColor_(in.mentionsMe && !in.isMe ? mentionTextColor(in.dark) : in.textColor),
      sender_(firstText(replyTo, QLatin1StringView("senderName"), QLatin1StringView("senderId"))),
      quoted_(quotePreviewText(replyTo)),
      quotedId_(textForm(replyTo.value(QLatin1StringView("messageId")))),
      body_(buildTextBody(bodyText, senderIsBot, in.isMe, textColor_, in.dark, false)) {}

// The body is laid out first because its width can widen the quote block, and the block's width in
// turn decides how the quoted text wraps.
QSizeF QuotedTextBubbleView::layout(double maxWidth) {
    const QMarginsF pad = bubblePadding();
    const double inner = std::max(1.0, maxWidth - pad.left() - pad.right());
    const QSizeF body = body_->layout(inner);
    const QFontMetricsF senderFm(quoteSenderFont());
    const QFontMetricsF textFm(quoteTextFont());
    // What the block needs beside its text: padding on both sides plus the accent bar.
    const double quoteChrome = 2 * quotePad() + quoteBorder();
    // The quote is measured as a single line, so a long one asks for more than it can get and is
    // cut back to the inner width below.
    const double natural =
        std::max(senderFm.horizontalAdvance(sender_), textFm.horizontalAdvance(quoted_)) +
        quoteChrome;
    // With 300 available, a quote of 180.4 and a body of 120 give 181; a quote of 420 gives 300.
    // Rounding up keeps a line that just fits from wrapping.
    const double width = std::min(inner, std::max(std::ceil(natural), body.width()));
    quotedLines_ = twoLines(quoted_, quoteTextFont(), std::max(1.0, width - quoteChrome));
    // Depends on quotedLines_ from the step above, so the block is one or two text lines high.
    const double quoteHeight = 2 * quotePad() + senderFm.height() + scaledHeight(2) +
                               quotedLines_.size() * textFm.height();
    quoteRect_ = QRectF(pad.left(), pad.top(), width, std::ceil(quoteHeight));
    // The body starts below the finished quote block, and the total height is counted from here.
    bodyOrigin_ = QPointF(pad.left(), quoteRect_.bottom() + scaledHeight(6));
    size_ =
        QSizeF(width + pad.left() + pad.right(), bodyOrigin_.y() + body.height() + pad.bottom());
    return size_;
}

void QuotedTextBubbleView::paint(QPainter& p, QPointF topLeft, const ContentPaintState& state) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette(dark_);
    const QRectF box(topLeft, size_);
    const double r = scaledRadius(10);
    // The faint shadow under the box: body text colour at 4 %, 1 down.
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(palette.textPrimary(), 0.04));
    p.drawRoundedRect(box.translated(0, 1).adjusted(-0.5, 0, 0.5, 0.5), r + 0.5, r + 0.5);
    p.setBrush(fill_);
    p.drawRoundedRect(box, r, r);

    const QColor accent = quoteAccent(isMe_, dark_);
    const QRectF quote = quoteRect_.translated(topLeft);
    QPainterPath block;
    block.addRoundedRect(quote, scaledRadius(6), scaledRadius(6));
    p.fillPath(block, isMe_ ? withOpacity(accent, 0.18) : withOpacity(palette.textPrimary(), 0.05));
    // The accent bar is a plain rectangle, so it is clipped to the rounded block. The inner save
    // and restore lift the clip again before the texts are drawn.
    p.save();
    p.setClipPath(block);
    p.fillRect(QRectF(quote.left(), quote.top(), quoteBorder(), quote.height()), accent);
    p.restore();
    const QFontMetricsF senderFm(quoteSenderFont());
    const QFontMetricsF textFm(quoteTextFont());
    double x = quote.left() + quoteBorder() + quotePad();
    double y = quote.top() + quotePad();
    p.setFont(quoteSenderFont());
    p.setPen(accent);
    // drawText() takes the baseline, so the ascent is added to the top of the line.
    p.drawText(QPointF(x, y + senderFm.ascent()), sender_);
    y += senderFm.height() + scaledHeight(2);
    p.setFont(quoteTextFont());
    p.setPen(isMe_ ? withOpacity(accent, 0.7) : palette.textSecondary());
    for (const QString& line : quotedLines_) {
        p.drawText(QPointF(x, y + textFm.ascent()), line);
        y += textFm.height();
    }
    const QList<ContentElement> all = elements();
    // elements() puts the quote first, so index 0 is the block itself and its focus ring is drawn
    // here, not by the body.
    if (state.focusedElement == 0) {
        p.setPen(QPen(accentBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(quote.adjusted(-1, -1, 1, 1), scaledRadius(6), scaledRadius(6));
    }
    TextPaintState text;
    // The body counts its elements without the quote: content index 1 is its 0. Pointing at the
    // quote gives -1, so nothing in the body lights up.
    text.hoveredElement = textIndex(all, state.hoveredElement, 1);
    text.focusedElement = textIndex(all, state.focusedElement, 1);
    text.selectionStart = state.selectionStart;
    text.selectionEnd = state.selectionEnd;
    text.selectionColor = withOpacity(isMe_ ? QColor(Qt::white) : accentBlue(), 0.3);
    body_->paint(p, topLeft + bodyOrigin_, text);
    p.restore();
}

// The quote has to stay first, because paint() takes 0 as the quote and 1 as the first text
// element.
QList<ContentElement> QuotedTextBubbleView::elements() const {
    ContentHit quote;
    quote.kind = ContentHit::Kind::quote;
    QList<ContentElement> out{
        {quote, quoteRect_, QStringLiteral("引用 ") + sender_ + QStringLiteral(": ") + quoted_}};
    out += textElements(*body_, bodyOrigin_);
    return out;
}

ContentHit QuotedTextBubbleView::hitTest(QPointF local) const {
    // The whole block, padding included, is one target and is tested before the body.
    if (quoteRect_.contains(local)) {
        ContentHit hit;
        hit.kind = ContentHit::Kind::quote;
        return hit;
    }
    const TextHit text = body_->hitTest(local - bodyOrigin_);
    if (text.kind == TextHit::Kind::none) return {};
    ContentHit hit;
    hit.kind = ContentHit::Kind::text;
    hit.text = text;
    return hit;
}

void QuotedTextBubbleView::activate(const ContentHit& hit, const ContentContext& context) {
    if (hit.kind == ContentHit::Kind::quote) {
        // Only a quote that names its message can be jumped to.
        if (!quotedId_.isEmpty() && context.host) context.host->jumpToQuotedMessage(quotedId_);
        return;
    }
    if (hit.kind == ContentHit::Kind::text) body_->activate(hit.text, context.widget);
}

// Reads the quote in the same words as its element name, then the body's text on a new line.
QString QuotedTextBubbleView::accessibleText() const {
    return QStringLiteral("引用 ") + sender_ + QStringLiteral(": ") + quoted_ + QLatin1Char('\n') +
           body_->plainText();
}

}  // namespace zelvora::render
