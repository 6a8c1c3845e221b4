/*
 * Paints a button through a caller-supplied drawing function and shows its label as a delayed
 * tooltip. Entering sets hovered_ and starts a single-shot timer; leaving or pressing stops it,
 * and its timeout calls showLabel. Painting goes from hover shape to glyph to focus ring, with the
 * pressed opacity applied to the glyph alone.
 */
#include "ui/widgets/glyph_button.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>
#include <algorithm>

#include "ui/accessibility.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::ui {

GlyphButton::GlyphButton(GlyphPainter glyph, const QString& label, double glyphSize,
                         QWidget* parent)
    : QAbstractButton(parent), glyph_(std::move(glyph)), label_(label), glyphSize_(glyphSize) {
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Watching has to begin before the first key press: started from paintEvent, it would miss the
    // Tab that brought the focus.
    watchInputModality();
    tooltipTimer_.setSingleShot(true);
    tooltipTimer_.setInterval(kTooltipDelayMs);
    connect(&tooltipTimer_, &QTimer::timeout, this, &GlyphButton::showLabel);
}

void GlyphButton::setGlyph(GlyphPainter glyph) {
    glyph_ = std::move(glyph);
    update();
}

void GlyphButton::setLabel(const QString& label) {
    // showLabel reads label_ at the timeout, so a pending tooltip shows the new text.
    label_ = label;
    setAccessibleName(label);
}

void GlyphButton::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void GlyphButton::setShape(Shape shape) {
    shape_ = shape;
    update();
}

QSize GlyphButton::sizeHint() const {
    // Leaves 8 on each side: a 19.5 glyph rounds up to 20 and gives 36.
    const int side = qCeil(glyphSize_) + 16;
    return QSize(side, side);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = paletteOf(this);
    const QRectF box(rect());
    const bool round = shape_ == Shape::circle;
    const QRectF ringBox = box.adjusted(1, 1, -1, -1);
    if (hovered_ && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette.hover());
        if (round) {
            p.drawEllipse(ringBox);
        } else {
            // Stays 2 inside the shorter side and centred, so a 36 button gets a square of 32.
            const double side = std::min(box.width(), box.height()) - 4;
            p.drawRoundedRect(
                QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), 6, 6);
        }
    }
    if (isDown()) p.setOpacity(0.4);
    const QColor colour = colour_.isValid() ? colour_ : palette.textPrimary();
    const QRectF glyphBox(box.center().x() - glyphSize_ / 2.0, box.center().y() - glyphSize_ / 2.0,
                          glyphSize_, glyphSize_);
    // Calling an empty std::function would throw. While disabled, the hint colour replaces even a
    // colour set with setColour.
    if (glyph_) glyph_(p, glyphBox, isEnabled() ? colour : palette.textHint());
    p.setOpacity(1);
    if (hasFocus() && lastInputWasKeyboard())
        paintFocusRing(p, ringBox, round ? std::min(ringBox.width(), ringBox.height()) / 2 : 6);
}

void GlyphButton::keyPressEvent(QKeyEvent* e) {
    if (isEnterKey(e)) {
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
    // After a press the tooltip stays away until the pointer leaves and enters again, as only
    // enterEvent starts the timer.
    tooltipTimer_.stop();
    QToolTip::hideText();
    QAbstractButton::mousePressEvent(e);
}

void GlyphButton::showLabel() {
    if (!hovered_ || label_.isEmpty()) return;
    QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), label_, this);
}

}  // namespace zelvora::ui
