#pragma once

#include <QAbstractScrollArea>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>
#include <vector>

#include "chat/gallery/media_gallery_item.h"

namespace zelvora::chat {

// The gallery's month headers and 4-column grids of square tiles in one
// scrolling column, painted: only the rows in view are drawn and only their
// pictures are asked for (decoded at tile size off the UI thread by the
// image loader). A video tile carries a play badge.
class MediaGalleryGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    // A scroll movement counts as ended once the offset has rested this long.
    static constexpr int kScrollSettleMs = 120;

    explicit MediaGalleryGrid(QWidget* parent = nullptr);

    void setContent(QList<MediaGalleryItem> items, QList<MonthGroup> groups);
    // The activity row at the end.
    void setLoading(bool loading);

    [[nodiscard]] const QList<MediaGalleryItem>& items() const { return items_; }
    [[nodiscard]] const QList<MonthGroup>& groups() const { return groups_; }
    // Side of a tile in logical pixels at the current width.
    [[nodiscard]] int tileSide() const;
    // Where the first column starts.
    [[nodiscard]] int gridLeft() const;
    // The tile of item `index` in viewport coordinates.
    [[nodiscard]] QRect tileRect(int index) const;
    // The header of group `group` in viewport coordinates.
    [[nodiscard]] QRect headerRect(int group) const;
    // The item under a viewport point, or -1.
    [[nodiscard]] int itemAt(QPoint viewportPos) const;
    [[nodiscard]] int contentHeight() const { return contentHeight_; }
    // The item keyboard focus is on, or -1.
    [[nodiscard]] int currentItem() const { return current_; }
    void setCurrentItem(int index);
    // Scrolls so that item `index` is in view.
    void ensureItemVisible(int index);
    // The tile's picture could not be loaded: it shows the broken picture.
    [[nodiscard]] bool tileFailed(int index) const;
    // Only videos carry the play badge.
    [[nodiscard]] bool showsVideoBadge(int index) const;

Q_SIGNALS:
    void tileActivated(int index);
    // The end of a scroll movement (the wheel or a drag rested, the thumb let go).
    void scrollEnded();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    struct Row {
        int y = 0;
        int height = 0;
        int group = -1;  // header rows: the group; tile rows: -1
        int first = 0;   // tile rows: position in the group's list of its first tile
        int count = 0;   // tile rows: tiles in the row
        int owner = -1;  // tile rows: the group they belong to
    };
    void relayout();
    int rowIndexAtY(int y) const;
    int rowOfItem(int index, int* column) const;
    void paintTile(QPainter& p, int index, const QRect& r);
    void paintHeader(QPainter& p, const QString& label, const QRect& r);
    void paintLoading(QPainter& p, const QRect& r);
    void requestPicture(const QString& url, QSize size, qreal dpr);
    // Repaints the tiles in view that show `url`.
    void updateTilesOf(const QString& url);
    void moveCurrent(int key);
    void updateAccessibleDescription();

    QList<MediaGalleryItem> items_;
    QList<MonthGroup> groups_;
    std::vector<Row> rows_;
    // Row index of each item, and its column.
    std::vector<int> itemRow_;
    std::vector<int> itemColumn_;
    int contentHeight_ = 0;
    bool loading_ = false;
    bool relayouting_ = false;
    int current_ = -1;
    int pressed_ = -1;
    // Addresses asked for and not answered yet, and those that failed.
    QSet<QString> inFlight_;
    QSet<QString> failed_;
    QTimer settle_;
    QVariantAnimation spin_;
};

}  // namespace zelvora::chat
