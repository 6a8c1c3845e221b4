/*
 * Paints a single icon over an optional ellipse and adds Enter as a key that clicks. The icon and
 * its size come from QAbstractButton, so callers set them there, as backButton does.
 */
#include "ui/widgets/icon_button.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/accessibility.h"
#include "ui/icons/icon_set.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::ui {

IconButton::IconButton(const QString& accessibleName, QWidget* parent) : QAbstractButton(parent) {
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard where it was (in the field being typed in).
    setFocusPolicy(Qt::TabFocus);
}

void IconButton::setBackground(const QColor& color) {
    background_ = color;
    update();
}

QSize IconButton::sizeHint() const {
    // Leaves 4 around the icon: a 20 icon asks for 28.
    return iconSize() + QSize(8, 8);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before the background, so the fill dims with the icon; it is reset before the focus
    // ring, which stays at full strength.
    if (isDown()) p.setOpacity(0.4);
    const QRectF box(rect());
    if (background_.isValid() && background_.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(background_);
        p.drawEllipse(box);
    }
    // In a button smaller than its icon size, the icon shrinks to fit.
    const QSize icon = iconSize().boundedTo(size());
    const QRect at(QPoint((width() - icon.width()) / 2, (height() - icon.height()) / 2), icon);
    this->icon().paint(&p, at);
    p.setOpacity(1);
    if (hasFocus()) paintFocusRing(p, box, std::min(box.width(), box.height()) / 2);
}

void IconButton::keyPressEvent(QKeyEvent* e) {
    if (isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// The parent owns the button; with a null parent the caller does.
IconButton* backButton(QWidget* parent, const QColor& colour) {
    auto* back = new IconButton(QStringLiteral("返回"), parent);
    // Half a turn makes the right chevron point left.
    back->setIcon(
        QIcon(iconPixmap(glyph::chevronRight, 20, colour).transformed(QTransform().rotate(180))));
    back->setIconSize(QSize(20, 20));
    back->setFixedSize(40, 40);
    back->setFocusPolicy(Qt::StrongFocus);
    return back;
}

}  // namespace zelvora::ui
