#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "moments/moment_records.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace zelvora::ui {
class LikeIcon;
}

namespace zelvora::moments {

class MomentMediaGrid;
class MomentCommentRow;

// What a card raises; absent callbacks hide their controls.
struct MomentItemCallbacks {
    std::function<void()> onLike;
    std::function<void()> onComment;
    std::function<void()> onDelete;     // own posts only
    std::function<void()> onAvatarTap;  // other users' posts only
    std::function<void(const MomentComment&)> onDeleteComment;
    std::function<void(const MomentComment&)> onReply;
    std::function<void(const QString& userId)> onUserTap;
};

// One post: author, time, text, pictures, place, the like and comment
// controls, the likes and the comments. Pages own the post list and the
// requests; the card only raises callbacks. Every text from the network is
// shown as plain text.
class MomentItem : public QWidget {
    Q_OBJECT
public:
    // Longer texts (UTF-16 units) collapse to six lines behind "全文".
    static constexpr int kCollapseAbove = 100;
    static constexpr int kCollapsedLines = 6;
    static constexpr int kPopoutMs = 200;
    static constexpr int kTextFadeMs = 280;

    explicit MomentItem(QWidget* parent = nullptr);
    ~MomentItem() override;

    // A page may give the card another post (recycling); the remark is looked
    // up again only for another author.
    void setMoment(const Moment& moment, const QString& myUserId, MomentItemCallbacks callbacks);
    const Moment& moment() const { return moment_; }

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    bool actionsOpen() const { return actionsOpen_; }
    void toggleMomentActions();
    // The author's remark, when one was found (pages keep it per post).
    std::optional<QString> remark() const { return remark_; }
    void setRemark(const std::optional<QString>& remark);

    bool isOwn() const;
    bool likedByMe() const;
    bool canDeleteComment(const MomentComment& comment) const;
    // The shown name: the remark, else the post's display name.
    QString displayName() const;
    // Cells per grid row for n media items; the cell side for a column W wide
    // (the window on a narrow one, the feed's column on a wide one).
    [[nodiscard]] static int gridColumns(int n);
    [[nodiscard]] static double gridCell(int columnWidth, int columns);
    // The image-only viewer list and where tapping media `index` opens it.
    [[nodiscard]] static QStringList viewerUrls(const QList<MomentMedia>& medias);
    [[nodiscard]] static int viewerIndex(const QList<MomentMedia>& medias, int index);
    // Opens what tapping media `index` opens.
    void openMedia(int index);
    // Asks, then raises onDeleteComment when confirmed; nothing without the right.
    void askDeleteComment(const MomentComment& comment);

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

    // Child controls, for tests and the screen reader.
    QLabel* nameLabel() const { return name_; }
    QLabel* textLabel() const { return text_; }
    QPushButton* toggleButton() const { return toggle_; }
    QPushButton* likeButton() const { return like_; }
    QPushButton* commentButton() const { return comment_; }
    QPushButton* moreButton() const { return more_; }
    QPushButton* deleteButton() const { return delete_; }
    QWidget* popout() const { return popout_; }
    QLabel* privateLabel() const { return private_; }
    QList<MomentCommentRow*> commentRows() const { return rows_; }
    MomentMediaGrid* mediaGrid() const { return grid_; }

    // The remark lookup of every card (the app sets the store's; tests too).
    using RemarkLookup = std::function<QCoro::Task<std::optional<QString>>(QString userId)>;
    static void setRemarkLookup(RemarkLookup lookup);
    // Store lookups made so far (one per author per session).
    static int remarkLookups();

Q_SIGNALS:
    void expandedChanged(const QString& momentId, bool expanded);
    void remarkResolved(const QString& momentId, const std::optional<QString>& remark);
    void heightChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    void rebuildInteractions();
    void applyTextState();
    void resolvePeerRemark();
    void closeActions();

    Moment moment_;
    QString myUserId_;
    MomentItemCallbacks callbacks_;
    bool expanded_ = false;
    bool actionsOpen_ = false;
    std::optional<QString> remark_;
    QString remarkFor_;

    QVBoxLayout* column_ = nullptr;
    class MomentAvatar* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* private_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* toggle_ = nullptr;
    MomentMediaGrid* grid_ = nullptr;
    QLabel* location_ = nullptr;
    QPushButton* like_ = nullptr;
    QPushButton* comment_ = nullptr;
    QPushButton* more_ = nullptr;
    QWidget* popout_ = nullptr;
    QPushButton* popLike_ = nullptr;
    QPushButton* popComment_ = nullptr;
    QVariantAnimation* popAnim_ = nullptr;
    QVariantAnimation* textFade_ = nullptr;
    QWidget* interactions_ = nullptr;
    QVBoxLayout* interactionsLayout_ = nullptr;
    ui::LikeIcon* likesHeart_ = nullptr;
    QLabel* likers_ = nullptr;
    QList<MomentCommentRow*> rows_;
};

}  // namespace zelvora::moments
