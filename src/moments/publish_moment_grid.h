#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace zelvora::moments {

class PublishMomentPage;

// The chosen pictures in three columns with the add tile after them. A long
// press lifts a picture to drag it onto another one; Ctrl+Left/Right moves a
// focused one.
class MomentImageGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kLiftSize = 100;
    static constexpr double kLiftOpacity = 0.85;
    static constexpr int kHoverBorderMs = 200;

    explicit MomentImageGrid(PublishMomentPage* page);
    void rebuild();
    int heightForWidth(int w) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    // Tiles: the pictures in order, then the add tile when there is room.
    [[nodiscard]] QList<QWidget*> tiles() const { return tiles_; }
    [[nodiscard]] QWidget* addTile() const { return add_; }
    [[nodiscard]] int hoveredIndex() const { return hovered_; }
    [[nodiscard]] QWidget* liftedCopy() const { return lifted_; }
    [[nodiscard]] int liftedIndex() const { return lifted_ ? liftedIndex_ : -1; }
    [[nodiscard]] QPixmap thumbnail(const QString& file);
    [[nodiscard]] double hoverProgress(int index) const;

    // The drag, as the pointer drives it (tests may drive it too).
    void lift(int index, const QPoint& globalPos);
    void dragTo(const QPoint& globalPos);
    void drop(const QPoint& globalPos);
    [[nodiscard]] int imageIndexAt(const QPoint& globalPos) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeTiles();
    void setHovered(int index);

    PublishMomentPage* page_;
    QList<QWidget*> tiles_;
    QWidget* add_ = nullptr;
    QHash<QString, QPixmap> thumbs_;
    QPointer<QLabel> lifted_;
    int liftedIndex_ = -1;
    int hovered_ = -1;
    QVariantAnimation* hoverAnim_ = nullptr;
};

}  // namespace zelvora::moments
