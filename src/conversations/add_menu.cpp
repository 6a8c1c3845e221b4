/*
 * Shows a small popup menu under a button and runs the callback of the row the user picks.
 * showAddMenu() records the button's global box, puts a panel into a modal layer and has the layer
 * ask placementIn() for the panel's geometry. That call also stores where the pointer triangle
 * sits, so it has to run before painting for the triangle to meet the button. Mouse and keyboard
 * share one highlight, hovered_, and both end in chosen(), which closes the layer before the
 * callback runs.
 */
#include "conversations/add_menu.h"

#include <QCoroTask>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::conversations {
namespace {
// The pointer triangle and the body use the same opaque colour, so they read as one shape.
const QColor kPanel{0x3A, 0x3F, 0x42};

double menuWidth() {
    return scaledWidth(200);
}
double itemHeight() {
    return scaledHeight(44);
}
double pointerHeight() {
    return scaledWidth(7);
}
double inner() {
    return scaledHeight(6);
}
}  // namespace

AddMenuPanel::AddMenuPanel(const QRect& anchor, QList<AnchoredMenuItem> items, QWidget* parent)
    : QWidget(parent), anchor_(anchor), items_(std::move(items)) {
    setObjectName(QStringLiteral("AddMenu"));
    setAccessibleName(QStringLiteral("添加"));
    // Without tracking, move events arrive only while a mouse button is held, and plain hovering
    // would not highlight a row.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// The stored anchor is global while placement works in the parent's coordinates, so it is mapped
// once there is a parent. The argument is not read.
QRect AddMenuPanel::localAnchor(const QRect&) const {
    if (!parentWidget()) return anchor_;
    return QRect(parentWidget()->mapFromGlobal(anchor_.topLeft()), anchor_.size());
}

// Centres the panel on the button, then shifts it left if it would pass the right margin. At scale
// 1, a 40 wide button at x 290 in an area 360 wide has its centre at 310; the right edge would be
// 410, is cut to 344, and left becomes 144. The pointer offset is then 310 - 144 - 7 = 159, which
// puts the tip at 166, under the centre.
QRect AddMenuPanel::placementIn(const QRect& area) const {
    const QRect anchor = localAnchor(area);
    const double w = menuWidth();
    const double e = pointerHeight();
    const double cx = anchor.left() + anchor.width() / 2.0;
    double right = cx + w / 2;
    const double limit = area.width() - scaledWidth(16);
    if (right > limit) right = limit;
    const double left = right - w;
    pointer_ = std::clamp(cx - left - e, scaledWidth(20), w - scaledWidth(40));
    const double height = items_.size() * itemHeight() + e + scaledHeight(16);
    // QRect::bottom() is top + height - 1, so the + 1 gives the true lower edge before the gap is
    // added.
    return QRectF(left, anchor.bottom() + 1 + scaledHeight(6), w, height).toRect();
}

// Painting and hit testing both take rows from here, so they cannot drift apart. At scale 1, row 0
// starts at y 13 (7 for the pointer, 6 inside) and row 1 at 57.
QRect AddMenuPanel::itemRect(int index) const {
    const double top = pointerHeight() + inner() + index * itemHeight();
    return QRectF(0, top, width(), itemHeight()).toRect();
}

int AddMenuPanel::itemAt(const QPoint& pos) const {
    for (int i = 0; i < items_.size(); ++i)
        if (itemRect(i).contains(pos)) return i;
    return -1;
}

void AddMenuPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    setFocus(Qt::PopupFocusReason);
}

void AddMenuPanel::mouseMoveEvent(QMouseEvent* e) {
    const int i = itemAt(e->position().toPoint());
    if (i != hovered_) {
        hovered_ = i;
        update();
    }
}

void AddMenuPanel::leaveEvent(QEvent* e) {
    hovered_ = -1;
    update();
    QWidget::leaveEvent(e);
}

