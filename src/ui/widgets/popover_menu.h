#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QVariantAnimation>
#include <functional>

namespace zelvora::ui {

class HoverState;

// One entry of a popover menu: a glyph of the icon set, a label, an action.
struct PopoverMenuItem {
    char32_t icon = 0;
    QString label;
    std::function<void()> action;
};

// A row of the dark popover menu: icon, label and chevron in white, white at
// 12 % while hovered. A tap closes the popup first, then runs the action.
class MenuItemRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHoverMs = 120;
    MenuItemRow(PopoverMenuItem item, std::function<void()> close, QWidget* parent = nullptr);
    ~MenuItemRow() override;
    const PopoverMenuItem& item() const { return item_; }
    bool isHovered() const;
    QColor background() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void activate();

    PopoverMenuItem item_;
    std::function<void()> close_;
    HoverState* hover_;
    QVariantAnimation anim_;
    double t_ = 0;
};

// The dark menu that hangs below a button with a pointer at it (the chat
// list's "+" menu). Placed from the button's box (window coordinates) and the
// window's width; grows from the pointer's tip when shown.
class PopoverMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntranceMs = 200;

    // Where the menu goes, in the window's logical pixels.
    struct Geometry {
        QRectF box;            // the menu: pointer and body
        double pointerOffset;  // p: the pointer canvas's left edge from the box's
        double pointerHeight;  // e (the pointer canvas is 2e × e)
        double rowHeight;
    };
    [[nodiscard]] static Geometry geometryFor(const QRectF& anchor, int itemCount,
                                              double windowWidth);

    PopoverMenu(const QRectF& anchor, QList<PopoverMenuItem> items, double windowWidth,
                std::function<void()> close, QWidget* parent = nullptr);

    const Geometry& menuGeometry() const { return geometry_; }
    // The box inside this widget (the rest holds the shadow).
    QRectF boxRect() const;
    QList<MenuItemRow*> rows() const { return rows_; }
    // The entrance now: 0 to 1 on ease-out-back (it overshoots).
    double entrance() const { return entrance_; }
    // The scale's origin: (p + e) ÷ w × 2 − 1 across, the top edge down.
    [[nodiscard]] QPointF scaleAlignment() const;
    static constexpr int kShadowMargin = 32;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void paintMenu(QPainter& p);

    Geometry geometry_;
    QList<MenuItemRow*> rows_;
    QVariantAnimation anim_;
    double entrance_ = 1;
    QPixmap snapshot_;
};

// Opens the popover under `button` (nothing when it has no laid-out box)
// and completes when it closes: by a row (its action runs after the close) or
// by a tap anywhere else, which runs nothing.
QCoro::Task<void> showPopoverMenu(QWidget* button, QList<PopoverMenuItem> items);

}  // namespace zelvora::ui
