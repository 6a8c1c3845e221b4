/*
 * Shows a menu below a button as the content of a modal layer. showPopoverMenu measures the
 * button, builds the menu and its layer, and waits until the layer is closed. The menu computes
 * its geometry once at construction; when first shown it takes a picture of itself, hides its rows
 * and scales that picture up, then brings the live rows back. A chosen row closes the layer
 * through a shared callback before it runs its action.
 */
#include "ui/widgets/popover_menu.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <memory>

#include "ui/curves.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/painters/box_shadow.h"
#include "ui/painters/shape_painters.h"
#include "ui/tokens.h"
#include "ui/widgets/hover_state.h"

namespace zelvora::ui {
namespace {

const QColor kMenuColour(0x3A, 0x3F, 0x42);

QColor whiteAt(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace

// --- MenuItemRow -------------------------------------------------------------------

MenuItemRow::MenuItemRow(PopoverMenuItem item, std::function<void()> close, QWidget* parent)
    : QAbstractButton(parent),
      item_(std::move(item)),
      close_(std::move(close)),
      hover_(new HoverState(this)) {
    setObjectName(QStringLiteral("MenuItemRow"));
    setText(item_.label);
    setAccessibleName(item_.label);
    setFocusPolicy(Qt::StrongFocus);
    anim_.setDuration(kHoverMs);
    anim_.setEasingCurve(easeOutCubic());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
    connect(hover_, &HoverState::changed, this, [this](bool hovered) {
        anim_.stop();
        // Starting from the present value lets a hover that turns back midway fade from there,
        // without a jump: leaving at 0.4 runs from 0.4 to 0.
        anim_.setStartValue(t_);
        anim_.setEndValue(hovered ? 1.0 : 0.0);
        anim_.start();
    });
    connect(this, &QAbstractButton::clicked, this, &MenuItemRow::activate);
}

// A widget going away gets one last leave event from ~QWidget, when its own
// members are already gone: the hover flag stops reporting first.
MenuItemRow::~MenuItemRow() {
    hover_->blockSignals(true);
}

bool MenuItemRow::isHovered() const {
    return hover_->hovered();
}

QColor MenuItemRow::background() const {
    return whiteAt(0.12 * t_);
}

void MenuItemRow::activate() {
    // The popup closes before the action runs (which may open a page).
    const std::function<void()> action = item_.action;
    // The action was copied to a local first, so it does not depend on this row's members once the
    // popup has been told to close.
    if (close_) close_();
    if (action) action();
}

void MenuItemRow::keyPressEvent(QKeyEvent* e) {
    // Holding Enter down does not click again here, as repeated key events are left out.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        click();
        return;
    }
    // Up and Down walk the rows, round the ends, as in any menu.
    if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
        if (auto* menu = qobject_cast<PopoverMenu*>(parentWidget())) {
            const QList<MenuItemRow*> rows = menu->rows();
            const qsizetype n = rows.size();
            const qsizetype at = rows.indexOf(this);
            if (n > 0 && at >= 0) {
                // Adding n - 1 steps back by one without going negative. With three rows, Up from
                // row 0 gives (0 + 2) % 3 = 2, and Down from row 2 gives 3 % 3 = 0.
                const qsizetype next = (at + (e->key() == Qt::Key_Down ? 1 : n - 1)) % n;
                rows.at(next)->setFocus(Qt::TabFocusReason);
            }
        }
        // Arrows end here even when no row was found, so the base class does not move the focus by
        // its own rules.
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void MenuItemRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(6, 2, -6, -2);
    if (t_ > 0 || hasFocus()) {
        p.setPen(Qt::NoPen);
        // A focused row is at least 8 % white, so the keyboard position shows without hover, and
        // rises to the usual 12 % with it.
        p.setBrush(hasFocus() ? whiteAt(std::max(0.12 * t_, 0.08)) : background());
        p.drawRoundedRect(box, 8, 8);
    }
    const QRectF inner = box.adjusted(12, 10, -12, -10);
    paintIcon(p, QRectF(inner.left(), inner.center().y() - 9, 18, 18), item_.icon, Qt::white);
    paintIcon(p, QRectF(inner.right() - 14, inner.center().y() - 7, 14, 14), glyph::chevronRight,
              whiteAt(0.4));
    TextStyle style;
    style.size = 13;
    style.lineHeight = 1.4;
    style.weight = 500;
    p.setFont(style.font());
    p.setPen(Qt::white);
    // The width left after the icon (18), its gap (12), the chevron (14) and its gap (8). A row
    // 200 wide leaves 188 for the box, 164 inside it and 112 for the label; longer text is elided.
    const QRectF label(inner.left() + 18 + 12, inner.top(), inner.width() - 18 - 12 - 14 - 8,
                       inner.height());
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(item_.label, Qt::ElideRight, int(label.width())));
}

// --- PopoverMenu ------------------------------------------------------------------------

PopoverMenu::Geometry PopoverMenu::geometryFor(const QRectF& anchor, int itemCount,
                                               double windowWidth) {
    // Centres the box under the anchor, then shifts it left if it would come closer than 16 units
    // to the window's right edge. At scale 1, a centre at 340 in a window 390 wide would put the
    // right edge at 440; it becomes 374, and the left edge 174.
    const double w = scaledWidth(200);
    const double r = scaledHeight(44);
    const double e = scaledWidth(7);
    const double cx = anchor.center().x();
    double right = cx + w / 2;
    if (right > windowWidth - scaledWidth(16)) right = windowWidth - scaledWidth(16);
    const double left = right - w;
    // The pointer follows the button even when the box was shifted: 340 - 174 - 7 = 159, so its
    // middle is at 174 + 159 + 7 = 340. The limits, 20 and 160 here, keep it away from the rounded
    // corners, at the cost of no longer meeting the button's centre beyond them.
    const double p = std::clamp(cx - left - e, scaledWidth(20), w - scaledWidth(40));
    const QRectF box(left, anchor.bottom() + scaledHeight(6), w,
                     itemCount * r + e + scaledHeight(16));
    return Geometry{box, p, e, r};
}

PopoverMenu::PopoverMenu(const QRectF& anchor, QList<PopoverMenuItem> items, double windowWidth,
                         std::function<void()> close, QWidget* parent)
    : QWidget(parent), geometry_(geometryFor(anchor, int(items.size()), windowWidth)) {
    setObjectName(QStringLiteral("PopoverMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Each row gets its own copy of the close callback, while its item is moved in. The rows are
    // children of the menu, which deletes them.
    for (PopoverMenuItem& item : items) rows_.append(new MenuItemRow(std::move(item), close, this));
    anim_.setDuration(kEntranceMs);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        entrance_ = easeOutBack().valueForProgress(v.toDouble());
        update();
    });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        entrance_ = 1;
        // An empty snapshot is what switches paintEvent back to live drawing, so it is dropped as
        // the rows return.
        snapshot_ = QPixmap();
        for (MenuItemRow* row : rows_) row->show();
        // The keyboard starts in the menu: Down or Up reaches a row.
        if (isVisible()) setFocus(Qt::PopupFocusReason);
        update();
    });
}

