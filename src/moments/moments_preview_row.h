#pragma once

#include <QCoroTask>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "moments/moment_records.h"

namespace zelvora::moments {

class MomentService;

// What a user home page shows of someone's moments: the cover picture and
// the first page of their posts.
struct UserMomentsPreview {
    std::optional<QString> coverUrl;
    QList<Moment> moments;
};

// The cover and the first page of `userId`'s posts, asked together. Nothing
// for an empty id or when the posts cannot be had (the page keeps what it
// showed); a cover that cannot be had is none.
[[nodiscard]] QCoro::Task<std::optional<UserMomentsPreview>> loadUserMomentsPreview(
    MomentService& service, QString userId);

// The "朋友圈" row of a user home page: up to four thumbnails of the posts'
// pictures (a video gives its cover, else its address), or the first post's
// text ("暂无内容" when blank) on one line. No size at all without posts. A
// tap opens the user's moments page.
class MomentsPreviewRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxThumbnails = 4;

    MomentsPreviewRow(QList<Moment> posts, QString userId, QString name, QString avatar,
                      QWidget* parent = nullptr);

    // The thumbnail addresses, in post and media order, at most four.
    [[nodiscard]] static QStringList thumbnailUrls(const QList<Moment>& posts);
    // The line shown when there are no thumbnails.
    [[nodiscard]] static QString previewText(const QList<Moment>& posts);
    [[nodiscard]] const QList<Moment>& posts() const { return posts_; }
    [[nodiscard]] QStringList thumbnails() const { return thumbs_; }
    [[nodiscard]] bool isEmpty() const { return posts_.isEmpty(); }
    void open();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QList<Moment> posts_;
    QString userId_, name_, avatar_;
    QStringList thumbs_;
    QList<QPixmap> pictures_;
    QList<bool> failed_;
};

}  // namespace zelvora::moments
