#pragma once

#include <QList>
#include <QTextLayout>
#include <QWidget>
#include <functional>

#include "moments/moment_records.h"

namespace zelvora::ui {
class NetworkImage;
}

namespace zelvora::moments {

// The pictures of a post: one tile in its box, or a grid of square cells.
class MomentMediaGrid : public QWidget {
    Q_OBJECT
public:
    explicit MomentMediaGrid(QWidget* parent = nullptr);
    void setMedias(const QList<MomentMedia>& medias);
    // The address a tile shows: a video's non-empty thumbnail, else its url.
    [[nodiscard]] static QString tileAddress(const MomentMedia& media);
    // Tile `index` when the grid is `width` wide.
    [[nodiscard]] QRectF tileRect(int index, int width) const;
    [[nodiscard]] int columns() const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    std::function<void(int index)> onTap;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QList<MomentMedia> medias_;
    QList<ui::NetworkImage*> images_;
    int focusTile_ = 0;
};

// One comment: the commenter's name, the reply target, the text and the
// picture line, painted without markup; names are tappable.
class MomentCommentRow : public QWidget {
    Q_OBJECT
public:
    MomentCommentRow(const MomentComment& comment, QWidget* parent = nullptr);
    const MomentComment& comment() const { return comment_; }
    // The run as shown: "name 回复 target: text".
    [[nodiscard]] QString runText() const { return run_; }
    [[nodiscard]] bool hasImage() const { return image_.has_value(); }
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

    std::function<void(const QString& userId)> onUserTap;
    std::function<void()> onReply;
    std::function<void()> onImageTap;
    std::function<void()> onDeleteAsk;  // long press or right click, when allowed

    // What a tap at `pos` hits: the user id of a name, or empty.
    [[nodiscard]] QString userAt(const QPointF& pos) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void layoutText(int width) const;
    MomentComment comment_;
    QString run_;
    std::optional<QString> image_;
    ui::NetworkImage* picture_ = nullptr;
    QList<std::pair<int, int>> nameRanges_;  // start, length
    QStringList nameUsers_;
    mutable QTextLayout layout_;
    mutable int laidWidth_ = -1;
    mutable double textHeight_ = 0;
    class QTimer* longPress_ = nullptr;
    bool pressed_ = false;
};

}  // namespace zelvora::moments