// The widget is larger than the box by the margin on each side, so the shadow is not cut off.
// Positions inside the menu start from here, not from 0.
QRectF PopoverMenu::boxRect() const {
    return QRectF(kShadowMargin, kShadowMargin, geometry_.box.width(), geometry_.box.height());
}

QPointF PopoverMenu::scaleAlignment() const {
    const double w = geometry_.box.width();
    // Turns the pointer's middle into a range from -1 (left edge) to 1 (right edge). With offset
    // 159, height 7 and width 200 this is 166 / 200 * 2 - 1 = 0.66.
    return QPointF((geometry_.pointerOffset + geometry_.pointerHeight) / w * 2 - 1, -1);
}

void PopoverMenu::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const QRectF box = boxRect();
    // Of the 16 units of spare height in geometryFor, 6 go above the first row, which leaves 10
    // below the last.
    double y = box.top() + geometry_.pointerHeight + scaledHeight(6);
    for (MenuItemRow* row : rows_) {
        row->setGeometry(QRectF(box.left(), y, box.width(), geometry_.rowHeight).toRect());
        y += geometry_.rowHeight;
    }
}

void PopoverMenu::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (anim_.state() == QAbstractAnimation::Running || !snapshot_.isNull()) return;
    // The entrance plays once: after it has finished, the animation's time stays at its end, so a
    // later show leaves the menu as it is.
    if (entrance_ < 1 || anim_.currentTime() > 0) return;
    // The menu and its rows grow as one picture; the rows come alive after.
    snapshot_ = grab();
    for (MenuItemRow* row : rows_) row->hide();
    entrance_ = 0;
    anim_.start();
}

