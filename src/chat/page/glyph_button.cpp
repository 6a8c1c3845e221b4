/*
 * Draws a button from a single line glyph and handles its hover, press, focus and tooltip by hand.
 * Entering the button starts a one-shot timer that shows the label when it fires; leaving or
 * pressing stops the timer and hides the tooltip. The setters store the new look and paintEvent
 * reads it on the next repaint.
 */
#include "chat/page/glyph_button.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

#include "ui/accessibility.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::chat {

GlyphButton::GlyphButton(render::LineGlyph glyph, const QString& label, int glyphSize,
                         QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), label_(label), glyphSize_(glyphSize) {
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    tooltipTimer_.setSingleShot(true);
    tooltipTimer_.setInterval(kTooltipDelayMs);
    connect(&tooltipTimer_, &QTimer::timeout, this, &GlyphButton::showLabel);
}

void GlyphButton::setGlyph(render::LineGlyph glyph) {
    if (glyph_ == glyph) return;
    glyph_ = glyph;
    update();
}

void GlyphButton::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
}

void GlyphButton::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

QSize GlyphButton::sizeHint() const {
    // Leaves 8 pixels around the glyph: a glyph of 20 asks for 36 by 36.
    return QSize(glyphSize_ + 16, glyphSize_ + 16);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = paletteOf(this);
    const QRectF box(rect());
    if (hovered_ && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette.hover());
        // The hover square is centred and 4 smaller than the shorter side, so a wide button does
        // not get a wide patch.
        const double side = std::min(box.width(), box.height()) - 4;
        p.drawRoundedRect(
            QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), 6, 6);
    }
    // The fade applies to the glyph alone; opacity is restored before the focus ring is drawn.
    if (isDown()) p.setOpacity(0.4);
    // Until setColour gives a valid colour, the palette's text colour is used, looked up at each
    // paint so that it follows the palette.
    const QColor colour = colour_.isValid() ? colour_ : palette.textPrimary();
    const QRectF glyphBox(box.center().x() - glyphSize_ / 2.0, box.center().y() - glyphSize_ / 2.0,
                          glyphSize_, glyphSize_);
    render::paintLineGlyph(p, glyphBox, glyph_, isEnabled() ? colour : palette.textHint());
    p.setOpacity(1);
    if (hasFocus()) ui::paintFocusRing(p, box.adjusted(1, 1, -1, -1), 6);
}

void GlyphButton::keyPressEvent(QKeyEvent* e) {
    if (ui::isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void GlyphButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    tooltipTimer_.start();
    update();
    QAbstractButton::enterEvent(e);
}

void GlyphButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    tooltipTimer_.stop();
    QToolTip::hideText();
    update();
    QAbstractButton::leaveEvent(e);
}

void GlyphButton::mousePressEvent(QMouseEvent* e) {
    // The tooltip does not come back after a press until the pointer leaves and enters again.
    tooltipTimer_.stop();
    QToolTip::hideText();
    QAbstractButton::mousePressEvent(e);
}

void GlyphButton::showLabel() {
    if (!hovered_ || label_.isEmpty()) return;
    QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), label_, this);
}

}  // namespace zelvora::chat
