#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

namespace zelvora::conversations {

// One entry of the "+" menu.
struct AnchoredMenuItem {
    char32_t icon = 0;
    QString label;
    std::function<void()> onTap;
};

// The dark menu that hangs below the "+" button with a pointer at it: one
// row per item. Built here until the kit's popover menu is available; it
// follows the same measures.
class AddMenuPanel : public QWidget {
    Q_OBJECT
public:
    // `anchor` is the button's box in global coordinates.
    AddMenuPanel(const QRect& anchor, QList<AnchoredMenuItem> items, QWidget* parent = nullptr);

    // Where the panel goes inside `area` (its parent's rect).
    QRect placementIn(const QRect& area) const;
    // The pointer's offset from the panel's left edge.
    double pointerOffset() const { return pointer_; }
    int itemCount() const { return int(items_.size()); }
    QRect itemRect(int index) const;

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    int itemAt(const QPoint& pos) const;
    QRect anchor_;
    QList<AnchoredMenuItem> items_;
    QRect localAnchor(const QRect& area) const;
    int hovered_ = -1;
    mutable double pointer_ = 0;
};

// Opens the menu for `button` over its window: an item closes the menu
// before it acts; a tap anywhere else only closes it. Nothing opens when the
// button has no box yet.
void showAddMenu(QWidget* button, QList<AnchoredMenuItem> items);

}  // namespace zelvora::conversations
