#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QVariantAnimation>

#include "render/media_item.h"

namespace zelvora::render {

// The viewer's strip of thumbnails: one 48-unit tile per item with a gap of
// 6 after it, the thumbnail (else the address) cropped to fill, a play
// badge on videos, a dark tile with a picture icon when it cannot be
// loaded. The current tile has a 2-pixel accent border, the others a thin
// neutral one; the change runs 180 ms. Only the tiles in view are drawn and
// loaded (decoded at 96 pixels).
class ViewerThumbnailStrip : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBorderMs = 180;
    static constexpr int kScrollMs = 200;
    static constexpr int kDecodeHintPx = 96;

    explicit ViewerThumbnailStrip(MediaList items, QWidget* parent = nullptr);

    void setCurrent(int index);
    [[nodiscard]] int current() const { return current_; }
    // The scroll offset that shows tile `index` for a window `windowWidth` wide.
    [[nodiscard]] double scrollTarget(int index, double windowWidth) const;
    // Scrolls to tile `index` (animated or at once); nothing until laid out.
    void scrollToTile(int index, bool animate, double windowWidth);
    [[nodiscard]] bool isLaidOut() const;
    [[nodiscard]] QRect tileRect(int index) const;  // viewport coordinates
    [[nodiscard]] static double tileSide();
    [[nodiscard]] static double tileGap();
    [[nodiscard]] static double padding();
    [[nodiscard]] bool tileFailed(int index) const;
    [[nodiscard]] bool tileLoaded(int index) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void tileTapped(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateRange();
    int tileAt(QPoint pos) const;
    void request(int index);
    QString addressOf(int index) const;

    MediaList items_;
    int current_ = -1;
    int previous_ = -1;
    double borderT_ = 1.0;
    QVariantAnimation border_;
    QVariantAnimation scroll_;
    QHash<int, QPixmap> pictures_;
    QSet<int> failed_;
    QSet<int> asked_;
    int pressed_ = -1;
};

}  // namespace zelvora::render
