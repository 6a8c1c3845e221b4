#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace zelvora {
class ApiClient;
}

namespace zelvora::contacts {

// What a user page shows of someone's moments: the cover picture and the
// first page of their posts (moment records as the server sends them).
struct MomentsPreview {
    std::optional<QString> coverUrl;
    QJsonArray moments;
};

// The cover (GET "/api/user/<id>" past the response cache; "momentsBgUrl"
// only from a 200) and the first ten posts (GET "/api/moments/user/<id>",
// page 0, size 10; a map with a "data" list or a bare list), asked together.
// Nothing for an empty id or when the posts cannot be had (logged); a failed
// cover only leaves the cover out. Never throws.
[[nodiscard]] QCoro::Task<std::optional<MomentsPreview>> loadUserMomentsPreview(ApiClient& api,
                                                                                QString userId);

// The "朋友圈" row of a user page: up to four thumbnails of the posts'
// pictures (a video gives its cover, else its address), or the first post's
// text ("暂无内容" when blank) on one line. Nothing at all without posts. A
// tap opens the user's moments page.
class MomentsPreviewRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxThumbnails = 4;

    MomentsPreviewRow(QJsonArray moments, QString userId, QString name, QString avatar,
                      QWidget* parent = nullptr);

    // The thumbnail addresses, in post order, at most four.
    [[nodiscard]] static QStringList thumbnailUrls(const QJsonArray& moments);
    // The line shown when there are no thumbnails.
    [[nodiscard]] static QString previewText(const QJsonArray& moments);
    [[nodiscard]] QStringList thumbnails() const { return thumbs_; }
    [[nodiscard]] bool isEmpty() const { return moments_.isEmpty(); }
    void open();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QJsonArray moments_;
    QString userId_, name_, avatar_;
    QStringList thumbs_;
    QList<QPixmap> pictures_;
    QList<bool> failed_;
};

// A user's moments page, from the moments subsystem once it registers it;
// until then a titled stand-in.
[[nodiscard]] QWidget* createUserMomentsPage(const QString& userId, const QString& name,
                                             const QString& avatar);

}  // namespace zelvora::contacts