void AddMenuPanel::mouseReleaseEvent(QMouseEvent* e) {
    const int i = itemAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && i >= 0) {
        e->accept();
        Q_EMIT chosen(i);
        return;
    }
    // The base class ignores the event, so a release off the rows travels on to the parent.
    QWidget::mouseReleaseEvent(e);
}

void AddMenuPanel::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Down:
        case Qt::Key_Tab:
            hovered_ = (hovered_ + 1) % int(items_.size());
            update();
            return;
        case Qt::Key_Up:
        case Qt::Key_Backtab:
            // With no highlight (-1) Up starts at the last row, while Down turns -1 into 0.
            hovered_ = hovered_ <= 0 ? int(items_.size()) - 1 : hovered_ - 1;
            update();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (hovered_ >= 0) Q_EMIT chosen(hovered_);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void AddMenuPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double e = pointerHeight();
    // The pointer at the button, then the body.
    QPainterPath pointer;
    // pointer_ is the triangle's left corner; the tip lies one pointer height further right, at
    // the panel's top edge.
    pointer.moveTo(pointer_, e);
    pointer.lineTo(pointer_ + e, 0);
    pointer.lineTo(pointer_ + 2 * e, e);
    pointer.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kPanel);
    p.drawPath(pointer);
    const QRectF body(0, e, width(), height() - e);
    const double radius = AppRadius::r12();
    p.setBrush(QColor(0, 0, 0, 20));
    p.drawRoundedRect(body.adjusted(1, 3, -1, 2), radius, radius);
    p.setBrush(kPanel);
    p.drawRoundedRect(body, radius, radius);
    const QFont label = TextStyle{13, 500, 1.4}.font();
    for (int i = 0; i < items_.size(); ++i) {
        const QRectF row =
            QRectF(itemRect(i))
                .adjusted(scaledWidth(6), scaledHeight(2), -scaledWidth(6), -scaledHeight(2));
        if (i == hovered_) {
            p.setBrush(QColor(255, 255, 255, 31));
            p.drawRoundedRect(row, 8, 8);
        }
        // One factor for both sides keeps the icon square when width and height scale differently.
        const double icon = 18 * ScreenScale::instance().minimum();
        const double x = row.left() + scaledWidth(12);
        ui::paintIcon(p, QRectF(x, row.center().y() - icon / 2, icon, icon), items_[i].icon,
                      Qt::white);
        const double chevron = 14 * ScreenScale::instance().minimum();
        ui::paintIcon(p,
                      QRectF(row.right() - scaledWidth(12) - chevron,
                             row.center().y() - chevron / 2, chevron, chevron),
                      ui::glyph::chevronRight, QColor(255, 255, 255, 102));
        p.setFont(label);
        p.setPen(Qt::white);
        const double textLeft = x + icon + scaledWidth(12);
        p.drawText(QRectF(textLeft, row.top(), row.right() - chevron - textLeft, row.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, items_[i].label);
    }
}

void showAddMenu(QWidget* button, QList<AnchoredMenuItem> items) {
    if (!button || !button->isVisible() || button->width() <= 0) return;
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    auto* panel = new AddMenuPanel(anchor, items);
    auto* layer = new ui::ModalLayer(panel);
    layer->setObjectName(QStringLiteral("AddMenuLayer"));
    layer->setBarrierColor(Qt::transparent);
    layer->setPlacement(
        [panel](const QRect& area, const QWidget*) { return panel->placementIn(area); });
    // The lambda keeps its own copy of the items, so the callback does not depend on the panel
    // once the layer has closed. With the layer as context, the connection ends with it.
    QObject::connect(panel, &AddMenuPanel::chosen, layer, [layer, items](int index) {
        // The menu closes before its entry acts.
        layer->close();
        if (index >= 0 && index < items.size() && items[index].onTap) items[index].onTap();
    });
    [[maybe_unused]] auto shown = ui::showModal(button, layer);
}

}  // namespace zelvora::conversations
