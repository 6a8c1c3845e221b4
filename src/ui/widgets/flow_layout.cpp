/*
 * Breaks items into lines in one greedy pass, arrange(), which serves both measuring
 * (heightForWidth) and placing (setGeometry), so the promised height matches the real one. Items
 * stay in items_ until takeAt hands them over, and whoever takes one must delete it.
 */
#include "ui/widgets/flow_layout.h"

#include <QWidget>

namespace zelvora::ui {

FlowLayout::FlowLayout(QWidget* parent, int lineSpacing)
    : QLayout(parent), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // The null for an empty list is what ends the destructor's loop.
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

// The preferred size puts everything on a single line; wrapping shows only through heightForWidth.
QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int lineHeight = 0;
    QList<QLayoutItem*> line;
    int lineWidth = 0;
    // Runs once a line is complete, because centring an item needs the height of the tallest one.
    const auto placeLine = [&] {
        int x = area.x();
        if (apply) {
            for (QLayoutItem* item : line) {
                const QSize s = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, y + (lineHeight - s.height()) / 2), s));
                x += s.width();
            }
        }
        line.clear();
        lineWidth = 0;
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // In a width of 100, items of 60 and 30 share a line and a 40 wraps (130 > 100). An item
        // wider than the area still gets a line, without an empty one before it.
        if (!line.isEmpty() && lineWidth + s.width() > area.width()) {
            placeLine();
            y += lineHeight + lineSpacing_;
            lineHeight = 0;
        }
        line.append(item);
        lineWidth += s.width();
        lineHeight = std::max(lineHeight, s.height());
    }
    if (!line.isEmpty()) placeLine();
    const QMargins m = contentsMargins();
    return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace zelvora::ui