void PopoverMenu::keyPressEvent(QKeyEvent* e) {
    // While the menu itself has the focus, Down enters at the first row and Up at the last; from
    // there the rows handle the arrows.
    if (!rows_.isEmpty() && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) {
        (e->key() == Qt::Key_Down ? rows_.first() : rows_.last())->setFocus(Qt::TabFocusReason);
        return;
    }
    QWidget::keyPressEvent(e);
}

void PopoverMenu::paintMenu(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    const double e = geometry_.pointerHeight;
    PopoverPointerPainter pointer;
    pointer.color = kMenuColour;
    p.save();
    // The pointer paints from its own origin, so the painter is moved to its place and restored
    // before the body is drawn in widget coordinates.
    p.translate(box.left() + geometry_.pointerOffset, box.top());
    pointer.paint(p, QSizeF(2 * e, e));
    p.restore();
    const QRectF body(box.left(), box.top() + e, box.width(), box.height() - e);
    // The shadow is drawn first so that the body covers its inner part.
    paintBoxShadow(p, body, AppRadius::r12(), BoxShadow{QColor(0, 0, 0, 20), QPointF(0, 8), 24, 0});
    p.setPen(Qt::NoPen);
    p.setBrush(kMenuColour);
    p.drawRoundedRect(body, AppRadius::r12(), AppRadius::r12());
}

void PopoverMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (snapshot_.isNull()) {
        paintMenu(p);
        return;
    }
    // Scale and fade from the pointer's tip.
    const QRectF box = boxRect();
    const QPointF align = scaleAlignment();
    // Undoes scaleAlignment to get the fixed point in widget coordinates: (0.66 + 1) / 2 * 200 is
    // 166 from the box's left edge.
    const QPointF origin(box.left() + (align.x() + 1) / 2 * box.width(), box.top());
    const double s = std::max(0.0, entrance_);
    // The entrance overshoots 1, which may enlarge the picture for a moment, but opacity has to
    // stay within 0 to 1.
    p.setOpacity(std::clamp(entrance_, 0.0, 1.0));
    p.translate(origin);
    p.scale(s, s);
    p.translate(-origin);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle is in the snapshot's own pixels and the target in widget units, so the
    // picture fits on a high-density screen too.
    p.drawPixmap(QRectF(rect()), snapshot_, QRectF(snapshot_.rect()));
}

QCoro::Task<void> showPopoverMenu(QWidget* button, QList<PopoverMenuItem> items) {
    // A button that is missing, hidden or without size gives nothing to hang the menu from, so the
    // task completes at once.
    if (!button || !button->isVisible() || button->size().isEmpty()) co_return;
    QWidget* window = button->window();
    const QPoint topLeft = button->mapTo(window, QPoint(0, 0));
    const QRectF anchor(topLeft, QSizeF(button->size()));
    // The menu needs a way to close its layer, but the layer is built around the menu. The shared
    // holder is empty at first and filled once the layer exists; its QPointer turns null when the
    // layer is deleted, so a late close does nothing.
    auto holder = std::make_shared<QPointer<ModalLayer>>();
    auto* menu = new PopoverMenu(anchor, std::move(items), window->width(), [holder] {
        if (*holder) (*holder)->close();
    });
    auto* layer = new ModalLayer(menu);
    *holder = layer;
    layer->setObjectName(QStringLiteral("PopoverMenuLayer"));
    layer->setBarrierColor(Qt::transparent);
    layer->setContentTapCloses(true);
    // Moves the box's corner out by the shadow margin and converts it from window to layer
    // coordinates. A box at x 174 and 200 wide gives a widget at window x 142 and 264 wide.
    layer->setPlacement([window](const QRect&, const QWidget* content) {
        auto* m = static_cast<const PopoverMenu*>(content);
        const QRectF box = m->menuGeometry().box;
        const QPoint inWindow = box.topLeft().toPoint() -
                                QPoint(PopoverMenu::kShadowMargin, PopoverMenu::kShadowMargin);
        const QWidget* layerWidget = content->parentWidget();
        const QPoint at = layerWidget ? layerWidget->mapFrom(window, inWindow) : inWindow;
        return QRect(at, QSize(qCeil(box.width()) + 2 * PopoverMenu::kShadowMargin,
                               qCeil(box.height()) + 2 * PopoverMenu::kShadowMargin));
    });
    co_await showModal(button, layer);
}

}  // namespace zelvora::ui
