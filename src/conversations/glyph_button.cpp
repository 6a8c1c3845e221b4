/*
 * Drives a round icon button: the event handlers record hover and how focus arrived, and
 * paintEvent turns that state into a disc, a ring and the glyph on top.
 */
#include "conversations/glyph_button.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "ui/tokens.h"

namespace zelvora::conversations {

GlyphButton::GlyphButton(ListGlyph glyph, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize GlyphButton::sizeHint() const {
    // Rounded to whole pixels: a scale of 1.25 gives 36 * 1.25 = 45.
    const int side = int(std::lround(36 * ScreenScale::instance().minimum()));
    return {side, side};
}

void GlyphButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void GlyphButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void GlyphButton::keyPressEvent(QKeyEvent* e) {
    // Return and Enter click at once on the press; other keys, Space included, are left to the
    // base class.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        click();
        e->accept();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void GlyphButton::focusInEvent(QFocusEvent* e) {
    // Focus from a mouse click leaves this false, so no ring is drawn.
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                     e->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(e);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the ring, whose 1.5 wide pen reaches 0.75 beyond the ellipse.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hovered_ || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF6, 0xF8, 0xFA));
        p.drawEllipse(box);
    }
    if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(AppPalette::primaryBlue(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
    }
    const double icon = width() * 0.6;
    paintListGlyph(p, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), glyph_,
                   QColor(0x1F, 0x1F, 0x1F));
}

}  // namespace zelvora::conversations
