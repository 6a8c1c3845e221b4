/*
 * Two self-painted buttons for a dark surface, one with its icon above the label and one with it
 * beside. Each keeps its label as the button's text, which sizeHint() measures and paintEvent()
 * draws, so the measures used in the two must change together. Clicks come from QAbstractButton,
 * and both key handlers add Return and Enter through activates().
 */
#include "ui/widgets/viewer_controls.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/icons/icon_set.h"
#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

QColor whiteAt(int alpha) {
    return QColor(255, 255, 255, alpha);
}

bool activates(const QKeyEvent* e) {
    // Auto-repeat is left out so that holding the key down clicks once.
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat();
}

}  // namespace

ViewerActionButton::ViewerActionButton(char32_t icon, QString label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize ViewerActionButton::sizeHint() const {
    const QFont font = textStyle22().font();
    // The wider of icon and label counts: an icon of 22, a label of 44 and a padding of 16 give
    // 76.
    const double w = std::max(scaledWidth(22), QFontMetricsF(font).horizontalAdvance(text())) +
                     2 * AppSpacing::s16();
    const double h = scaledWidth(22) + scaledHeight(4) + QFontMetricsF(font).height();
    return QSize(qCeil(w), qCeil(h));
}

void ViewerActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = textStyle22().font();
    const double icon = scaledWidth(22);
    const double textH = QFontMetricsF(font).height();
    // The spare height is split evenly: 60 px with an icon of 22, a gap of 4 and text of 18 leaves
    // 8 above.
    const double top = (height() - icon - scaledHeight(4) - textH) / 2;
    paintIcon(p, QRectF((width() - icon) / 2, top, icon, icon), icon_, Qt::white);
    p.setFont(font);
    p.setPen(whiteAt(179));
    p.drawText(QRectF(0, top + icon + scaledHeight(4), width(), textH), Qt::AlignHCenter, text());
    if (hasFocus()) {
        // The outline is inset by a pixel so that its stroke is not cut off at the widget's edge.
        p.setPen(QPen(whiteAt(120), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void ViewerActionButton::keyPressEvent(QKeyEvent* e) {
    if (activates(e)) {
        click();
        return;
    }
    // Space and the other keys keep the base class's handling.
    QAbstractButton::keyPressEvent(e);
}

ViewerSheetRow::ViewerSheetRow(char32_t icon, QString label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() tint in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
}

QSize ViewerSheetRow::sizeHint() const {
    const double h = 2 * AppSpacing::s12() +
                     std::max(scaledWidth(20), QFontMetricsF(textStyle30().font()).height());
    // The width is nominal and does not depend on the label.
    return QSize(320, qCeil(h));
}

void ViewerSheetRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressed is tested first because a pressed row is usually also hovered or focused, and the
    // stronger tint must win.
    if (isDown())
        p.fillRect(rect(), whiteAt(30));
    else if (hasFocus() || underMouse())
        p.fillRect(rect(), whiteAt(14));
    const double icon = scaledWidth(20);
    const double left = AppSpacing::s16();
    paintIcon(p, QRectF(left, (height() - icon) / 2, icon, icon), icon_, whiteAt(179));
    p.setFont(textStyle30().font());
    p.setPen(Qt::white);
    const double x = left + icon + AppSpacing::s12();
    // The right padding equals the left: in a row 320 wide with left 16, icon 20 and gap 12, the
    // text starts at 48 and is 256 wide, ending at 304.
    p.drawText(QRectF(x, 0, width() - x - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

void ViewerSheetRow::keyPressEvent(QKeyEvent* e) {
    if (activates(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

}  // namespace zelvora::ui
